/*
 * Turns the TAVI_SIM_* environment into the one shared settings structure. read_settings empties
 * the structure, then fills it group by group, with small helpers for paths, lists, named choices
 * and escaped text. Later groups check against fields that earlier ones stored, so the order of
 * the reads matters. A value that cannot be used goes to bad_setting, which ends the process, so
 * the code after such a check can count on a usable value.
 */
#include "settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <linux/lirc.h>

namespace tavisim {

constinit Settings settings{};

namespace {

// TAVI_SIM_VANISH_AFTER unset.
constexpr int64_t NEVER = -1;

// Undoes the C escapes \n, \t, \r, \\ and \0NNN (octal) of a setting; false
// when the text does not fit.
bool unescape(const char *text, char *out, size_t out_size, size_t *length) {
    // The length is handed back because the result gets no terminating zero and may itself hold
    // zero bytes, which \0 produces. A lone backslash at the very end of the text is kept as it
    // is.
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
                // Up to three octal digits follow the 0: \0101 gives 1, then 8, then 65, the
                // letter A. With no digit after it, \0 is a zero byte.
                int value = 0;
                for (int i = 0; i < 3 && p[1] >= '0' && p[1] <= '7'; ++i) {
                    value = value * 8 + (*++p - '0');
                }
                c = static_cast<char>(value);
                break;
            }
            // An escaped backslash lands here too: the character after the backslash stands for
            // itself.
            default:
                c = *p;
                break;
            }
        }
        out[n++] = c;
    }
    *length = n;
    // The loop also stops when the buffer is full, so text left over means that it did not fit.
    // Text that fills the buffer exactly is accepted.
    return *p == '\0';
}

// Leaves the path untouched when the setting is absent, so it stays the empty string that
// read_settings put there; callers test the first character for that.
void path_setting(const char *name, char (&path)[4096]) {
    const char *text = setting(name);
    if (text == nullptr) {
        return;
    }
    // The terminating zero needs a place as well: the longest path accepted has 4095 characters.
    if (std::strlen(text) >= sizeof path) {
        bad_setting("%s: path too long", name);
    }
    std::strcpy(path, text);
}

const Layout *layout_setting() {
    const char *given = setting(TAVI_SIM_LAYOUT);
    const char *name = given != nullptr ? given : TAVI_SIM_LAYOUT_DEFAULT;
    const Layout *layout = find_layout(name);
    if (layout == nullptr) {
        bad_setting("%s: unknown layout %s", TAVI_SIM_LAYOUT, name);
    }
    return layout;
}

