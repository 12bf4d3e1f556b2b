#include "ir_encoder.h"

#include "carrier.h"
#include "ir_format.h"
#include "transmission_sender.h"
#include "wiring_pi_calls.h"

#include "ir_elements.h"

#include <cstdint>
#include <cstdlib>

int32_t IR_OUT = 0;

namespace {

constexpr CarrierCycle CLASSIC_CYCLE = {CARRIER_HALF_US, CARRIER_HALF_US};

struct ClassicCode {
    const uint8_t *bytes;
    uint8_t count;
    uint8_t mode;
};

// The classic formats are laid out by their families' encoders in carrier
// cycles; SIRC sends its frame three times, each with its dark fill.
void encode_classic_frame(const ClassicCode &code, const IrSink &sink) {
    switch (code.mode) {
    case IR_NEC:
        nec_encode_classic(code.bytes, code.count, sink);
        break;
    case IR_SIRC:
        sirc_encode_classic_frame(code.bytes, code.count, sink);
        break;
    default: // IR_AEHA and any other value
        aeha_encode_classic(code.bytes, code.count, sink);
        break;
    }
}

uint8_t classic_frames(uint8_t mode) {
    return mode == IR_SIRC ? SIRC_FRAMES_PER_TRANSMISSION : 1;
}

// Elements of one level in a row join: the NEC leader's two bursts of 168
// cycles are one mark of 336, made of the same cycles.
bool classic_frame(const void *context, uint8_t /*index*/, uint32_t *buffer, uint16_t capacity,
                   SendFrame &frame) {
    const auto &code = *static_cast<const ClassicCode *>(context);
    IrDurations cycles{buffer, capacity};
    encode_classic_frame(code, ir_durations_sink(cycles));
    // SIRC's last bit space and dark fill belong to the frame.
    if (cycles.trailing_space > 0 && !cycles.overflow) {
        cycles.overflow = cycles.count >= capacity;
        buffer[cycles.overflow ? 0 : cycles.count++] = cycles.trailing_space;
    }
    if (cycles.overflow) {
        return false;
    }
    frame = {.unit = FrameUnit::CYCLES,
             .cycle = CLASSIC_CYCLE,
             .gap_before_us = 0,
             .lengths = buffer,
             .count = cycles.count};
    return true;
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
    const ClassicCode classic = {code, count, mode};
    for (uint8_t frame = 0; frame < classic_frames(mode); ++frame) {
        encode_classic_frame(classic, sink);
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

void ir_flash(uint8_t cycles) {
    (void)carrier_cycles(cycles, CLASSIC_CYCLE, true);
}

void ir_wait(uint8_t cycles) {
    (void)carrier_cycles(cycles, CLASSIC_CYCLE, false);
}

void ir_send(const uint8_t *code, uint8_t count, uint8_t mode) {
    if (count < IR_MIN_FRAME_BYTES) {
        return;
    }
    const ClassicCode classic = {code, count, mode};
    send_frames({classic_frames(mode), classic_frame, &classic});
}
