// How both stand-ins read their settings (standin_settings.h) from the
// environment. A setting that cannot be used ends the process at once,
// before the program runs: "NAME: REASON" on standard error after the
// stand-in's own name, and status TAVI_SIM_STATUS_BAD_SETTING.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavisim {

// What starts each of the stand-in's refusals ("tavisim: "); each stand-in
// defines it.
extern const char STANDIN_NAME[];

// Writes STANDIN_NAME, ": " and the message on standard error and ends the
// process.
[[noreturn]] void bad_setting(const char *format, ...);

// The variable's text; nullptr when it is unset or empty.
const char *setting(const char *name);

// Digits only, at least one, no larger than UINT64_MAX.
bool parse_whole(const char *text, uint64_t &out);
// A whole number up to INT64_MAX; fallback when unset.
int64_t whole_setting(const char *name, int64_t fallback);
// A whole number from low to high, which the refusal names; fallback when unset.
uint64_t whole_setting_between(const char *name, uint64_t fallback, uint64_t low, uint64_t high);
// An int, negative with a leading '-'; fallback when unset.
int int_setting(const char *name, int fallback);
// A whole number from -INT64_MAX to INT64_MAX, negative with a leading '-';
// fallback when unset.
int64_t signed_setting(const char *name, int64_t fallback);
// 0 or 1; false when unset.
bool flag_setting(const char *name);

// Calls take(item) for every comma-separated item of the variable, or of
// fallback when it is unset (none when that is nullptr); an item that
// take() refuses is a bad setting.
template <typename Take> void list_setting(const char *name, const char *fallback, Take take) {
    const char *given = setting(name);
    const char *text = given != nullptr ? given : fallback;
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
