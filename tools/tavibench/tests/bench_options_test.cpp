/*
 * Checks the bench's command-line handling in two halves: parse_options splits options from
 * arguments by a table of OptionDef, and option_int, option_double and option_uint64 turn an
 * option's text into a number. One table holds both the bench's own options and those handed on to
 * a program, so a single parse shows where a value lands and what program_args gives back.
 * Refusals are compared down to the exact message in places, so a reworded message has to be
 * changed here too.
 */
#include "bench_options.h"

#include <gtest/gtest.h>

namespace {

// Long name, short letter (0 for none), whether a value follows, and, where a fourth field is
// true, that program_args hands the option on.
const std::vector<OptionDef> DEFS = {{"output", 'o', true},
                                     {"jitter", 0, true},
                                     {"help", 'h', false},
                                     {"file", 'f', true, true},
                                     {"all", 'a', false, true}};

// Options wherever they stand before "--"; the program's own passed on as
// given, after a "--" where one ended the options.
TEST(BenchOptions, SplitsOptionsFromArguments) {
    // program_args(1) leaves out the first argument, the bench's own. A handed-on option comes out
    // in its long form: "-f ac.txt" becomes "--file=ac.txt", ahead of the arguments.
    const struct {
        std::vector<std::string> argv;
        std::vector<std::string> args;
        std::string output;
        std::vector<std::string> program; // program_args(1)
    } cases[] = {
        {{"-o", "x", "w", "18", "1"}, {"w", "18", "1"}, "x", {"18", "1"}},
        {{"--output=x", "w", "18"}, {"w", "18"}, "x", {"18"}},
        {{"--output", "-", "w", "18"}, {"w", "18"}, "-", {"18"}},
        // Negative numbers and a lone dash are arguments.
        {{"w", "18", "-1", "-o", "x"}, {"w", "18", "-1"}, "x", {"18", "-1"}},
        {{"-", "-5", "-o", "p.svg"}, {"-", "-5"}, "p.svg", {"-5"}},
        {{"--", "-o", "x"}, {"-o", "x"}, "", {"--", "x"}},
        {{"w", "--signal", "X", "--", "--all"}, {}, "", {}},
        {{"w", "-f", "ac.txt", "18"}, {"w", "18"}, "", {"--file=ac.txt", "18"}},
        {{"--all", "w", "18", "2", "--file=-"},
         {"w", "18", "2"},
         "",
         {"--all", "--file=-", "18", "2"}},
    };
    for (const auto &c : cases) {
        ParsedOptions parsed;
        std::string error;
        const bool parsed_ok = parse_options(c.argv, DEFS, parsed, error);
        // An empty args marks a case that must be refused: --signal is not in DEFS.
        if (c.args.empty()) {
            EXPECT_FALSE(parsed_ok) << testing::PrintToString(c.argv);
            continue;
        }
        ASSERT_TRUE(parsed_ok) << error;
        EXPECT_EQ(parsed.args, c.args);
        // at() throws for an absent option, so has() is asked first.
        EXPECT_EQ(parsed.has("output") ? parsed.values.at("output") : "", c.output);
        EXPECT_EQ(parsed.program_args(1), c.program) << testing::PrintToString(c.argv);
    }
}

TEST(BenchOptions, RefusesWhatItDoesNotKnow) {
    // Near misses get a suggestion, --colour is too far from any name. "-ho" is refused although
    // both letters are known: short options cannot be joined.
    const struct {
        std::vector<std::string> argv;
        const char *error;
    } cases[] = {
        {{"--jiter", "5"}, "unknown option '--jiter' (--jitter?)"},
        {{"18", "--ouptut=x"}, "unknown option '--ouptut=x' (--output?)"},
        {{"-x"}, "unknown option '-x'"},
        {{"-ho"}, "unknown option '-ho'"},
        {{"--colour"}, "unknown option '--colour'"},
        {{"--jitter"}, "option '--jitter' needs a value"},
        {{"-o"}, "option '-o' needs a value"},
        {{"--help=yes"}, "option '--help' takes no value"},
    };
    for (const auto &c : cases) {
        ParsedOptions parsed;
        std::string error;
        EXPECT_FALSE(parse_options(c.argv, DEFS, parsed, error));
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
    // The error is the one left by the loop's last value, so " 5" must stay last.
    EXPECT_EQ(error, "--stretch takes a whole number from -1000 to 1000, not ' 5'");
    EXPECT_TRUE(option_double("jitter", "7.5", 0, 100, d, error));
    EXPECT_DOUBLE_EQ(d, 7.5);
    // nan is neither below 0 nor above 100, so comparing with the bounds alone would not catch it.
    for (const char *bad : {"", "nan", "inf", "100.5", "-1", "5%"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(option_double("jitter", bad, 0, 100, d, error));
    }
    EXPECT_TRUE(option_uint64("seed", "18446744073709551615", u, error));
    EXPECT_EQ(u, UINT64_MAX);
    // The C library's strtoull would take "-1" and wrap it to UINT64_MAX; the long number is
    // UINT64_MAX + 1.
    for (const char *bad : {"", "-1", "18446744073709551616", "1e3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(option_uint64("seed", bad, u, error));
    }
}

} // namespace
