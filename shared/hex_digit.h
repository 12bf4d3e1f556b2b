// Hexadecimal digits: of tavisend's data arguments, of the bytes in
// transmission text and of Pronto words.
#pragma once

#include <cstdint>

// Value 0..15 of the character with code `c` (0..255) as a hexadecimal digit
// of either case, or -1 for any other character, the terminating zero too.
int32_t ahex2i(int32_t c);
