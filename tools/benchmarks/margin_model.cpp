#include "margin_model.h"

#include "ir_decoder.h"
#include "ir_format.h"
#include "ir_frame.h"
#include "line_sampling.h"
#include "line_wait.h"
#include "protocol_table.h"
#include "transmission_decoder.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

// A span of whole microseconds, both ends included.
struct Span {
    int64_t lo;
    int64_t hi;
};

Span operator+(Span a, Span b) {
    return {a.lo + b.lo, a.hi + b.hi};
}

Span times(int64_t n, Span a) {
    return {n * a.lo, n * a.hi};
}

// The kinds of element of a frame. Pulse distance: one bit mark (ZERO_MARK
// and ONE_MARK alike) and a stop mark; SIRC: no stop mark, and one bit space
// (ZERO_SPACE and ONE_SPACE alike), which the last bit goes without.
enum KindIndex : uint8_t {
    LEADER_MARK,
    LEADER_SPACE,
    ZERO_MARK,
    ZERO_SPACE,
    ONE_MARK,
    ONE_SPACE,
    STOP_MARK,
    KIND_COUNT
};

bool is_mark(uint8_t kind) {
    return kind == LEADER_MARK || kind == ZERO_MARK || kind == ONE_MARK || kind == STOP_MARK;
}

// Lengths of each kind, read off a probe frame whose first `zeros` bits are
// 0 and the rest 1.
struct Lengths {
    uint32_t of[KIND_COUNT] = {};
};

struct Probe {
    uint32_t d[IR_FRAME_MAX_DURATIONS] = {};
    IrDurations sink_state{d, IR_FRAME_MAX_DURATIONS};
    IrSink sink() { return ir_durations_sink(sink_state); }
    Lengths lengths(uint16_t zeros, uint32_t tick_us) const {
        const uint16_t last = static_cast<uint16_t>(sink_state.count - 1);
        Lengths l;
        l.of[LEADER_MARK] = d[0] * tick_us;
        l.of[LEADER_SPACE] = d[1] * tick_us;
        l.of[ZERO_MARK] = d[2] * tick_us;
        l.of[ZERO_SPACE] = d[3] * tick_us;
        l.of[ONE_MARK] = d[2 + 2 * zeros] * tick_us;
        l.of[ONE_SPACE] = d[3 + 2 * zeros] * tick_us;
        l.of[STOP_MARK] = d[last] * tick_us;
        return l;
    }
};

// A protocol whose code, encoded back, must reproduce the frame: its
// encoder's lengths, and the bit counts of the study's frames it names.
struct Judge {
    uint8_t protocol;
    uint16_t min_bits;
    uint16_t max_bits;
    uint16_t bits_step;
    Lengths encoded;
};

struct FrameModel {
    Lengths air; // as tavisend sends it
    bool stop_mark;
    Judge judges[2];
    uint8_t judge_count;
    // What is said when a kind leaves its tolerance.
    const char *const *off_tolerance;
};

// Probe bytes: 8 zeros, then 8 ones (SIRC: its 7 command bits, then 8).
constexpr uint8_t PROBE[] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00};
constexpr uint16_t PROBE_ZEROS = 8;
constexpr uint8_t KASEIKYO_PROBE[] = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00};

const char *const PULSE_DISTANCE_OFF[KIND_COUNT] = {
    "the leader mark outside the tolerance of its encoded length",
    "the leader space outside the tolerance of its encoded length",
    "a bit mark outside the tolerance of its encoded length",
    "a 0 space outside the tolerance of its encoded length",
    "a bit mark outside the tolerance of its encoded length",
    "a 1 space outside the tolerance of its encoded length",
    "the stop mark outside the tolerance of its encoded length"};

const char *const SIRC_OFF[KIND_COUNT] = {
    "the leader mark outside the tolerance of its encoded length",
    "the leader space outside the tolerance of its encoded length",
    "a 0 mark outside the tolerance of its encoded length",
    "a bit space outside the tolerance of its encoded length",
    "a 1 mark outside the tolerance of its encoded length",
    "a bit space outside the tolerance of its encoded length",
    ""};

