/*
 * Checks ahex2i for every code from 0 to 255: hexadecimal digits in either case give 0 to 15, all
 * others -1.
 */
#include "hex_digit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(HexDigit, ReadsEitherCaseAndRefusesEveryOtherByte) {
    const char *lower = "0123456789abcdef";
    const char *upper = "0123456789ABCDEF";
    for (int32_t c = 0; c <= 255; ++c) {
        int32_t expected = -1;
        // strchr also finds the terminating null, so without the test for 0 that code would be
        // expected to give 16.
        if (c != 0 && std::strchr(lower, c) != nullptr) {
            expected = static_cast<int32_t>(std::strchr(lower, c) - lower);
        } else if (c != 0 && std::strchr(upper, c) != nullptr) {
            expected = static_cast<int32_t>(std::strchr(upper, c) - upper);
        }
        EXPECT_EQ(ahex2i(c), expected) << "character code " << c;
    }
}

} // namespace
