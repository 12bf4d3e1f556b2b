// The outside utilities that the receiver may start, as the simulated
// system has them installed, and system() in their place.
#include "libc_next.h"
#include "openings.h"
#include "records.h"
#include "settings.h"
#include "standin.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tavisim {

namespace {

constexpr const char *GPIO_TOOL = "/usr/bin/gpio";
constexpr const char *PINCTRL_TOOL = "/usr/bin/pinctrl";
// What the shell returns for a command it does not find (127 << 8).
constexpr int SHELL_NOT_FOUND_STATUS = 32512;

// The tool that the command starts when it is one the stand-in knows and
// not installed; nullptr otherwise.
const char *missing_tool(const char *command) {
    char first[MAX_PATH] = {};
    const char *start = command + std::strspn(command, " \t");
    const size_t length = std::strcspn(start, " \t");
    if (length >= sizeof first) {
        return nullptr;
    }
    std::memcpy(first, start, length);
    if (!is_known_tool(first) || tool_installed(first)) {
        return nullptr;
    }
    return std::strcmp(first, GPIO_TOOL) == 0 ? GPIO_TOOL : PINCTRL_TOOL;
}

} // namespace

bool is_known_tool(const char *path) {
    return path != nullptr &&
           (std::strcmp(path, GPIO_TOOL) == 0 || std::strcmp(path, PINCTRL_TOOL) == 0);
}

bool tool_installed(const char *path) {
    ensure_ready();
    return std::strcmp(path, GPIO_TOOL) == 0 ? settings.gpio_installed : settings.pinctrl_installed;
}

int run_system(const char *command) {
    ensure_ready();
    if (command == nullptr) {
        return 1; // a shell is there
    }
    char open_list[OPEN_LIST_MAX];
    list_open_files(open_list);
    char text[MAX_LOG_LINE / 2];
    escape(command, std::strlen(command), text, sizeof text);
    log_event("system %s [open:%s]", text, open_list);
    if (const char *tool = missing_tool(command)) {
        // What the system shell says on standard error.
        char message[MAX_PATH + 32];
        const int length = std::snprintf(message, sizeof message, "sh: 1: %s: not found\n", tool);
        (void)next_write(STDERR_FILENO, message, static_cast<size_t>(length));
        return SHELL_NOT_FOUND_STATUS;
    }
    return settings.system_status;
}

} // namespace tavisim
