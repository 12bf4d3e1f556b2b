/*
 * Sorts a text of IR codes into one of the known written forms, hands it to that form's reader and
 * words the refusals. A text arrives as a buffer with a length, loses its byte order mark, passes
 * the size and line checks, and is then judged by its first meaningful line or, failing that, by
 * its first words. One entry reads a single transmission out of whichever form was found; another
 * walks the signals of the two forms that name theirs. The reading functions report failure by
 * returning false with the error filled in, and the last function here turns that error into one
 * line for the user.
 */
#include "ir_forms.h"

#include "form_scan.h"
#include "transmission_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What some editors put before the first line of a UTF-8 text.
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
// Stated apart from the array, whose sizeof would count the closing NUL and give 4.
constexpr size_t BYTE_ORDER_MARK_LENGTH = 3;
constexpr size_t PRONTO_WORD_DIGITS = 4;
// Longer than every protocol's name and keyword.
constexpr size_t KEYWORD_MAX = 31;

// Moves the caller's pointer and length together. It has to run before detection: the mark's bytes
// are no letters, so they would hide the key of a first line.
void skip_byte_order_mark(const char *&text, size_t &length) {
    if (length >= BYTE_ORDER_MARK_LENGTH &&
        std::memcmp(text, BYTE_ORDER_MARK, BYTE_ORDER_MARK_LENGTH) == 0) {
        text += BYTE_ORDER_MARK_LENGTH;
        length -= BYTE_ORDER_MARK_LENGTH;
    }
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// "key: value", a key of letters: how every line of a .ir file but its
// comments looks.
bool is_flipper_line(const IrSpan &line) {
    // Stops at the first character outside the key: "name: Power" passes with i = 4, "carrier
    // 38000" stops at the space and fails, and ": 5" fails for want of a key.
    size_t i = 0;
    while (i < line.length && is_letter(line.text[i])) {
        ++i;
    }
    return i > 0 && i < line.length && line.text[i] == ':';
}

bool is_irdb_header(IrSpan line) {
    constexpr const char *COLUMNS[] = {"functionname", "protocol", "device", "subdevice",
                                       "function"};
    constexpr size_t COLUMN_COUNT = sizeof COLUMNS / sizeof COLUMNS[0];
    size_t column = 0;
    IrSpan field;
    while (ir_next_field(line, field)) {
        // The count is tested first, so a sixth field refuses the line before COLUMNS is indexed
        // past its end. A line with too few columns falls through to the comparison after the
        // loop.
        if (column == COLUMN_COUNT || !ir_span_is_nocase(ir_trim(field), COLUMNS[column])) {
            return false;
        }
        ++column;
    }
    return column == COLUMN_COUNT;
}

bool is_mode2_keyword(const IrSpan &word) {
    return ir_span_is(word, "pulse") || ir_span_is(word, "space") || ir_span_is(word, "timeout");
}

// Settings that both ir-ctl's mode2 files and transmission text may begin with.
bool is_setting(const IrSpan &word) {
    return ir_span_is_nocase(word, "carrier") || ir_span_is_nocase(word, "duty");
}

// Only whether the protocol's name is known matters here, so its number is dropped. The lookup
// runs only after a successful copy, as name is not filled before that.
bool is_text_keyword(const IrSpan &word) {
    char name[KEYWORD_MAX + 1];
    uint8_t protocol = 0;
    return ir_span_is_nocase(word, "gap") || is_setting(word) ||
           (ir_span_copy(word, name, sizeof name) && ir_protocol_by_name(name, protocol));
}

// Reads the word as two bytes of two digits each. The length is tested first, so that text + 2
// stays inside the word.
bool is_pronto_word(const IrSpan &word) {
    uint8_t byte = 0;
    return word.length == PRONTO_WORD_DIGITS && ir_span_hex_byte({word.text, 2, word.line}, byte) &&
           ir_span_hex_byte({word.text + 2, 2, word.line}, byte);
}

// Looks at the first digit only, after one optional sign: "+9000" and "-4500" pass, a lone "-"
// does not. What follows the digit is left for the list's reader to judge.
bool looks_numeric(IrSpan word) {
    if (word.length > 0 && (word.text[0] == '+' || word.text[0] == '-')) {
        ++word.text;
        --word.length;
    }
    return word.length > 0 && word.text[0] >= '0' && word.text[0] <= '9';
}

// By the first words: two four-digit words, the second (the frequency word)
// beginning with 0, as no list's leader space does, are a Pronto code.
uint8_t form_by_words(const char *text, size_t length) {
    IrWords words = ir_words(text, length);
    IrSpan first;
    if (!ir_next_word(words, first)) {
        return IR_FORM_UNKNOWN;
    }
    IrSpan word = first;
    // Settings are stepped over as keyword and value, so that the word after them decides:
    // "carrier 38000 pulse 9000" ends on pulse and is mode2. A text that runs out on the way
    // counts as transmission text.
    while (is_setting(word)) {
        IrSpan value;
        if (!ir_next_word(words, value) || !ir_next_word(words, word)) {
            return IR_FORM_TEXT;
        }
    }
    if (is_mode2_keyword(word)) {
        return IR_FORM_MODE2;
    }
    if (is_setting(first)) {
        return IR_FORM_TEXT;
    }
    IrSpan second;
    // Must stand before the numeric test, which would take "0000 006D" for a list because it
    // begins with a digit. "9000 4500" also has two four-digit words, but its second begins with
    // 4, so it goes on to be a list.
    if (is_pronto_word(first) && ir_next_word(words, second) && is_pronto_word(second) &&
        second.text[0] == '0') {
        return IR_FORM_PRONTO;
    }
    if (looks_numeric(first)) {
        return IR_FORM_LIST;
    }
    return is_text_keyword(first) ? IR_FORM_TEXT : IR_FORM_UNKNOWN;
}

// The form of a text whose byte order mark, if any, is skipped already.
uint8_t detect_form(const char *text, size_t length) {
    IrLines lines = ir_lines(text, length);
    IrSpan line;
    while (ir_next_line(lines, line)) {
        const IrSpan t = ir_trim(line);
        if (t.length == 0 || t.text[0] == '#') {
            continue;
        }
        if (is_flipper_line(t)) {
            return IR_FORM_FLIPPER;
        }
        if (is_irdb_header(t)) {
            return IR_FORM_IRDB;
        }
        // Only the first line that is neither blank nor a comment may decide; a "key:" further
        // down does not make a .ir file.
        break;
    }
    return form_by_words(text, length);
}

// The text's size, its line lengths and that it is text at all.
bool check_text(const char *text, size_t length, IrFormError &error) {
    if (length > IR_FORM_TEXT_MAX_BYTES) {
        return ir_refuse(error, "%zu bytes, more than the %zu that a text of IR codes may have",
                         length, IR_FORM_TEXT_MAX_BYTES);
    }
    IrLines lines = ir_lines(text, length);
    IrSpan line;
    while (ir_next_line(lines, line)) {
        // Searched by length, so a NUL is found wherever it stands in the line.
        if (std::memchr(line.text, '\0', line.length) != nullptr) {
            ir_blame_line(error, line.line);
            return ir_refuse(error, "a NUL byte: this is no text");
        }
        if (line.length > IR_FORM_LINE_MAX_BYTES) {
            ir_blame_line(error, line.line);
            return ir_refuse(error, "a line of %zu characters, more than %zu", line.length,
                             IR_FORM_LINE_MAX_BYTES);
        }
    }
    return true;
}

bool refuse_unknown(const char *text, size_t length, IrFormError &error) {
    IrWords words = ir_words(text, length);
    IrSpan first;
    if (!ir_next_word(words, first)) {
        return ir_refuse(error, "no marks or spaces in it");
    }
    // Comes before the refusal because the message quotes error.token.
    ir_blame(error, first);
    return ir_refuse(error,
                     "expected mode2 text, a list of durations, a Pronto code, a .ir file, an "
                     "IRDB CSV file or transmission text, found '%s'",
                     error.token);
}

// The programs' own form, read by its own parser; the refusal is told the
// way the other forms tell theirs, the token first.
bool read_transmission_text(const char *text, size_t length, const IrFormRequest &request,
                            IrTransmission &out, IrFormResult &result, IrFormError &error) {
    // The memcpy below copies a whole token, so both buffers must have the same size.
    static_assert(sizeof(IrTextError::token) == sizeof(IrFormError::token));
    IrTextError text_error;
    if (ir_parse_transmission_text(text, length, out, text_error,
                                   {request.carrier_hz, request.duty_percent})) {
        // A protocol's frame brings its protocol's carrier.
        result.carrier_given = out.frames[0].protocol != IR_RAW;
        result.duty_given = result.carrier_given;
        return true;
    }
    ir_blame_line(error, text_error.line);
    std::memcpy(error.token, text_error.token, sizeof error.token);
    // Without a token the reason stands alone, not behind a pair of empty quotes.
    if (text_error.token[0] == '\0') {
        return ir_refuse(error, "%s", text_error.reason);
    }
    return ir_refuse(error, "'%s': %s", text_error.token, text_error.reason);
}

bool read_by_form(uint8_t form, const char *text, size_t length, const IrFormRequest &request,
                  IrTransmission &out, IrFormResult &result, IrFormError &error) {
    switch (form) {
    case IR_FORM_MODE2:
        return ir_read_mode2(text, length, request, out, result, error);
    case IR_FORM_LIST:
        return ir_read_list(text, length, request, out, result, error);
    case IR_FORM_PRONTO:
        return ir_read_pronto(text, length, request, out, result, error);
    case IR_FORM_FLIPPER:
        return ir_read_flipper(text, length, request, out, result, error);
    case IR_FORM_IRDB:
        return ir_read_irdb(text, length, request, out, result, error);
    case IR_FORM_TEXT:
        return read_transmission_text(text, length, request, out, result, error);
    default:
        return refuse_unknown(text, length, error);
    }
}

// Keep in step with the switch in ir_read_each_signal: a further form with named signals has to be
// added in both places.
bool has_names(uint8_t form) {
    return form == IR_FORM_FLIPPER || form == IR_FORM_IRDB;
}

} // namespace

