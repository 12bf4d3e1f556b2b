#include "ir_encoder.h"

#include "ir_format.h"
#include "stop_request.h"
#include "wiring_pi_calls.h"

#include "ir_elements.h"

#include <cstdint>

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

} // namespace

int32_t ir_init() {
    const int32_t setup = wiringPiSetup();
    if (setup < 0) {
        return setup; // no pin may be touched through a library that is not set up
    }
    pinMode(IR_OUT, WPI_PIN_MODE_OUTPUT);
    digitalWrite(IR_OUT, WPI_LEVEL_LOW);
    return setup;
}

// A held stop request ends the element, and with it every one after it,
// between two cycles, where the pin is dark.
void ir_flash(uint8_t cycles) {
    for (; cycles > 0 && held_stop_signal == 0; --cycles) {
        cycle(WPI_LEVEL_HIGH);
    }
}

void ir_wait(uint8_t cycles) {
    for (; cycles > 0 && held_stop_signal == 0; --cycles) {
        cycle(WPI_LEVEL_LOW);
    }
}

void ir_send(const uint8_t *code, uint8_t count, uint8_t mode) {
    if (count < IR_MIN_FRAME_BYTES) {
        return;
    }
    hold_stop_requests();
    switch (mode) {
    case IR_NEC:
        nec_encode_classic(code, count, CLASSIC_SINK);
        break;
    case IR_SIRC:
        sirc_encode_classic(code, count, CLASSIC_SINK);
        break;
    default: // IR_AEHA and any other value
        aeha_encode_classic(code, count, CLASSIC_SINK);
        break;
    }
    release_stop_requests();
}
