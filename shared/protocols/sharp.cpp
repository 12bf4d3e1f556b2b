/*
 * Translates a Sharp or Denon code between its bytes (address, command, trailing bits) and a
 * 15-bit pulse-distance frame. Encoding packs the bytes into two and hands them to pd_encode;
 * decoding runs pd_decode and unpacks in the mirrored order. The trailing bits carry the protocol,
 * so each function that meets a code without them falls back on the first frame's value. The twin
 * functions rest on XOR with 3, which swaps 1 with 2 and 0 with 3.
 */
#include "sharp.h"

#include "pulse_distance.h"

namespace {

constexpr uint16_t SHARP_BITS = 15;
constexpr uint8_t SHARP_TRAILING_SHIFT = 5; // in byte 1 of the frame's bits
constexpr uint8_t TRAILING_MASK = 0x03;
constexpr uint8_t SHARP_FIRST_TRAILING = 1;
constexpr uint8_t DENON_FIRST_TRAILING = 0;

constexpr PulseDistanceLengths SHARP_TIMING = {
    0, 0, SHARP_UNIT_US, 3 * SHARP_UNIT_US, 7 * SHARP_UNIT_US, SHARP_UNIT_US};

// The bit threshold of the pulse-distance windows is 2 x unit_us: 1320 us,
// between the 792 us of a 0 and the 1848 us of a 1.
constexpr PulseDistanceRules SHARP_RULES = {
    .leader_mark_units = 0,
    .leader_space_units = 0,
    .leader_mark_min_us = 0,
    .leader_mark_max_us = 0,
    .leader_space_min_us = 0,
    .leader_space_max_us = 0,
    .unit_us = 660,
    .min_bits = SHARP_BITS,
    .max_bits = SHARP_BITS,
    .bits_step = 1,
    .quiet_us = 6000,
};

uint8_t first_trailing(uint8_t protocol) {
    return protocol == IR_PROTOCOL_DENON ? DENON_FIRST_TRAILING : SHARP_FIRST_TRAILING;
}

// The frame's 15 bits as two little-endian bytes.
void frame_bits(const IrCode &frame, uint8_t *bits) {
    // A two-byte code is sent as the protocol's first frame.
    const uint8_t trailing = frame.byte_count > 2 ? frame.bytes[2] : first_trailing(frame.protocol);
    bits[0] = static_cast<uint8_t>((frame.bytes[0] & 0x1F) | (frame.bytes[1] << 5));
    // The command straddles the bytes: its low 3 bits top byte 0, its high 5 start byte 1. Address
    // 01, command 02, trailing 1 give 0x41 and 0x20.
    bits[1] = static_cast<uint8_t>((frame.bytes[1] >> 3) | (trailing << SHARP_TRAILING_SHIFT));
}

} // namespace

uint8_t sharp_check(uint8_t protocol, const uint8_t *bytes, uint8_t count) {
    if (bytes[0] > 0x1F) {
        return IR_BAD_PARAMETER;
    }
    if (count > 2) {
        const uint8_t first = first_trailing(protocol);
        // Sharp takes 1 or 2 here, Denon 0 or 3.
        if (bytes[2] != first && bytes[2] != (first ^ TRAILING_MASK)) {
            return IR_BAD_PARAMETER; // not this protocol's frame nor its twin
        }
    }
    return IR_OK;
}

bool sharp_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                  IrCode &frame) {
    uint8_t bits[2] = {};
    uint16_t got = 0;
    // From the 1320 us threshold, marks must lie strictly between 165 and 1980 us, spaces between
    // 220 and 3960 us. The caller's frame is untouched on failure.
    if (!pd_decode(SHARP_RULES, durations, count, quiet_after_us, bits, SHARP_BITS, got)) {
        return false;
    }
    const uint8_t trailing =
        static_cast<uint8_t>((bits[1] >> SHARP_TRAILING_SHIFT) & TRAILING_MASK);
    // A twin decodes to the same protocol as its first frame.
    frame.protocol = trailing == 1 || trailing == 2 ? IR_PROTOCOL_SHARP : IR_PROTOCOL_DENON;
    frame.byte_count = 3;
    frame.bytes[0] = static_cast<uint8_t>(bits[0] & 0x1F);
    frame.bytes[1] = static_cast<uint8_t>((bits[0] >> 5) | ((bits[1] & 0x1F) << 3));
    frame.bytes[2] = trailing;
    return true;
}

uint8_t sharp_encode(const IrCode &frame, const IrSink &sink) {
    uint8_t bits[2] = {};
    frame_bits(frame, bits);
    pd_encode(SHARP_TIMING, bits, SHARP_BITS, sink);
    return IR_OK;
}

void sharp_second_frame(const IrCode &first, IrCode &second) {
    second = first;
    const uint8_t trailing = first.byte_count > 2 ? first.bytes[2] : first_trailing(first.protocol);
    // The twin must carry its trailing bits, or encoding would fill in the first frame's. Sharp 01
    // 02 becomes 01 FD 02.
    second.byte_count = 3;
    second.bytes[1] = static_cast<uint8_t>(~first.bytes[1]);
    second.bytes[2] = static_cast<uint8_t>(trailing ^ TRAILING_MASK);
}

bool sharp_twins(const IrCode &a, const IrCode &b) {
    // Without a third byte on both sides there are no trailing bits to compare.
    return a.protocol == b.protocol && a.byte_count == 3 && b.byte_count == 3 &&
           a.bytes[0] == b.bytes[0] && (a.bytes[1] ^ b.bytes[1]) == 0xFF &&
           (a.bytes[2] ^ b.bytes[2]) == TRAILING_MASK;
}
