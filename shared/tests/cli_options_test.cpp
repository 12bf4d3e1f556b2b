// The option scanner over the argument lists that matter: the spellings it
// takes, the ones that stop it (and so keep their old meaning), values in
// both forms, and its two refusals.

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
    int first_operand;
    bool all;
    const char *file; // nullptr: not given
    const char *problem = nullptr;
};

void PrintTo(const ScanCase &c, std::ostream *os) {
    *os << c.name;
}

class Scan : public testing::TestWithParam<ScanCase> {};

TEST_P(Scan, FindsTheOptionsBeforeTheOperands) {
    const ScanCase &c = GetParam();
    std::vector<std::string> copies = c.args;
    copies.insert(copies.begin(), "prog");
    std::vector<char *> argv;
    for (std::string &a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    CliScan scan;
    const uint8_t status =
        cli_scan_options(static_cast<int>(copies.size()), argv.data(), OPTIONS, 2, scan);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(scan.first_operand, c.first_operand);
    EXPECT_EQ(scan.given[ALL], c.all);
    EXPECT_EQ(scan.given[FILE_OPTION], c.file != nullptr);
    if (c.file != nullptr && status == CLI_SCAN_OK) {
        ASSERT_NE(scan.value[FILE_OPTION], nullptr);
        EXPECT_STREQ(scan.value[FILE_OPTION], c.file);
    }
    if (c.problem != nullptr) {
        ASSERT_NE(scan.problem_spelling, nullptr);
        EXPECT_STREQ(scan.problem_spelling, c.problem);
    }
}

// clang-format off
const ScanCase CASES[] = {
    {"None",                {"18", "255"},                CLI_SCAN_OK, 1, false, nullptr},
    {"NoArguments",         {},                           CLI_SCAN_OK, 1, false, nullptr},
    {"Long",                {"--all", "18"},              CLI_SCAN_OK, 2, true,  nullptr},
    {"Short",               {"-a", "18"},                 CLI_SCAN_OK, 2, true,  nullptr},
    {"ValueNext",           {"--file", "x.ir", "18"},     CLI_SCAN_OK, 3, false, "x.ir"},
    {"ValueAfterEquals",    {"--file=x.ir", "18"},        CLI_SCAN_OK, 2, false, "x.ir"},
    {"EmptyValue",          {"--file=", "18"},            CLI_SCAN_OK, 2, false, ""},
    {"ShortValue",          {"-f", "-", "18"},            CLI_SCAN_OK, 3, false, "-"},
    // A value is taken whatever it looks like.
    {"ValueLikeAnOption",   {"-f", "--all", "18"},        CLI_SCAN_OK, 3, false, "--all"},
    {"Both",                {"-a", "--file", "f", "18"},  CLI_SCAN_OK, 4, true,  "f"},
    {"EndOfOptions",        {"--", "-a"},                 CLI_SCAN_OK, 2, false, nullptr},
    {"EndAfterAnOption",    {"-a", "--", "--file"},       CLI_SCAN_OK, 3, true,  nullptr},
    // Anything else stops the scan and stays an operand: a negative
    // number, other spellings, a flag given a value, grouped letters.
    {"NegativeNumber",      {"-5", "-a"},                 CLI_SCAN_OK, 1, false, nullptr},
    {"UnknownLong",         {"--al", "-a"},               CLI_SCAN_OK, 1, false, nullptr},
    {"LongerThanAName",     {"--allx"},                   CLI_SCAN_OK, 1, false, nullptr},
    {"FlagWithAValue",      {"--all=1"},                  CLI_SCAN_OK, 1, false, nullptr},
    {"ShortWithItsValue",   {"-fx.ir"},                   CLI_SCAN_OK, 1, false, nullptr},
    {"SingleDashLong",      {"-all"},                     CLI_SCAN_OK, 1, false, nullptr},
    {"LoneDash",            {"-", "-a"},                  CLI_SCAN_OK, 1, false, nullptr},
    {"HelpIsNoneOfThese",   {"--help"},                   CLI_SCAN_OK, 1, false, nullptr},
    {"AfterTheFirstOperand", {"18", "-a"},                CLI_SCAN_OK, 1, false, nullptr},
    {"NoValue",             {"-a", "--file"},             CLI_SCAN_NO_VALUE, 2, true, "", "--file"},
    {"Twice",               {"-a", "--all", "18"},        CLI_SCAN_REPEATED, 2, true, nullptr, "--all"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Arguments, Scan, testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
