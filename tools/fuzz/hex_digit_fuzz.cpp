// The hexadecimal digit reader over every int32_t it may be given, against
// the C library's own idea of a hex digit.

#include "fuzz_support.h"
#include "hex_digit.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

int32_t expected_digit(int32_t c) {
    if (c < 0 || c > 255 || std::isxdigit(c) == 0) {
        return -1;
    }
    const char text[2] = {static_cast<char>(c), '\0'};
    return static_cast<int32_t>(std::strtol(text, nullptr, 16));
}

void check(int32_t c) {
    const int32_t got = ahex2i(c);
    FUZZ_CHECK(got == expected_digit(c),
               "ahex2i(" + std::to_string(c) + ") = " + std::to_string(got));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Every byte as a character code, and every four bytes as a whole value.
    for (size_t i = 0; i < size; ++i) {
        check(data[i]);
    }
    for (size_t i = 0; i + 4 <= size; i += 4) {
        int32_t value = 0;
        std::memcpy(&value, data + i, sizeof value);
        check(value);
    }
    return 0;
}
