// A software carrier of any frequency and duty cycle for raw timings and
// protocol frames: each cycle a dark part then a lit part, both whole
// microseconds (the delays the board library offers), switched one cycle at
// a time on IR_OUT. Marks are whole cycles; spaces are delays, made of dark
// cycles (so that a dark cycle costs what a lit one does) and a remainder.
#pragma once

#include <cstdint>

struct CarrierCycle {
    uint32_t dark_us;
    uint32_t lit_us;
};

inline constexpr uint32_t carrier_period_us(const CarrierCycle &cycle) {
    return cycle.dark_us + cycle.lit_us;
}

// The cycle nearest to a carrier (IR_CARRIER_MIN_HZ to IR_CARRIER_MAX_HZ)
// and a duty cycle (1 to 99 %): the period rounded to whole microseconds, the
// lit part rounded within it, and neither part under 1 us.
CarrierCycle carrier_cycle(uint32_t carrier_hz, uint8_t duty_percent);

// Dark stretches this long or longer (the gaps between frames) are slept
// through at the priority the program was started with, all but their last
// DARK_AWAKE_US, which are made as dark cycles at real-time priority so that
// the next frame starts on time.
inline constexpr uint32_t DARK_SLEEP_MIN_US = 10'000;
inline constexpr uint32_t DARK_AWAKE_US = 2'000;

// One frame's marks and spaces in us, mark first, at that cycle. Each
// element ends where the durations so far put it, to the nearest cycle for a
// mark (at least one cycle) and to the microsecond for a space (at least
// one), so that rounding never adds up along a frame. The pin ends low.
// False when a held signal (stop_request.h) ended it, between two cycles.
bool carrier_send(const uint32_t *durations, uint16_t count, const CarrierCycle &cycle);

// `us` microseconds with the pin low. False when a held signal ended it.
bool carrier_dark(uint32_t us, const CarrierCycle &cycle);
