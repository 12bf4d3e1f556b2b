// The results of the margin study, as console lines, a markdown table and
// an SVG picture.
#pragma once

#include "margin_model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MarginRow {
    uint8_t mode = 0;
    Knob knob = Knob::SamplePeriod;
    size_t frames = 0;
    bool decodes_at_start = false;    // every frame came back undistorted
    double found = 0;                 // the largest value at which all came back
    bool first_failure_found = false; // false: all came back up to the knob's cap
    double first_failure = 0;         // one step above found
    std::vector<double> fails_below;  // guaranteed values at which some failed
    double bisected_from = -1;        // >= 0: the edge above it was bisected, not scanned
    Guarantee guarantee;
};

struct MarginStudy {
    size_t frames = 0;
    uint64_t seed = 0;
    uint32_t sample_us = 0; // of the jitter and stretch rows
    unsigned verify = 0;    // values run below each guaranteed limit
    double seconds = 0;
    std::vector<MarginRow> rows;
};

const char *format_name(uint8_t mode);
const char *knob_name(Knob knob);
// "312 us", "20.3 %".
std::string knob_text(Knob knob, double value);

// False when a value that the decoding guarantees failed: the decoder or the
// model is wrong.
bool row_consistent(const MarginRow &row);

std::string row_summary(const MarginRow &row);
std::string margin_table(const MarginStudy &study);
std::string margin_plot(const MarginStudy &study);
