// The options both programs take before the port, in the GNU style: each is
// recognised by its exact spellings only ("--name", "-x"; for one that takes
// a value also "--name=VALUE", "--name VALUE" and "-x VALUE"). The scan
// stops at the first argument that is no option of the program's, so that
// any other argument, even one that starts with '-' ("-5"), keeps its old
// meaning as a number; "--" ends the options and is taken.
#pragma once

#include <cstdint>

struct CliOption {
    const char *name; // the long spelling without its dashes
    char short_name;  // 0: none
    bool takes_value;
};

inline constexpr uint8_t CLI_MAX_OPTIONS = 8;

struct CliScan {
    int first_operand = 1; // argv index of the first argument after the options
    bool given[CLI_MAX_OPTIONS] = {};
    const char *value[CLI_MAX_OPTIONS] = {}; // for the options that take one
    const char *problem_spelling = nullptr;  // the argument that was refused
};

enum CliScanStatus : uint8_t {
    CLI_SCAN_OK = 0,
    CLI_SCAN_NO_VALUE, // the option's value is missing: it was the last argument
    CLI_SCAN_REPEATED, // the option was given twice
};

// Scans argv[1..] against options[0 .. count-1] (count at most
// CLI_MAX_OPTIONS). The values point into argv.
uint8_t cli_scan_options(int argc, char **argv, const CliOption *options, uint8_t count,
                         CliScan &scan);

// The words that follow the refused spelling in a message: "needs a value".
const char *cli_scan_problem(uint8_t status);
