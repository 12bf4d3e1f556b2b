#include "ir_decoder.h"

#include "ir_format.h"
#include "line_sampling.h"

namespace {

constexpr int32_t NO_END_SEEN = -1;
constexpr uint8_t BITS_PER_BYTE = 8;

// Which level carries the bits and which lengths of it are bits: strictly
// between `above` and `below`, a 1 from `one_from` on.
struct BitTiming {
    int32_t level;
    int32_t above;
    int32_t below;
    int32_t one_from;
};

constexpr BitTiming SIRC_TIMING = {LEVEL_LOW, SIRC_MARK_MIN_US - 1, SIRC_MARK_MAX_US + 1,
                                   SIRC_ONE_MIN_US};

// Reads up to `wanted` bits, least significant first, and stores them
// right-aligned in *byte. Returns how many were inside the window: fewer
// than wanted when a level outside it (or a failed measurement) came first.
uint8_t read_bits(uint8_t *byte, const BitTiming &timing, uint8_t wanted) {
    uint8_t accumulator = 0;
    uint8_t bits = 0;
    for (; bits < wanted; ++bits) {
        const int32_t length = ir_sens(timing.level);
        if (length <= timing.above || length >= timing.below) {
            break;
        }
        accumulator =
            static_cast<uint8_t>((accumulator >> 1) | (length >= timing.one_from ? 0x80 : 0));
    }
    *byte = static_cast<uint8_t>(accumulator >> (BITS_PER_BYTE - bits));
    return bits;
}

// Fills whole bytes from `first` up to `end` (exclusive). Returns the bit
// count, bytes before `first` counted as full, when the frame ends inside;
// NO_END_SEEN when every byte filled up.
int32_t read_bytes(uint8_t *code, int32_t first, int32_t end, const BitTiming &timing) {
    for (int32_t index = first; index < end; ++index) {
        const uint8_t bits = read_bits(&code[index], timing, BITS_PER_BYTE);
        if (bits < BITS_PER_BYTE) {
            return BITS_PER_BYTE * index + bits;
        }
    }
    return NO_END_SEEN;
}

int32_t count_test(int32_t count) {
    return count >= IR_READ_MIN_BITS ? count : IR_READ_BAD_FRAME;
}

int32_t read_pulse_distance(uint8_t *code, uint8_t length, int32_t threshold) {
    const BitTiming timing = {LEVEL_HIGH, threshold / WINDOW_LOWER_DIVISOR,
                              threshold * WINDOW_UPPER_FACTOR, threshold};
    return count_test(read_bytes(code, 0, length, timing));
}

int32_t read_pulse_width(uint8_t *code, uint8_t length) {
    if (read_bits(&code[0], SIRC_TIMING, SIRC_COMMAND_BITS) < SIRC_COMMAND_BITS) {
        return IR_READ_BAD_FRAME;
    }
    // A short buffer ends the frame at its end, like a full one.
    const int32_t end = length <= SIRC_LAST_BYTE ? length : SIRC_LAST_BYTE + 1;
    return count_test(read_bytes(code, 1, end, SIRC_TIMING));
}

uint8_t format_by_leader_space(int32_t leader_space) {
    if (leader_space < AEHA_LEADER_SPACE_MIN_US) {
        return IR_SIRC;
    }
    return leader_space < NEC_LEADER_SPACE_MIN_US ? IR_AEHA : IR_NEC;
}

// Bytes 2 and 3 are checked at fixed positions; one that a short buffer
// lacks counts as 0.
uint8_t byte_or_zero(const uint8_t *code, uint8_t length, uint8_t index) {
    return index < length ? code[index] : 0;
}

uint8_t aeha_check_nibble(uint8_t byte0, uint8_t byte1) {
    return static_cast<uint8_t>((byte0 ^ (byte0 >> 4) ^ byte1 ^ (byte1 >> 4)) & 0x0F);
}

// The last failing check decides.
int32_t apply_checks(const uint8_t *code, uint8_t length, uint8_t format, int32_t result) {
    if (code[0] == 0 && code[1] == 0) {
        result = IR_READ_EMPTY;
    }
    const uint8_t byte2 = byte_or_zero(code, length, 2);
    const uint8_t byte3 = byte_or_zero(code, length, 3);
    if (format == IR_AEHA && (byte2 & 0x0F) != aeha_check_nibble(code[0], code[1])) {
        result = IR_READ_AEHA_CHECK;
    } else if (format == IR_NEC && (byte2 ^ byte3) != 0xFF) {
        result = IR_READ_NEC_CHECK;
    }
    return result;
}

} // namespace

int32_t ir_read(uint8_t *code, uint8_t length, uint8_t mode) {
    if (length < IR_MIN_FRAME_BYTES) {
        return IR_READ_EMPTY;
    }
    // Also a failed timing, which is negative.
    if (ir_sens(LEVEL_LOW) < LEADER_MARK_MIN_US) {
        return IR_READ_NO_LEADER;
    }
    const int32_t leader_space = ir_sens(LEVEL_HIGH);
    if (leader_space < 0) {
        return IR_READ_BAD_FRAME;
    }
    const uint8_t format = mode == IR_AUTO ? format_by_leader_space(leader_space) : mode;

    // The data phase restarts the clock's seconds, between two measurements.
    micros_0();
    int32_t result;
    if (format == IR_SIRC) {
        result = read_pulse_width(code, length);
    } else {
        const int32_t divisor = format == IR_NEC ? NEC_THRESHOLD_DIVISOR : AEHA_THRESHOLD_DIVISOR;
        result = read_pulse_distance(code, length, leader_space / divisor);
    }
    return apply_checks(code, length, format, result);
}
