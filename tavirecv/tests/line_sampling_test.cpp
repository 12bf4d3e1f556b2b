// The clock, one sample and the timing of a level, on the sysfs stand-in's
// virtual clock and line.

#include "line_sampling.h"
#include "simulated_line.h"

#include <climits>
#include <unistd.h>

namespace {

// A wall-clock reading whose microseconds field is `field`.
std::string clock_at(uint32_t field) {
    return std::to_string(1767225600000000ULL + field);
}

using Clock = SimulatedLine;

TEST_F(Clock, FirstValueIsTheMicrosecondsOfTheCurrentSecond) {
    for (uint32_t field : {0U, 123456U, 999999U}) {
        set("TAVI_SIM_CLOCK_US", clock_at(field));
        start();
        micros_prev = 0;
        micros_sec = 0;
        EXPECT_EQ(micros(), static_cast<int32_t>(field)) << "field " << field;
        EXPECT_EQ(micros_sec, 0);
    }
}

TEST_F(Clock, RolloverIsCountedOnce) {
    set("TAVI_SIM_CLOCK_US", clock_at(999990));
    start();
    EXPECT_EQ(micros(), 999990);
    usleep(20);
    EXPECT_EQ(micros(), 1000010);
    EXPECT_EQ(micros(), 1000010) << "the same microsecond is no rollover";
    EXPECT_EQ(micros_sec, 1);
}

TEST_F(Clock, FollowsTimeBetweenCloseCallsAndLosesWholeSecondsOfFarOnes) {
    start();
    int32_t before = micros();
    for (int i = 0; i < 10; ++i) {
        usleep(300000);
        const int32_t after = micros();
        EXPECT_EQ(after - before, 300000);
        before = after;
    }
    usleep(2500000);
    EXPECT_EQ(micros() - before, 500000) << "a gap of 2.5 s counts one rollover at most";
}

TEST_F(Clock, ResetComesBackBelowTwoSeconds) {
    set("TAVI_SIM_CLOCK_US", clock_at(900000));
    start();
    for (int i = 0; i < 12; ++i) {
        micros();
        usleep(500000);
    }
    EXPECT_GT(micros(), 6000000);
    usleep(200000); // the field rolls over between the reset and the next call
    micros_0();
    EXPECT_EQ(micros_sec, 0);
    EXPECT_EQ(micros(), 1100000) << "a rollover across the reset still counts";
}

TEST_F(Clock, WrapsPastTheSignedRangeWithoutOverflow) {
    set("TAVI_SIM_CLOCK_US", clock_at(483648));
    start();
    micros_sec = 2147;
    micros_prev = 0;
    EXPECT_EQ(micros(), INT32_MIN);
    EXPECT_EQ(micros_wide(), 2147483648LL) << "the wide scale does not wrap";

    micros_sec = INT32_MAX;
    micros_prev = 999999; // the next reading is a rollover
    micros();
    EXPECT_EQ(micros_sec, INT32_MAX) << "the count of seconds saturates";
}

using Sample = SimulatedLine;

TEST_F(Sample, ReadsTheLevelOfTheLine) {
    play(sequence({mark(50), space(50)}));
    start();
    EXPECT_EQ(digitalRead(), 1) << "high before the waveform";
    EXPECT_STREQ(buf, "1\n");
    usleep(120);
    EXPECT_EQ(digitalRead(), 0);
    EXPECT_STREQ(buf, "0\n");
}

TEST_F(Sample, GivesTheLowByteOfTheNumberInTheFirstSevenCharacters) {
    const struct {
        const char *text;
        uint8_t level;
        const char *kept;
    } cases[] = {
        {"0\n", 0, "0\n"},
        {"1", 1, "1"},
        {"17\n", 17, "17\n"},
        {"-1\n", 255, "-1\n"},
        {"256\n", 0, "256\n"},
        {"x\n", 0, "x\n"},
        {"1\n0\n", 1, "1\n"},         // one line
        {"1234567", 135, "1234567"},  // 1234567 & 0xFF
        {"12345678", 135, "1234567"}, // the eighth character is not read
    };
    for (const auto &c : cases) {
        set("TAVI_SIM_VALUE_TEXT", c.text);
        start();
        EXPECT_EQ(digitalRead(), c.level) << c.text;
        EXPECT_STREQ(buf, c.kept) << c.text;
    }
}

TEST_F(Sample, UnreadableValueFileIsNeitherLowNorHigh) {
    unsetenv("TAVI_SIM_EXPORTED");
    start();
    EXPECT_EQ(digitalRead(), LEVEL_UNREADABLE) << "port not exported";

    set("TAVI_SIM_EXPORTED", "17");
    set("TAVI_SIM_VALUE_EMPTY", "1");
    set("TAVI_SIM_VALUE_TEXT", "0\n");
    start();
    std::strcpy(buf, "0\n"); // a stale low sample
    EXPECT_EQ(digitalRead(), LEVEL_UNREADABLE) << "a value file without text";
    EXPECT_EQ(digitalRead(), 0) << "the next sample has text again";
}

struct LevelCase {
    const char *name;
    uint32_t sample_us;
    uint32_t wave_start_us;
    Waveform wave;
    int32_t level;
    int32_t result;
};

void PrintTo(const LevelCase &c, std::ostream *os) {
    *os << c.name;
}

class LevelTiming : public SimulatedLine, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTiming, MeasuresOrFails) {
    const LevelCase &c = GetParam();
    set("TAVI_SIM_SAMPLE_US", std::to_string(c.sample_us));
    set("TAVI_SIM_WAVE_START_US", std::to_string(c.wave_start_us));
    play(c.wave);
    start();
    EXPECT_EQ(ir_sens(c.level), c.result);
}

