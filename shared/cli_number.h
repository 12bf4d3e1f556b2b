// Command-line numbers: decimal by strtol rules (leading blanks, a sign,
// stop at the first non-digit, no digits reads 0), clamped to the signed
// 32-bit range instead of wrapping, the same on 32- and 64-bit targets.
#pragma once

#include <cstdint>

int32_t read_number(const char *text);

// An option's value: a whole decimal number from `min` to `max`, nothing
// else in the text. False for anything else.
bool read_option_number(const char *text, uint32_t min, uint32_t max, uint32_t &value);
