// What both programs do with their own name and with a request for help or
// for the version.
#pragma once

#include <cstdint>

// The name shown in the usage text: the one the program was started under,
// or its own when it was started without one (no argument list at all, or
// an empty first argument).
const char *shown_name(int argc, char **argv, const char *own_name);

enum class InfoRequest { NONE, HELP, VERSION };

// "--help" or "-h", or "--version", as the only argument. Any other
// argument list, one of these among others included, is NONE and runs as
// usual.
InfoRequest info_request(int argc, char **argv);

// "NAME VERSION\n" on standard output, with the project's version.
void print_version(const char *own_name);

// The ports that `accepted` takes, in ascending order and separated by ", ",
// on standard output; the highest one looked at is the highest BCM number
// of the header pin map.
void print_ports(bool (*accepted)(int32_t port));
