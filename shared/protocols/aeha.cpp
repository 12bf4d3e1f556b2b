/*
 * Encodes and decodes AEHA frames and their Kaseikyo variant on top of the shared pulse-distance
 * coder. Decoding first reads the bits under AEHA_RULES, then applies the check nibble, and last
 * picks the protocol by whether the Kaseikyo parity also holds. Encoding goes the other way, the
 * protocol choosing the timing. The check nibble has one definition, used both for reading frames
 * and for building Kaseikyo bytes.
 */
#include "aeha.h"

namespace {

constexpr uint8_t KASEIKYO_BYTES = 6;

// The lengths come out in whatever the unit is given in: carrier cycles for the classic timing
// (leader mark 8 * 18 = 144), microseconds for the other two (8 * 425 = 3400).
constexpr PulseDistanceLengths timing_of(uint32_t unit) {
    return {AEHA_LEADER_MARK_UNITS * unit, AEHA_LEADER_SPACE_UNITS * unit,
            PD_BIT_MARK_UNITS * unit,      PD_ZERO_SPACE_UNITS * unit,
            PD_ONE_SPACE_UNITS * unit,     PD_STOP_MARK_UNITS * unit};
}

constexpr PulseDistanceLengths AEHA_CLASSIC_TIMING = timing_of(AEHA_UNIT_CYCLES);
constexpr PulseDistanceLengths AEHA_TIMING = timing_of(AEHA_UNIT_US);
constexpr PulseDistanceLengths KASEIKYO_TIMING = timing_of(KASEIKYO_UNIT_US);

uint8_t nibble_xor(uint8_t byte) {
    return static_cast<uint8_t>((byte ^ (byte >> 4)) & 0x0F);
}

// The count is tested first, so byte 2 is not read from a shorter frame.
bool check_holds(const uint8_t *bytes, uint8_t count) {
    return count >= 3 && (bytes[2] & 0x0F) == aeha_check_nibble(bytes[0], bytes[1]);
}

} // namespace

// Recorded frames: T from 300 to 600 us, whole bytes up to a frame's most.
const PulseDistanceRules AEHA_RULES = {
    .leader_mark_units = AEHA_LEADER_MARK_UNITS,
    .leader_space_units = AEHA_LEADER_SPACE_UNITS,
    .leader_mark_min_us = 2000,
    .leader_mark_max_us = 6000,
    .leader_space_min_us = AEHA_LEADER_SPACE_MIN_US,
    .leader_space_max_us = AEHA_DECODED_LEADER_SPACE_MAX_US,
    .unit_us = 0,
    .min_bits = AEHA_MIN_BITS,
    .max_bits = 8 * IR_FRAME_MAX_BYTES,
    .bits_step = 8,
    .quiet_us = AEHA_QUIET_US,
};

void aeha_encode_classic(const uint8_t *code, uint8_t count, const IrSink &sink) {
    pd_encode(AEHA_CLASSIC_TIMING, code, static_cast<uint16_t>(8 * count), sink);
}

// For bytes 0x12 and 0x34: 1 ^ 2 = 3, 3 ^ 4 = 7, and 3 ^ 7 gives 4.
uint8_t aeha_check_nibble(uint8_t byte0, uint8_t byte1) {
    return static_cast<uint8_t>(nibble_xor(byte0) ^ nibble_xor(byte1));
}

// On false, fields is left as it was.
bool kaseikyo_fields(const uint8_t *bytes, uint8_t count, KaseikyoFields &fields) {
    if (count != KASEIKYO_BYTES || !check_holds(bytes, count) ||
        bytes[5] != (bytes[2] ^ bytes[3] ^ bytes[4])) {
        return false;
    }
    fields.vendor = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    fields.genre1 = static_cast<uint8_t>(bytes[2] >> 4);
    fields.genre2 = static_cast<uint8_t>(bytes[3] & 0x0F);
    // The command straddles two bytes: its low four bits are byte 3's high nibble, its upper six
    // are byte 4's low six. Bytes 3 and 4 of 0xA0 and 0x41 give command 0x1A and id 1.
    fields.command = static_cast<uint16_t>((bytes[3] >> 4) | ((bytes[4] & 0x3F) << 4));
    fields.id = static_cast<uint8_t>(bytes[4] >> 6);
    return true;
}

// The order counts: the check nibble reads bytes 0 and 1 back from the buffer, and the parity
// needs bytes 2 to 4 finished. Genre, command and id bits beyond their field's width are masked
// off, so command 0x400 is written as 0.
void kaseikyo_bytes(const KaseikyoFields &f, uint8_t *bytes) {
    bytes[0] = static_cast<uint8_t>(f.vendor & 0xFF);
    bytes[1] = static_cast<uint8_t>(f.vendor >> 8);
    bytes[2] =
        static_cast<uint8_t>(((f.genre1 & 0x0F) << 4) | aeha_check_nibble(bytes[0], bytes[1]));
    bytes[3] = static_cast<uint8_t>(((f.command & 0x0F) << 4) | (f.genre2 & 0x0F));
    bytes[4] = static_cast<uint8_t>(((f.id & 0x03) << 6) | ((f.command >> 4) & 0x3F));
    bytes[5] = static_cast<uint8_t>(bytes[2] ^ bytes[3] ^ bytes[4]);
}

// AEHA frames go out as given, as tavisend's mode 0 sends them; a Kaseikyo
// frame is one only with its parity.
uint8_t aeha_check(uint8_t protocol, const uint8_t *bytes, uint8_t count) {
    KaseikyoFields fields{};
    if (protocol == IR_PROTOCOL_KASEIKYO && !kaseikyo_fields(bytes, count, fields)) {
        return IR_BAD_PARAMETER;
    }
    return IR_OK;
}

// A false result can still leave bytes, count and protocol set in the frame, so the return value
// decides whether it is named.
bool aeha_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                 IrCode &frame) {
    uint16_t bits = 0;
    if (!pd_decode(AEHA_RULES, durations, count, quiet_after_us, frame.bytes,
                   8 * IR_FRAME_MAX_BYTES, bits)) {
        return false;
    }
    frame.byte_count = static_cast<uint8_t>(bits / 8);
    // A frame without a maker's code (bytes 0 and 1 zero) is no remote's:
    // it passes the check nibble, as all-zero bytes do.
    if (!check_holds(frame.bytes, frame.byte_count) || (frame.bytes[0] | frame.bytes[1]) == 0) {
        frame.protocol = IR_PROTOCOL_AEHA; // its structure, refused by its checks
        return false;
    }
    KaseikyoFields fields{};
    // Six bytes with a wrong parity byte are still accepted, as plain AEHA, since that protocol
    // asks for no more than the check nibble.
    frame.protocol = kaseikyo_fields(frame.bytes, frame.byte_count, fields) ? IR_PROTOCOL_KASEIKYO
                                                                            : IR_PROTOCOL_AEHA;
    return true;
}

uint8_t aeha_encode(const IrCode &frame, const IrSink &sink) {
    // Any protocol other than Kaseikyo gets the AEHA timing.
    const PulseDistanceLengths &timing =
        frame.protocol == IR_PROTOCOL_KASEIKYO ? KASEIKYO_TIMING : AEHA_TIMING;
    pd_encode(timing, frame.bytes, static_cast<uint16_t>(8 * frame.byte_count), sink);
    return IR_OK;
}