const char *ir_form_name(uint8_t form) {
    switch (form) {
    case IR_FORM_MODE2:
        return "mode2 text";
    case IR_FORM_LIST:
        return "a list of durations";
    case IR_FORM_PRONTO:
        return "a Pronto code";
    case IR_FORM_FLIPPER:
        return "a .ir file";
    case IR_FORM_IRDB:
        return "an IRDB CSV file";
    case IR_FORM_TEXT:
        return "transmission text";
    default:
        return "no known form";
    }
}

// Applies none of check_text's limits, so a known form does not mean that ir_read_form will accept
// the text.
uint8_t ir_detect_form(const char *text, size_t length) {
    skip_byte_order_mark(text, length);
    return detect_form(text, length);
}

bool ir_read_form(const char *text, size_t length, const IrFormRequest &request,
                  IrTransmission &out, IrFormResult &result, IrFormError &error) {
    // Reset before the first check, so that an early refusal leaves nothing of a former call
    // behind.
    ir_clear(out);
    result = IrFormResult{};
    error = IrFormError{};
    skip_byte_order_mark(text, length);
    if (!check_text(text, length, error)) {
        return false;
    }
    result.form = detect_form(text, length);
    const bool named = request.signal_name != nullptr && request.signal_name[0] != '\0';
    // An unknown form passes even when a name was asked for, so that refuse_unknown can tell what
    // was found instead. A null or empty name means none was asked for.
    if (named && result.form != IR_FORM_UNKNOWN && !has_names(result.form)) {
        return ir_refuse(error, "no signal named '%.*s': %s holds one code without a name",
                         static_cast<int>(IR_FORM_NAME_MAX), request.signal_name,
                         ir_form_name(result.form));
    }
    return read_by_form(result.form, text, length, request, out, result, error);
}

