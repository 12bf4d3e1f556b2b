// The 26-pin header: which physical pin carries which BCM GPIO number and
// which wiringPi number.
#pragma once

#include <cstdint>

inline constexpr int32_t HEADER_PIN_COUNT = 26;
// Returned by bcm_to_pin for a port that the header does not carry.
inline constexpr int32_t PORT_UNSUPPORTED = -1;

// Indexed by physical pin minus one; -1 where the pin carries no GPIO line.
extern const int32_t pin_to_bcm[HEADER_PIN_COUNT];
extern const int32_t pin_to_wpi[HEADER_PIN_COUNT];

// Physical pin 1..26 carrying the BCM port, or PORT_UNSUPPORTED (also for
// every negative port, although the power rows hold -1).
int32_t bcm_to_pin(int32_t port);
