/*
 * Turns environment text into checked numbers and flags. The typed readers fetch the text through
 * setting() and return the fallback, unchecked, when there is none; the numeric ones then parse
 * the digits with parse_whole and test the range. Text that fails goes to bad_setting, which never
 * returns, so the code after a check can rely on the value.
 */
#include "setting_reader.h"

#include "standin_settings.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavisim {

[[noreturn]] void bad_setting(const char *format, ...) {
    char line[8192];
    int n = std::snprintf(line, sizeof line - 1, "%s: ", STANDIN_NAME);
    size_t length = n < 0 ? 0 : static_cast<size_t>(n);
    va_list args;
    va_start(args, format);
    n = std::vsnprintf(line + length, sizeof line - 1 - length, format, args);
    va_end(args);
    length += n < 0 ? 0 : static_cast<size_t>(n);
    // vsnprintf returns the uncut length, so a long message could push length past the buffer;
    // 8190 is the most text that fits, which leaves a byte for the newline.
    if (length > sizeof line - 2) {
        length = sizeof line - 2;
    }
    line[length++] = '\n';
    // Straight to the kernel: in the sysfs stand-in write() is its own
    // interceptor, which could take descriptor 2 for a file it serves.
    (void)syscall(SYS_write, STDERR_FILENO, line, length);
    // Ends at once, without running exit handlers or flushing stdio buffers.
    _exit(TAVI_SIM_STATUS_BAD_SETTING);
}

const char *setting(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool parse_whole(const char *text, uint64_t &out) {
    uint64_t value = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        const auto digit = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. After
        // 1844674407370955161 a digit 5 gives exactly UINT64_MAX and passes; a 6 lowers the bound
        // to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    out = value;
    // Empty text skips the loop, so it is refused here; this also catches a lone "-" from the
    // signed readers.
    return *text != '\0';
}

int64_t whole_setting(const char *name, int64_t fallback) {
    const char *text = setting(name);
    if (text == nullptr) {
        return fallback;
    }
    uint64_t value = 0;
    if (!parse_whole(text, value) || value > INT64_MAX) {
        bad_setting("%s: not a whole number: %s", name, text);
    }
    return static_cast<int64_t>(value);
}

uint64_t whole_setting_between(const char *name, uint64_t fallback, uint64_t low, uint64_t high) {
    const char *text = setting(name);
    if (text == nullptr) {
        return fallback;
    }
    uint64_t value = 0;
    if (!parse_whole(text, value) || value < low || value > high) {
        bad_setting("%s: not a whole number from %llu to %llu: %s", name,
                    static_cast<unsigned long long>(low), static_cast<unsigned long long>(high),
                    text);
    }
    return value;
}

int int_setting(const char *name, int fallback) {
    const char *text = setting(name);
    if (text == nullptr) {
        return fallback;
    }
    const bool negative = *text == '-';
    // INT_MIN has one more unit than INT_MAX.
    const uint64_t limit = static_cast<uint64_t>(INT_MAX) + (negative ? 1U : 0U);
    uint64_t value = 0;
    if (!parse_whole(negative ? text + 1 : text, value) || value > limit) {
        bad_setting("%s: not a number: %s", name, text);
    }
    // Negated in 64 bits, because 2147483648, the magnitude of INT_MIN, does not fit an int.
    const auto wide = static_cast<int64_t>(value);
    return static_cast<int>(negative ? -wide : wide);
}

int64_t signed_setting(const char *name, int64_t fallback) {
    const char *text = setting(name);
    if (text == nullptr) {
        return fallback;
    }
    const bool negative = *text == '-';
    // The same limit for both signs keeps INT64_MIN out, so a caller can negate a parsed result
    // without overflow.
    const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
    uint64_t value = 0;
    if (!parse_whole(negative ? text + 1 : text, value) || value > limit) {
        bad_setting("%s: not a number: %s", name, text);
    }
    const auto wide = static_cast<int64_t>(value);
    return negative ? -wide : wide;
}

bool flag_setting(const char *name) {
    const char *text = setting(name);
    if (text == nullptr || std::strcmp(text, "0") == 0) {
        return false;
    }
    // The whole text must match, so "01" or "true" ends the process rather than counting as set.
    if (std::strcmp(text, "1") != 0) {
        bad_setting("%s: 0 or 1, not %s", name, text);
    }
    return true;
}

} // namespace tavisim
