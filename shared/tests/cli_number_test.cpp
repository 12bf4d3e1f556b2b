/*
 * Checks read_number against a table of texts and the 32-bit values they must give. Each row runs
 * as a test of its own, named from its text, so no two rows may spell out to the same name.
 */
#include "cli_number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NumberCase {
    const char *text;
    int32_t value;
};

// Found by googletest through the type's namespace; without it a failing row would be shown as raw
// bytes.
void PrintTo(const NumberCase &c, std::ostream *os) {
    *os << '"' << c.text << '"';
}

// The text spelt out in letters, digits and underscores: "text_minus1",
// "text_empty".
std::string case_name(const std::string &text) {
    std::string name;
    for (const char c : text) {
        switch (c) {
        case '-':
            name += "minus";
            break;
        case '+':
            name += "plus";
            break;
        case ' ':
        case '\t':
        case '\n':
            name += "_";
            break;
        // Googletest takes only letters, digits and underscores in a name, so a row with another
        // character, such as a dot, needs a case above.
        default:
            name += c;
        }
    }
    return "text_" + (name.empty() ? "empty" : name);
}

class ReadNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumber, FollowsStrtolAndClamps) {
    EXPECT_EQ(read_number(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// Some rows tell clamping from wrapping: 4294967314 is 2^32 + 18, which cut to 32 bits would read
// as 18, a plausible port, but must give INT32_MAX.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadNumber,
    testing::Values(NumberCase{"18", 18}, NumberCase{"-1", -1}, NumberCase{"+2", 2},
                    NumberCase{" \t\n7", 7}, NumberCase{"007", 7},
                    // Conversion stops at the first non-digit; none reads 0.
                    NumberCase{"1abc", 1}, NumberCase{"12 3", 12}, NumberCase{"0x12", 0},
                    NumberCase{"1e3", 1}, NumberCase{"", 0}, NumberCase{"abc", 0},
                    NumberCase{"-", 0}, NumberCase{"- 3", 0}, NumberCase{"--3", 0},
                    // The 32-bit limits, and beyond them the nearest limit.
                    NumberCase{"2147483647", INT32_MAX}, NumberCase{"-2147483648", INT32_MIN},
                    NumberCase{"2147483648", INT32_MAX}, NumberCase{"-2147483649", INT32_MIN},
                    NumberCase{"4294967295", INT32_MAX}, NumberCase{"4294967314", INT32_MAX},
                    NumberCase{"-4294967297", INT32_MIN},
                    NumberCase{"99999999999999999999999", INT32_MAX},
                    NumberCase{"-99999999999999999999999", INT32_MIN}),
    [](const testing::TestParamInfo<NumberCase> &info) { return case_name(info.param.text); });

} // namespace