// A judge: its protocol, the study's bit counts, and the probe code that
// its encoder is given.
struct JudgeSpec {
    uint8_t protocol;
    uint16_t min_bits;
    uint16_t max_bits;
    uint16_t bits_step;
    const uint8_t *probe;
    uint8_t probe_bytes;
};

// What a mode's frame is: tavisend's probe frame (`zeros` 0 bits first)
// and the protocols that judge it.
FrameModel frame_model(void (*send)(const IrSink &), uint16_t zeros, bool stop_mark,
                       const char *const *off_tolerance, std::initializer_list<JudgeSpec> judges) {
    FrameModel f{};
    Probe classic;
    send(classic.sink());
    f.air = classic.lengths(zeros, CARRIER_CYCLE_US);
    f.stop_mark = stop_mark;
    f.off_tolerance = off_tolerance;
    for (const JudgeSpec &j : judges) {
        Probe encoded;
        IrCode code;
        code.protocol = j.protocol;
        code.byte_count = j.probe_bytes;
        std::copy(j.probe, j.probe + j.probe_bytes, code.bytes);
        (void)ir_code_encode(code, encoded.sink());
        f.judges[f.judge_count++] = {j.protocol, j.min_bits, j.max_bits, j.bits_step,
                                     encoded.lengths(zeros, 1)};
    }
    return f;
}

void send_aeha(const IrSink &sink) {
    aeha_encode_classic(PROBE, 2, sink);
}

void send_nec(const IrSink &sink) {
    nec_encode_classic(PROBE, 4, sink);
}

void send_sirc(const IrSink &sink) {
    sirc_encode_frame(PROBE, SIRC_STUDY_BITS, SIRC_UNIT_CYCLES, sink);
}

FrameModel aeha_model() {
    // Six bytes with the vendor's parity are Kaseikyo's, judged by its unit.
    return frame_model(
        send_aeha, PROBE_ZEROS, true, PULSE_DISTANCE_OFF,
        {{IR_PROTOCOL_AEHA, 8 * AEHA_STUDY_MIN_BYTES, 8 * AEHA_STUDY_MAX_BYTES, 8, PROBE, 2},
         {IR_PROTOCOL_KASEIKYO, 48, 48, 8, KASEIKYO_PROBE, 6}});
}

FrameModel nec_model() {
    return frame_model(send_nec, PROBE_ZEROS, true, PULSE_DISTANCE_OFF,
                       {{IR_PROTOCOL_NEC, NEC_BITS, NEC_BITS, 1, PROBE, 4}});
}

FrameModel sirc_model() {
    return frame_model(send_sirc, SIRC_COMMAND_BITS, false, SIRC_OFF,
                       {{IR_PROTOCOL_SIRC15, SIRC_STUDY_BITS, SIRC_STUDY_BITS, 1, PROBE, 2}});
}

// ------------------------------------------------------------ the timing

// On the air: the jitter scales by 1 +- j and rounds, as the bench does,
// never below 1 us; then the stretch.
Span on_air(uint32_t nominal_us, bool mark, const Trial &t) {
    const double spread = t.jitter_percent / 100.0;
    const int64_t lo = std::max<int64_t>(1, std::lround(nominal_us * (1.0 - spread)));
    const int64_t hi = std::max<int64_t>(1, std::lround(nominal_us * (1.0 + spread)));
    const int64_t stretch = mark ? t.stretch_us : -t.stretch_us;
    return {lo + stretch, hi + stretch};
}

// Levels are timed back to back: each from the sample that ended the one
// before it to the first sample that shows the next, so a level of x us
// reads floor(x / P) or ceil(x / P) periods, whatever the phase.
Span timed(Span air, uint32_t sample_us) {
    const int64_t p = sample_us;
    return {air.lo / p * p, (air.hi + p - 1) / p * p};
}

// The wait's samples: one every period, or, at real-time priority, one
// every LINE_WAIT_PERIOD_US at least.
int64_t wait_period_us(uint32_t sample_us) {
    return std::max<int64_t>(sample_us, LINE_WAIT_PERIOD_US);
}

