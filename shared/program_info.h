// What both programs do with their own name and with a request for help or
// for the version.
#pragma once

#include <cstdint>

// The name shown in the usage text: the one the program was started under,
// or its own when it was started without one (no argument list at all, or
// an empty first argument).
const char *shown_name(int argc, char **argv, const char *own_name);

// The second line of the answer to --version.
#define PROGRAM_LICENSE_LINE "MIT License: free to use, copy, change and share; no warranty."

enum class InfoRequest { NONE, HELP, VERSION };

// "--help" or "-h", or "--version", as the only argument. Any other
// argument list, one of these among others included, is NONE and runs as
// usual.
InfoRequest info_request(int argc, char **argv);

// A program's help: the usage line, a line on the port with every port that
// the program takes, then a line for each further argument.
struct ProgramHelp {
    const char *usage;              // printf format taking the shown name
    const char *port_role;          // "input" or "output"
    bool (*accepted)(int32_t port); // asked for each port of the header pin map
    const char *other_arguments;    // whole lines
};

// What main does first: for an info request, the help or "NAME VERSION" on
// standard output, and true, with main's result in `status`; for any other
// argument list false, with nothing printed.
bool answer_info_request(int argc, char **argv, const char *own_name, const ProgramHelp &help,
                         int &status);
