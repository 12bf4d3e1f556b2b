#include "ir_decoder.h"

#include "line_sampling.h"

namespace {

constexpr uint8_t BITS_PER_BYTE = 8;
// SIRC's longest frame, 20 bits, fills byte 2 to its bit 4.
constexpr uint16_t SIRC_MAX_BITS = 20;

// Why the last attempt refused its frame.
IrReadRefusal refusal;

// The last level fed to the decoder of a frame, and how many it has been
// fed: the first two are the leader.
struct FedLevels {
    bool mark = false;
    uint32_t us = 0;
    uint16_t count = 0;
};
FedLevels fed;
constexpr uint16_t LEADER_LEVELS = 2;

// A data mark whose timing failed.
IrRefusal mark_failure(int32_t measured) {
    if (measured == IR_SENS_LOST_EVENTS) {
        return IrRefusal::LOST_EDGES;
    }
    return measured == IR_SENS_NOT_REACHED ? IrRefusal::BROKEN : IrRefusal::HELD_LOW;
}

// A space whose timing failed: the mark before it never ended.
IrRefusal space_failure(int32_t measured) {
    return measured == IR_SENS_LOST_EVENTS ? IrRefusal::LOST_EDGES : IrRefusal::HELD_LOW;
}

template <typename Decoder, typename Feed>
IrStep feed_level(Decoder &decoder, Feed feed, bool mark, uint32_t us) {
    fed.mark = mark;
    fed.us = us;
    ++fed.count;
    return feed(decoder, mark, us);
}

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
// A timing that fails gives the reason; a level that the decoder refuses
// leaves it to the caller.
template <typename Decoder, typename Feed> IrStep read_levels(Decoder &decoder, Feed feed) {
    for (;;) {
        const int32_t mark = ir_sens(LEVEL_LOW);
        if (mark < 0) {
            refusal.reason = mark_failure(mark);
            return IR_STEP_FAIL;
        }
        if (const IrStep step = feed_level(decoder, feed, true, static_cast<uint32_t>(mark));
            step != IR_STEP_MORE) {
            return step;
        }
        uint32_t space = 0;
        if (const int32_t measured = ir_sens(LEVEL_HIGH); !space_length(measured, space)) {
            refusal.reason = space_failure(measured);
            return IR_STEP_FAIL;
        }
        if (const IrStep step = feed_level(decoder, feed, false, space); step != IR_STEP_MORE) {
            return step;
        }
    }
}

// A space that the decoder would take for a bit, had the frame room for one.
bool within_bit_space(const PulseDistanceDecoder &d, uint32_t us) {
    const uint64_t longest = static_cast<uint64_t>(d.threshold) * PD_SPACE_UPPER_FACTOR;
    return us > d.threshold / PD_SPACE_LOWER_DIVISOR && us < longest;
}

// The level that a pulse-distance decoder refused: the leader's proportions,
// a bit past what the rules or the buffer take, the quiet after a count the
// format does not send, or anything else inside the frame.
void explain_pulse_distance(const PulseDistanceDecoder &d) {
    refusal.bits = d.bits;
    if (refusal.reason != IrRefusal::NONE) {
        return;
    }
    if (fed.count <= LEADER_LEVELS) {
        refusal.reason = IrRefusal::UNKNOWN_LEADER;
        return;
    }
    if (!fed.mark && within_bit_space(d, fed.us)) {
        refusal.reason = IrRefusal::WRONG_LENGTH;
        refusal.longer = true;
        return;
    }
    const bool quiet = !fed.mark && fed.us >= d.rules->quiet_us;
    refusal.reason = quiet ? IrRefusal::WRONG_LENGTH : IrRefusal::BROKEN;
}

// The same for a SIRC frame: a bit mark past the buffer, or the quiet after
// a count that is not taken.
void explain_sirc(const SircDecoder &d) {
    refusal.bits = d.bits;
    if (refusal.reason != IrRefusal::NONE) {
        return;
    }
    if (fed.count <= LEADER_LEVELS) {
        refusal.reason = IrRefusal::UNKNOWN_LEADER;
    } else if (fed.mark) {
        const bool bit_mark = ir_within(fed.us, SIRC_MARK_MIN_US, SIRC_MARK_MAX_US);
        refusal.longer = bit_mark && d.bits >= d.capacity_bits;
        refusal.reason = refusal.longer ? IrRefusal::WRONG_LENGTH : IrRefusal::BROKEN;
    } else {
        const bool quiet = fed.us >= SIRC_QUIET_US;
        refusal.reason = quiet ? IrRefusal::WRONG_LENGTH : IrRefusal::BROKEN;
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
    fed = {};
    IrStep step = feed_level(decoder, pd_feed, true, static_cast<uint32_t>(leader_mark));
    if (step == IR_STEP_MORE) {
        step = feed_level(decoder, pd_feed, false, static_cast<uint32_t>(leader_space));
    }
    if (step == IR_STEP_MORE) {
        step = read_levels(decoder, pd_feed);
    }
    clear_next_byte(code, length, decoder.bits);
    if (step != IR_STEP_DONE) {
        explain_pulse_distance(decoder);
        return IR_READ_BAD_FRAME;
    }
    return decoder.bits;
}

// One SIRC frame from its leader on; the bits it stored in bytes[] (the
// command's bit 7 counted) in `stored`.
IrStep read_sirc_frame(SircDecoder &decoder, uint8_t *bytes, uint16_t capacity, int32_t leader_mark,
                       int32_t leader_space, uint16_t &stored) {
    sirc_start(decoder, bytes, capacity, SIRC_COUNTS_15_20, LEADER_MARK_MIN_US);
    fed = {};
    IrStep step = feed_level(decoder, sirc_feed, true, static_cast<uint32_t>(leader_mark));
    if (step == IR_STEP_MORE) {
        step = feed_level(decoder, sirc_feed, false, static_cast<uint32_t>(leader_space));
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
        refusal.reason =
            leader_mark == IR_SENS_LOST_EVENTS ? IrRefusal::LOST_EDGES : refusal.reason;
        return false;
    }
    leader_space = ir_sens(LEVEL_HIGH);
    refusal.reason = leader_space == IR_SENS_LOST_EVENTS ? IrRefusal::LOST_EDGES : refusal.reason;
    return leader_space >= 0;
}

// A frame after the first that did not come whole, or did not agree: lost
// edges where those were the cause.
int32_t unconfirmed() {
    if (refusal.reason != IrRefusal::LOST_EDGES) {
        refusal.reason = IrRefusal::SIRC_UNCONFIRMED;
    }
    return IR_READ_BAD_FRAME;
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
        explain_sirc(decoder);
        return IR_READ_BAD_FRAME;
    }
    refusal.bits = decoder.bits;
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
            return unconfirmed();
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
    return unconfirmed();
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

// A frame read whole that its checks refused.
IrRefusal check_failure(int32_t checked) {
    switch (checked) {
    case IR_READ_EMPTY:
        return IrRefusal::EMPTY;
    case IR_READ_AEHA_CHECK:
        return IrRefusal::AEHA_CHECK;
    case IR_READ_NEC_CHECK:
        return IrRefusal::NEC_CHECK;
    default:
        return IrRefusal::NONE;
    }
}

// A leader mark too short, or one whose timing failed.
IrRefusal leader_mark_failure(int32_t measured) {
    if (measured == IR_SENS_NOT_ENDED || measured == IR_SENS_TOO_LONG) {
        return IrRefusal::HELD_LOW;
    }
    return measured == IR_SENS_LOST_EVENTS ? IrRefusal::LOST_EDGES : IrRefusal::NO_LEADER;
}

// The leader space's timing failed: the leader mark never ended, or the
// line stayed dark after it.
IrRefusal leader_space_failure(int32_t measured) {
    if (measured == IR_SENS_NOT_REACHED) {
        return IrRefusal::HELD_LOW;
    }
    return measured == IR_SENS_LOST_EVENTS ? IrRefusal::LOST_EDGES : IrRefusal::BROKEN;
}

} // namespace

int32_t ir_read(uint8_t *code, uint8_t length, uint8_t mode) {
    refusal = IrReadRefusal{};
    refusal.format = mode;
    refusal.format_named = mode != IR_AUTO;
    if (length < IR_MIN_FRAME_BYTES) {
        refusal.reason = IrRefusal::EMPTY;
        return IR_READ_EMPTY;
    }
    // Also a failed timing, which is negative.
    const int32_t leader_mark = ir_sens(LEVEL_LOW);
    if (leader_mark < LEADER_MARK_MIN_US) {
        refusal.reason = leader_mark_failure(leader_mark);
        refusal.leader_mark_us = leader_mark > 0 ? leader_mark : 0;
        return IR_READ_NO_LEADER;
    }
    refusal.leader_mark_us = leader_mark;
    const int32_t leader_space = ir_sens(LEVEL_HIGH);
    if (leader_space < 0) {
        refusal.reason = leader_space_failure(leader_space);
        return IR_READ_BAD_FRAME;
    }
    refusal.leader_space_us = leader_space;
    const uint8_t format = mode == IR_AUTO ? format_by_leader_space(leader_space) : mode;
    refusal.format = format;

    // The data phase restarts the clock's seconds, between two measurements.
    micros_0();
    const int32_t result =
        format == IR_SIRC ? read_pulse_width(code, length, leader_mark, leader_space)
                          : read_pulse_distance(code, length, format, leader_mark, leader_space);
    const int32_t checked = apply_checks(code, length, format, result);
    if (result > 0) {
        refusal.bits = static_cast<uint16_t>(result);
        refusal.reason = check_failure(checked);
    }
    return checked;
}

const IrReadRefusal &ir_read_refusal() {
    return refusal;
}
