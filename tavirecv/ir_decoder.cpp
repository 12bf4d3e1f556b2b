#include "ir_decoder.h"

#include "line_sampling.h"

namespace {

constexpr uint8_t BITS_PER_BYTE = 8;
// SIRC's longest frame, 20 bits, fills byte 2 to its bit 4.
constexpr uint16_t SIRC_MAX_BITS = 20;

// A space as the decoders take it: a length, or for a dark line that
// outlasted ir_sens's limit the quiet after a frame. A mark that outlasted
// it (the space never came) is no space at all.
bool space_length(int32_t measured, uint32_t &us) {
    if (measured >= 0) {
        us = static_cast<uint32_t>(measured);
        return true;
    }
    us = IR_QUIET_FOREVER_US;
    return measured == IR_SENS_NOT_ENDED || measured == IR_SENS_TOO_LONG;
}

// Feeds the line, mark and space in turn, into a decoder until it stops.
template <typename Decoder, typename Feed> IrStep read_levels(Decoder &decoder, Feed feed) {
    for (;;) {
        const int32_t mark = ir_sens(LEVEL_LOW);
        if (mark < 0) {
            return IR_STEP_FAIL;
        }
        if (const IrStep step = feed(decoder, true, static_cast<uint32_t>(mark));
            step != IR_STEP_MORE) {
            return step;
        }
        uint32_t space = 0;
        if (!space_length(ir_sens(LEVEL_HIGH), space)) {
            return IR_STEP_FAIL;
        }
        if (const IrStep step = feed(decoder, false, space); step != IR_STEP_MORE) {
            return step;
        }
    }
}

// A frame that stopped on a byte boundary leaves 0 in the byte after it.
void clear_next_byte(uint8_t *code, uint8_t length, uint16_t stored_bits) {
    if (stored_bits % BITS_PER_BYTE == 0 && stored_bits / BITS_PER_BYTE < length) {
        code[stored_bits / BITS_PER_BYTE] = 0;
    }
}

int32_t read_pulse_distance(uint8_t *code, uint8_t length, uint8_t format, int32_t leader_mark,
                            int32_t leader_space) {
    const PulseDistanceRules &rules = format == IR_NEC ? NEC_CLASSIC_RULES : AEHA_CLASSIC_RULES;
    PulseDistanceDecoder decoder;
    // A frame that fills the buffer is refused, with no end seen.
    pd_start(decoder, rules, code, static_cast<uint16_t>(BITS_PER_BYTE * length - 1));
    IrStep step = pd_feed(decoder, true, static_cast<uint32_t>(leader_mark));
    if (step == IR_STEP_MORE) {
        step = pd_feed(decoder, false, static_cast<uint32_t>(leader_space));
    }
    if (step == IR_STEP_MORE) {
        step = read_levels(decoder, pd_feed);
    }
    clear_next_byte(code, length, decoder.bits);
    return step == IR_STEP_DONE ? decoder.bits : IR_READ_BAD_FRAME;
}

// One SIRC frame from its leader on; the bits it stored in bytes[] (the
// command's bit 7 counted) in `stored`.
IrStep read_sirc_frame(SircDecoder &decoder, uint8_t *bytes, uint16_t capacity, int32_t leader_mark,
                       int32_t leader_space, uint16_t &stored) {
    sirc_start(decoder, bytes, capacity, SIRC_COUNTS_15_20, LEADER_MARK_MIN_US);
    IrStep step = sirc_feed(decoder, true, static_cast<uint32_t>(leader_mark));
    if (step == IR_STEP_MORE) {
        step = sirc_feed(decoder, false, static_cast<uint32_t>(leader_space));
    }
    if (step == IR_STEP_MORE) {
        step = read_levels(decoder, sirc_feed);
    }
    stored = static_cast<uint16_t>(decoder.bits + (decoder.bits >= SIRC_COMMAND_BITS ? 1 : 0));
    return step;
}

// The next SIRC frame's leader, after the quiet that ended the one before,
// which timed up to ir_sens's limit of it: the dark may last three times
// that limit, some 45 ms, a whole frame period (SIRC frames start 45 ms
// apart, so the dark between them is 6 to 25 ms).
constexpr int SIRC_NEXT_LEADER_WAITS = 2;

bool next_sirc_leader(int32_t &leader_mark, int32_t &leader_space) {
    leader_mark = ir_sens(LEVEL_LOW);
    for (int wait = 1; wait < SIRC_NEXT_LEADER_WAITS && leader_mark == IR_SENS_NOT_REACHED;
         ++wait) {
        leader_mark = ir_sens(LEVEL_LOW);
    }
    if (leader_mark < LEADER_MARK_MIN_US) {
        return false;
    }
    leader_space = ir_sens(LEVEL_HIGH);
    return leader_space >= 0;
}

// The first `stored` bits, the bytes they reach cleared first.
void copy_bits(const uint8_t *from, uint8_t *to, uint16_t stored) {
    for (uint16_t bit = 0; bit < stored; ++bit) {
        if (bit % BITS_PER_BYTE == 0) {
            to[bit / BITS_PER_BYTE] = 0;
        }
        ir_set_bit(to, bit, ir_bit(from, bit));
    }
}

bool same_bits(const uint8_t *a, const uint8_t *b, uint16_t stored) {
    for (uint16_t bit = 0; bit < stored; ++bit) {
        if (ir_bit(a, bit) != ir_bit(b, bit)) {
            return false;
        }
    }
    return true;
}

// SIRC carries no check: a frame counts only when the next one, which a
// remote sends 45 ms later, has the same bits. The first frame goes into
// the caller's buffer; up to the three frames of a press are read until two
// in a row agree.
int32_t read_pulse_width(uint8_t *code, uint8_t length, int32_t leader_mark, int32_t leader_space) {
    // A 2-byte buffer holds the command and 8 bits more.
    const uint16_t capacity =
        length <= SIRC_LAST_BYTE ? SIRC_COMMAND_BITS + BITS_PER_BYTE : SIRC_MAX_BITS;
    SircDecoder decoder;
    uint16_t stored = 0;
    const IrStep first =
        read_sirc_frame(decoder, code, capacity, leader_mark, leader_space, stored);
    clear_next_byte(code, length, stored);
    if (first != IR_STEP_DONE) {
        return IR_READ_BAD_FRAME;
    }
    // The frame that the next must match: its bits and its bit count.
    uint8_t candidate[SIRC_LAST_BYTE + 1] = {};
    copy_bits(code, candidate, stored);
    uint16_t candidate_bits = decoder.bits;
    for (uint8_t frame = 1; frame < SIRC_FRAMES_PER_TRANSMISSION; ++frame) {
        uint8_t next[SIRC_LAST_BYTE + 1] = {};
        uint16_t next_stored = 0;
        if (!next_sirc_leader(leader_mark, leader_space) ||
            read_sirc_frame(decoder, next, capacity, leader_mark, leader_space, next_stored) !=
                IR_STEP_DONE) {
            return IR_READ_BAD_FRAME;
        }
        if (next_stored == stored && same_bits(candidate, next, stored)) {
            copy_bits(candidate, code, stored);
            clear_next_byte(code, length, stored);
            return candidate_bits + 1; // the command counts as a whole byte
        }
        copy_bits(next, candidate, next_stored);
        stored = next_stored;
        candidate_bits = decoder.bits;
    }
    return IR_READ_BAD_FRAME;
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
    const int32_t leader_mark = ir_sens(LEVEL_LOW);
    if (leader_mark < LEADER_MARK_MIN_US) {
        return IR_READ_NO_LEADER;
    }
    const int32_t leader_space = ir_sens(LEVEL_HIGH);
    if (leader_space < 0) {
        return IR_READ_BAD_FRAME;
    }
    const uint8_t format = mode == IR_AUTO ? format_by_leader_space(leader_space) : mode;

    // The data phase restarts the clock's seconds, between two measurements.
    micros_0();
    const int32_t result =
        format == IR_SIRC ? read_pulse_width(code, length, leader_mark, leader_space)
                          : read_pulse_distance(code, length, format, leader_mark, leader_space);
    return apply_checks(code, length, format, result);
}
