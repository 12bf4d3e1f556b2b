// The bench's own frame reader, for pictures and messages: it finds frames
// of the three formats in a waveform by their leaders (nominal timing from
// shared/ir_format.h) and tells where each bit and byte lies. It is
// deliberately independent of the receiver's decoder.
#pragma once

#include "waveform.h"

#include <cstdint>
#include <string>
#include <vector>

struct BitNote {
    uint64_t start_us; // the bit's mark begins
    uint64_t end_us;   // the next element after the bit's space begins
    uint8_t value;
};

struct ByteNote {
    uint64_t start_us;
    uint64_t end_us;
    uint8_t value; // bits right-aligned, the first at bit 0
    uint8_t bits;  // 8, 7 for a SIRC command, fewer for a partial last byte
};

enum class Integrity { NotApplicable, Holds, Fails, TooShort };

struct FrameNote {
    uint8_t format = 0; // IR_AEHA, IR_NEC or IR_SIRC
    uint64_t start_us = 0;
    uint64_t leader_end_us = 0;
    uint32_t leader_mark_us = 0;
    uint64_t end_us = 0;
    double unit_us = 0; // T as measured on the leader
    std::vector<BitNote> bits;
    std::vector<ByteNote> bytes;
    bool has_stop_mark = false;
    uint64_t stop_start_us = 0;
    Integrity integrity = Integrity::NotApplicable;
};

// Frames in time order. A leader followed by fewer than
// ANNOTATE_MIN_FRAME_BITS bits is not taken for a frame.
inline constexpr size_t ANNOTATE_MIN_FRAME_BITS = 8;
std::vector<FrameNote> annotate_frames(const Waveform &wave);

const char *format_name(uint8_t format);

// One line, e.g. "NEC, 32 bits: 00 FF 5A A5 (byte 3 = ~byte 2: holds)".
std::string describe_frame(const FrameNote &frame);

// The same integrity rules the receiver applies, on a list of bytes.
Integrity check_integrity(uint8_t format, const std::vector<uint8_t> &bytes);
