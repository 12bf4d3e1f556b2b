// The real IR captures beside the project (../shared/captures): JSON lines,
// each the first frame of a code that a real remote sent, as mark and space
// durations, with the bytes a receiver should print. The folder is not part
// of the project; tests that read it skip when it is absent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Capture {
    std::string id;
    std::string format;             // "AEHA", "NEC", "SIRC" or "other"
    std::vector<uint32_t> frame_us; // the first frame, mark first
    bool has_expected = false;      // false: a receiver must print nothing
    std::vector<uint8_t> expected;
    uint32_t carrier_hz = 0; // 0: not recorded
};

// Every record of captures.jsonl in dir. False with a reason when the file
// is missing or a record does not read.
bool load_captures(const std::string &dir, std::vector<Capture> &captures, std::string &error);
