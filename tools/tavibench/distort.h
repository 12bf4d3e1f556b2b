// Distortions that a waveform meets between a remote and a receiver: a random
// timing error per element (with a fixed seed, so a run can be repeated) and
// the pulse stretching of receiver modules, whose output stays low a little
// after the carrier stops.
#pragma once

#include "waveform.h"

#include <cstdint>

// The next number of the bench's random sequence (splitmix64), which a seed
// fixes the same everywhere.
uint64_t next_random(uint64_t &state);

struct Distortion {
    double jitter_percent = 0; // each element scaled by a factor in 1 +- this / 100
    uint64_t seed = 1;
    int32_t stretch_us = 0; // marks this much longer, spaces as much shorter
};

inline constexpr double JITTER_PERCENT_MAX = 100;
inline constexpr int32_t STRETCH_MAX_US = 100'000;

// Jitter first (the sender's timing), then the stretch (the receiver
// module's). An element never falls below 1 us through jitter; a space that
// the stretch eats up vanishes and its neighbours join, as they would at a
// real module's output (a negative stretch does the same to marks).
Waveform distort(const Waveform &wave, const Distortion &how);