// The leader mark, and so the frame's whole length, is timed from the
// wait's sample that found the line low. Without real-time priority the
// wait samples every period, and the mark reads as any level; with it, the
// wait's samples come W apart and the timing starts half a wait period
// before the sample: from x - W + 1 + W0 / 2 to ceil(x / P) periods +
// W0 / 2, W0 being LINE_WAIT_PERIOD_US.
Span timed_from_wait(Span air, uint32_t sample_us) {
    const Span plain = timed(air, sample_us);
    const int64_t half = LINE_WAIT_PERIOD_US / 2;
    return {std::min(plain.lo, air.lo - wait_period_us(sample_us) + 1 + half), plain.hi + half};
}

Span measured(const FrameModel &f, uint8_t kind, const Trial &t) {
    const Span air = on_air(f.air.of[kind], is_mark(kind), t);
    return kind == LEADER_MARK ? timed_from_wait(air, t.sample_us) : timed(air, t.sample_us);
}

bool kind_used(const FrameModel &f, uint8_t kind) {
    return kind != STOP_MARK || f.stop_mark;
}

// Every level must hold a sample, or its neighbours merge; the leader mark
// one of the wait's.
const char *unseen(const FrameModel &f, const Trial &t) {
    for (uint8_t k = 0; k < KIND_COUNT; ++k) {
        const int64_t needed =
            k == LEADER_MARK ? wait_period_us(t.sample_us) : static_cast<int64_t>(t.sample_us);
        if (kind_used(f, k) && on_air(f.air.of[k], is_mark(k), t).lo < needed) {
            return is_mark(k) ? "a mark shorter than the sampling"
                              : "a space shorter than the sampling";
        }
    }
    return nullptr;
}

// ------------------------------------------------------------ encoded back

constexpr int64_t PERCENT = 100;

// How many levels of each kind a frame of `bits` bits, `ones` of them 1,
// has.
struct Counts {
    int64_t of[KIND_COUNT] = {};
};

Counts counts(const FrameModel &f, uint16_t bits, uint16_t ones) {
    Counts n;
    n.of[LEADER_MARK] = 1;
    n.of[LEADER_SPACE] = 1;
    n.of[ZERO_MARK] = bits - ones;
    n.of[ONE_MARK] = ones;
    if (f.stop_mark) {
        n.of[ZERO_SPACE] = bits - ones;
        n.of[ONE_SPACE] = ones;
        n.of[STOP_MARK] = 1;
    } else {
        // SIRC's spaces are all alike, and the last bit goes without.
        n.of[ZERO_SPACE] = bits - 1;
    }
    return n;
}

// The frame's totals: on the air, and as encoded.
struct Totals {
    Span air;
    int64_t encoded;
};

Totals totals(const FrameModel &f, const Judge &j, const Counts &n, const Trial &t) {
    Totals total{{0, 0}, 0};
    for (uint8_t k = 0; k < KIND_COUNT; ++k) {
        total.air = total.air + times(n.of[k], on_air(f.air.of[k], is_mark(k), t));
        total.encoded += n.of[k] * j.encoded.of[k];
    }
    return total;
}

// What the rest of the frame measures, besides one level of kind k: the
// frame's length, timed from the wait, less the level's, timed back to
// back. A sample comes up to P - 1 after the edge it shows; the frame's
// timing starts up to that (at real-time priority up to W - 1 - W0 / 2)
// after the leader mark's start, or up to W0 / 2 before it. The leader
// mark's rest is timed back to back from the sample that ended it.
Span rest_measured(Span rest_air, uint8_t kind, const Trial &t) {
    const int64_t g = t.sample_us - 1;
    const int64_t half = LINE_WAIT_PERIOD_US / 2;
    if (kind == LEADER_MARK) {
        return {rest_air.lo - g, rest_air.hi + g};
    }
    const int64_t start_late = std::max(g, wait_period_us(t.sample_us) - 1 - half);
    return {rest_air.lo - g - start_late, rest_air.hi + 2 * g + half};
}

