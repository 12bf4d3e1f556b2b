#include "program_info.h"

#include "pin_map.h"

#include <cstdio>
#include <cstring>

const char *shown_name(int argc, char **argv, const char *own_name) {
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

void print_version(const char *own_name) {
    std::printf("%s %s\n", own_name, TAVI_VERSION);
}

void print_ports(bool (*accepted)(int32_t port)) {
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
