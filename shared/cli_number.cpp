#include "cli_number.h"

#include <cctype>
#include <cstdlib>

int32_t read_number(const char *text) {
    // strtoll saturates at its own limits, which lie beyond int32_t's.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// A whole decimal number from `min` to `max`, nothing else in the text.
bool read_option_number(const char *text, uint32_t min, uint32_t max, uint32_t &value) {
    if (*text == '\0') {
        return false;
    }
    uint64_t v = 0;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || v > max) {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(*c - '0');
    }
    if (v < min || v > max) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

bool is_word(const char *text) {
    // The blanks that strtol skips.
    while (std::isspace(static_cast<unsigned char>(*text)) != 0) {
        ++text;
    }
    return std::isalpha(static_cast<unsigned char>(*text)) != 0;
}
