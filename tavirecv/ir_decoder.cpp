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

int32_t read_pulse_width(uint8_t *code, uint8_t length, int32_t leader_mark, int32_t leader_space) {
    // A 2-byte buffer holds the command and 8 bits more.
    const uint16_t capacity =
        length <= SIRC_LAST_BYTE ? SIRC_COMMAND_BITS + BITS_PER_BYTE : SIRC_MAX_BITS;
    SircDecoder decoder;
    sirc_start(decoder, code, capacity, SIRC_COUNTS_15_20, LEADER_MARK_MIN_US);
    IrStep step = sirc_feed(decoder, true, static_cast<uint32_t>(leader_mark));
    if (step == IR_STEP_MORE) {
        step = sirc_feed(decoder, false, static_cast<uint32_t>(leader_space));
    }
    if (step == IR_STEP_MORE) {
        step = read_levels(decoder, sirc_feed);
    }
    // The command takes all of byte 0: its bit 7 is never sent.
    const uint16_t stored = decoder.bits + (decoder.bits >= SIRC_COMMAND_BITS ? 1 : 0);
    clear_next_byte(code, length, stored);
    return step == IR_STEP_DONE ? decoder.bits + 1 : IR_READ_BAD_FRAME;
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