// The skew that ir_code_reproduces fits, as it holds it: S N, the median
// of d N - e M over the levels of up to two units, a space's counted the
// other way, clamped to IR_SKEW_MAX_US N. A median lies between the
// medians of its values' lower and upper bounds; each level and the
// frame's length M are taken at their worst apart.
Span skew_bounds(const FrameModel &f, const Judge &j, const Counts &n, int64_t encoded,
                 const Span &frame, const Trial &t) {
    struct Value {
        int64_t value;
        int64_t count;
    };
    const int64_t short_max = 2 * int64_t{ir_protocol_info(j.protocol).tolerance.unit_us};
    Value lows[KIND_COUNT];
    Value highs[KIND_COUNT];
    uint8_t kinds = 0;
    int64_t fitted = 0;
    for (uint8_t k = 0; k < KIND_COUNT; ++k) {
        const int64_t e = j.encoded.of[k];
        if (n.of[k] == 0 || e > short_max) {
            continue;
        }
        const Span d = measured(f, k, t);
        lows[kinds] = {is_mark(k) ? d.lo * encoded - e * frame.hi : e * frame.lo - d.hi * encoded,
                       n.of[k]};
        highs[kinds] = {is_mark(k) ? d.hi * encoded - e * frame.lo : e * frame.hi - d.lo * encoded,
                        n.of[k]};
        ++kinds;
        fitted += n.of[k];
    }
    if (fitted == 0) {
        return {0, 0};
    }
    // The value that ends up at index fitted / 2 once they are sorted.
    const auto median = [&](Value *values) {
        // A handful of kinds: sorted in place by insertion (std::sort here
        // draws a false array-bounds warning from the armhf compiler).
        for (uint8_t i = 1; i < kinds; ++i) {
            for (uint8_t j = i; j > 0 && values[j].value < values[j - 1].value; --j) {
                std::swap(values[j], values[j - 1]);
            }
        }
        int64_t seen = 0;
        for (uint8_t i = 0;; ++i) {
            seen += values[i].count;
            if (seen > fitted / 2) {
                return values[i].value;
            }
        }
    };
    const int64_t most = IR_SKEW_MAX_US * encoded;
    return {std::clamp(median(lows), -most, most), std::clamp(median(highs), -most, most)};
}

// Whether a length D measured of encoded length E, the rest of the frame
// R, leaves the tolerance of ir_code_reproduces: with the frame's length
// M = D + R against the encoded N, |D N - E M - taken| must stay within
// (E x element_percent + unit x unit_share_percent) M / 100, taken being
// the skew as it is taken off (S N for a mark, -S N for a space, 0 for a
// mark and its neighbour together). Times 100: D (100 N - L) >= R L +
// 100 taken and D (100 N - U) <= R U + 100 taken, L = E (100 -
// element_percent) - unit x unit_share_percent, U = E (100 +
// element_percent) + unit x unit_share_percent; at the worst of every D,
// R and taken.
bool off_tolerance(const IrTolerance &tol, int64_t encoded, int64_t e, const Span &d,
                   const Span &rest, const Span &taken) {
    const int64_t unit_share = int64_t{tol.unit_us} * tol.unit_share_percent;
    const int64_t whole = encoded * PERCENT;
    const int64_t lower = e * (PERCENT - tol.element_percent) - unit_share;
    const int64_t upper = e * (PERCENT + tol.element_percent) + unit_share;
    return d.lo * (whole - lower) < (lower > 0 ? rest.hi : rest.lo) * lower + PERCENT * taken.hi ||
           (whole > upper ? d.hi : d.lo) * (whole - upper) > rest.lo * upper + PERCENT * taken.lo;
}

// The neighbours that a frame's levels may have, each mark and the space
// after it, each space and the mark after it.
struct Neighbours {
    uint8_t first;
    uint8_t second;
    const char *off; // what is said when they leave their tolerance
};

constexpr const char *LEADER_OFF = "the leader mark and space together outside their tolerance";
constexpr const char *FIRST_OFF =
    "the leader space and a bit mark together outside their tolerance";
constexpr const char *BIT_OFF = "a bit mark and its space together outside their tolerance";
constexpr const char *NEXT_OFF = "a bit space and the next mark together outside their tolerance";

