/*
 * Cuts a text into lines, words and fields, turns digits into numbers, words refusals and collects
 * the durations of a raw frame. Nothing is copied while cutting: a span points into the caller's
 * text, which must outlive it, and each "next" function moves its cursor past what it returned. A
 * refusal takes two steps, first the blame for line and token, then the reason, which may quote
 * the token just stored. A frame goes through start, add and finish, with its last space taken off
 * before finish by a reader that wants its length.
 */
#include "form_scan.h"

#include "hex_digit.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr char COMMENT = '#';

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool is_separator(char c, bool commas) {
    return is_blank(c) || (commas && c == ',');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool prints(char c) {
    return c >= ' ' && c <= '~';
}

// The line up to a comment.
IrSpan before_comment(IrSpan line) {
    // The mark counts anywhere, even inside a word: "560#x" leaves "560".
    for (size_t i = 0; i < line.length; ++i) {
        if (line.text[i] == COMMENT) {
            line.length = i;
            break;
        }
    }
    return line;
}

// "..." at out[at], where there is room for it.
void append_ellipsis(char *out, size_t &at) {
    for (size_t k = 0; k < 3; ++k) {
        out[at++] = '.';
    }
}

// The span as a message shows it: cut, with bytes that would not print as '?'.
void shown(const IrSpan &span, char (&out)[IR_FORM_TOKEN_MAX + 4]) {
    // The buffer has four bytes beyond IR_FORM_TOKEN_MAX: three for the dots of a cut span and one
    // for the NUL.
    const size_t kept = span.length > IR_FORM_TOKEN_MAX ? IR_FORM_TOKEN_MAX : span.length;
    // cppcheck takes one caller's empty span for every span's length.
    // cppcheck-suppress knownConditionTrueFalse
    for (size_t i = 0; i < kept; ++i) {
        out[i] = prints(span.text[i]) ? span.text[i] : '?';
    }
    size_t end = kept;
    if (kept < span.length) {
        append_ellipsis(out, end);
    }
    out[end] = '\0';
}

} // namespace

// The end of word is tested before its character is compared, so a longer span never reads past
// the NUL. The last test refuses a span that is only a beginning: "puls" is not "pulse".
bool ir_span_is(const IrSpan &span, const char *word) {
    size_t i = 0;
    for (; i < span.length; ++i) {
        if (word[i] == '\0' || word[i] != span.text[i]) {
            return false;
        }
    }
    return word[i] == '\0';
}

bool ir_span_is_nocase(const IrSpan &span, const char *word) {
    size_t i = 0;
    for (; i < span.length; ++i) {
        if (word[i] == '\0' || lower(word[i]) != lower(span.text[i])) {
            return false;
        }
    }
    return word[i] == '\0';
}

IrSpan ir_trim(IrSpan span) {
    while (span.length > 0 && is_blank(span.text[0])) {
        ++span.text;
        --span.length;
    }
    while (span.length > 0 && is_blank(span.text[span.length - 1])) {
        --span.length;
    }
    return span;
}

bool ir_span_copy(const IrSpan &span, char *out, size_t capacity) {
    if (span.length >= capacity) {
        return false;
    }
    for (size_t i = 0; i < span.length; ++i) {
        out[i] = span.text[i];
    }
    out[span.length] = '\0';
    return true;
}

void ir_span_copy_cut(const IrSpan &span, char *out, size_t capacity) {
    // One byte stays free for the NUL, so the copy below always fits and its result need not be
    // looked at.
    const size_t fits = span.length < capacity ? span.length : capacity - 1;
    ir_span_copy({span.text, fits, span.line}, out, capacity);
}

IrLines ir_lines(const char *text, size_t length) {
    IrLines lines;
    lines.text = text;
    lines.length = length;
    return lines;
}

// A line end closes a line and does not open another: "a\n" is one line, "a\n\nb" three, the
// second empty. Empty lines count too, so the numbers match the text.
bool ir_next_line(IrLines &lines, IrSpan &line) {
    if (lines.at >= lines.length) {
        return false;
    }
    size_t end = lines.at;
    while (end < lines.length && lines.text[end] != '\n') {
        ++end;
    }
    line.text = lines.text + lines.at;
    line.length = end - lines.at;
    line.line = ++lines.number;
    if (line.length > 0 && line.text[line.length - 1] == '\r') {
        --line.length;
    }
    // One past the length where the last line has no line end, which is why the test at the top is
    // >= and not ==.
    lines.at = end + 1;
    return true;
}

