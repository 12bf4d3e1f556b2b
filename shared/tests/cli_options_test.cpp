// The option scanner over the argument lists that matter: the spellings it
// takes wherever they stand, the arguments that stay operands, values in
// both forms, the operands' order and places after the moves, and its
// refusals with the spellings nearest to a mistyped one.

#include "cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A program with one flag and one option that takes a value.
constexpr CliOption OPTIONS[] = {{"all", 'a', false}, {"file", 'f', true}};
constexpr uint8_t ALL = 0;
constexpr uint8_t FILE_OPTION = 1;

struct ScanCase {
    const char *name;
    std::vector<std::string> args; // after the program name
    uint8_t status;
    std::vector<std::string> operands; // in order, after the scan
    bool all;
    const char *file; // nullptr: not given
    const char *problem = nullptr;
};

void PrintTo(const ScanCase &c, std::ostream *os) {
    *os << c.name;
}

// An argument vector as a program gets it, argv[argc] a null pointer.
struct Args {
    explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
        words_.insert(words_.begin(), "prog");
        for (std::string &w : words_) {
            pointers_.push_back(w.data());
        }
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char **argv() { return pointers_.data(); }
    std::vector<std::string> from(int first) const {
        std::vector<std::string> rest;
        for (int i = first; i < argc(); ++i) {
            rest.emplace_back(pointers_[static_cast<size_t>(i)]);
        }
        return rest;
    }

  private:
    std::vector<std::string> words_;
    std::vector<char *> pointers_;
};

class Scan : public testing::TestWithParam<ScanCase> {};

TEST_P(Scan, TakesTheOptionsAndKeepsTheOperandsInOrder) {
    const ScanCase &c = GetParam();
    Args args(c.args);
    CliScan scan;
    const uint8_t status = cli_scan_options(args.argc(), args.argv(), OPTIONS, 2, scan);
    EXPECT_EQ(status, c.status);
    if (c.problem != nullptr) {
        ASSERT_NE(scan.problem_spelling, nullptr);
        EXPECT_STREQ(scan.problem_spelling, c.problem);
        return;
    }
    EXPECT_EQ(args.from(scan.first_operand), c.operands);
    EXPECT_EQ(scan.given[ALL], c.all);
    EXPECT_EQ(scan.given[FILE_OPTION], c.file != nullptr);
    if (c.file != nullptr) {
        ASSERT_NE(scan.value[FILE_OPTION], nullptr);
        EXPECT_STREQ(scan.value[FILE_OPTION], c.file);
    }
    // Each operand is named where it was given.
    for (int i = scan.first_operand; i < args.argc(); ++i) {
        const int given = cli_given_index(scan, i);
        ASSERT_GE(given, 1);
        ASSERT_LE(static_cast<size_t>(given), c.args.size());
        EXPECT_EQ(c.args[static_cast<size_t>(given - 1)], args.argv()[i]) << i;
    }
}

