#include "margin_model.h"

#include "ir_decoder.h"
#include "ir_format.h"
#include "line_sampling.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// A span of whole microseconds, both ends included.
struct Span {
    int64_t lo;
    int64_t hi;
};

struct Element {
    uint32_t nominal_us;
    bool mark;
    // Timed right after the timing before it ended, which took the first
    // sample of this element: it is measured one sample short, and needs
    // two samples inside it to be seen at all.
    bool back_to_back = false;
};

uint32_t units_us(uint32_t unit_cycles, uint32_t units) {
    return unit_cycles * units * CARRIER_CYCLE_US;
}

// On the air: the jitter scales by 1 +- j and rounds, as the bench does,
// never below 1 us; then the stretch.
Span on_air(const Element &e, const Trial &t) {
    const double spread = t.jitter_percent / 100.0;
    const int64_t lo = std::max<int64_t>(1, std::lround(e.nominal_us * (1.0 - spread)));
    const int64_t hi = std::max<int64_t>(1, std::lround(e.nominal_us * (1.0 + spread)));
    const int64_t stretch = e.mark ? t.stretch_us : -t.stretch_us;
    return {lo + stretch, hi + stretch};
}

// ir_sens counts whole sampling periods: the first sample that sees the
// level starts the timing and the first that sees it end stops it, both on
// the same grid, so a level of x us reads floor(x / P) or ceil(x / P)
// periods, one period less when back to back.
Span measured(const Element &e, const Trial &t) {
    const Span air = on_air(e, t);
    const int64_t p = t.sample_us;
    Span m = {air.lo / p * p, (air.hi + p - 1) / p * p};
    if (e.back_to_back) {
        m.lo -= p;
        m.hi -= p;
    }
    return m;
}

// Every element must hold a sample (two, back to back), or two levels merge.
bool seen(const Element &e, const Trial &t) {
    const int64_t samples_needed = e.back_to_back ? 2 : 1;
    return on_air(e, t).lo >= samples_needed * static_cast<int64_t>(t.sample_us);
}

// The wait loop took the first sample of the leader mark, so the decoder
// measures it one sample short, and it must still be a leader.
const char *leader_mark_violation(const Element &leader_mark, const Trial &t) {
    Element timed = leader_mark;
    timed.back_to_back = true;
    if (measured(timed, t).lo < LEADER_MARK_MIN_US) {
        return "the leader mark, one sample short, too short for a leader";
    }
    return nullptr;
}

struct PulseDistance {
    Element leader_mark, leader_space, bit_mark, zero_space, one_space;
    uint32_t leader_mark_units, leader_space_units;
    int32_t leader_space_min_us, leader_space_max_us; // recognition
};

// The leader mark against the T its leader space gives: within 5/8 and
// 13/8 of its units of T, at both ends of what each may measure.
bool leader_ratio_holds(const PulseDistance &f, const Span &mark, const Span &space) {
    const auto nominal_x8 = [&](int64_t leader_space) {
        return leader_space * f.leader_mark_units * 8 / f.leader_space_units;
    };
    return mark.lo * 8 * 8 >= nominal_x8(space.hi) * PD_LEADER_MARK_MIN_EIGHTHS &&
           mark.hi * 8 * 8 <= nominal_x8(space.lo) * PD_LEADER_MARK_MAX_EIGHTHS;
}

