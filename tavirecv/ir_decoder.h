// Frame decoder: times the leader of a frame whose leader mark is in
// progress, picks the format, and reads the frame level by level into the
// one decoding of transmissions (transmission_decoder.h), which names it as
// every mode does: a frame counts only when exactly one protocol's decoder
// takes its whole structure and every check, and its code, encoded back,
// reproduces every mark and space. The classic result is a view of that:
// the frame must be named as a protocol of the format (AEHA's, Kaseikyo's;
// NEC's; SIRC's 15 and 20 bits, confirmed by the press's next frame), and
// anything else is refused, never read as a shorter or longer code. The
// format's own decoder, fed the same levels one at a time, ends an attempt
// at the first level that no frame of the format has.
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

// A frame starts only with a mark longer than any data mark that a window
// takes (SIRC's), so that neither a data mark of a frame that was lost track
// of nor a short noise pulse starts one. No higher than that: the wait loop
// has taken the first low sample of the leader, later on a busy board, so
// SIRC's 2392 us measure short.
inline constexpr int32_t LEADER_MARK_MIN_US = SIRC_MARK_MAX_US + 1;

// Decodes one frame into code[0..length-1] by mode (IR_AEHA, IR_NEC,
// IR_SIRC, IR_AUTO; any other value reads like IR_AEHA but reports no check:
// a frame that fails one is IR_READ_BAD_FRAME). A leader mark under
// LEADER_MARK_MIN_US gives IR_READ_NO_LEADER, with nothing timed after it.
// Returns the bit count or a negative IR_READ_ code: AEHA whole bytes, three
// or more (fewer than the buffer holds); NEC 32 bits; SIRC 15 or 20 bits
// (counted 16 and 21). A frame of the format whose check fails gives that
// check's code (bytes 0 and 1 zero: IR_READ_EMPTY); every other refusal
// IR_READ_BAD_FRAME. Writes the buffer only with a code it returns, and no
// byte at or past length. Resets micros_sec once when it gets past the
// leader.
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
    LOST_EDGES,     // edges went missing (the character device)
    NOT_REPRODUCED, // its code, encoded back, is another frame
    OTHER_PROTOCOL, // another protocol's frame (in `protocol`), not the format's
    UNSEEN,         // timed with the line unseen too long at a stretch (`unseen_us`)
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
    uint8_t protocol = IR_RAW; // OTHER_PROTOCOL: the protocol the frame was
    uint32_t unseen_us = 0;    // UNSEEN: the longest stretch between two samples
    // The leader as timed, where it was.
    int32_t leader_mark_us = 0;
    int32_t leader_space_us = 0;
};

// The reason for the last ir_read's result (NONE after a bit count).
const IrReadRefusal &ir_read_refusal();