// A run of separators counts as one, so "9000,,4500" holds two words. When none is left, word
// stays untouched; read_header relies on that for its line number.
bool ir_next_word(IrSpan &rest, IrSpan &word, bool commas) {
    size_t i = 0;
    while (i < rest.length && is_separator(rest.text[i], commas)) {
        ++i;
    }
    if (i == rest.length) {
        rest.length = 0;
        return false;
    }
    size_t end = i;
    while (end < rest.length && !is_separator(rest.text[end], commas)) {
        ++end;
    }
    word.text = rest.text + i;
    word.length = end - i;
    word.line = rest.line;
    rest.text += end;
    rest.length -= end;
    return true;
}

// A null text means that the last field is gone, while an empty rest with a text still gives one
// empty field. So "a," yields "a", then "", then false.
bool ir_next_field(IrSpan &rest, IrSpan &field) {
    if (rest.text == nullptr) {
        return false;
    }
    size_t end = 0;
    while (end < rest.length && is_blank(rest.text[end])) {
        ++end;
    }
    // A quote protects commas only as the first character after blanks. The quotes stay in the
    // field: "a,b",c gives "a,b" with both of them. Without a closing quote the field runs to the
    // end of rest.
    if (end < rest.length && rest.text[end] == '"') {
        ++end;
        while (end < rest.length && rest.text[end] != '"') {
            ++end;
        }
    }
    while (end < rest.length && rest.text[end] != ',') {
        ++end;
    }
    field = rest;
    field.length = end;
    if (end == rest.length) {
        rest.text = nullptr;
        rest.length = 0;
    } else {
        rest.text += end + 1;
        rest.length -= end + 1;
    }
    return true;
}

IrWords ir_words(const char *text, size_t length) {
    IrWords words;
    words.lines = ir_lines(text, length);
    return words;
}

bool ir_next_word(IrWords &words, IrSpan &word) {
    // rest starts out empty, so the first call fetches the first line. Lines that are blank or
    // hold only a comment give no word, and the loop goes on to the next.
    while (!ir_next_word(words.rest, word, true)) {
        IrSpan line;
        if (!ir_next_line(words.lines, line)) {
            return false;
        }
        words.rest = before_comment(line);
    }
    return true;
}

uint8_t ir_span_decimal(const IrSpan &digits, uint64_t max, uint64_t &value) {
    if (digits.length == 0) {
        return IR_NUMBER_NOT_DIGITS;
    }
    value = 0;
    bool too_big = false;
    for (size_t i = 0; i < digits.length; ++i) {
        const char c = digits.text[i];
        if (c < '0' || c > '9') {
            return IR_NUMBER_NOT_DIGITS;
        }
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so value never exceeds max and cannot wrap. For a max of
        // 65535, "65536" reaches 6553, and its last digit 6 is more than the 5 still left.
        if (too_big || value > max / 10 || digit > max - value * 10) {
            too_big = true;
            // The rest is still scanned, so that "99999x" is reported as not being digits and not
            // as too big.
            continue;
        }
        value = value * 10 + digit;
    }
    return too_big ? IR_NUMBER_TOO_BIG : IR_NUMBER_OK;
}

bool ir_span_hex_byte(const IrSpan &digits, uint8_t &byte) {
    if (digits.length != 2) {
        return false;
    }
    const int high = ahex2i(static_cast<unsigned char>(digits.text[0]));
    const int low = ahex2i(static_cast<unsigned char>(digits.text[1]));
    if (high < 0 || low < 0) {
        return false;
    }
    byte = static_cast<uint8_t>(high * 16 + low);
    return true;
}

void ir_blame(IrFormError &error, const IrSpan &token) {
    error.line = token.line;
    shown(token, error.token);
}

