// What both programs do with their own name and with a request for help or
// for the version.
#pragma once

#include "cli_options.h"

#include <cstdint>

// The name shown in the usage text: the one the program was started under,
// or its own when it was started without one (no argument list at all, or
// an empty first argument).
const char *shown_name(int argc, char **argv, const char *own_name);

// The second line of the answer to --version.
#define PROGRAM_LICENSE_LINE "MIT License: free to use, copy, change and share; no warranty."

// "--help" (or "-h") and "--version": options of both programs, taken
// wherever they stand before "--", as the others are.
inline constexpr CliOption HELP_OPTION = {"help", 'h', false};
inline constexpr CliOption VERSION_OPTION = {"version", 0, false};

// A program's help: the usage lines, a line on the port with every port that
// the program takes, then a line for each further argument and option.
struct ProgramHelp {
    const char *usage;              // printf format taking the shown name
    const char *port_role;          // "input" or "output"
    bool (*accepted)(int32_t port); // asked for each port of the header pin map
    const char *other_arguments;    // whole lines
    // More usage lines after the first, each a printf format taking the
    // shown name; a null pointer ends them. None when null.
    const char *const *more_usage = nullptr;
    // Prints the lines after other_arguments that are made at run time.
    void (*print_more)() = nullptr;
};

// What main does once the options are scanned: for --help the help, else
// for --version "NAME VERSION", on standard output, and true, with main's
// result in `status`; false with nothing printed when neither was given.
// `help_option` and `version_option` are their indexes in the scan.
bool answer_info_request(const CliScan &scan, uint8_t help_option, uint8_t version_option,
                         const char *program, const char *own_name, const ProgramHelp &help,
                         int &status);