// The callback returns false for a word it does not know. "none" is accepted but switches nothing
// off, so listing it beside "gpio" still leaves gpio installed.
void read_tools_setting() {
    list_setting(TAVI_SIM_TOOLS, TAVI_SIM_TOOLS_DEFAULT, [](const char *item) {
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

// The files (or devices) that TAVI_SIM_FAIL can refuse.
struct Refusable {
    const char *name;
    // A pointer to member, so that one table ties each word to its field and a new refusal needs
    // only a new row.
    bool Settings::*flag;
};
constexpr Refusable REFUSABLE[] = {
    {"export", &Settings::fail_export},       {"unexport", &Settings::fail_unexport},
    {"direction", &Settings::fail_direction}, {"value", &Settings::fail_value},
    {"listing", &Settings::fail_listing},     {"label", &Settings::fail_label},
    {"chip", &Settings::fail_chip},           {"request", &Settings::fail_request},
    {"values", &Settings::fail_values},
};

void read_fail_setting() {
    list_setting(TAVI_SIM_FAIL, nullptr, [](const char *item) {
        const auto *r = std::ranges::find_if(
            REFUSABLE, [item](const Refusable &f) { return std::strcmp(item, f.name) == 0; });
        if (r == std::end(REFUSABLE)) {
            return false;
        }
        settings.*(r->flag) = true;
        return true;
    });
}

LineNames line_names_setting() {
    const char *given = setting(TAVI_SIM_LINE_NAMES);
    const char *name = given != nullptr ? given : TAVI_SIM_LINE_NAMES_DEFAULT;
    if (std::strcmp(name, "gpio") == 0) {
        return LineNames::gpio;
    }
    if (std::strcmp(name, "functions") == 0) {
        return LineNames::functions;
    }
    if (std::strcmp(name, "none") != 0) {
        bad_setting("%s: gpio, functions or none, not %s", TAVI_SIM_LINE_NAMES, name);
    }
    return LineNames::none;
}

// Takes edge numbers from 1 up. The count is checked before the store, which keeps the index
// inside the array; a repeated number takes a second place.
void read_missed_edges() {
    list_setting(TAVI_SIM_EVENT_MISS, nullptr, [](const char *item) {
        Settings &m = settings;
        uint64_t edge = 0;
        if (!parse_whole(item, edge) || edge == 0 || m.missed_edge_count == MAX_MISSED_EDGES) {
            return false;
        }
        m.missed_edges[m.missed_edge_count++] = edge;
        return true;
    });
}

// Must run after line_path has been read, since the FIFO is accepted only together with a line
// file.
void read_chardev_settings() {
    Settings &s = settings;
    s.chardev = setting(TAVI_SIM_CHARDEV) == nullptr || flag_setting(TAVI_SIM_CHARDEV);
    s.line_names = line_names_setting();
    read_missed_edges();
    s.stall_at_us = whole_setting(TAVI_SIM_EVENT_STALL_AT_US, 0);
    s.stall_us = whole_setting(TAVI_SIM_EVENT_STALL_US, 0);
    // Absent gives NEVER (-1), which is distinct from every count; 0 is refused below, so a given
    // count starts at 1.
    s.chip_gone_after = whole_setting(TAVI_SIM_CHIP_GONE_AFTER, NEVER);
    if (s.chip_gone_after == 0) {
        bad_setting("%s: must be at least 1", TAVI_SIM_CHIP_GONE_AFTER);
    }
    path_setting(TAVI_SIM_EVENT_FIFO, s.event_fifo);
    if (s.event_fifo[0] != '\0' && s.line_path[0] == '\0') {
        bad_setting("%s needs %s", TAVI_SIM_EVENT_FIFO, TAVI_SIM_LINE_FILE);
    }
}

// Only leaving the setting out selects no device: the word "none" is not in the table and is
// refused like any unknown one.
LircKind lirc_kind_setting() {
    const char *given = setting(TAVI_SIM_LIRC);
    if (given == nullptr) {
        return LircKind::none;
    }
    constexpr struct {
        const char *name;
        LircKind kind;
    } KINDS[] = {{"loopback", LircKind::loopback},
                 {"gpio-ir", LircKind::gpio_ir},
                 {"gpio-ir-tx", LircKind::gpio_ir_tx},
                 {"pwm-ir-tx", LircKind::pwm_ir_tx}};
    for (const auto &k : KINDS) {
        if (std::strcmp(given, k.name) == 0) {
            return k.kind;
        }
    }
    bad_setting("%s: loopback, gpio-ir, gpio-ir-tx or pwm-ir-tx, not %s", TAVI_SIM_LIRC, given);
}

void read_lirc_settings() {
    Settings &s = settings;
    s.lirc_kind = lirc_kind_setting();
    s.lirc_pin = whole_setting(TAVI_SIM_LIRC_PIN, TAVI_SIM_LIRC_PIN_DEFAULT);
    path_setting(TAVI_SIM_LIRC_TRACE, s.lirc_trace);
    // Read before the timeout, whose upper bound it is. LIRC_VALUE_MASK is the largest duration
    // that a LIRC mode2 sample can carry in its 24 bits.
    s.lirc_max_timeout_us = static_cast<int64_t>(whole_setting_between(
        TAVI_SIM_LIRC_MAX_TIMEOUT_US, TAVI_SIM_LIRC_MAX_TIMEOUT_US_DEFAULT, 1, LIRC_VALUE_MASK));
    s.lirc_timeout_us = static_cast<int64_t>(
        whole_setting_between(TAVI_SIM_LIRC_TIMEOUT_US, TAVI_SIM_LIRC_TIMEOUT_US_DEFAULT, 1,
                              static_cast<uint64_t>(s.lirc_max_timeout_us)));
    s.lirc_batch_us = whole_setting(TAVI_SIM_LIRC_BATCH_US, TAVI_SIM_LIRC_BATCH_US_DEFAULT);
    s.lirc_gone_after = whole_setting(TAVI_SIM_LIRC_GONE_AFTER, NEVER);
    if (s.lirc_gone_after == 0) {
        bad_setting("%s: must be at least 1", TAVI_SIM_LIRC_GONE_AFTER);
    }
}

} // namespace

void read_settings() {
    Settings &s = settings;
    // Needed for a second reset: flags are only ever set to true, missed edges are appended and
    // absent paths are not written, so old values would otherwise survive.
    s = Settings{};
    path_setting(TAVI_SIM_WAVE, s.wave_path);
    path_setting(TAVI_SIM_LINE_FILE, s.line_path);
    path_setting(TAVI_SIM_POLICY, s.policy_path);
    if (s.wave_path[0] != '\0' && s.line_path[0] != '\0') {
        bad_setting("%s and %s exclude each other", TAVI_SIM_WAVE, TAVI_SIM_LINE_FILE);
    }
    s.wave_start_us = whole_setting(TAVI_SIM_WAVE_START_US, TAVI_SIM_WAVE_START_US_DEFAULT);
    s.sample_us = whole_setting(TAVI_SIM_SAMPLE_US, TAVI_SIM_SAMPLE_US_DEFAULT);
    s.clock_us = whole_setting(TAVI_SIM_CLOCK_US, TAVI_SIM_CLOCK_US_DEFAULT);
    s.wall_step_us = signed_setting(TAVI_SIM_WALL_STEP_US, 0);
    s.wall_step_at_us = whole_setting(TAVI_SIM_WALL_STEP_AT_US, TAVI_SIM_WALL_STEP_AT_US_DEFAULT);
    read_fail_setting();
    s.layout = layout_setting();
    // Absent means the legacy interface is there; only a given value can turn it off.
    s.sysfs_legacy =
        setting(TAVI_SIM_SYSFS_LEGACY) == nullptr || flag_setting(TAVI_SIM_SYSFS_LEGACY);
    if (!s.sysfs_legacy && setting(TAVI_SIM_EXPORTED) != nullptr) {
        bad_setting("%s: no line can be exported without the legacy interface", TAVI_SIM_EXPORTED);
    }
    read_tools_setting();
    s.direction_after = whole_setting(TAVI_SIM_DIRECTION_AFTER, TAVI_SIM_DIRECTION_AFTER_DEFAULT);
    // "all" is not a number, so it is compared before whole_setting sees the text; INT64_MAX then
    // stands for a count that is never used up.
    const char *empty = setting(TAVI_SIM_VALUE_EMPTY);
    s.value_empty = empty != nullptr && std::strcmp(empty, "all") == 0
                        ? INT64_MAX
                        : whole_setting(TAVI_SIM_VALUE_EMPTY, TAVI_SIM_VALUE_EMPTY_DEFAULT);
    if (const char *text = setting(TAVI_SIM_VALUE_TEXT)) {
        s.has_value_text = true;
        if (!unescape(text, s.value_text, sizeof s.value_text, &s.value_text_length)) {
            bad_setting("%s: longer than %zu characters", TAVI_SIM_VALUE_TEXT, sizeof s.value_text);
        }
    }
    s.vanish_after = whole_setting(TAVI_SIM_VANISH_AFTER, NEVER);
    if (s.vanish_after == 0) {
        bad_setting("%s: must be at least 1", TAVI_SIM_VANISH_AFTER);
    }
    s.system_status = int_setting(TAVI_SIM_SYSTEM_STATUS, TAVI_SIM_SYSTEM_STATUS_DEFAULT);
    s.max_samples = whole_setting(TAVI_SIM_MAX_SAMPLES, TAVI_SIM_MAX_SAMPLES_DEFAULT);
    s.log_clock = flag_setting(TAVI_SIM_LOG_CLOCK);
    // Comes after line_path and the fail list, both of which also concern the character device.
    read_chardev_settings();
    read_lirc_settings();
}

} // namespace tavisim