const char *pulse_distance_violation(const PulseDistance &f, const Trial &t) {
    for (const Element *e :
         {&f.leader_mark, &f.leader_space, &f.bit_mark, &f.zero_space, &f.one_space}) {
        if (!seen(*e, t)) {
            return e->mark ? "a mark shorter than the sampling"
                           : "a space shorter than the sampling";
        }
    }
    if (measured(f.leader_mark, t).hi > IR_SENS_LIMIT_US) {
        return "the leader mark past the timing limit";
    }
    const Span leader = measured(f.leader_space, t);
    if (leader.lo < f.leader_space_min_us || leader.hi > f.leader_space_max_us) {
        return "the leader space outside its format's range";
    }
    Element leader_mark = f.leader_mark;
    leader_mark.back_to_back = true; // the wait loop took its first sample
    if (!leader_ratio_holds(f, measured(leader_mark, t), leader)) {
        return "the leader mark out of proportion to the leader space";
    }
    const int64_t threshold_lo = leader.lo * 2 / f.leader_space_units;
    const int64_t threshold_hi = leader.hi * 2 / f.leader_space_units;
    const Span mark = measured(f.bit_mark, t);
    if (mark.lo <= threshold_hi / static_cast<int64_t>(PD_MARK_LOWER_DIVISOR)) {
        return "a bit mark at the lower bound (threshold / 8)";
    }
    if (mark.hi * 2 >= threshold_lo * static_cast<int64_t>(PD_MARK_UPPER_HALVES)) {
        return "a bit mark at the upper bound (3 x threshold / 2)";
    }
    const Span zero = measured(f.zero_space, t);
    const Span one = measured(f.one_space, t);
    if (zero.lo <= threshold_hi / static_cast<int64_t>(PD_SPACE_LOWER_DIVISOR)) {
        return "a 0 space at the lower bound (threshold / 6)";
    }
    if (zero.hi >= threshold_lo) {
        return "a 0 space at the bit threshold";
    }
    if (one.lo < threshold_hi) {
        return "a 1 space below the bit threshold";
    }
    if (one.hi >= static_cast<int64_t>(PD_SPACE_UPPER_FACTOR) * threshold_lo) {
        return "a 1 space at the upper bound (3 x threshold)";
    }
    return leader_mark_violation(f.leader_mark, t);
}

// Every level after the leader mark is timed back to back with the one
// before it.
PulseDistance pulse_distance_frame(uint32_t u, uint32_t leader_mark_units,
                                   uint32_t leader_space_units, int32_t leader_space_min_us,
                                   int32_t leader_space_max_us) {
    return {{units_us(u, leader_mark_units), true},
            {units_us(u, leader_space_units), false, true},
            {units_us(u, PD_BIT_MARK_UNITS), true, true},
            {units_us(u, PD_ZERO_SPACE_UNITS), false, true},
            {units_us(u, PD_ONE_SPACE_UNITS), false, true},
            leader_mark_units,
            leader_space_units,
            leader_space_min_us,
            leader_space_max_us};
}

PulseDistance aeha_frame() {
    return pulse_distance_frame(AEHA_UNIT_CYCLES, AEHA_LEADER_MARK_UNITS, AEHA_LEADER_SPACE_UNITS,
                                AEHA_LEADER_SPACE_MIN_US, NEC_LEADER_SPACE_MIN_US - 1);
}

PulseDistance nec_frame() {
    return pulse_distance_frame(NEC_UNIT_CYCLES, NEC_LEADER_MARK_UNITS, NEC_LEADER_SPACE_UNITS,
                                NEC_LEADER_SPACE_MIN_US, IR_SENS_LIMIT_US);
}

bool in_sirc_window(const Span &mark, bool one) {
    return one ? mark.lo >= SIRC_ONE_MIN_US && mark.hi <= SIRC_MARK_MAX_US
               : mark.lo >= SIRC_MARK_MIN_US && mark.hi < SIRC_ONE_MIN_US;
}

