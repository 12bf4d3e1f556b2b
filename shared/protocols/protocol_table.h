// The one table of protocols: each protocol's name, carrier, byte counts and
// repeat rule, and the family whose file holds its timings, encoder and
// decoder. Only this table knows all families; no family knows the table.
#pragma once

#include "ir_code.h"
#include "ir_elements.h"

#include <cstdint>

// What a family offers its protocols. decode names the protocol it finds
// in a whole frame (mark first and last) with the dark after it; where the
// frame has one of its protocols' structure but fails a check of its bytes,
// decode returns false with that protocol and the bytes read left in
// `code` (and IR_RAW there otherwise).
struct IrFamily {
    const char *name;
    uint8_t (*check)(uint8_t protocol, const uint8_t *bytes, uint8_t count);
    uint8_t (*encode)(const IrCode &code, const IrSink &sink);
    bool (*decode)(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                   IrCode &code);
};

// Frames of some protocols carry no check of their own: a neighbour of the
// same press confirms them.
enum class IrConfirmation : uint8_t {
    NONE,      // the frame stands alone
    SAME_CODE, // the frame before or after it is the same code (SIRC)
    TWIN,      // the frame before or after it is its twin (Sharp, Denon)
};

// How far a recorded frame may lie from its code encoded back and still be
// that code: the whole frame's scale against the encoder's nominal timing
// (its unit as measured) within unit_min_percent to unit_max_percent of
// nominal, and then every mark and space, the receiver's skew taken off,
// within element_percent of its own encoded length, scaled, plus
// unit_share_percent of the unit.
struct IrTolerance {
    uint32_t unit_us; // the encoder's nominal unit
    uint16_t unit_min_percent;
    uint16_t unit_max_percent;
    uint8_t element_percent;
    uint8_t unit_share_percent;
};

struct IrProtocolInfo {
    uint8_t protocol; // the entry's own number, IrProtocol
    const char *name; // as printed and accepted (accepted in any case)
    const IrFamily *family;
    uint32_t carrier_hz;
    uint8_t duty_percent;
    uint8_t min_bytes;
    uint8_t max_bytes;
    // A frame sent on its own goes out frames_per_send times: each next
    // frame starts frame_period_us after the start of the one before, or,
    // where that is 0, repeat_gap_us after its end.
    uint8_t frames_per_send;
    uint32_t frame_period_us;
    uint32_t repeat_gap_us;
    IrConfirmation confirmation;
    IrTolerance tolerance;
};

// The entry of a protocol; IR_RAW's for any value out of range.
const IrProtocolInfo &ir_protocol_info(uint8_t protocol);
// By name, in any case. False for a name that is no protocol's.
bool ir_protocol_by_name(const char *name, uint8_t &protocol);

// Whether a protocol's frame may carry these bytes: its byte counts and its
// family's check of the fields.
uint8_t ir_code_check(uint8_t protocol, const uint8_t *bytes, uint8_t count);

// A code's marks and spaces in microseconds, through its family's encoder.
uint8_t ir_code_encode(const IrCode &code, const IrSink &sink);

// A code's length in microseconds as its encoder lays it out, from its first
// mark to the end of its last, without a buffer for its marks and spaces.
uint8_t ir_code_length(const IrCode &code, uint64_t &length_us);

// The receiver module's skew that a frame may show, marks longer and spaces
// shorter by one amount: at most this much (receiver modules' datasheets
// allow some 150 us either way).
inline constexpr int64_t IR_SKEW_MAX_US = 200;

// Whether a frame's marks and spaces are its code's: the code encoded by its
// protocol's encoder has as many marks and spaces, its unit as measured (the
// frame's length against the encoded one's) lies within the protocol's unit
// window, and every mark and space, its skew taken off (marks longer and
// spaces shorter by one amount, fitted over the frame's short marks and
// spaces, up to IR_SKEW_MAX_US), within the protocol's tolerance of its
// encoded length at that unit.
bool ir_code_reproduces(const IrCode &code, const uint32_t *durations, uint16_t count);

// The protocol's unit at the frame's scale: its nominal unit times the
// frame's length over the code's encoded length (0 where it does not
// encode).
uint32_t ir_code_unit_at_scale(const IrCode &code, const uint32_t *durations, uint16_t count);

// What the decoding of one frame came to.
enum class IrVerdict : uint8_t {
    NAMED,          // exactly one family took it and its code reproduces it
    UNKNOWN,        // no family's structure
    CHECK_FAILED,   // a family's structure, but a check of its bytes failed
    NOT_REPRODUCED, // a family's code, but encoded back it is another frame
    AMBIGUOUS,      // several families' codes reproduce it
    UNSEEN,         // its code reproduces it, but its levels were timed too coarsely to tell
};

// A whole frame, mark first and last, followed by `quiet_after_us` of dark:
// NAMED with `code` set, or why not (CHECK_FAILED leaves the protocol whose
// structure it had and the bytes read in `code`; every other verdict
// IR_RAW).
IrVerdict ir_code_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                         IrCode &code);

// The same protocol and the same bytes.
bool ir_codes_equal(const IrCode &a, const IrCode &b);

// Whether neighbouring frames a and b (a first) confirm each other by the
// protocol's confirmation rule.
bool ir_codes_confirm(const IrCode &a, const IrCode &b);

// Whether the protocol's frames carry a toggle bit that flips at every new
// press (rc5, rc5x, rc6, rc6-mce), and the code's toggle (0 or 1).
bool ir_code_has_toggle(const IrCode &code);
uint8_t ir_code_toggle(const IrCode &code);
// The code with that toggle; a code without one is left as it is.
void ir_code_set_toggle(IrCode &code, uint8_t toggle);

// The code of frame `index` (from 0) of a code sent on its own: the code
// itself, or its twin for the protocols that send one.
void ir_code_of_send(const IrCode &first, uint8_t index, IrCode &code);
