#include "settings.h"

#include "libc_next.h"
#include "records.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <unistd.h>

namespace tavisim {

constinit Settings settings{};

namespace {

constexpr int EXIT_BAD_SETTING = 98;

constexpr int64_t DEFAULT_WAVE_START_US = 20000;
constexpr int64_t DEFAULT_SAMPLE_US = 10;
constexpr int64_t DEFAULT_CLOCK_US = 1767225600000000LL; // 2026-01-01 00:00:00 UTC
constexpr int64_t DEFAULT_MAX_SAMPLES = 20000000;

bool parse_whole(const char *text, int64_t *out) {
    int64_t value = 0;
    if (*text == '\0') {
        return false;
    }
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        const int digit = *p - '0';
        if (value > (INT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

int64_t whole_setting(const char *name, int64_t fallback) {
    const char *text = setting(name);
    if (text == nullptr) {
        return fallback;
    }
    int64_t value = 0;
    if (!parse_whole(text, &value)) {
        bad_setting("%s: not a whole number: %s", name, text);
    }
    return value;
}

int int_setting(const char *name, int fallback) {
    const char *text = setting(name);
    if (text == nullptr) {
        return fallback;
    }
    const bool negative = *text == '-';
    int64_t value = 0;
    if (!parse_whole(negative ? text + 1 : text, &value) || value > INT_MAX) {
        bad_setting("%s: not a number: %s", name, text);
    }
    return static_cast<int>(negative ? -value : value);
}

// Undoes the C escapes \n, \t, \r, \\ and \0NNN (octal) of a setting; false
// when the text does not fit.
bool unescape(const char *text, char *out, size_t out_size, size_t *length) {
    size_t n = 0;
    const char *p = text;
    for (; *p != '\0' && n < out_size; ++p) {
        char c = *p;
        if (c == '\\' && p[1] != '\0') {
            ++p;
            switch (*p) {
            case 'n':
                c = '\n';
                break;
            case 't':
                c = '\t';
                break;
            case 'r':
                c = '\r';
                break;
            case '0': {
                int value = 0;
                for (int i = 0; i < 3 && p[1] >= '0' && p[1] <= '7'; ++i) {
                    value = value * 8 + (*++p - '0');
                }
                c = static_cast<char>(value);
                break;
            }
            default:
                c = *p;
                break;
            }
        }
        out[n++] = c;
    }
    *length = n;
    return *p == '\0';
}

void path_setting(const char *name, char (&path)[4096]) {
    const char *text = setting(name);
    if (text == nullptr) {
        return;
    }
    if (std::strlen(text) >= sizeof path) {
        bad_setting("%s: path too long", name);
    }
    std::strcpy(path, text);
}

const Layout *layout_setting() {
    const char *name = setting("TAVI_SIM_LAYOUT");
    if (name == nullptr) {
        return default_layout();
    }
    const Layout *layout = find_layout(name);
    if (layout == nullptr) {
        bad_setting("TAVI_SIM_LAYOUT: unknown layout %s", name);
    }
    return layout;
}

// Both utilities are installed unless the setting names which.
void read_tools_setting() {
    Settings &s = settings;
    s.gpio_installed = setting("TAVI_SIM_TOOLS") == nullptr;
    s.pinctrl_installed = s.gpio_installed;
    list_setting("TAVI_SIM_TOOLS", [](const char *item) {
        Settings &t = settings;
        if (std::strcmp(item, "gpio") == 0) {
            t.gpio_installed = true;
        } else if (std::strcmp(item, "pinctrl") == 0) {
            t.pinctrl_installed = true;
        } else if (std::strcmp(item, "none") != 0) {
            return false;
        }
        return true;
    });
}

void read_fail_setting() {
    list_setting("TAVI_SIM_FAIL", [](const char *item) {
        Settings &f = settings;
        bool *flag = std::strcmp(item, "export") == 0      ? &f.fail_export
                     : std::strcmp(item, "unexport") == 0  ? &f.fail_unexport
                     : std::strcmp(item, "direction") == 0 ? &f.fail_direction
                     : std::strcmp(item, "value") == 0     ? &f.fail_value
                     : std::strcmp(item, "listing") == 0   ? &f.fail_listing
                     : std::strcmp(item, "label") == 0     ? &f.fail_label
                                                           : nullptr;
        if (flag != nullptr) {
            *flag = true;
        }
        return flag != nullptr;
    });
}

} // namespace

[[noreturn]] void bad_setting(const char *format, ...) {
    char message[MAX_LOG_LINE];
    va_list args;
    va_start(args, format);
    const size_t length = format_line(message, format, args);
    va_end(args);
    (void)next_write(STDERR_FILENO, "tavisim: ", 9);
    (void)next_write(STDERR_FILENO, message, length);
    _exit(EXIT_BAD_SETTING);
}

const char *setting(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

void read_settings() {
    Settings &s = settings;
    s = Settings{};
    path_setting("TAVI_SIM_WAVE", s.wave_path);
    path_setting("TAVI_SIM_LINE_FILE", s.line_path);
    path_setting("TAVI_SIM_POLICY", s.policy_path);
    if (s.wave_path[0] != '\0' && s.line_path[0] != '\0') {
        bad_setting("TAVI_SIM_WAVE and TAVI_SIM_LINE_FILE exclude each other");
    }
    s.wave_start_us = whole_setting("TAVI_SIM_WAVE_START_US", DEFAULT_WAVE_START_US);
    s.sample_us = whole_setting("TAVI_SIM_SAMPLE_US", DEFAULT_SAMPLE_US);
    s.clock_us = whole_setting("TAVI_SIM_CLOCK_US", DEFAULT_CLOCK_US);
    read_fail_setting();
    s.layout = layout_setting();
    read_tools_setting();
    s.direction_after = whole_setting("TAVI_SIM_DIRECTION_AFTER", 0);
    const char *empty = setting("TAVI_SIM_VALUE_EMPTY");
    s.value_empty = empty != nullptr && std::strcmp(empty, "all") == 0
                        ? INT64_MAX
                        : whole_setting("TAVI_SIM_VALUE_EMPTY", 0);
    const char *text = std::getenv("TAVI_SIM_VALUE_TEXT");
    if (text != nullptr && *text != '\0') {
        s.has_value_text = true;
        if (!unescape(text, s.value_text, sizeof s.value_text, &s.value_text_length)) {
            bad_setting("TAVI_SIM_VALUE_TEXT: longer than %zu characters", sizeof s.value_text);
        }
    }
    s.vanish_after = whole_setting("TAVI_SIM_VANISH_AFTER", NEVER);
    if (s.vanish_after == 0) {
        bad_setting("TAVI_SIM_VANISH_AFTER: must be at least 1");
    }
    s.system_status = int_setting("TAVI_SIM_SYSTEM_STATUS", 0);
    s.max_samples = whole_setting("TAVI_SIM_MAX_SAMPLES", DEFAULT_MAX_SAMPLES);
}

} // namespace tavisim