const Waveform MARK_THEN_SPACE = sequence({mark(500), space(700), mark(100)});

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelTiming,
    ::testing::Values(
        // Only 1 times a high level; every other argument a low one.
        LevelCase{"low_by_0", 1, 100, MARK_THEN_SPACE, 0, 500},
        LevelCase{"low_by_2", 1, 100, MARK_THEN_SPACE, 2, 500},
        LevelCase{"low_by_minus_1", 1, 100, MARK_THEN_SPACE, -1, 500},
        LevelCase{"high_after_the_mark", 1, 0, MARK_THEN_SPACE, 1, 700},
        // Already high: counted from just after the first sample.
        LevelCase{"high_already", 1, 100, MARK_THEN_SPACE, 1, 99},
        LevelCase{"never_low", 1, 100, Waveform(), 0, IR_SENS_NOT_REACHED},
        LevelCase{"low_past_the_limit", 1, 100, mark(20000), 0, IR_SENS_NOT_ENDED},
        LevelCase{"high_past_the_limit", 1, 0, sequence({mark(10), space(20000)}), 1,
                  IR_SENS_NOT_ENDED},
        // A length of exactly the limit is a length; one more is not.
        LevelCase{"exactly_the_limit", 10, 100, mark(15040), 0, 15040},
        LevelCase{"one_over_the_limit", 10, 100, mark(15041), 0, IR_SENS_NOT_ENDED},
        // Seen ending only at the sample after the deadline.
        LevelCase{"ended_after_the_limit", 100, 1000, mark(15050), 0, IR_SENS_TOO_LONG},
        // The sample right at the first deadline still counts.
        LevelCase{"reached_at_the_deadline", 10, 15040, mark(500), 0, 500},
        LevelCase{"reached_after_the_deadline", 10, 15050, mark(500), 0, IR_SENS_NOT_REACHED}),
    [](const auto &info) { return std::string(info.param.name); });

// The timing of a level, beyond the cases of the table.
using LevelTime = SimulatedLine;

TEST_F(LevelTime, UnreadableLineGivesAShortLengthNotAFailure) {
    unsetenv("TAVI_SIM_EXPORTED");
    set("TAVI_SIM_SAMPLE_US", "10");
    for (int32_t level : {0, 1}) {
        start();
        EXPECT_EQ(ir_sens(level), 10) << "level " << level;
    }
}

TEST_F(LevelTime, IsMeasuredAcrossTheWrapOfTheClock) {
    set("TAVI_SIM_CLOCK_US", clock_at(480000));
    play(mark(10000));
    start();
    micros_sec = 2147; // the clock reads 2147480000 and wraps inside the mark
    micros_prev = 0;
    EXPECT_EQ(ir_sens(0), 10000);
    EXPECT_LT(micros(), 0);
}

} // namespace
