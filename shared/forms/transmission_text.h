// The transmission text: what tavirecv prints for a whole transmission and
// tavisend reads, on its command line or from a file. Tokens are separated by
// white space, so line breaks do not matter and the text survives the
// shell's word splitting:
//
//   PROTOCOL BYTE ...   a frame of a protocol, each byte two hex digits
//   raw D D D ...       a frame of marks and spaces in us, mark first and
//                       last: +N a mark, -N a space, a bare N takes its
//                       turn (marks and spaces alternate from a mark)
//   gap N               the dark time before the next frame, in us
//   carrier HZ          for the raw frames after it (default 38000)
//   duty PERCENT        for the raw frames after it (default 50)
//
// Names and keywords are read in any case. In a text (a file), '#' at the
// start of a token begins a comment that runs to the end of the line. Two
// frames with no gap between them are spaced as the earlier one's protocol
// spaces its frames (its frame period, or its repeat gap), and raw frames
// or protocols without a rule by IR_TEXT_DEFAULT_GAP_US.
#pragma once

#include "ir_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr const char *IR_TEXT_RAW = "raw";
inline constexpr const char *IR_TEXT_GAP = "gap";
inline constexpr const char *IR_TEXT_CARRIER = "carrier";
inline constexpr const char *IR_TEXT_DUTY = "duty";

// Between two frames given without a gap where the protocol has no spacing
// of its own: about what NEC remotes leave between their frames.
inline constexpr uint32_t IR_TEXT_DEFAULT_GAP_US = 40'000;

// The refused token as written, cut to this many characters.
inline constexpr size_t IR_TEXT_ERROR_TOKEN_CHARS = 40;
inline constexpr size_t IR_TEXT_ERROR_REASON_CHARS = 120;

// Where a text was refused and why.
struct IrTextError {
    uint32_t line = 0;     // in a text, from 1; 0 when not read from a text
    uint32_t argument = 0; // of a command line: the index in the array given, from 0
    bool at_end = false;   // the text ended where more was due; no token then
    char token[IR_TEXT_ERROR_TOKEN_CHARS + 4] = {}; // "..." added when cut
    char reason[IR_TEXT_ERROR_REASON_CHARS] = {};   // names the limit where one was passed
};

// The carrier and duty cycle of raw frames until the text sets its own.
struct IrRawCarrier {
    uint32_t carrier_hz = IR_CARRIER_DEFAULT_HZ;
    uint8_t duty_percent = IR_DUTY_DEFAULT_PERCENT;
};

// A whole text, as a file holds it (comments allowed; NUL bytes refused),
// into `transmission`, which is cleared first. False with `error` set when
// the text is refused; the transmission then holds the frames before the
// fault.
bool ir_parse_transmission_text(const char *text, size_t length, IrTransmission &transmission,
                                IrTextError &error, IrRawCarrier raw_carrier = {});

// The same grammar over command-line arguments: each argument holds one
// token or several separated by white space; '#' is no comment there.
bool ir_parse_transmission_args(int count, const char *const *args, IrTransmission &transmission,
                                IrTextError &error, IrRawCarrier raw_carrier = {});

// Whether an argument begins a transmission text: its first word (after any
// white space) a protocol's name or a keyword (raw, gap, carrier, duty), in
// any case. tavisend takes such an argument where the mode stood, so that
// all it prints reads back on its command line as from a file.
bool ir_text_starts_transmission(const char *arg);

// The protocol names nearest to a word that names none (its first `length`
// characters), and the keywords with them where `keywords`: "samsung32",
// "sirc12 or sirc15"; the empty string when none is near.
void ir_text_near_names(const char *word, size_t length, bool keywords, char *out, size_t capacity);

// One frame as its line of text, without the newline: "nec 04 FB 08 F7",
// "raw +9000 -4500 +560". Returns false when the stream reports an error.
bool ir_write_frame_text(const IrTransmission &transmission, const IrFrame &frame, FILE *out);

// The whole transmission: a line per frame and a "gap N" line between
// frames; "carrier" and "duty" lines before a raw frame whose carrier
// differs from the one before it (the defaults at the start, or, with
// name_carrier, before the first raw frame whatever it is). Returns false
// when the stream reports an error.
bool ir_write_transmission_text(const IrTransmission &transmission, FILE *out,
                                bool name_carrier = false);
// The same text on one line, its parts separated by blanks, without a line
// end: "aeha 11 DA 27 ... gap 29640 aeha 11 DA 27 ...". It reads the same on
// a command line, in a file and in tavisend's stream.
bool ir_write_transmission_line(const IrTransmission &transmission, FILE *out,
                                bool name_carrier = false);
