/*
 * Answers a request for help or for the version on standard output. answer_info_request sorts the
 * argument list with info_request, prints through print_help or print_version, and leaves it to
 * finish_output to flush the text and turn a failed write into main's result. The port list in the
 * help is worked out at run time by putting candidate numbers to the caller's predicate, so it
 * follows what the program accepts.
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
    int32_t highest = 0;
    for (const int32_t port : pin_to_bcm) {
        highest = port > highest ? port : highest;
    }
    // Empty until a port has been printed, so the list neither starts nor ends with a comma.
    const char *separator = "";
    // Starting at 0 keeps the -1 that pin_to_bcm holds for power pins away from `accepted`.
    for (int32_t port = 0; port <= highest; ++port) {
        if (accepted(port)) {
            std::printf("%s%d", separator, port);
            separator = ", ";
        }
    }
}

void print_help(const char *program, const ProgramHelp &help) {
    // The usage text is itself the format, so a literal percent sign in it has to be doubled;
    // other_arguments goes through %s and needs no such care.
    std::printf(help.usage, program);
    std::printf("  port        BCM GPIO number of the %s: ", help.port_role);
    print_ports(help.accepted);
    std::printf("\n%s", help.other_arguments);
}

// With the project's version.
void print_version(const char *own_name) {
    std::printf("%s %s\n" PROGRAM_LICENSE_LINE "\n", own_name, TAVI_VERSION);
}

} // namespace

const char *shown_name(int argc, char **argv, const char *own_name) {
    // argc is tested first: with an empty argument list argv[0] is no string to look into.
    return argc > 0 && argv[0][0] != '\0' ? argv[0] : own_name;
}

InfoRequest info_request(int argc, char **argv) {
    if (argc != 2) {
        return InfoRequest::NONE;
    }
    const char *arg = argv[1];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        return InfoRequest::HELP;
    }
    if (std::strcmp(arg, "--version") == 0) {
        return InfoRequest::VERSION;
    }
    return InfoRequest::NONE;
}

bool answer_info_request(int argc, char **argv, const char *own_name, const ProgramHelp &help,
                         int &status) {
    switch (info_request(argc, argv)) {
    case InfoRequest::HELP:
        print_help(shown_name(argc, argv, own_name), help);
        break;
    case InfoRequest::VERSION:
        print_version(own_name);
        break;
    case InfoRequest::NONE:
        return false;
    }
    // `status` is written on this path only; for NONE the caller's value stays as it was.
    status = finish_output("");
    return true;
}
