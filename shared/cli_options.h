// The options of both programs, in the GNU style: each is recognised by its
// exact spellings only ("--name", "-x"; for one that takes a value also
// "--name=VALUE", "--name VALUE" and "-x VALUE"), anywhere before "--",
// which ends the options and is taken. An argument that looks like an option
// ("--" and more, or '-' and a letter) and is none of the program's is
// refused, with the spellings nearest to it; anything else, "-5" and "-"
// among them, is an operand and keeps its meaning as a number or a word.
// The scan moves the options it takes in front of the operands, each group
// keeping its order, so that the operands follow one another.
#pragma once

#include <cstddef>
#include <cstdint>

struct CliOption {
    const char *name; // the long spelling without its dashes
    char short_name;  // 0: none
    bool takes_value;
};

inline constexpr uint8_t CLI_MAX_OPTIONS = 12;
// What the scan can move before the operands: each option once, with its
// value, and the "--".
inline constexpr uint8_t CLI_MAX_MOVED = 2 * CLI_MAX_OPTIONS + 1;

struct CliScan {
    int first_operand = 1; // argv index of the first operand, after the moves
    bool given[CLI_MAX_OPTIONS] = {};
    const char *value[CLI_MAX_OPTIONS] = {}; // for the options that take one
    const char *problem_spelling = nullptr;  // the argument that was refused
    // Where the moved arguments stood in the command line as given, in
    // ascending order.
    int moved_from[CLI_MAX_MOVED] = {};
    uint8_t moved_count = 0;
};

enum CliScanStatus : uint8_t {
    CLI_SCAN_OK = 0,
    CLI_SCAN_NO_VALUE,       // the option's value is missing: it was the last argument
    CLI_SCAN_REPEATED,       // the option was given twice
    CLI_SCAN_UNKNOWN,        // it looks like an option, but is none of the program's
    CLI_SCAN_VALUE_NOT_TAKEN // "--name=VALUE" for an option that takes no value
};

// Scans argv[1..] against options[0 .. count-1] (count at most
// CLI_MAX_OPTIONS), moving the options before the operands. The values
// point into argv.
uint8_t cli_scan_options(int argc, char **argv, const CliOption *options, uint8_t count,
                         CliScan &scan);

// Where the argument now at argv[index] (an operand) stood in the command
// line as given, for a message that names it.
int cli_given_index(const CliScan &scan, int index);

// A refusal's reason, after "Option Error, ": "--al is not an option
// (--all?)", "--file needs a value". `program`, the program's own name, is
// named where no spelling is near ("see tavirecv --help").
void cli_scan_problem(uint8_t status, const CliScan &scan, const CliOption *options, uint8_t count,
                      const char *program, char *out, size_t capacity);

// Room enough for any reason cli_scan_problem writes.
inline constexpr size_t CLI_PROBLEM_MAX = 160;
