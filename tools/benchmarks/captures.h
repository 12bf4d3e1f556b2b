// The real infrared captures beside the project (one JSON record a line):
// what the benchmarks take of them, the format, the first frame's durations
// and the bytes a receiver should print.
#pragma once

#include "waveform.h"

#include <cstdint>
#include <string>
#include <vector>

struct Capture {
    std::string id;
    std::string format; // "AEHA", "NEC", "SIRC" or "other"
    Waveform wave;      // the first frame, mark first
    bool has_expected = false;
    std::vector<uint8_t> expected;
};

// Reads every record of the file; false with a reason when it cannot be
// read or a record lacks what the benchmarks use.
bool load_captures(const std::string &path, std::vector<Capture> &out, std::string &error);
