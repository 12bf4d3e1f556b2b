// What the receiver's decoding guarantees: for a frame as tavisend sends it,
// distorted on the way and sampled at some period, whether every element is
// sure to land inside its decoder's window, and the frame's code, encoded
// back, is sure to reproduce it within its protocol's tolerance (the
// receiver's skew taken off), whatever the random draw, the code and the
// sampling phase. The margin study sets
// the measured limits beside the ones computed here.
#pragma once

#include <cstdint>

// The three ways a frame is spoiled in the study.
enum class Knob { SamplePeriod, Jitter, Stretch };

struct Trial {
    uint32_t sample_us = 10;   // sampling period: the cost of one sample
    double jitter_percent = 0; // each element scaled by up to 1 +- this / 100
    int32_t stretch_us = 0;    // marks this much longer, spaces as much shorter
};

// The frames of the study: AEHA frames of 3 to 8 bytes, NEC's 4 bytes,
// SIRC frames of 15 bits (two bytes), the only length that tavisend sends
// and tavirecv accepts.
inline constexpr uint8_t AEHA_STUDY_MIN_BYTES = 3;
inline constexpr uint8_t AEHA_STUDY_MAX_BYTES = 8;
inline constexpr uint32_t SIRC_STUDY_BITS = 15;

// Why the decoding no longer guarantees the frame of this mode (IR_AEHA,
// IR_NEC, IR_SIRC, recognised by the leader) under the trial: a short
// phrase naming the window or the tolerance that is missed first. nullptr
// when it does.
const char *window_violation(uint8_t mode, const Trial &trial);

// The trial with the knob set to value (rounded to whole microseconds for
// the sampling period and the stretch).
Trial with_knob(Trial trial, Knob knob, double value);

// Steps of each knob: 1 us for the period and the stretch, 0.1 % for the
// jitter; the range searched, from the undistorted start.
double knob_step(Knob knob);
double knob_start(Knob knob);
double knob_cap(Knob knob);

struct Guarantee {
    bool holds_at_start = false;  // false: not even the undistorted frame is sure
    double limit = 0;             // the largest value with every step up to it guaranteed
    const char *reason = nullptr; // what fails one step above it; nullptr at the cap
};

// Scans the knob up from its start, the other settings as in base.
Guarantee guaranteed_limit(uint8_t mode, Knob knob, const Trial &base);
