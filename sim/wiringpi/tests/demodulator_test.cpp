// The stand-in's demodulator, fed with the levels a sender writes and the
// delays between them, as a receiver module would see them.

#include "demodulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One step of a sender: a pin write, a delay, or a whole carrier or dark
// stretch of n cycles made the way tavisend makes them (the classic 13 us
// halves, or `dark` then `lit` us).
struct Step {
    enum Kind { WRITE, DELAY, FLASH, WAIT } kind;
    uint64_t n;
    uint64_t dark = 13;
    uint64_t lit = 13;
};
Step write(uint64_t level) {
    return {Step::WRITE, level};
}
Step delay(uint64_t us) {
    return {Step::DELAY, us};
}
Step flash(uint64_t cycles) {
    return {Step::FLASH, cycles};
}
Step wait(uint64_t cycles) {
    return {Step::WAIT, cycles};
}
Step flash_of(uint64_t cycles, uint64_t dark, uint64_t lit) {
    return {Step::FLASH, cycles, dark, lit};
}
Step wait_of(uint64_t cycles, uint64_t dark, uint64_t lit) {
    return {Step::WAIT, cycles, dark, lit};
}

std::string demodulate(const std::vector<Step> &steps) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    Demodulator d;
    d.out = out;
    uint64_t now = 0;
    auto cycles = [&](const Step &s, bool lit) {
        for (uint64_t i = 0; i < s.n; ++i) {
            now += s.dark;
            demod_level(d, now, lit);
            now += s.lit;
            demod_level(d, now, false);
        }
    };
    for (const Step &s : steps) {
        switch (s.kind) {
        case Step::WRITE:
            demod_level(d, now, s.n != 0);
            break;
        case Step::DELAY:
            now += s.n;
            break;
        case Step::FLASH:
            cycles(s, true);
            break;
        case Step::WAIT:
            cycles(s, false);
            break;
        }
    }
    demod_finish(d, now);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

struct DemodCase {
    const char *name;
    std::vector<Step> steps;
    const char *trace;
};

void PrintTo(const DemodCase &c, std::ostream *os) {
    *os << c.name;
}

class Demodulation : public testing::TestWithParam<DemodCase> {};

TEST_P(Demodulation, GivesMarksAndSpaces) {
    EXPECT_EQ(demodulate(GetParam().steps), GetParam().trace);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sequences, Demodulation,
    testing::Values(
        DemodCase{"NothingLit", {delay(500), write(0), delay(13), write(0)}, ""},
        DemodCase{"OneCycleIsOneCycleLong", {flash(1)}, "pulse 26\n"},
        DemodCase{"BurstsSpacesAndNoLeadingSpace", {delay(1000), flash(3), wait(5), flash(1)},
                  "pulse 78\nspace 130\npulse 26\n"},
        DemodCase{"BackToBackBurstsAreOneMark", {flash(2), flash(2), wait(4)},
                  "pulse 104\nspace 104\n"},
        DemodCase{"TrailingDarkWrittenAtTheEnd", {flash(2), wait(5)}, "pulse 52\nspace 130\n"},
        // Gaps of 39 and 91 us are still carrier to a receiver; 117 is not.
        DemodCase{"ShortGapsStayInTheMark",
                  {flash(1), wait(1), flash(1), wait(3), flash(1), wait(4), flash(1)},
                  "pulse 182\nspace 104\npulse 26\n"},
        DemodCase{"RepeatedLevelsAreNoEdges",
                  {write(1), write(1), delay(20), write(1), write(0), write(0), delay(200)},
                  "pulse 20\nspace 200\n"},
        DemodCase{"InstantFlickerIsNoLight", {write(1), write(0), delay(300), flash(1)},
                  "pulse 26\n"},
        DemodCase{"StillLitAtTheEnd", {delay(100), write(1), delay(50)}, "pulse 100\n"},
        // A long lit stretch after a dark gap: its lead-in stops where the
        // previous mark ended, leaving no space between them.
        DemodCase{"LeadInCoversTheGap",
                  {write(1), delay(500), write(0), delay(150), write(1), delay(500), write(0)},
                  "pulse 1150\n"},
        // Any carrier and duty: a mark is whole periods from the dark part
        // of its first cycle, which its own cycles show.
        DemodCase{"ThirdLitAt38Khz", {flash_of(3, 17, 9), delay(500), flash_of(2, 17, 9)},
                  "pulse 78\nspace 500\npulse 52\n"},
        DemodCase{"TenthLitAt10Khz", {delay(50), flash_of(4, 90, 10), wait_of(5, 90, 10),
                                      flash_of(2, 90, 10)},
                  "pulse 400\nspace 500\npulse 200\n"},
        DemodCase{"MostlyLitAt56Khz", {flash_of(10, 2, 16), delay(300), flash_of(10, 2, 16)},
                  "pulse 180\nspace 300\npulse 180\n"},
        // One cycle alone cannot show its dark part: it is taken as long as
        // its lit part.
        DemodCase{"SingleCycleOfAnyDuty", {flash_of(3, 20, 6), delay(1000), flash_of(1, 20, 6)},
                  "pulse 78\nspace 1014\npulse 12\n"}),
    [](const testing::TestParamInfo<DemodCase> &info) { return info.param.name; });
// clang-format on

} // namespace
