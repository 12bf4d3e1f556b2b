// Frame decoder: times the leader of a frame whose leader mark is in
// progress, picks the format, reads the frame into the caller's buffer and
// judges it. A frame counts only whole: every mark and every space in its
// window, a bit count its format sends, its stop mark (AEHA, NEC), and a
// quiet line after it; anything else is refused, never read as a shorter
// or longer code.
#pragma once

#include "ir_format.h"

#include <cstdint>

// Results of ir_read other than a bit count (which is 16 or more).
inline constexpr int32_t IR_READ_NO_LEADER = -1;  // no leader mark, or one too short
inline constexpr int32_t IR_READ_BAD_FRAME = -2;  // no leader space, a broken or cut frame
inline constexpr int32_t IR_READ_EMPTY = -3;      // buffer under 2 bytes, or bytes 0 and 1 zero
inline constexpr int32_t IR_READ_AEHA_CHECK = -4; // AEHA check nibble wrong
inline constexpr int32_t IR_READ_NEC_CHECK = -5;  // NEC byte 3 not the complement of byte 2

// The fewest bits a frame may have; a SIRC command counts 8.
inline constexpr int32_t IR_READ_MIN_BITS = 16;

// Pulse distance: the leader space is 4 T (AEHA) or 8 T (NEC), so these
// divisors give a bit threshold of 2 T, between a 0 space (T) and a 1 space
// (3 T). The windows around it are the family's (shared/ir/pulse_distance.h).
inline constexpr int32_t AEHA_THRESHOLD_DIVISOR = AEHA_LEADER_SPACE_UNITS / 2;
inline constexpr int32_t NEC_THRESHOLD_DIVISOR = NEC_LEADER_SPACE_UNITS / 2;
inline constexpr int32_t WINDOW_LOWER_DIVISOR = PD_SPACE_LOWER_DIVISOR;
inline constexpr int32_t WINDOW_UPPER_FACTOR = PD_SPACE_UPPER_FACTOR;

// After the 7-bit command, SIRC fills bytes 1 and 2 at most.
inline constexpr int32_t SIRC_LAST_BYTE = 2;

// A frame starts only with a mark longer than any data mark that a window
// takes (SIRC's), so that neither a data mark of a frame that was lost track
// of nor a short noise pulse starts one. No higher than that: the wait loop
// has taken the first low sample of the leader, later on a busy board, so
// SIRC's 2392 us measure short.
inline constexpr int32_t LEADER_MARK_MIN_US = SIRC_MARK_MAX_US + 1;

// Decodes one frame into code[0..length-1] by mode (IR_AEHA, IR_NEC,
// IR_SIRC, IR_AUTO; any other value reads like AEHA without a check).
// A leader mark under LEADER_MARK_MIN_US gives IR_READ_NO_LEADER, with
// nothing timed after it. Returns the bit count or a negative IR_READ_ code:
// AEHA whole bytes, three or more; NEC 32 bits; SIRC 15 or 20 bits (counted
// 16 and 21). Stops measuring at the first element that breaks the frame.
// Never touches a byte at or past length; the checks take such bytes as 0.
// Resets micros_sec once when it gets past the leader.
int32_t ir_read(uint8_t *code, uint8_t length, uint8_t mode);

// Why ir_read refused a frame, finer than its result code, for a caller that
// explains refusals once the attempt is over. Where the frame broke, that is
// the reason, whatever the checks then made of the bytes read so far.
enum class IrRefusal : uint8_t {
    NONE,             // the frame was taken
    NO_LEADER,        // a low too short for a leader mark: noise, a data mark
    HELD_LOW,         // a low longer than ir_sens times: no remote's mark
    UNKNOWN_LEADER,   // a leader that no format has (or not the format named)
    BROKEN,           // a mark or a space that is no bit's, inside the frame
    WRONG_LENGTH,     // a bit count that the format does not send
    SIRC_UNCONFIRMED, // no two SIRC frames in a row alike
    EMPTY,            // bytes 0 and 1 zero (or a buffer under 2 bytes)
    AEHA_CHECK,
    NEC_CHECK,
    LOST_EDGES, // edges went missing (the character device)
};

struct IrReadRefusal {
    IrRefusal reason = IrRefusal::NONE;
    uint8_t format = IR_AUTO; // the format named, or the one its leader chose; else IR_AUTO
    // The bits read when the frame broke or ended; with `longer`, the frame
    // went on past that many, which is more than its format sends or the
    // buffer holds.
    uint16_t bits = 0;
    bool longer = false;
    bool format_named = false; // the mode named the format
    // The leader as timed, where it was.
    int32_t leader_mark_us = 0;
    int32_t leader_space_us = 0;
};

// The reason for the last ir_read's result (NONE after a bit count).
const IrReadRefusal &ir_read_refusal();
