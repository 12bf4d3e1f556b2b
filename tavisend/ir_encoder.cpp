#include "ir_encoder.h"

#include "ir_format.h"
#include "stop_request.h"
#include "wiring_pi_calls.h"

#include "ir_elements.h"

#include <cstdint>
#include <cstdlib>

int32_t IR_OUT = 0;

namespace {

// The classic formats are laid out by their families' encoders in carrier
// cycles; here each element becomes ir_flash or ir_wait calls. An element
// longer than one call can make (the NEC leader mark, 336 cycles) is made of
// the fewest equal calls, back to back: one unbroken element, since every
// cycle starts dark.
void put_cycles(void * /*context*/, bool mark, uint32_t cycles) {
    const uint32_t calls = (cycles + UINT8_MAX - 1) / UINT8_MAX;
    for (uint32_t call = 0; call < calls; ++call) {
        // The first `cycles % calls` calls take one cycle more.
        const uint32_t part = cycles / calls + (call < cycles % calls ? 1 : 0);
        if (mark) {
            ir_flash(static_cast<uint8_t>(part));
        } else {
            ir_wait(static_cast<uint8_t>(part));
        }
    }
}

constexpr IrSink CLASSIC_SINK = {put_cycles, nullptr};

// A carrier cycle and a dark cycle cost the same: a dark half, a write that
// starts the second half (lit or not), that half, and a write of low.
void cycle(int second_half_level) {
    delayMicroseconds(CARRIER_HALF_US);
    digitalWrite(IR_OUT, second_half_level);
    delayMicroseconds(CARRIER_HALF_US);
    digitalWrite(IR_OUT, WPI_LEVEL_LOW);
}

// After a stop the pin stays dark for longer than the gaps between the
// frames of one button press (up to 144 ms in real remotes' captures), so
// that to any receiver the broken frame and the new transmission are two
// presses. In steps: the library sleeps through long delays, and a signal
// that cuts one short is seen before the next.
constexpr uint32_t RESTART_GAP_US = 150000;
constexpr uint32_t RESTART_GAP_STEP_US = 10000;
static_assert(RESTART_GAP_US % RESTART_GAP_STEP_US == 0);

void keep_dark_before_restart() {
    for (uint32_t dark = 0; dark < RESTART_GAP_US && send_goes_on(); dark += RESTART_GAP_STEP_US) {
        delayMicroseconds(RESTART_GAP_STEP_US);
    }
}

// The board library ends the process on a failed set-up (status 1, its own
// message) unless WIRINGPI_CODES is in the environment, whatever its value;
// with it, wiringPiSetup returns the failure, and the program refuses as it
// says. The entry is a static buffer: putenv keeps the pointer, so nothing
// of the program's own is allocated.
char WIRINGPI_CODES_ENTRY[] = "WIRINGPI_CODES=1";

void ask_for_setup_result() {
    if (std::getenv("WIRINGPI_CODES") == nullptr) {
        putenv(WIRINGPI_CODES_ENTRY);
    }
}

} // namespace

void ir_encode_classic(const uint8_t *code, uint8_t count, uint8_t mode, const IrSink &sink) {
    switch (mode) {
    case IR_NEC:
        nec_encode_classic(code, count, sink);
        break;
    case IR_SIRC:
        sirc_encode_classic(code, count, sink);
        break;
    default: // IR_AEHA and any other value
        aeha_encode_classic(code, count, sink);
        break;
    }
}

int32_t ir_init() {
    ask_for_setup_result();
    const int32_t setup = wiringPiSetup();
    if (setup < 0) {
        return setup; // no pin may be touched through a library that is not set up
    }
    pinMode(IR_OUT, WPI_PIN_MODE_OUTPUT);
    digitalWrite(IR_OUT, WPI_LEVEL_LOW);
    return setup;
}

// Between two cycles, where the pin is dark, a held signal takes its
// effect: a handler runs and the element goes on; a signal that ends or
// stops the process ends the element, and with it every one after it.
void ir_flash(uint8_t cycles) {
    for (; cycles > 0 && send_goes_on(); --cycles) {
        cycle(WPI_LEVEL_HIGH);
    }
}

void ir_wait(uint8_t cycles) {
    for (; cycles > 0 && send_goes_on(); --cycles) {
        cycle(WPI_LEVEL_LOW);
    }
}

bool ir_start_over_after_stop() {
    if (!take_stop()) {
        return false;
    }
    keep_dark_before_restart();
    return true;
}

void ir_send(const uint8_t *code, uint8_t count, uint8_t mode) {
    if (count < IR_MIN_FRAME_BYTES) {
        return;
    }
    hold_stop_requests();
    do {
        ir_encode_classic(code, count, mode, CLASSIC_SINK);
    } while (ir_start_over_after_stop());
    release_stop_requests();
}
