// Pulse-distance coding, shared by the AEHA and NEC families (and Sharp's):
// every bit is a fixed mark and a space that holds the value, short for 0
// and three times as long for 1; a leader opens the frame and a stop mark
// closes it. One encoder and one decoder serve every member of the family,
// each with its own timing and rules.
#pragma once

#include "ir_elements.h"

#include <cstdint>

// Bit marks and the stop mark last T; a 0 space T, a 1 space 3 T.
inline constexpr uint8_t PD_BIT_MARK_UNITS = 1;
inline constexpr uint8_t PD_ZERO_SPACE_UNITS = 1;
inline constexpr uint8_t PD_ONE_SPACE_UNITS = 3;
inline constexpr uint8_t PD_STOP_MARK_UNITS = 1;

// A member's lengths, in the ticks its sink counts (carrier cycles for the
// classic send, microseconds otherwise). No leader where leader_mark is 0.
struct PulseDistanceLengths {
    uint32_t leader_mark;
    uint32_t leader_space;
    uint32_t bit_mark;
    uint32_t zero_space;
    uint32_t one_space;
    uint32_t stop_mark;
};

// Leader, then `bits` bits of `bytes` (least significant bit of byte 0
// first), then the stop mark.
void pd_encode(const PulseDistanceLengths &timing, const uint8_t *bytes, uint16_t bits,
               const IrSink &sink);

// What a decoder takes as a member's frame. The time unit T comes from the
// leader space (leader_space_units of it), so that a remote that runs fast
// or slow reads right; without a leader it is unit_us.
struct PulseDistanceRules {
    uint8_t leader_mark_units; // 0: no leader
    uint8_t leader_space_units;
    uint32_t leader_mark_min_us;
    uint32_t leader_mark_max_us;
    uint32_t leader_space_min_us;
    uint32_t leader_space_max_us;
    uint32_t unit_us;
    // Bit counts taken: min_bits, min_bits + bits_step, ... up to max_bits.
    uint16_t min_bits;
    uint16_t max_bits;
    uint16_t bits_step;
    // After the stop mark the line stays dark at least this long; anything
    // sooner breaks the frame rather than lengthening it.
    uint32_t quiet_us;
};

// Windows around the bit threshold of 2 T: a bit space lies strictly
// between threshold / 6 and 3 x threshold and is a 1 from the threshold on;
// a bit mark or the stop mark strictly between threshold / 8 and
// 3 x threshold / 2; the leader mark within 5/8 and 13/8 of its units of T
// (NEC's and AEHA's leader marks are twice their spaces, Samsung's as long as
// its space, the NEC repeat code's four times).
inline constexpr uint32_t PD_SPACE_LOWER_DIVISOR = 6;
inline constexpr uint32_t PD_SPACE_UPPER_FACTOR = 3;
inline constexpr uint32_t PD_MARK_LOWER_DIVISOR = 8;
inline constexpr uint32_t PD_MARK_UPPER_HALVES = 3;
inline constexpr uint32_t PD_LEADER_MARK_MIN_EIGHTHS = 5;
inline constexpr uint32_t PD_LEADER_MARK_MAX_EIGHTHS = 13;

struct PulseDistanceDecoder {
    const PulseDistanceRules *rules = nullptr;
    uint8_t *bytes = nullptr;
    uint16_t capacity_bits = 0; // a bit past these breaks the frame
    uint8_t phase = 0;
    uint32_t leader_mark = 0;
    uint32_t threshold = 0;
    uint16_t bits = 0;
};

// Bits go into bytes[] least significant first, each byte cleared when its
// first bit comes; bytes the frame does not reach keep what they held.
void pd_start(PulseDistanceDecoder &decoder, const PulseDistanceRules &rules, uint8_t *bytes,
              uint16_t capacity_bits);
// The next level: a mark or a space and its length (IR_QUIET_FOREVER_US for
// the dark after a recording's last mark).
IrStep pd_feed(PulseDistanceDecoder &decoder, bool mark, uint32_t us);

// A whole recorded frame (mark first and last) through the rules, with the
// dark after it: true when it is one of theirs; its bit count in `bits`.
bool pd_decode(const PulseDistanceRules &rules, const uint32_t *durations, uint16_t count,
               uint32_t quiet_after_us, uint8_t *bytes, uint16_t capacity_bits, uint16_t &bits);
