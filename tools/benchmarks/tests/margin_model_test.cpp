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
// length N; the receiver's skew S, the median of the errors of the levels
// of up to two units (marks longer, spaces shorter), is taken off every
// level, and a level d of encoded length e keeps |d -+ S - e M / N| within
// (e x element share + unit x unit share) M / N. The skew is held to
// 200 us. At real-time priority the leader mark's timing starts up to
// 80 us early, which the rest of the frame carries. The bound takes the
// skew, each level and the frame's length at their worst apart.
const LimitCase LIMIT_CASES[] = {
    // A stretch D is a skew: the fit takes it off up to 200 us, and 0.6 of
    // AEHA's unit at the frame's scale holds the rest, so AEHA's window
    // gives way first: the 0 space of 468 - D must stay above a sixth of
    // the threshold, (1872 - D) / 2: 128 > 766 / 6 at 340, 127 at 341.
    {"aeha_stretch", IR_AEHA, Knob::Stretch, 1, 340, "0 space at the lower bound"},
    // NEC: 546 - D above (4368 - D) / 4 / 6: 167 > 166 at 379, not at 380.
    {"nec_stretch", IR_NEC, Knob::Stretch, 1, 379, "0 space at the lower bound"},
    // At 10 us the 0 space reads down to 130 at 338 and 120 at 339, the
    // leader space up to 1540: a sixth of the threshold is 128.
    {"aeha_stretch_sampled", IR_AEHA, Knob::Stretch, 10, 338, "0 space at the lower bound"},
    // SIRC at 10 us: a 0 mark of 598 + D reads up to the next whole 10 us,
    // and must stay below 900: 890 at 292, 900 at 293.
    {"sirc_stretch", IR_SIRC, Knob::Stretch, 10, 292, "0 mark outside 226..899"},
    // Jittered by j, the leader mark (NEC: space) drawn long and the rest
    // short, which moves the frame's scale against it, while the median
    // skew lies at the worst of the short levels; worked out apart (AEHA
    // at 8 bytes, 52 of their bits 1; NEC's leader space against 27 ones;
    // SIRC's leader space against 15 ones).
    {"aeha_jitter", IR_AEHA, Knob::Jitter, 1, 11.0, "leader mark outside the tolerance"},
    {"nec_jitter", IR_NEC, Knob::Jitter, 1, 12.1, "leader space outside the tolerance"},
    {"sirc_jitter", IR_SIRC, Knob::Jitter, 1, 5.4, "leader space outside the tolerance"},
    // Sampled every P us a 468 us level reads 3 P or 4 P from 117 us. In 3
    // bytes of zeros the 25 marks are more than half of the 49 short
    // levels, so the median skew may be a mark's error: +142 us at P = 152,
    // the marks read 4 P = 608 us. A 0 space read 608 us too, 750 us with
    // that skew taken off, lies past 680 us x the frame's scale at its
    // lowest (745).
    {"aeha_period", IR_AEHA, Knob::SamplePeriod, 1, 151, "0 space outside the tolerance"},
    // SIRC's 15 zero marks are half of the 30 short levels: at P = 117 the
    // skew may be +107 us, the marks read 6 P = 702 us, and the leader
    // space read 702 us too, 809 us with the skew taken off, lies past
    // 810 us x the frame's scale at its lowest (802).
    {"sirc_period", IR_SIRC, Knob::SamplePeriod, 1, 116, "leader space outside the tolerance"},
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
