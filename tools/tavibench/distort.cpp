/*
 * Derives a new waveform from a given one by a seeded random scaling of each element and a fixed
 * lengthening of marks at the expense of spaces.
 */
#include "distort.h"

#include <cmath>

// splitmix64: a tiny generator whose sequence is fixed by its definition, so
// a seed gives the same jitter with every compiler and library.
uint64_t next_random(uint64_t &state) {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

namespace {

// Uniform in [-1, 1].
double next_unit(uint64_t &state) {
    constexpr double two_to_minus_53 = 1.0 / 9007199254740992.0;
    // The top 53 bits fit a double exactly, so the result lies in [-1, 1) without rounding.
    return static_cast<double>(next_random(state) >> 11) * two_to_minus_53 * 2.0 - 1.0;
}

uint32_t clamp_us(double us) {
    if (us < 1) {
        return 1;
    }
    if (us > WAVE_ELEMENT_MAX_US) {
        return WAVE_ELEMENT_MAX_US;
    }
    return static_cast<uint32_t>(std::lround(us));
}

} // namespace

Waveform distort(const Waveform &wave, const Distortion &how) {
    uint64_t state = how.seed;
    const double spread = how.jitter_percent / 100.0;
    Waveform out;
    for (const WaveElement &e : wave) {
        double us = e.us;
        if (spread > 0) {
            us *= 1.0 + spread * next_unit(state);
        }
        // Signed 64-bit, so that a difference below zero shows: a 500 us space under a 600 us
        // stretch gives -100 and is dropped, and the next mark is appended right after the
        // previous one.
        const int64_t jittered = clamp_us(us);
        const int64_t stretched = jittered + (e.mark ? how.stretch_us : -how.stretch_us);
        if (stretched > 0) {
            wave_append(out, e.mark,
                        stretched > WAVE_ELEMENT_MAX_US ? WAVE_ELEMENT_MAX_US
                                                        : static_cast<uint32_t>(stretched));
        }
    }
    return out;
}
