// The real IR captures beside the project (../shared/captures): JSON lines,
// each the first frame of a code that a real remote sent, as mark and space
// durations, with the bytes a receiver should print. Read by the tests and
// the load benchmark. The folder is not part of the project; tests that
// read it skip when it is absent.
#pragma once

#include "tavibench/waveform.h" // by its folder: the stand-in has a waveform.h too

#include <cstdint>
#include <string>
#include <vector>

struct Capture {
    std::string id;
    std::string format;             // "AEHA", "NEC", "SIRC" or "other"
    std::string other_kind;         // what an "other" is ("RC6", ...); empty for the rest
    std::vector<uint32_t> frame_us; // the first frame, mark first
    std::vector<uint32_t> full_us;  // the whole recording, repeats included; may be empty
    bool has_expected = false;      // false: a receiver must print nothing
    std::vector<uint8_t> expected;
    uint32_t carrier_hz = 0; // 0: not recorded
};

// Every record of the captures file at path. False with a reason when the
// file cannot be read or a record lacks what the readers use.
bool load_captures(const std::string &path, std::vector<Capture> &captures, std::string &error);

// The first frame as a waveform.
Waveform capture_wave(const Capture &c);
// The whole recording as a waveform where there is one, else the first
// frame; it ends with its last mark.
Waveform capture_recording(const Capture &c);
