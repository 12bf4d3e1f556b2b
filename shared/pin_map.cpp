#include "pin_map.h"

// Laid out as the header is numbered, pins 1-13 then 14-26.
// clang-format off
const int32_t pin_to_bcm[HEADER_PIN_COUNT] = {
    -1, -1, 2,  -1, 3,  -1, 4,  14, -1, 15, 17, 18, 27,
    -1, 22, 23, -1, 24, 10, -1, 9,  25, 11, 8,  -1, 7,
};

const int32_t pin_to_wpi[HEADER_PIN_COUNT] = {
    -1, -1, 8,  -1, 9,  -1, 7,  15, -1, 16, 0,  1,  2,
    -1, 3,  4,  -1, 5,  12, -1, 13, 6,  14, 10, -1, 11,
};
// clang-format on

int32_t bcm_to_pin(int32_t port) {
    for (int32_t row = 0; row < HEADER_PIN_COUNT; ++row) {
        if (pin_to_bcm[row] == port) {
            // Port -1 matches the first power row and is refused here.
            return port < 0 ? PORT_UNSUPPORTED : row + 1;
        }
    }
    return PORT_UNSUPPORTED;
}
