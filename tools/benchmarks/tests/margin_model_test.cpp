// The guaranteed limits of the margin model against the decoding's windows
// and tolerances worked out by hand, and the study's consistency rule.

#include "margin_model.h"
#include "margin_report.h"

#include "ir_format.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct LimitCase {
    const char *name;
    uint8_t mode;
    Knob knob;
    uint32_t sample_us; // of the base trial (ignored for the period itself)
    double limit;
    const char *reason; // a part of the reason given one step above
};

void PrintTo(const LimitCase &c, std::ostream *os) {
    *os << c.name;
}

// The frame's scale is its measured length M against its code's encoded
// length N; a level d of encoded length e keeps d (100 N - L) >= R L and
// d (100 N - U) <= R U, R the rest of the frame, L = 75 e - 35 unit and
// U = 125 e + 35 unit (in us x 100). At real-time priority the leader mark's
// timing starts up to 80 us early, which R carries.
const LimitCase LIMIT_CASES[] = {
    // AEHA stretched by D, the shortest frame (3 bytes of zeros: N = 61 x
    // 425, on the air 61 x 468 + D): a 0 space of 468 - D against
    // R = 28080 + 2 D + 80 and L = 17000: 190 x 2575500 >= 28716 x 17000 at
    // 278, 189 x 2575500 < 28718 x 17000 at 279.
    {"aeha_stretch", IR_AEHA, Knob::Stretch, 1, 278, "0 space outside the tolerance"},
    // NEC, 32 zeros (N = 50030): 546 - D against R = 48128 + 2 D, L = 22480:
    // 221 x 4980520 >= 48778 x 22480 at 325, not at 326.
    {"nec_stretch", IR_NEC, Knob::Stretch, 1, 325, "0 space outside the tolerance"},
    // SIRC at 10 us: a 0 mark of 598 + D reads up to the next whole 10 us,
    // and must stay below 900: 890 at 292, 900 at 293.
    {"sirc_stretch", IR_SIRC, Knob::Stretch, 10, 292, "0 mark outside 226..899"},
    // Jittered by j, the leader mark drawn long and the rest short: AEHA's
    // 3744 (1 + j) against its 3400 us encoded at the scale of an 8-byte
    // frame of ones, 12.2 % (the model's arithmetic, redone apart).
    {"aeha_jitter", IR_AEHA, Knob::Jitter, 1, 12.2, "leader mark outside the tolerance"},
    {"nec_jitter", IR_NEC, Knob::Jitter, 1, 13.1, "leader mark outside the tolerance"},
    // Sampled every P us a 468 us AEHA bit mark reads 2 P at most; against
    // U = 68000, 3 bytes of zeros, R at least 28080 - 2 (P - 1):
    // 736 x 2524500 <= 27346 x 68000 at 368, 738 x 2524500 > 27344 x 68000
    // at 369.
    {"aeha_period", IR_AEHA, Knob::SamplePeriod, 1, 368, "bit mark outside the tolerance"},
    // SIRC's 598 us spaces read P or 2 P: more than 350 us apart from 351.
    {"sirc_period", IR_SIRC, Knob::SamplePeriod, 1, 350, "350 us apart"},
    // Coarser sampling costs the stretch: at 10 us AEHA's bit mark of
    // 468 + D reads 750 from 273 on, past 680 x the scale of 8 bytes of ones.
    {"aeha_stretch_sampled", IR_AEHA, Knob::Stretch, 10, 272, "bit mark outside the tolerance"},
};

class GuaranteedLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(GuaranteedLimit, IsWhereTheDecodingGivesWay) {
    const LimitCase &c = GetParam();
    Trial base;
    base.sample_us = c.sample_us;
    const Guarantee g = guaranteed_limit(c.mode, c.knob, base);
    ASSERT_TRUE(g.holds_at_start);
    EXPECT_NEAR(g.limit, c.limit, 1e-6);
    ASSERT_NE(g.reason, nullptr);
    EXPECT_NE(std::string(g.reason).find(c.reason), std::string::npos) << g.reason;
}

INSTANTIATE_TEST_SUITE_P(Windows, GuaranteedLimit, ::testing::ValuesIn(LIMIT_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WindowViolation, NoneForTheFramesAsSentAndSampledFinely) {
    for (const uint8_t mode : {IR_AEHA, IR_NEC, IR_SIRC}) {
        EXPECT_EQ(window_violation(mode, Trial{1, 0, 0}), nullptr) << format_name(mode);
        EXPECT_EQ(window_violation(mode, Trial{10, 0, 0}), nullptr) << format_name(mode);
    }
}

TEST(WindowViolation, WhereASampleMissesALevelOrTheStretchEatsIt) {
    // NEC's 546 us marks and spaces hold no sample at 600 us.
    EXPECT_NE(window_violation(IR_NEC, Trial{600, 0, 0}), nullptr);
    // A stretch that eats a 468 us space.
    EXPECT_NE(window_violation(IR_AEHA, Trial{1, 0, 468}), nullptr);
}

TEST(RowConsistent, FailsOnlyWhenAGuaranteedValueFailed) {
    MarginRow row;
    row.decodes_at_start = true;
    row.guarantee.holds_at_start = true;
    row.guarantee.limit = 340;
    EXPECT_TRUE(row_consistent(row));
    row.fails_below = {170};
    EXPECT_FALSE(row_consistent(row));
    row.fails_below.clear();
    row.decodes_at_start = false;
    EXPECT_FALSE(row_consistent(row));
    // Without a guarantee there is nothing to contradict.
    row.guarantee.holds_at_start = false;
    EXPECT_TRUE(row_consistent(row));
}

} // namespace
