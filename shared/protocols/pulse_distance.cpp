/*
 * Encodes and decodes frames whose bit values lie in the length of the space after each mark.
 * Decoding is a state machine fed one level at a time: pd_start sets it up, then pd_feed takes
 * marks and spaces in turn until it returns something other than IR_STEP_MORE. pd_decode runs it
 * over a recorded frame. The decoder keeps pointers to the caller's rules and byte buffer, so both
 * must outlive it.
 */
#include "pulse_distance.h"

namespace {

enum Phase : uint8_t { LEADER_MARK, LEADER_SPACE, BIT_MARK, BIT_SPACE, OVER };

bool strictly_between(uint64_t length, uint64_t above, uint64_t below) {
    return length > above && length < below;
}

// bits_step must not be 0, even where minimum and maximum are equal. A minimum of 16 with a step
// of 8 takes 16, 24, 32 and so on up to max_bits.
bool count_taken(const PulseDistanceRules &rules, uint16_t bits) {
    return bits >= rules.min_bits && bits <= rules.max_bits &&
           (bits - rules.min_bits) % rules.bits_step == 0;
}

IrStep fail(PulseDistanceDecoder &d) {
    d.phase = OVER;
    return IR_STEP_FAIL;
}

IrStep leader_space(PulseDistanceDecoder &d, uint32_t us) {
    const PulseDistanceRules &r = *d.rules;
    if (!ir_within(us, r.leader_space_min_us, r.leader_space_max_us)) {
        return fail(d);
    }
    // The threshold is two units as this frame's leader space measures them: 4400 us for 8 units
    // gives 1100, so T is 550 us.
    d.threshold = static_cast<uint32_t>(uint64_t{us} * 2 / r.leader_space_units);
    // The leader mark in units of T, T being threshold / 2.
    const uint64_t nominal_x16 = uint64_t{r.leader_mark_units} * d.threshold * 8;
    // The mark can be judged only now that T is known. Both sides are scaled by 16, which keeps
    // the halves and eighths in integers.
    const uint64_t mark_x16 = uint64_t{d.leader_mark} * 16;
    if (mark_x16 < nominal_x16 * PD_LEADER_MARK_MIN_EIGHTHS / 8 ||
        mark_x16 > nominal_x16 * PD_LEADER_MARK_MAX_EIGHTHS / 8) {
        return fail(d);
    }
    d.phase = BIT_MARK;
    return IR_STEP_MORE;
}

IrStep bit_mark(PulseDistanceDecoder &d, uint32_t us) {
    if (!strictly_between(us, d.threshold / PD_MARK_LOWER_DIVISOR,
                          uint64_t{d.threshold} * PD_MARK_UPPER_HALVES / 2)) {
        return fail(d);
    }
    d.phase = BIT_SPACE;
    return IR_STEP_MORE;
}

IrStep bit_space(PulseDistanceDecoder &d, uint32_t us) {
    const PulseDistanceRules &r = *d.rules;
    if (strictly_between(us, d.threshold / PD_SPACE_LOWER_DIVISOR,
                         uint64_t{d.threshold} * PD_SPACE_UPPER_FACTOR)) {
        if (d.bits >= d.capacity_bits || d.bits >= r.max_bits) {
            return fail(d); // longer than the frame may be
        }
        // Clearing each byte at its first bit spares the caller from zeroing the buffer.
        if (d.bits % 8 == 0) {
            d.bytes[d.bits / 8] = 0;
        }
        // A space of exactly the threshold reads as a 1.
        ir_set_bit(d.bytes, d.bits, us >= d.threshold);
        ++d.bits;
        d.phase = BIT_MARK;
        return IR_STEP_MORE;
    }
    // Not a bit: the mark before was the stop mark, if the line stays quiet.
    d.phase = OVER;
    return us >= r.quiet_us && count_taken(r, d.bits) ? IR_STEP_DONE : IR_STEP_FAIL;
}

} // namespace

void pd_encode(const PulseDistanceLengths &timing, const uint8_t *bytes, uint16_t bits,
               const IrSink &sink) {
    if (timing.leader_mark > 0) {
        ir_put(sink, true, timing.leader_mark);
        ir_put(sink, false, timing.leader_space);
    }
    for (uint16_t bit = 0; bit < bits; ++bit) {
        ir_put(sink, true, timing.bit_mark);
        ir_put(sink, false, ir_bit(bytes, bit) ? timing.one_space : timing.zero_space);
    }
    // The last bit's space needs a mark to end it.
    ir_put(sink, true, timing.stop_mark);
}

void pd_start(PulseDistanceDecoder &decoder, const PulseDistanceRules &rules, uint8_t *bytes,
              uint16_t capacity_bits) {
    decoder = PulseDistanceDecoder{};
    decoder.rules = &rules;
    decoder.bytes = bytes;
    decoder.capacity_bits = capacity_bits;
    // Without a leader to measure, the threshold comes from the nominal unit.
    if (rules.leader_mark_units == 0) {
        decoder.threshold = 2 * rules.unit_us;
        decoder.phase = BIT_MARK;
    }
}

IrStep pd_feed(PulseDistanceDecoder &d, bool mark, uint32_t us) {
    const bool mark_expected = d.phase == LEADER_MARK || d.phase == BIT_MARK;
    // Once over, even after IR_STEP_DONE, every further level fails until pd_start.
    if (d.phase == OVER || mark != mark_expected) {
        return fail(d);
    }
    switch (d.phase) {
    case LEADER_MARK:
        if (!ir_within(us, d.rules->leader_mark_min_us, d.rules->leader_mark_max_us)) {
            return fail(d);
        }
        d.leader_mark = us;
        d.phase = LEADER_SPACE;
        return IR_STEP_MORE;
    case LEADER_SPACE:
        return leader_space(d, us);
    case BIT_MARK:
        return bit_mark(d, us);
    default:
        return bit_space(d, us);
    }
}

bool pd_decode(const PulseDistanceRules &rules, const uint32_t *durations, uint16_t count,
               uint32_t quiet_after_us, uint8_t *bytes, uint16_t capacity_bits, uint16_t &bits) {
    PulseDistanceDecoder decoder;
    pd_start(decoder, rules, bytes, capacity_bits);
    for (uint16_t i = 0; i < count; ++i) {
        if (pd_feed(decoder, i % 2 == 0, durations[i]) != IR_STEP_MORE) {
            return false;
        }
    }
    bits = decoder.bits;
    // The dark after the frame is fed as its last space; if short enough to pass for a bit, it
    // gives IR_STEP_MORE or a failure, hence false.
    return pd_feed(decoder, false, quiet_after_us) == IR_STEP_DONE;
}
