// Command-line numbers: decimal by strtol rules (leading blanks, a sign,
// stop at the first non-digit, no digits reads 0), clamped to the signed
// 32-bit range instead of wrapping, the same on 32- and 64-bit targets.
#pragma once

#include <cstdint>

int32_t read_number(const char *text);

// An option's value: a whole decimal number from `min` to `max`, nothing
// else in the text. False for anything else.
bool read_option_number(const char *text, uint32_t min, uint32_t max, uint32_t &value);

// Whether an argument is a word rather than a number: its first character
// after any blanks a letter. Where the programs take a number or a
// protocol's name, such an argument is a name or a mistake, never the 0 that
// the number rules would read from it; anything else keeps those rules.
bool is_word(const char *text);
