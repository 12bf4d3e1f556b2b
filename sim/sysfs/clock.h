// The virtual clocks: the wall clock under gettimeofday, and
// CLOCK_MONOTONIC. Both move only by samples, waits for edges and
// sleeps, so that a waveform gives the same output on every run. The wall
// clock starts at TAVI_SIM_CLOCK_US and may be stepped once
// (TAVI_SIM_WALL_STEP_US), as network time steps a board's clock; the
// monotonic clock is never stepped. Also the real clock that the real-time
// line reads.
#pragma once

#include <cstdint>

namespace tavisim {

// What CLOCK_MONOTONIC reads at the start, beyond the wall clock's
// microseconds: the board has been up this long. The two clocks then share
// their fraction of a second until the wall clock is stepped.
constexpr int64_t VIRTUAL_UPTIME_US = 100000000;

void start_clock(int64_t start_us);
// Stops at the end of the scale rather than wrapping.
void advance_clock(uint64_t us);
// Virtual time: the wall clock's start plus the time passed since, never
// stepped; the waveform and the samples go by it.
int64_t clock_now_us();
// The wall clock: virtual time, stepped once the step is due.
int64_t wall_now_us();
// CLOCK_MONOTONIC, in nanoseconds.
int64_t monotonic_now_ns();
// What CLOCK_MONOTONIC reads at a time of the virtual clock.
int64_t monotonic_ns_of(int64_t clock_us);
// Moves virtual time on to the given reading of CLOCK_MONOTONIC (a sleep
// until then); nothing when it has passed.
void advance_to_monotonic_ns(int64_t ns);

// The real CLOCK_MONOTONIC in nanoseconds.
int64_t monotonic_ns();

} // namespace tavisim