bool ir_read_each_signal(const char *text, size_t length, const IrFormRequest &request,
                         IrTransmission &scratch, IrSignalVisit visit, void *context,
                         IrFormError &error) {
    error = IrFormError{};
    skip_byte_order_mark(text, length);
    if (!check_text(text, length, error)) {
        return false;
    }
    switch (detect_form(text, length)) {
    case IR_FORM_FLIPPER:
        return ir_visit_flipper(text, length, request, scratch, visit, context, error);
    case IR_FORM_IRDB:
        return ir_visit_irdb(text, length, request, scratch, visit, context, error);
    default:
        return ir_refuse(error, "no named signals: not a .ir file or an IRDB CSV file");
    }
}

bool ir_read_descriptor(int fd, char *buffer, size_t capacity, size_t &length, IrFormError &error) {
    length = 0;
    for (;;) {
        // With a full buffer one more byte is read aside, to tell a text that just fits from a
        // longer one. With a capacity of 10, a 10-byte input then reads 0 and succeeds, while an
        // 11-byte one reads 1 and is refused. Asking for zero bytes instead would look like the
        // end and cut the text short unnoticed.
        char beyond = 0;
        const bool full = length == capacity;
        const ssize_t n =
            full ? read(fd, &beyond, 1) : read(fd, buffer + length, capacity - length);
        // A signal interrupted the read before it brought anything, so it is simply tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return ir_refuse(error, "%s", std::strerror(errno));
        }
        if (n == 0) {
            return true;
        }
        if (full) {
            return ir_refuse(error, "more than %zu bytes: longer than any text of IR codes read",
                             capacity);
        }
        // A pipe or terminal may deliver less than was asked for, so the loop goes on until read
        // returns 0. The buffer gets no closing NUL; length alone marks its end.
        length += static_cast<size_t>(n);
    }
}

bool ir_read_text_file(const char *path, char *buffer, size_t capacity, size_t &length,
                       IrFormError &error) {
    error = IrFormError{};
    length = 0;
    const bool from_stdin = std::strcmp(path, "-") == 0;
    const int fd = from_stdin ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return ir_refuse(error, "%s", std::strerror(errno));
    }
    const bool whole = ir_read_descriptor(fd, buffer, capacity, length, error);
    // Standard input belongs to the process and stays open; a descriptor opened here is closed
    // whether or not the read succeeded.
    if (!from_stdin) {
        close(fd);
    }
    return whole;
}

size_t ir_form_error_text(const IrFormError &error, const char *source, char *out,
                          size_t capacity) {
    // Not even the closing NUL would fit, so out is left untouched.
    if (capacity == 0) {
        return 0;
    }
    const int n = error.line != 0 ? std::snprintf(out, capacity, "%s:%u: %s", source,
                                                  static_cast<unsigned>(error.line), error.reason)
                                  : std::snprintf(out, capacity, "%s: %s", source, error.reason);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    // snprintf returns the length the full text would have had. For 25 characters and a capacity
    // of 10 the result is 9, the characters really in out before the NUL.
    return static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity - 1;
}