constexpr Neighbours NEIGHBOURS[] = {
    {LEADER_MARK, LEADER_SPACE, LEADER_OFF}, {LEADER_SPACE, ZERO_MARK, FIRST_OFF},
    {LEADER_SPACE, ONE_MARK, FIRST_OFF},     {ZERO_MARK, ZERO_SPACE, BIT_OFF},
    {ONE_MARK, ONE_SPACE, BIT_OFF},          {ONE_MARK, ZERO_SPACE, BIT_OFF},
    {ZERO_SPACE, ZERO_MARK, NEXT_OFF},       {ZERO_SPACE, ONE_MARK, NEXT_OFF},
    {ZERO_SPACE, STOP_MARK, NEXT_OFF},       {ONE_SPACE, ZERO_MARK, NEXT_OFF},
    {ONE_SPACE, ONE_MARK, NEXT_OFF},         {ONE_SPACE, STOP_MARK, NEXT_OFF},
};

// Whether the frame may hold these neighbours: both kinds, and a 1 mark
// before a 0 space only where SIRC's spaces are all alike.
bool neighbours_present(const FrameModel &f, const Counts &n, const Neighbours &p) {
    const bool sirc_only = p.first == ONE_MARK && p.second == ZERO_SPACE;
    return n.of[p.first] > 0 && n.of[p.second] > 0 && (!sirc_only || !f.stop_mark);
}

// The tolerance of ir_code_reproduces, at the worst of every level, skew
// and frame's length that may be measured: every level, the skew taken
// off, and every level and its neighbour together (which the skew leaves
// as they are).
const char *tolerance_violation(const FrameModel &f, const Judge &j, uint16_t bits, uint16_t ones,
                                const Trial &t) {
    const IrTolerance &tol = ir_protocol_info(j.protocol).tolerance;
    const Counts n = counts(f, bits, ones);
    const Totals total = totals(f, j, n, t);
    const int64_t encoded = total.encoded;
    const Span frame = timed_from_wait(total.air, t.sample_us);
    if (frame.lo * PERCENT < encoded * tol.unit_min_percent) {
        return "the frame's scale below its unit window";
    }
    if (frame.hi * PERCENT > encoded * tol.unit_max_percent) {
        return "the frame's scale above its unit window";
    }
    const Span skew = skew_bounds(f, j, n, encoded, frame, t);
    const auto rest_of = [&](const Span &air, uint8_t first) {
        return rest_measured({total.air.lo - air.lo, total.air.hi - air.hi}, first, t);
    };
    for (uint8_t k = 0; k < KIND_COUNT; ++k) {
        if (n.of[k] == 0) {
            continue;
        }
        const Span air = on_air(f.air.of[k], is_mark(k), t);
        const Span taken = is_mark(k) ? skew : Span{-skew.hi, -skew.lo};
        if (off_tolerance(tol, encoded, j.encoded.of[k], measured(f, k, t), rest_of(air, k),
                          taken)) {
            return f.off_tolerance[k];
        }
    }
    for (const Neighbours &p : NEIGHBOURS) {
        if (!neighbours_present(f, n, p)) {
            continue;
        }
        // Timed back to back, two levels together are timed as one.
        const Span air = on_air(f.air.of[p.first], is_mark(p.first), t) +
                         on_air(f.air.of[p.second], is_mark(p.second), t);
        const Span d =
            p.first == LEADER_MARK ? timed_from_wait(air, t.sample_us) : timed(air, t.sample_us);
        if (off_tolerance(tol, encoded, int64_t{j.encoded.of[p.first]} + j.encoded.of[p.second], d,
                          rest_of(air, p.first), {0, 0})) {
            return p.off;
        }
    }
    return nullptr;
}

const char *encode_back_violation(const FrameModel &f, const Trial &t) {
    for (uint8_t i = 0; i < f.judge_count; ++i) {
        const Judge &j = f.judges[i];
        for (uint16_t bits = j.min_bits; bits <= j.max_bits; bits += j.bits_step) {
            for (uint16_t ones = 0; ones <= bits; ++ones) {
                if (const char *why = tolerance_violation(f, j, bits, ones, t)) {
                    return why;
                }
            }
        }
    }
    return nullptr;
}

// ------------------------------------------------------------ the windows

