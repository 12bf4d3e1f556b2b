// What the readers of the file forms share: pieces of the text that know
// their line, the lines and words of a text, numbers, the refusal that names
// line, token and reason, and a raw frame built up element by element.
#pragma once

#include "ir_forms.h"

#include <cstddef>
#include <cstdint>

// A piece of the text, not NUL-terminated.
struct IrSpan {
    const char *text = nullptr;
    size_t length = 0;
    uint32_t line = 0; // from 1
};

bool ir_span_is(const IrSpan &span, const char *word);
bool ir_span_is_nocase(const IrSpan &span, const char *word);
// Without blanks (space, tab, CR) at either end.
IrSpan ir_trim(IrSpan span);
// Copies the span as a C string into out, false when it does not fit.
bool ir_span_copy(const IrSpan &span, char *out, size_t capacity);
// The same, cut to what fits (capacity at least 1).
void ir_span_copy_cut(const IrSpan &span, char *out, size_t capacity);

// The lines of a text one by one, without their line ends (LF, or CR LF).
struct IrLines {
    const char *text = nullptr;
    size_t length = 0;
    size_t at = 0;
    uint32_t number = 0;
};
IrLines ir_lines(const char *text, size_t length);
bool ir_next_line(IrLines &lines, IrSpan &line);

// The next word of rest, which it is cut from: blanks separate, commas too
// where commas is set. False when only separators are left.
bool ir_next_word(IrSpan &rest, IrSpan &word, bool commas);

// The words of a text across its lines, blanks and commas separating, and
// '#' starting a comment to the end of its line: the form of mode2 text,
// lists, Pronto codes and transmission text.
struct IrWords {
    IrLines lines;
    IrSpan rest; // of the current line
};
IrWords ir_words(const char *text, size_t length);
bool ir_next_word(IrWords &words, IrSpan &word);

// The next comma-separated field of rest, which it is cut from; a field in
// double quotes may hold commas. False after the last field.
bool ir_next_field(IrSpan &rest, IrSpan &field);

// Decimal digits only, no sign.
enum IrNumberStatus : uint8_t { IR_NUMBER_OK, IR_NUMBER_NOT_DIGITS, IR_NUMBER_TOO_BIG };
uint8_t ir_span_decimal(const IrSpan &digits, uint64_t max, uint64_t &value);
// Two hexadecimal digits of either case.
bool ir_span_hex_byte(const IrSpan &digits, uint8_t &byte);

// A refusal: ir_blame sets the line and the token at fault (cut, with bytes
// that would not print as '?'), ir_blame_line the line alone; ir_refuse
// writes the reason and returns false, so that a reader can return it.
void ir_blame(IrFormError &error, const IrSpan &token);
void ir_blame_line(IrFormError &error, uint32_t line);
bool ir_refuse(IrFormError &error, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Names of signals for a refusal that lists them: "A, B, C", with "..."
// once the list is full.
struct IrNameList {
    char text[120] = {};
    size_t length = 0;
    bool full = false;
};
void ir_name_list_add(IrNameList &list, const IrSpan &name);

// A duration of `digits` (the digits of `token`, a sign taken off): 1 us to
// max_us. On a refusal the reason begins with `what` ("element 3 (a mark)")
// where that is not empty.
bool ir_read_duration(const IrSpan &token, const IrSpan &digits, uint32_t max_us, const char *what,
                      uint32_t &us, IrFormError &error);

// A raw frame being read: marks and spaces alternating, mark first, up to
// what the transmission still holds and the one space after the last mark
// that the text may give.
struct IrRawFrame {
    uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS + 1];
    uint16_t count = 0;
    uint16_t room = 0; // marks and spaces the transmission still holds
};
void ir_raw_start(IrRawFrame &frame, const IrTransmission &transmission);
// Appends the next element; false (with the refusal, blaming token) when the
// transmission would hold too many.
bool ir_raw_add(IrRawFrame &frame, uint32_t us, const IrSpan &token, IrFormError &error);
// Takes a last space off the frame: its length, or 0 where it ends with a mark.
uint32_t ir_raw_take_last_space(IrRawFrame &frame);
// Adds the frame (its last space taken off first) to the transmission; a
// refusal blames `line`.
bool ir_raw_finish(IrRawFrame &frame, IrTransmission &transmission, uint32_t gap_before_us,
                   uint32_t carrier_hz, uint8_t duty_percent, uint32_t line, IrFormError &error);

// The readers of the forms, each over the whole text (ir_read_form has
// checked its size, its lines and its form).
bool ir_read_mode2(const char *text, size_t length, const IrFormRequest &request,
                   IrTransmission &out, IrFormResult &result, IrFormError &error);
bool ir_read_list(const char *text, size_t length, const IrFormRequest &request,
                  IrTransmission &out, IrFormResult &result, IrFormError &error);
bool ir_read_pronto(const char *text, size_t length, const IrFormRequest &request,
                    IrTransmission &out, IrFormResult &result, IrFormError &error);
bool ir_read_flipper(const char *text, size_t length, const IrFormRequest &request,
                     IrTransmission &out, IrFormResult &result, IrFormError &error);
bool ir_read_irdb(const char *text, size_t length, const IrFormRequest &request,
                  IrTransmission &out, IrFormResult &result, IrFormError &error);
// Every signal (row) in turn, for ir_read_each_signal.
bool ir_visit_flipper(const char *text, size_t length, const IrFormRequest &request,
                      IrTransmission &scratch, IrSignalVisit visit, void *context,
                      IrFormError &error);
bool ir_visit_irdb(const char *text, size_t length, const IrFormRequest &request,
                   IrTransmission &scratch, IrSignalVisit visit, void *context, IrFormError &error);
