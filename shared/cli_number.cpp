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

bool is_word(const char *text) {
    // The blanks that strtol skips.
    while (std::isspace(static_cast<unsigned char>(*text)) != 0) {
        ++text;
    }
    return std::isalpha(static_cast<unsigned char>(*text)) != 0;
}
