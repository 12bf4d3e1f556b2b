// Command-line numbers: decimal by strtol rules (leading blanks, a sign,
// stop at the first non-digit, no digits reads 0), clamped to the signed
// 32-bit range instead of wrapping, the same on 32- and 64-bit targets.
#pragma once

#include <cstdint>

int32_t read_number(const char *text);
