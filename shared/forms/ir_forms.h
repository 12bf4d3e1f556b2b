// The file forms in which IR codes come, read into a transmission: mode2
// text, lists of durations, Pronto hex, Flipper .ir files, IRDB CSV rows and
// the programs' own transmission text. One entry point tells the form from
// the text and reads it; a refusal names the line, the token at fault and
// why. Fixed buffers only: nothing here allocates.
#pragma once

#include "ir_frame.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- limits

// The longest text read: a whole library of .ir signals fits.
inline constexpr size_t IR_FORM_TEXT_MAX_BYTES = 1 << 20;
// The longest line: a .ir data line or a Pronto code of a whole
// transmission's marks and spaces fits.
inline constexpr size_t IR_FORM_LINE_MAX_BYTES = 1 << 16;
// The longest signal name (a .ir file's name:, an IRDB functionname) kept.
inline constexpr size_t IR_FORM_NAME_MAX = 63;
// mode2 counts in 24 bits: the idle time it writes before the first pulse
// and after the last one reaches this, beyond the longest mark or space.
inline constexpr uint32_t IR_MODE2_IDLE_MAX_US = 16'777'215;

// ---------------------------------------------------------------- forms

enum IrForm : uint8_t {
    IR_FORM_UNKNOWN = 0,
    IR_FORM_MODE2,   // "pulse N", "space N", "timeout N" and "carrier N" lines
    IR_FORM_LIST,    // durations, mark first: "+9000 -4500 ..." or "9000 4500 ..."
    IR_FORM_PRONTO,  // a Pronto hex learned code: "0000 006D 0022 0002 ..."
    IR_FORM_FLIPPER, // a Flipper .ir file: "Filetype: IR signals file" ...
    IR_FORM_IRDB,    // an IRDB CSV file: "functionname,protocol,device,subdevice,function"
    IR_FORM_TEXT,    // transmission text: "nec 04 FB 08 F7", "raw +9000 -4500 ...", "gap N"
};

// "mode2 text", "a list of durations", ... for messages.
const char *ir_form_name(uint8_t form);

// The form of a text, by its first words (comments and blank lines before
// them skipped). IR_FORM_UNKNOWN when it is none of them.
uint8_t ir_detect_form(const char *text, size_t length);

// ---------------------------------------------------------------- reading

struct IrFormRequest {
    // The signal of a .ir file or the row of an IRDB file (its functionname),
    // exactly as written there; null or "" for the first. The other forms
    // hold one code without a name and refuse a name.
    const char *signal_name = nullptr;
    // The carrier of raw timings whose form gives none (mode2 without a
    // carrier line, lists, and the duty cycle of Pronto codes).
    uint32_t carrier_hz = IR_CARRIER_DEFAULT_HZ;
    uint8_t duty_percent = IR_DUTY_DEFAULT_PERCENT;
};

struct IrFormResult {
    uint8_t form = IR_FORM_UNKNOWN;
    // The text gave the first frame's carrier, and its duty cycle too (a .ir
    // raw signal, a Pronto code, a mode2 carrier line; a protocol frame
    // brings its protocol's); else the request's are used (transmission
    // text: unless its own carrier and duty lines set them).
    bool carrier_given = false;
    bool duty_given = false;
    // The name of the signal or row read; "" for the forms without names.
    char signal_name[IR_FORM_NAME_MAX + 1] = {};
    // The dark after the last mark that the text gives (a list of even
    // length, mode2's last space or timeout, Pronto's last off time): no part
    // of the transmission, which ends with its last mark.
    uint32_t trailing_space_us = 0;
};

// The token kept of a refusal: longer ones are cut, with "..." after them.
inline constexpr size_t IR_FORM_TOKEN_MAX = 40;
inline constexpr size_t IR_FORM_REASON_MAX = 240;

struct IrFormError {
    uint32_t line = 0;                        // from 1; 0 when no line is to blame
    char token[IR_FORM_TOKEN_MAX + 4] = {};   // the word at fault, "" for none
    char reason[IR_FORM_REASON_MAX + 1] = {}; // what was wrong, one line
};