// clang-format off
const ScanCase CASES[] = {
    {"None",                {"18", "255"},                CLI_SCAN_OK, {"18", "255"}, false, nullptr},
    {"NoArguments",         {},                           CLI_SCAN_OK, {}, false, nullptr},
    {"Long",                {"--all", "18"},              CLI_SCAN_OK, {"18"}, true,  nullptr},
    {"Short",               {"-a", "18"},                 CLI_SCAN_OK, {"18"}, true,  nullptr},
    {"ValueNext",           {"--file", "x.ir", "18"},     CLI_SCAN_OK, {"18"}, false, "x.ir"},
    {"ValueAfterEquals",    {"--file=x.ir", "18"},        CLI_SCAN_OK, {"18"}, false, "x.ir"},
    {"EmptyValue",          {"--file=", "18"},            CLI_SCAN_OK, {"18"}, false, ""},
    {"ShortValue",          {"-f", "-", "18"},            CLI_SCAN_OK, {"18"}, false, "-"},
    // A value is taken whatever it looks like.
    {"ValueLikeAnOption",   {"-f", "--all", "18"},        CLI_SCAN_OK, {"18"}, false, "--all"},
    {"Both",                {"-a", "--file", "f", "18"},  CLI_SCAN_OK, {"18"}, true,  "f"},
    // Anywhere before "--": between and after the operands too.
    {"AfterTheOperands",    {"18", "2", "--all"},         CLI_SCAN_OK, {"18", "2"}, true, nullptr},
    {"BetweenOperands",     {"18", "-a", "2"},            CLI_SCAN_OK, {"18", "2"}, true, nullptr},
    {"ValueAmongOperands",  {"17", "raw", "-f", "x", "+5"}, CLI_SCAN_OK, {"17", "raw", "+5"}, false, "x"},
    {"Scattered",           {"1", "-a", "2", "--file=y", "3"}, CLI_SCAN_OK, {"1", "2", "3"}, true, "y"},
    {"EndOfOptions",        {"--", "-a"},                 CLI_SCAN_OK, {"-a"}, false, nullptr},
    {"EndAfterAnOption",    {"-a", "--", "--file"},       CLI_SCAN_OK, {"--file"}, true, nullptr},
    {"EndAfterOperands",    {"18", "--", "-a", "--"},     CLI_SCAN_OK, {"18", "-a", "--"}, false, nullptr},
    // Operands however they start: numbers, signs, a lone dash.
    {"NegativeNumbers",     {"-5", "raw", "+10", "-20"},  CLI_SCAN_OK, {"-5", "raw", "+10", "-20"}, false, nullptr},
    {"LoneDash",            {"-", "-a"},                  CLI_SCAN_OK, {"-"}, true, nullptr},
    {"DashAndNoLetter",     {"-.5", "-+"},                CLI_SCAN_OK, {"-.5", "-+"}, false, nullptr},
    // Refused: what looks like an option and is none of these.
    {"UnknownLong",         {"18", "--al"},               CLI_SCAN_UNKNOWN, {}, false, nullptr, "--al"},
    {"SingleDashLong",      {"-all", "18"},               CLI_SCAN_UNKNOWN, {}, false, nullptr, "-all"},
    {"OtherCase",           {"--ALL"},                    CLI_SCAN_UNKNOWN, {}, false, nullptr, "--ALL"},
    {"LongerThanAName",     {"--allx"},                   CLI_SCAN_UNKNOWN, {}, false, nullptr, "--allx"},
    {"ShortWithItsValue",   {"-fx.ir"},                   CLI_SCAN_UNKNOWN, {}, false, nullptr, "-fx.ir"},
    {"UnknownShort",        {"18", "-x"},                 CLI_SCAN_UNKNOWN, {}, false, nullptr, "-x"},
    {"FlagWithAValue",      {"--all=1"},                  CLI_SCAN_VALUE_NOT_TAKEN, {}, false, nullptr, "--all=1"},
    {"NoValue",             {"-a", "--file"},             CLI_SCAN_NO_VALUE, {}, true, "", "--file"},
    {"Twice",               {"-a", "18", "--all"},        CLI_SCAN_REPEATED, {}, true, nullptr, "--all"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Arguments, Scan, testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// A refusal names the argument and the spellings nearest to it, or else
// where the options are listed.
TEST(ScanProblem, NamesTheNearestSpelling) {
    constexpr CliOption MORE[] = {
        {"all", 'a', false}, {"raw", 'r', false}, {"file", 'f', true}, {"chardev", 0, false}};
    const struct {
        std::vector<std::string> args;
        const char *problem;
    } cases[] = {
        {{"--al", "18"}, "--al is not an option (--all?)"},
        {{"-all", "18"}, "-all is not an option (--all?)"},
        {{"--ALL", "18"}, "--ALL is not an option (--all?)"},
        {{"--flie", "x"}, "--flie is not an option (--file?)"},
        {{"-A"}, "-A is not an option (-a?)"},
        {{"-f=x"}, "-f=x is not an option (--file?)"},
        {{"--chardevice"}, "--chardevice is not an option (--chardev?)"},
        {{"--fil=x"}, "--fil=x is not an option (--file?)"},
        {{"--color"}, "--color is not an option (see prog --help)"},
        {{"--\x1b[1m"}, "--?[1m is not an option (see prog --help)"},
        {{"--file"}, "--file needs a value"},
        {{"-a", "-a"}, "-a is given twice"},
        {{"--raw=yes"}, "--raw=yes: the option takes no value"},
    };
    for (const auto &c : cases) {
        Args args(c.args);
        CliScan scan;
        const uint8_t status = cli_scan_options(args.argc(), args.argv(), MORE, 4, scan);
        char problem[CLI_PROBLEM_MAX];
        cli_scan_problem(status, scan, MORE, 4, "prog", problem, sizeof problem);
        EXPECT_STREQ(problem, c.problem) << c.args[0];
    }
}

} // namespace
