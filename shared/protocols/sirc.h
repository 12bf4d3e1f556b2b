// SIRC, pulse-width coding: a 4 T leader mark, then every bit a mark of T
// (0) or 2 T (1) and a space of T; no stop mark. The command's 7 bits come
// first, then the device's (5 in the 12-bit form, 8 in the 15-bit form, 13
// in the 20-bit form: 5 of device and 8 of extension), least significant
// bit first. A press sends the frame three times or more, one frame period
// apart from leader to leader.
#pragma once

#include "ir_code.h"
#include "ir_elements.h"

#include <cstdint>

// The classic format, in the transmitter's carrier cycles: T = 23 (598 us).
inline constexpr uint8_t SIRC_UNIT_CYCLES = 23;
inline constexpr uint8_t SIRC_LEADER_MARK_UNITS = 4;
inline constexpr uint8_t SIRC_LEADER_SPACE_UNITS = 1;
inline constexpr uint8_t SIRC_ZERO_MARK_UNITS = 1;
inline constexpr uint8_t SIRC_ONE_MARK_UNITS = 2;
inline constexpr uint8_t SIRC_BIT_SPACE_UNITS = 1;
// Bit 7 of byte 0 is never sent: the command has 7 bits.
inline constexpr uint8_t SIRC_COMMAND_BITS = 7;
// From one leader start to the next; shorter frames get a dark fill.
inline constexpr uint8_t SIRC_FRAME_PERIOD_UNITS = 76;
inline constexpr uint8_t SIRC_FRAMES_PER_TRANSMISSION = 3;

// The published timing, in microseconds: T = 600, a frame every 45 ms.
inline constexpr uint32_t SIRC_UNIT_US = 600;
inline constexpr uint32_t SIRC_PERIOD_US = 45'000;

// What the decoders take. Marks of 226 to 1799 us carry a bit, 900 us or
// more a 1 (the nominal marks are 600 and 1200 us); the leader space and
// every bit space lie within 226 to 1199 us and within 350 us of each other
// (they are all T: a frame of another protocol whose spaces differ by T, as
// bi-phase ones do, is not SIRC). After the last mark the line stays dark
// for longer than any bit and the leader: 6 ms (frames of 20 bits start
// 45 ms apart, which leaves at least 6.6 ms).
inline constexpr uint32_t SIRC_MARK_MIN_US = 226;
inline constexpr uint32_t SIRC_MARK_MAX_US = 1799;
inline constexpr uint32_t SIRC_ONE_MIN_US = 900;
inline constexpr uint32_t SIRC_LEADER_MARK_MAX_US = 3599;
inline constexpr uint32_t SIRC_SPACE_MIN_US = 226;
inline constexpr uint32_t SIRC_SPACE_MAX_US = 1199;
inline constexpr uint32_t SIRC_SPACE_SPREAD_MAX_US = 350;
inline constexpr uint32_t SIRC_QUIET_US = 6000;

// Bit counts a decoder takes, as a mask (bit n: n bits).
inline constexpr uint32_t SIRC_COUNTS_12_15_20 = (1U << 12) | (1U << 15) | (1U << 20);
inline constexpr uint32_t SIRC_COUNTS_15_20 = (1U << 15) | (1U << 20);

struct SircDecoder {
    uint8_t *bytes = nullptr;
    uint16_t capacity_bits = 0;
    uint32_t counts = 0;
    uint32_t leader_mark_min_us = 0;
    uint8_t phase = 0;
    uint16_t bits = 0;
    uint32_t shortest_space = 0;
    uint32_t longest_space = 0;
};

// Byte 0 takes the 7 command bits (bit 7 cleared), bytes 1 and up the bits
// after them, least significant first; `capacity_bits` bits at most.
void sirc_start(SircDecoder &decoder, uint8_t *bytes, uint16_t capacity_bits, uint32_t counts,
                uint32_t leader_mark_min_us);
IrStep sirc_feed(SircDecoder &decoder, bool mark, uint32_t us);

// One frame of `bits` bits in `unit` ticks (carrier cycles or us); returns
// its length in units of T, the leader included.
uint16_t sirc_encode_frame(const uint8_t *bytes, uint16_t bits, uint32_t unit, const IrSink &sink);
// One frame of the classic transmission, which sends it
// SIRC_FRAMES_PER_TRANSMISSION times: 7 + 8 x (count - 1) bits, followed by
// a dark fill of single units up to the frame period.
void sirc_encode_classic_frame(const uint8_t *code, uint8_t count, const IrSink &sink);

// The transmission side (sirc12, sirc15, sirc20 and the classic sirc).
uint8_t sirc_check(uint8_t protocol, const uint8_t *bytes, uint8_t count);
bool sirc_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us, IrCode &frame);
uint8_t sirc_encode(const IrCode &frame, const IrSink &sink);