// Reads the text (length bytes, not NUL-terminated) in whatever form it is
// into out, cleared first. On a refusal returns false with error set; out is
// then unspecified.
//
// How each form becomes frames:
// - mode2 and lists: one raw frame of the marks and spaces as written (long
//   spaces inside included); spaces before the first mark are dropped.
// - Pronto: the once sequence, then the repeat sequence, each one raw frame
//   sent once, the once sequence's last off time the gap between them.
// - .ir: a raw signal as one raw frame at its frequency and duty cycle; a
//   parsed one through ir_add_flipper_frame.
// - IRDB: the row through ir_add_irdb_frames.
// - transmission text: its frames and gaps as written
//   (ir_parse_transmission_text).
bool ir_read_form(const char *text, size_t length, const IrFormRequest &request,
                  IrTransmission &out, IrFormResult &result, IrFormError &error);

// ---------------------------------------------------------------- every signal

// One signal of a .ir file (or row of an IRDB file), as read.
struct IrSignalRead {
    const char *name;                   // cut to IR_FORM_NAME_MAX where longer
    bool readable;                      // false: error says why (a protocol not sent here, ...)
    const IrTransmission *transmission; // what ir_read_form would give for it
    const IrFormError *error;
};
// Called with each signal in turn; false stops the reading.
using IrSignalVisit = bool (*)(void *context, const IrSignalRead &signal);

// Every signal of a .ir file or row of an IRDB file in order, each read
// into `scratch` and handed to `visit`. False with error set when the text
// is no such file or a line of it is refused (the visits made before then
// stand); a signal that cannot be read is visited as such.
bool ir_read_each_signal(const char *text, size_t length, const IrFormRequest &request,
                         IrTransmission &scratch, IrSignalVisit visit, void *context,
                         IrFormError &error);

// ---------------------------------------------------------------- writing .ir files

// One signal's lines, "name:" to its last field: a raw one's data of a
// whole transmission's marks and spaces fits.
inline constexpr size_t IR_FLIPPER_SIGNAL_MAX_BYTES = IR_FORM_LINE_MAX_BYTES + 512;

struct IrFlipperSignal {
    char text[IR_FLIPPER_SIGNAL_MAX_BYTES] = {};
    size_t length = 0;
    bool parsed = false;
};

// Whether a signal name reads back as it is written: 1 to IR_FORM_NAME_MAX
// characters, no blanks at either end, no control characters.
bool ir_flipper_name_fits(const char *name);

// A press as the signal `name` of a .ir file, with the fields in the order
// the databases write them. Parsed ("protocol:", "address:", "command:",
// four little-endian bytes each) when the press's core (ir_press_core) is
// one protocol frame that a protocol of Flipper's carries; else raw: every
// frame and gap of the press (ir_flatten) in "data:", at `carrier_hz`, or,
// where that is 0, at the carrier of its first protocol frame, else of its
// first frame; at that frame's duty cycle.
// Refuses a name that does not fit (ir_flipper_name_fits).
bool ir_flipper_signal(const char *name, const IrTransmission &press, uint32_t carrier_hz,
                       IrFlipperSignal &signal, IrFormError &error);

// The .ir file `text` (length bytes; 0 for a file that does not exist yet)
// with the signal put in, into out: in place of the first signal of its
// name, every other line kept as it is (the separators and comments after
// it included), or after the last line, a "#" line before it; a new file
// gets the header first. Refused when the text is not a .ir file or the
// result would not fit in capacity.
bool ir_flipper_put_signal(const char *text, size_t length, const char *name,
                           const IrFlipperSignal &signal, char *out, size_t capacity,
                           size_t &out_length, bool &replaced, IrFormError &error);

// Reads the file at path ("-": standard input) into buffer, at most capacity
// bytes (a bigger file is refused, never cut). False with error's reason set.
bool ir_read_text_file(const char *path, char *buffer, size_t capacity, size_t &length,
                       IrFormError &error);

// The same from a descriptor opened already, to its end.
bool ir_read_descriptor(int fd, char *buffer, size_t capacity, size_t &length, IrFormError &error);

// "SOURCE:LINE: REASON" (or "SOURCE: REASON" when no line is to blame) into
// out, cut to capacity; returns the length written.
size_t ir_form_error_text(const IrFormError &error, const char *source, char *out, size_t capacity);
