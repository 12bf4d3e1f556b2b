// The guaranteed limits of the margin model against the decoding windows
// worked out by hand, and the study's consistency rule.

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

// At 1 us every length after the leader mark loses 1 us to the timing
// before it, which took its first sample.
const LimitCase LIMIT_CASES[] = {
    // AEHA stretched by D: leader space 1871 - D, threshold half of it; the
    // 0 space 467 - D must stay above threshold / 6: 128 > 766 / 6 at 339,
    // 127 = 765 / 6 at 340.
    {"aeha_stretch", IR_AEHA, Knob::Stretch, 1, 339, "lower bound"},
    // NEC: 167 > 997 / 6 at 378, 166 = 996 / 6 at 379.
    {"nec_stretch", IR_NEC, Knob::Stretch, 1, 378, "lower bound"},
    // SIRC: a 0 mark of 597 + D must stay below 900.
    {"sirc_stretch", IR_SIRC, Knob::Stretch, 1, 302, "0 mark"},
    // AEHA jittered by j: a 1 space of 1404 (1 - j) - 1 against the
    // threshold of a leader space of 1872 (1 + j) - 1, halved: 1123 >= 1122
    // at 20.0 %, 1122 < 1123 at 20.1 %.
    {"aeha_jitter", IR_AEHA, Knob::Jitter, 1, 20.0, "below the bit threshold"},
    // NEC: 1638 (1 - j) - 1 against (4368 (1 + j) - 1) / 4: 1310 >= 1310 at
    // 19.9 %, 1309 < 1310 at 20.0 %.
    {"nec_jitter", IR_NEC, Knob::Jitter, 1, 19.9, "below the bit threshold"},
    // SIRC: a 1 mark, 1196 (1 - j) - 1, must reach 900.
    {"sirc_jitter", IR_SIRC, Knob::Jitter, 1, 24.7, "1 mark"},
    // Sampled every P us a length reads as a whole number of periods, and a
    // level timed back to back needs two samples in it: AEHA's 468 us marks
    // and spaces hold two up to 234 us.
    {"aeha_period", IR_AEHA, Knob::SamplePeriod, 1, 234, "shorter than the sampling"},
    // SIRC at 171: a 1 mark reads as little as 6 x 171 - 171 = 855.
    {"sirc_period", IR_SIRC, Knob::SamplePeriod, 1, 170, "1 mark"},
    // Coarser sampling costs the stretch: AEHA's 0 space reads up to 10 us
    // short at 10 us, and 10 more back to back.
    {"aeha_stretch_sampled", IR_AEHA, Knob::Stretch, 10, 328, "lower bound"},
};

class GuaranteedLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(GuaranteedLimit, IsWhereTheWindowsGiveWay) {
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
