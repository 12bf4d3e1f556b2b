// The stand-in's settings, read from the TAVI_SIM_* environment at every
// reset. A setting that cannot be used ends the process with status 98.
#pragma once

#include "kernel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavisim {

constexpr int64_t NEVER = -1;

struct Settings {
    char wave_path[4096];
    // The real-time line: a real file whose first byte is the level.
    char line_path[4096];
    char policy_path[4096];
    int64_t wave_start_us;
    int64_t sample_us;
    int64_t clock_us;
    bool fail_export;
    bool fail_unexport;
    bool fail_direction;
    bool fail_value;
    bool fail_listing;
    bool fail_label;
    const Layout *layout;
    bool gpio_installed;
    bool pinctrl_installed;
    int64_t direction_after;
    int64_t value_empty; // INT64_MAX for "all"
    bool has_value_text;
    char value_text[MAX_TEXT];
    size_t value_text_length;
    int64_t vanish_after;
    int system_status;
    int64_t max_samples;
};

// Kept in static storage, zero at start: interceptors may run before any
// constructor.
extern Settings settings;

void read_settings();

// Writes "tavisim: " and the message on standard error and ends the process
// with status 98.
[[noreturn]] void bad_setting(const char *format, ...);

// An unset or empty variable counts as absent: nullptr.
const char *setting(const char *name);

// Calls take(item) for every comma-separated item of the variable; an item
// that take() refuses is a bad setting.
template <typename Take> void list_setting(const char *name, Take take) {
    const char *text = setting(name);
    if (text == nullptr) {
        return;
    }
    char item[64];
    for (const char *p = text;;) {
        const char *end = std::strchr(p, ',');
        const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (length >= sizeof item) {
            bad_setting("%s: item too long: %s", name, text);
        }
        std::memcpy(item, p, length);
        item[length] = '\0';
        if (!take(item)) {
            bad_setting("%s: unknown item \"%s\" in %s", name, item, text);
        }
        if (end == nullptr) {
            break;
        }
        p = end + 1;
    }
}

} // namespace tavisim