// What the leader mark must be: a leader at all (ir_read), timed within
// ir_sens's limit, and within its format's range.
const char *leader_mark_violation(const Span &mark, uint32_t min_us, uint32_t max_us) {
    if (mark.lo < LEADER_MARK_MIN_US) {
        return "the leader mark too short for a leader";
    }
    if (mark.hi > IR_SENS_LIMIT_US) {
        return "the leader mark past the timing limit";
    }
    if (mark.lo < min_us || mark.hi > max_us) {
        return "the leader mark outside its format's range";
    }
    return nullptr;
}

// The leader mark against the T its leader space gives: within 5/8 and
// 13/8 of its units of T, at both ends of what each may measure.
bool leader_ratio_holds(const PulseDistanceRules &r, const Span &mark, const Span &space) {
    const auto nominal_x8 = [&](int64_t leader_space) {
        return leader_space * r.leader_mark_units * 8 / r.leader_space_units;
    };
    return mark.lo * 8 * 8 >= nominal_x8(space.hi) * PD_LEADER_MARK_MIN_EIGHTHS &&
           mark.hi * 8 * 8 <= nominal_x8(space.lo) * PD_LEADER_MARK_MAX_EIGHTHS;
}

// The leader spaces that pick the format under IR_AUTO, and that its rules
// take.
struct SpaceRange {
    int64_t lo;
    int64_t hi;
};

const char *pulse_distance_violation(const FrameModel &f, const PulseDistanceRules &r,
                                     SpaceRange leader_spaces, const Trial &t) {
    if (const char *why = unseen(f, t)) {
        return why;
    }
    const Span leader_mark = measured(f, LEADER_MARK, t);
    if (const char *why =
            leader_mark_violation(leader_mark, r.leader_mark_min_us, r.leader_mark_max_us)) {
        return why;
    }
    const Span leader = measured(f, LEADER_SPACE, t);
    if (leader.lo < leader_spaces.lo || leader.hi > leader_spaces.hi) {
        return "the leader space outside its format's range";
    }
    if (!leader_ratio_holds(r, leader_mark, leader)) {
        return "the leader mark out of proportion to the leader space";
    }
    const int64_t threshold_lo = leader.lo * 2 / r.leader_space_units;
    const int64_t threshold_hi = leader.hi * 2 / r.leader_space_units;
    for (const uint8_t k : {ZERO_MARK, ONE_MARK, STOP_MARK}) {
        const Span mark = measured(f, k, t);
        if (mark.lo <= threshold_hi / static_cast<int64_t>(PD_MARK_LOWER_DIVISOR)) {
            return "a bit mark at the lower bound (threshold / 8)";
        }
        if (mark.hi * 2 >= threshold_lo * static_cast<int64_t>(PD_MARK_UPPER_HALVES)) {
            return "a bit mark at the upper bound (3 x threshold / 2)";
        }
    }
    const Span zero = measured(f, ZERO_SPACE, t);
    const Span one = measured(f, ONE_SPACE, t);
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
    return encode_back_violation(f, t);
}

bool in_sirc_window(const Span &mark, bool one) {
    return one ? mark.lo >= SIRC_ONE_MIN_US && mark.hi <= SIRC_MARK_MAX_US
               : mark.lo >= SIRC_MARK_MIN_US && mark.hi < SIRC_ONE_MIN_US;
}

