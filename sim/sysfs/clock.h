// The virtual clock under gettimeofday: it starts at TAVI_SIM_CLOCK_US and
// moves only by samples and by sleeps, so that a waveform gives the same
// output on every run. Also the real clock that the real-time line reads.
#pragma once

#include <cstdint>

namespace tavisim {

void start_clock(int64_t start_us);
// Stops at the end of the scale rather than wrapping.
void advance_clock(uint64_t us);
// The virtual clock, microseconds since the epoch.
int64_t clock_now_us();

// CLOCK_MONOTONIC in nanoseconds.
int64_t monotonic_ns();

} // namespace tavisim
