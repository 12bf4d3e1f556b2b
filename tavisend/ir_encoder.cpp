#include "ir_encoder.h"

#include "ir_format.h"
#include "stop_request.h"
#include "wiring_pi_calls.h"

#include <climits>
#include <cstdlib>

int32_t IR_OUT = 0;

namespace {

// Lengths in carrier cycles, as ir_flash and ir_wait take them. An element
// longer than one call can make is split into several calls.
constexpr uint8_t cycles_of(uint32_t units, uint8_t unit_cycles) {
    return static_cast<uint8_t>(units * unit_cycles);
}
constexpr bool fits_one_call(uint32_t units, uint8_t unit_cycles) {
    return units * unit_cycles <= UINT8_MAX;
}

static_assert(fits_one_call(AEHA_LEADER_MARK_UNITS, AEHA_UNIT_CYCLES));
static_assert(fits_one_call(AEHA_LEADER_SPACE_UNITS, AEHA_UNIT_CYCLES));
static_assert(fits_one_call(PD_ONE_SPACE_UNITS, NEC_UNIT_CYCLES));
static_assert(fits_one_call(NEC_LEADER_SPACE_UNITS, NEC_UNIT_CYCLES));
static_assert(fits_one_call(SIRC_LEADER_MARK_UNITS, SIRC_UNIT_CYCLES));
static_assert(fits_one_call(SIRC_ONE_MARK_UNITS, SIRC_UNIT_CYCLES));

// The NEC leader mark (336 cycles) is longer than one call: two equal bursts
// back to back make one unbroken mark, since every cycle starts dark.
constexpr uint32_t NEC_LEADER_MARK_PARTS = 2;
static_assert(NEC_LEADER_MARK_UNITS % NEC_LEADER_MARK_PARTS == 0);
static_assert(!fits_one_call(NEC_LEADER_MARK_UNITS, NEC_UNIT_CYCLES));
static_assert(fits_one_call(NEC_LEADER_MARK_UNITS / NEC_LEADER_MARK_PARTS, NEC_UNIT_CYCLES));

// SIRC frame length in units: leader mark and space, then each bit's mark
// and its one-unit space.
constexpr uint16_t SIRC_LEADER_UNITS = SIRC_LEADER_MARK_UNITS + SIRC_LEADER_SPACE_UNITS;
constexpr uint16_t SIRC_ZERO_BIT_UNITS = SIRC_ZERO_MARK_UNITS + SIRC_BIT_SPACE_UNITS;
constexpr uint16_t SIRC_ONE_BIT_UNITS = SIRC_ONE_MARK_UNITS + SIRC_BIT_SPACE_UNITS;

// The unit count holds the longest frame an 8-bit byte count allows: 255
// bytes with every sent bit set.
static_assert(SIRC_LEADER_UNITS +
                  SIRC_ONE_BIT_UNITS * (SIRC_COMMAND_BITS + CHAR_BIT * (UINT8_MAX - 1)) <=
              UINT16_MAX);

// A carrier cycle and a dark cycle cost the same: a dark half, a write that
// starts the second half (lit or not), that half, and a write of low.
void cycle(int second_half_level) {
    delayMicroseconds(CARRIER_HALF_US);
    digitalWrite(IR_OUT, second_half_level);
    delayMicroseconds(CARRIER_HALF_US);
    digitalWrite(IR_OUT, WPI_LEVEL_LOW);
}

bool bit_of(const uint8_t *code, uint32_t byte, uint32_t bit) {
    return ((code[byte] >> bit) & 1U) != 0;
}

// Shared by AEHA and NEC: the value lies in the space after a fixed mark.
struct PulseDistanceFormat {
    uint8_t unit_cycles;
    uint8_t leader_mark_parts;
    uint8_t leader_mark_part_cycles;
    uint8_t leader_space_cycles;
};

constexpr PulseDistanceFormat AEHA_FORMAT = {AEHA_UNIT_CYCLES, 1,
                                             cycles_of(AEHA_LEADER_MARK_UNITS, AEHA_UNIT_CYCLES),
                                             cycles_of(AEHA_LEADER_SPACE_UNITS, AEHA_UNIT_CYCLES)};

constexpr PulseDistanceFormat NEC_FORMAT = {
    NEC_UNIT_CYCLES, NEC_LEADER_MARK_PARTS,
    cycles_of(NEC_LEADER_MARK_UNITS / NEC_LEADER_MARK_PARTS, NEC_UNIT_CYCLES),
    cycles_of(NEC_LEADER_SPACE_UNITS, NEC_UNIT_CYCLES)};

void send_pulse_distance(const PulseDistanceFormat &format, const uint8_t *code, uint8_t count) {
    const uint8_t unit = format.unit_cycles;
    for (uint8_t part = 0; part < format.leader_mark_parts; ++part) {
        ir_flash(format.leader_mark_part_cycles);
    }
    ir_wait(format.leader_space_cycles);
    for (uint32_t byte = 0; byte < count; ++byte) {
        for (uint32_t bit = 0; bit < CHAR_BIT; ++bit) {
            ir_flash(cycles_of(PD_BIT_MARK_UNITS, unit));
            const uint8_t space_units =
                bit_of(code, byte, bit) ? PD_ONE_SPACE_UNITS : PD_ZERO_SPACE_UNITS;
            ir_wait(cycles_of(space_units, unit));
        }
    }
    ir_flash(cycles_of(PD_STOP_MARK_UNITS, unit));
}

// One SIRC bit: the value lies in the mark; returns the units it took.
uint16_t send_sirc_bit(bool one) {
    ir_flash(cycles_of(one ? SIRC_ONE_MARK_UNITS : SIRC_ZERO_MARK_UNITS, SIRC_UNIT_CYCLES));
    ir_wait(cycles_of(SIRC_BIT_SPACE_UNITS, SIRC_UNIT_CYCLES));
    return one ? SIRC_ONE_BIT_UNITS : SIRC_ZERO_BIT_UNITS;
}

void send_sirc_frame(const uint8_t *code, uint8_t count) {
    ir_flash(cycles_of(SIRC_LEADER_MARK_UNITS, SIRC_UNIT_CYCLES));
    ir_wait(cycles_of(SIRC_LEADER_SPACE_UNITS, SIRC_UNIT_CYCLES));
    uint16_t units = SIRC_LEADER_UNITS;
    // Bit 7 of byte 0 is not part of the 7-bit command.
    for (uint32_t bit = 0; bit < SIRC_COMMAND_BITS; ++bit) {
        units += send_sirc_bit(bit_of(code, 0, bit));
    }
    for (uint32_t byte = 1; byte < count; ++byte) {
        for (uint32_t bit = 0; bit < CHAR_BIT; ++bit) {
            units += send_sirc_bit(bit_of(code, byte, bit));
        }
    }
    // Dark fill keeps leader starts one frame period apart; a longer frame
    // is followed by the next leader at once.
    while (units < SIRC_FRAME_PERIOD_UNITS) {
        ++units;
        ir_wait(SIRC_UNIT_CYCLES);
    }
}

void send_transmission(const uint8_t *code, uint8_t count, uint8_t mode) {
    switch (mode) {
    case IR_NEC:
        send_pulse_distance(NEC_FORMAT, code, count);
        break;
    case IR_SIRC:
        for (uint8_t frame = 0; frame < SIRC_FRAMES_PER_TRANSMISSION; ++frame) {
            send_sirc_frame(code, count);
        }
        break;
    default: // IR_AEHA and any other value
        send_pulse_distance(AEHA_FORMAT, code, count);
        break;
    }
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
        send_transmission(code, count, mode);
    } while (ir_start_over_after_stop());
    release_stop_requests();
}