const char *sirc_violation(const Trial &t) {
    const uint32_t u = SIRC_UNIT_CYCLES;
    // Every level after the leader mark is timed back to back.
    const Element leader_mark = {units_us(u, SIRC_LEADER_MARK_UNITS), true};
    const Element leader_space = {units_us(u, SIRC_LEADER_SPACE_UNITS), false, true};
    const Element zero = {units_us(u, SIRC_ZERO_MARK_UNITS), true, true};
    const Element one = {units_us(u, SIRC_ONE_MARK_UNITS), true, true};
    const Element space = {units_us(u, SIRC_BIT_SPACE_UNITS), false, true};
    // The dark after the last bit: its space and the fill up to the frame
    // period, shortest when every bit is a 1.
    const uint32_t frame_units = SIRC_LEADER_MARK_UNITS + SIRC_LEADER_SPACE_UNITS +
                                 SIRC_STUDY_BITS * (SIRC_ONE_MARK_UNITS + SIRC_BIT_SPACE_UNITS);
    const Element trailing_dark = {
        units_us(u, SIRC_FRAME_PERIOD_UNITS - frame_units + SIRC_BIT_SPACE_UNITS), false, true};
    // The longest: every bit a 0. The next frame, which confirms the code,
    // must come within three times ir_sens's limit.
    const uint32_t zeros_units = SIRC_LEADER_MARK_UNITS + SIRC_LEADER_SPACE_UNITS +
                                 SIRC_STUDY_BITS * (SIRC_ZERO_MARK_UNITS + SIRC_BIT_SPACE_UNITS);
    const Element longest_dark = {
        units_us(u, SIRC_FRAME_PERIOD_UNITS - zeros_units + SIRC_BIT_SPACE_UNITS), false, true};

    for (const Element *e : {&leader_mark, &leader_space, &zero, &one, &space}) {
        if (!seen(*e, t)) {
            return e->mark ? "a mark shorter than the sampling"
                           : "a space shorter than the sampling";
        }
    }
    const Span leader = measured(leader_space, t);
    if (leader.hi >= AEHA_LEADER_SPACE_MIN_US) {
        return "the leader space read as AEHA";
    }
    if (!in_sirc_window(measured(zero, t), false)) {
        return "a 0 mark outside 226..899";
    }
    if (!in_sirc_window(measured(one, t), true)) {
        return "a 1 mark outside 900..1799";
    }
    const Span bit_space = measured(space, t);
    const int64_t shortest = std::min(leader.lo, bit_space.lo);
    const int64_t longest = std::max(leader.hi, bit_space.hi);
    if (shortest < SIRC_SPACE_MIN_US || longest > SIRC_SPACE_MAX_US) {
        return "a space outside 226..1199";
    }
    if (longest - shortest > SIRC_SPACE_SPREAD_MAX_US) {
        return "spaces more than 350 us apart";
    }
    if (const char *why = leader_mark_violation(leader_mark, t)) {
        return why;
    }
    if (measured(leader_mark, t).hi > SIRC_LEADER_MARK_MAX_US) {
        return "the leader mark too long for SIRC";
    }
    if (measured(trailing_dark, t).lo < SIRC_QUIET_US) {
        return "the dark after the frame too short";
    }
    if (on_air(longest_dark, t).hi > 3 * IR_SENS_LIMIT_US) {
        return "the next frame too late to confirm the code";
    }
    return nullptr;
}

} // namespace

const char *window_violation(uint8_t mode, const Trial &trial) {
    if (trial.sample_us == 0) {
        return "no sampling period";
    }
    switch (mode) {
    case IR_AEHA:
        return pulse_distance_violation(aeha_frame(), trial);
    case IR_NEC:
        return pulse_distance_violation(nec_frame(), trial);
    case IR_SIRC:
        return sirc_violation(trial);
    default:
        return "not a format";
    }
}

Trial with_knob(Trial trial, Knob knob, double value) {
    switch (knob) {
    case Knob::SamplePeriod:
        trial.sample_us = static_cast<uint32_t>(std::lround(value));
        break;
    case Knob::Jitter:
        trial.jitter_percent = value;
        break;
    case Knob::Stretch:
        trial.stretch_us = static_cast<int32_t>(std::lround(value));
        break;
    }
    return trial;
}

double knob_step(Knob knob) {
    return knob == Knob::Jitter ? 0.1 : 1.0;
}

double knob_start(Knob knob) {
    return knob == Knob::SamplePeriod ? 1.0 : 0.0;
}

double knob_cap(Knob knob) {
    switch (knob) {
    case Knob::SamplePeriod:
        return 2000;
    case Knob::Jitter:
        return 100;
    case Knob::Stretch:
        return 2000;
    }
    return 0;
}

Guarantee guaranteed_limit(uint8_t mode, Knob knob, const Trial &base) {
    Guarantee g;
    const double step = knob_step(knob);
    const long steps = std::lround((knob_cap(knob) - knob_start(knob)) / step);
    for (long i = 0; i <= steps; ++i) {
        const double value = knob_start(knob) + static_cast<double>(i) * step;
        const char *why = window_violation(mode, with_knob(base, knob, value));
        if (why != nullptr) {
            g.reason = why;
            return g;
        }
        g.holds_at_start = true;
        g.limit = value;
    }
    return g;
}
