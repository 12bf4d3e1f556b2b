/*
 * Answers the help and version requests on standard output, building the help from a table of
 * texts and callbacks that the program supplies. When neither option was given, nothing is printed
 * and the caller's status stays untouched.
 */
#include "program_info.h"

#include "pin_map.h"
#include "run_end.h"

#include <cstdio>
#include <cstring>

namespace {

// The ports that `accepted` takes, in ascending order and separated by ", ";
// the highest one looked at is the highest BCM number of the header pin map.
void print_ports(bool (*accepted)(int32_t port)) {
    // Starting from 0 passes over the map's -1 entries; its highest port is 27, so 0 to 27 are
    // asked.
    int32_t highest = 0;
    for (const int32_t port : pin_to_bcm) {
        highest = port > highest ? port : highest;
    }
    const char *separator = "";
    for (int32_t port = 0; port <= highest; ++port) {
        if (accepted(port)) {
            std::printf("%s%d", separator, port);
            separator = ", ";
        }
    }
}

void print_help(const char *program, const ProgramHelp &help) {
    // The usage text is itself the format, so it may take one string and no other argument;
    // other_arguments is printed as data, where a percent sign is harmless.
    std::printf(help.usage, program);
    for (const char *const *line = help.more_usage; line != nullptr && *line != nullptr; ++line) {
        std::printf(*line, program);
    }
    std::printf("  port        BCM GPIO number of the %s: ", help.port_role);
    print_ports(help.accepted);
    std::printf("\n%s", help.other_arguments);
    if (help.print_more != nullptr) {
        help.print_more();
    }
}

// With the project's version.
void print_version(const char *own_name) {
    std::printf("%s %s\n" PROGRAM_LICENSE_LINE "\n", own_name, TAVI_VERSION);
}

} // namespace

// argc is tested first because argv[0] is null when there are no arguments.
const char *shown_name(int argc, char **argv, const char *own_name) {
    return argc > 0 && argv[0][0] != '\0' ? argv[0] : own_name;
}

bool answer_info_request(const CliScan &scan, uint8_t help_option, uint8_t version_option,
                         const char *program, const char *own_name, const ProgramHelp &help,
                         int &status) {
    // Help wins when both options are given.
    if (scan.given[help_option]) {
        print_help(program, help);
    } else if (scan.given[version_option]) {
        print_version(own_name);
    } else {
        return false;
    }
    status = finish_output("");
    return true;
}
