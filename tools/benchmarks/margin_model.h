// What the receiver's decoding windows guarantee: for a frame as tavisend
// sends it, distorted on the way and sampled at some period, whether every
// element is sure to land inside its window whatever the random draw and
// the sampling phase. The margin study sets the measured limits beside the
// ones computed here.
#pragma once

#include <cstdint>

// The three ways a frame is spoiled in the study.
enum class Knob { SamplePeriod, Jitter, Stretch };

struct Trial {
    uint32_t sample_us = 10;   // sampling period: the cost of one sample
    double jitter_percent = 0; // each element scaled by up to 1 +- this / 100
    int32_t stretch_us = 0;    // marks this much longer, spaces as much shorter
};

// The frames of the study: SIRC frames carry 15 bits (two bytes), the only
// length that tavisend sends and tavirecv accepts.
inline constexpr uint32_t SIRC_STUDY_BITS = 15;

// Why the windows no longer guarantee the frame of this mode (IR_AEHA,
// IR_NEC, IR_SIRC, recognised by the leader) under the trial: a short
// phrase naming the window that is missed first. nullptr when they do.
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
