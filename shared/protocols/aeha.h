// The AEHA family: pulse distance with an 8 T leader mark and a 4 T leader
// space, T some 350 to 500 us, any number of whole bytes; the low nibble of
// byte 2 is the exclusive-or of the four nibbles of bytes 0 and 1. The
// classic format (tavisend's mode 0, T = 18 carrier cycles), air
// conditioners' long frames, and Kaseikyo: the 6-byte frames of a vendor
// code, a device, a command and their parity byte.
#pragma once

#include "ir_code.h"
#include "pulse_distance.h"

#include <cstdint>

// The classic format, in the transmitter's carrier cycles: T = 18 (468 us).
inline constexpr uint8_t AEHA_UNIT_CYCLES = 18;
inline constexpr uint8_t AEHA_LEADER_MARK_UNITS = 8;
inline constexpr uint8_t AEHA_LEADER_SPACE_UNITS = 4;

// The published timings: T = 425 us for AEHA, 432 us for Kaseikyo.
inline constexpr uint32_t AEHA_UNIT_US = 425;
inline constexpr uint32_t KASEIKYO_UNIT_US = 432;

// tavirecv's IR_AUTO takes a leader space of 1200 to 2999 us for AEHA
// (1872 us in the classic format, 1700 us at T = 425); from 3000 us
// (NEC_LEADER_SPACE_MIN_US) on, NEC.
inline constexpr int32_t AEHA_LEADER_SPACE_MIN_US = 1200;
// The decoder takes T from 300 to 600 us (real remotes: some 400 to 470):
// a leader space of up to 2400 us. Beyond, an RCA frame whose 4 ms leader
// space came short reads as AEHA at T 700 us.
inline constexpr uint32_t AEHA_DECODED_LEADER_SPACE_MAX_US = 2400;

// Three bytes at least: the check needs them.
inline constexpr uint16_t AEHA_MIN_BITS = 24;

// The line stays dark this long after a frame's stop mark: longer than the
// longest space inside a frame, and than a beam blocked for 4 ms with the
// spaces on both sides of it (so that such a stretch never ends a frame
// early), and shorter than the 8.1 ms between frames of the briskest air
// conditioners.
inline constexpr uint32_t AEHA_QUIET_US = 7500;

// The classic frame: leader, the bytes, stop mark (in carrier cycles).
void aeha_encode_classic(const uint8_t *code, uint8_t count, const IrSink &sink);

// The low nibble that byte 2 must have.
uint8_t aeha_check_nibble(uint8_t byte0, uint8_t byte1);

// What the decoder takes of a frame: the leader windows, T from 300 to
// 600 us, whole bytes from three up to a frame's most, and the quiet after
// the stop mark.
extern const PulseDistanceRules AEHA_RULES;

// Kaseikyo's fields, read from (or written into) the 6 bytes: a 16-bit
// vendor code, genre 1 and 2 (4 bits each), a 10-bit command and a 2-bit id;
// byte 2's low nibble is the vendor's parity and byte 5 the exclusive-or of
// bytes 2 to 4.
struct KaseikyoFields {
    uint16_t vendor;
    uint8_t genre1;
    uint8_t genre2;
    uint16_t command;
    uint8_t id;
};
bool kaseikyo_fields(const uint8_t *bytes, uint8_t count, KaseikyoFields &fields);
void kaseikyo_bytes(const KaseikyoFields &fields, uint8_t *bytes);

// The transmission side: aeha and kaseikyo.
uint8_t aeha_check(uint8_t protocol, const uint8_t *bytes, uint8_t count);
bool aeha_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us, IrCode &frame);
uint8_t aeha_encode(const IrCode &frame, const IrSink &sink);
