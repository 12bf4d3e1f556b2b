/*
 * Exercises the splitting of a command line into options and plain arguments, and the reading of
 * option values as numbers. parse_options looks options up in a table of definitions and gives
 * either the parsed result or an error text; option_int, option_double and option_uint64 each turn
 * one value's text into a number and refuse what does not fit.
 */
#include "bench_options.h"

#include <gtest/gtest.h>

namespace {

const std::vector<OptionDef> DEFS = {
    {"output", 'o', true}, {"jitter", 0, true}, {"help", 'h', false}};

TEST(BenchOptions, SplitsOptionsFromArguments) {
    const struct {
        std::vector<std::string> argv;
        // When true, options are still taken after the first plain argument; when false, that
        // argument ends them.
        bool permute;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"-o", "x", "18", "1"}, false, {"18", "1"}, "x"},
        {{"--output=x", "18"}, false, {"18"}, "x"},
        {{"--output", "-", "18"}, false, {"18"}, "-"},
        // Without permutation the program's own arguments pass untouched.
        {{"18", "-1", "-o", "x"}, false, {"18", "-1", "-o", "x"}, ""},
        {{"--", "-o", "x"}, false, {"-o", "x"}, ""},
        {{"-5", "1"}, false, {"-5", "1"}, ""},
        {{"wave.txt", "-o", "p.svg"}, true, {"wave.txt"}, "p.svg"},
        {{"-", "-o", "p.svg"}, true, {"-"}, "p.svg"},
    };
    for (const auto &c : cases) {
        ParsedOptions parsed;
        std::string error;
        ASSERT_TRUE(parse_options(c.argv, DEFS, c.permute, parsed, error)) << error;
        EXPECT_EQ(parsed.args, c.args);
        EXPECT_EQ(parsed.has("output") ? parsed.values.at("output") : "", c.output);
    }
}

TEST(BenchOptions, RefusesWhatItDoesNotKnow) {
    // -ho is refused whole although -h and -o both exist: short options cannot be run together.
    const struct {
        std::vector<std::string> argv;
        const char *error;
    } cases[] = {
        {{"--jiter", "5"}, "unknown option '--jiter'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-ho"}, "unknown option '-ho'"},
        {{"--jitter"}, "option '--jitter' needs a value"},
        {{"-o"}, "option '-o' needs a value"},
        {{"--help=yes"}, "option '--help' takes no value"},
    };
    for (const auto &c : cases) {
        ParsedOptions parsed;
        std::string error;
        EXPECT_FALSE(parse_options(c.argv, DEFS, true, parsed, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(BenchOptions, NumbersMustBeWholeAndInRange) {
    int64_t i = 0;
    double d = 0;
    uint64_t u = 0;
    std::string error;
    EXPECT_TRUE(option_int("stretch", "-120", -1000, 1000, i, error));
    EXPECT_EQ(i, -120);
    for (const char *bad : {"", "12x", "1001", "-1001", "99999999999999999999", " 5"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(option_int("stretch", bad, -1000, 1000, i, error));
    }
    // The text is that of the last refusal, so ' 5' must stay last in the list above.
    EXPECT_EQ(error, "--stretch takes a whole number from -1000 to 1000, not ' 5'");
    EXPECT_TRUE(option_double("jitter", "7.5", 0, 100, d, error));
    EXPECT_DOUBLE_EQ(d, 7.5);
    // nan compares false with both limits, so a test for below or above alone would let it pass.
    for (const char *bad : {"", "nan", "inf", "100.5", "-1", "5%"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(option_double("jitter", bad, 0, 100, d, error));
    }
    EXPECT_TRUE(option_uint64("seed", "18446744073709551615", u, error));
    EXPECT_EQ(u, UINT64_MAX);
    // The third text is 2^64, one past the largest value; C's strtoull would accept -1 and wrap it
    // to UINT64_MAX.
    for (const char *bad : {"", "-1", "18446744073709551616", "1e3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(option_uint64("seed", bad, u, error));
    }
}

} // namespace