const char *sirc_violation(const FrameModel &f, const Trial &t) {
    if (const char *why = unseen(f, t)) {
        return why;
    }
    if (const char *why = leader_mark_violation(measured(f, LEADER_MARK, t), LEADER_MARK_MIN_US,
                                                SIRC_LEADER_MARK_MAX_US)) {
        return why;
    }
    const Span leader = measured(f, LEADER_SPACE, t);
    if (leader.hi >= AEHA_LEADER_SPACE_MIN_US) {
        return "the leader space read as AEHA";
    }
    if (!in_sirc_window(measured(f, ZERO_MARK, t), false)) {
        return "a 0 mark outside 226..899";
    }
    if (!in_sirc_window(measured(f, ONE_MARK, t), true)) {
        return "a 1 mark outside 900..1799";
    }
    const Span bit_space = measured(f, ZERO_SPACE, t);
    const int64_t shortest = std::min(leader.lo, bit_space.lo);
    const int64_t longest = std::max(leader.hi, bit_space.hi);
    if (shortest < SIRC_SPACE_MIN_US || longest > SIRC_SPACE_MAX_US) {
        return "a space outside 226..1199";
    }
    if (longest - shortest > SIRC_SPACE_SPREAD_MAX_US) {
        return "spaces more than 350 us apart";
    }
    // The dark after the last bit: its space and the fill up to the frame
    // period, shortest when every bit is a 1. It must end the frame, for
    // the receiver's SIRC decoder and for the one decoding of frames.
    const uint32_t unit_us = SIRC_UNIT_CYCLES * CARRIER_CYCLE_US;
    const uint32_t ones_units = SIRC_LEADER_MARK_UNITS + SIRC_LEADER_SPACE_UNITS +
                                SIRC_STUDY_BITS * (SIRC_ONE_MARK_UNITS + SIRC_BIT_SPACE_UNITS);
    const Span trailing_dark = timed(
        on_air(unit_us * (SIRC_FRAME_PERIOD_UNITS - ones_units + SIRC_BIT_SPACE_UNITS), false, t),
        t.sample_us);
    if (trailing_dark.lo < std::max<int64_t>(SIRC_QUIET_US, IR_FRAME_GAP_MIN_US)) {
        return "the dark after the frame too short";
    }
    // The longest: every bit a 0. The next frame, which confirms the code,
    // must come within three times ir_sens's limit.
    const uint32_t zeros_units = SIRC_LEADER_MARK_UNITS + SIRC_LEADER_SPACE_UNITS +
                                 SIRC_STUDY_BITS * (SIRC_ZERO_MARK_UNITS + SIRC_BIT_SPACE_UNITS);
    const Span longest_dark =
        on_air(unit_us * (SIRC_FRAME_PERIOD_UNITS - zeros_units + SIRC_BIT_SPACE_UNITS), false, t);
    if (longest_dark.hi + t.sample_us > 3 * IR_SENS_LIMIT_US) {
        return "the next frame too late to confirm the code";
    }
    return encode_back_violation(f, t);
}

const FrameModel &model_of(uint8_t mode) {
    static const FrameModel aeha = aeha_model();
    static const FrameModel nec = nec_model();
    static const FrameModel sirc = sirc_model();
    return mode == IR_AEHA ? aeha : mode == IR_NEC ? nec : sirc;
}

// Samples further apart than a share of the protocol's unit at the frame's
// scale leave a frame unnamed, however it decodes (transmission_decoder.h);
// the study's frames are the classic formats', one T their unit.
bool seen_too_seldom(uint8_t mode, const Trial &trial) {
    const uint32_t unit_cycles = mode == IR_AEHA  ? AEHA_UNIT_CYCLES
                                 : mode == IR_NEC ? NEC_UNIT_CYCLES
                                                  : SIRC_UNIT_CYCLES;
    return uint64_t{trial.sample_us} * 100 >
           uint64_t{unit_cycles} * CARRIER_CYCLE_US * IR_UNSEEN_MAX_UNIT_PERCENT;
}

} // namespace

const char *window_violation(uint8_t mode, const Trial &trial) {
    if (trial.sample_us == 0) {
        return "no sampling period";
    }
    if (seen_too_seldom(mode, trial)) {
        return "samples further apart than half the unit";
    }
    switch (mode) {
    case IR_AEHA:
        return pulse_distance_violation(
            model_of(mode), AEHA_RULES,
            {std::max<int64_t>(AEHA_LEADER_SPACE_MIN_US, AEHA_RULES.leader_space_min_us),
             std::min<int64_t>(NEC_LEADER_SPACE_MIN_US - 1, AEHA_RULES.leader_space_max_us)},
            trial);
    case IR_NEC:
        return pulse_distance_violation(
            model_of(mode), NEC_RULES,
            {std::max<int64_t>(NEC_LEADER_SPACE_MIN_US, NEC_RULES.leader_space_min_us),
             NEC_RULES.leader_space_max_us},
            trial);
    case IR_SIRC:
        return sirc_violation(model_of(mode), trial);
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