// The token is emptied so that one blamed earlier does not stay beside the new line.
void ir_blame_line(IrFormError &error, uint32_t line) {
    error.line = line;
    error.token[0] = '\0';
}

bool ir_refuse(IrFormError &error, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // A reason that is too long is cut to the buffer. error.token may be an argument, as it is a
    // separate array from the one written.
    std::vsnprintf(error.reason, sizeof error.reason, format, args);
    va_end(args);
    return false;
}

bool ir_read_duration(const IrSpan &token, const IrSpan &digits, uint32_t max_us, const char *what,
                      uint32_t &us, IrFormError &error) {
    ir_blame(error, token);
    const char *colon = what[0] != '\0' ? ": " : "";
    uint64_t value = 0;
    const uint8_t status = ir_span_decimal(digits, max_us, value);
    if (status == IR_NUMBER_NOT_DIGITS) {
        return ir_refuse(error, "%s%s'%s' is not a whole number of microseconds", what, colon,
                         error.token);
    }
    if (status == IR_NUMBER_TOO_BIG) {
        // error.token holds the token with its sign, so the bare digits get a buffer of their own.
        char number[IR_FORM_TOKEN_MAX + 4];
        shown(digits, number);
        return ir_refuse(error, "%s%sduration %s is longer than %u us", what, colon, number,
                         static_cast<unsigned>(max_us));
    }
    if (value < IR_DURATION_MIN_US) {
        return ir_refuse(error, "%s%sa duration of 0 us is not a mark or a space", what, colon);
    }
    us = static_cast<uint32_t>(value);
    return true;
}

void ir_raw_start(IrRawFrame &frame, const IrTransmission &transmission) {
    frame.count = 0;
    frame.room = static_cast<uint16_t>(IR_TRANSMISSION_MAX_DURATIONS - transmission.duration_count);
}

bool ir_raw_add(IrRawFrame &frame, uint32_t us, const IrSpan &token, IrFormError &error) {
    // One more than the room: the text's last space, which is taken off.
    if (frame.count > frame.room) {
        ir_blame(error, token);
        return ir_refuse(error, "more than %u marks and spaces: a transmission holds no more",
                         static_cast<unsigned>(IR_TRANSMISSION_MAX_DURATIONS));
    }
    frame.durations[frame.count++] = us;
    return true;
}

// Marks sit at even indexes, so an even count above 0 ends with a space. After one is taken the
// count is odd, and a second call changes nothing; ir_raw_finish can therefore repeat it.
uint32_t ir_raw_take_last_space(IrRawFrame &frame) {
    if (frame.count == 0 || frame.count % 2 != 0) {
        return 0;
    }
    return frame.durations[--frame.count];
}

bool ir_raw_finish(IrRawFrame &frame, IrTransmission &transmission, uint32_t gap_before_us,
                   uint32_t carrier_hz, uint8_t duty_percent, uint32_t line, IrFormError &error) {
    ir_raw_take_last_space(frame);
    const uint8_t status = ir_add_raw_frame(transmission, frame.durations, frame.count,
                                            gap_before_us, carrier_hz, duty_percent);
    if (status != IR_OK) {
        ir_blame_line(error, line);
        return ir_refuse(error, "%s", ir_status_text(status));
    }
    return true;
}

// Once a name did not fit, later ones are dropped even if short enough, so the dots stay at the
// end.
void ir_name_list_add(IrNameList &list, const IrSpan &name) {
    if (list.full) {
        return;
    }
    const size_t separator = list.length > 0 ? 2 : 0;
    const size_t ellipsis = 3;
    // Every name added leaves space for the dots and the NUL. At length 110 a name of 4 makes 119
    // and fits in the 120 bytes; one of 5 makes 120 and closes the list.
    if (list.length + separator + name.length + ellipsis >= sizeof list.text) {
        list.full = true;
        append_ellipsis(list.text, list.length);
        list.text[list.length] = '\0';
        return;
    }
    if (separator > 0) {
        list.text[list.length++] = ',';
        list.text[list.length++] = ' ';
    }
    for (size_t i = 0; i < name.length; ++i) {
        list.text[list.length++] = prints(name.text[i]) ? name.text[i] : '?';
    }
    list.text[list.length] = '\0';
}
