// Writing Flipper .ir files as the databases publish them:
//
//   Filetype: IR signals file
//   Version: 1
//   #
//   name: Power
//   type: parsed
//   protocol: NEC
//   address: 04 00 00 00
//   command: 08 00 00 00
//   #
//   name: Cool_25
//   type: raw
//   frequency: 38000
//   duty_cycle: 0.500000
//   data: 3400 1700 430 ...
//
// A signal is put into a file by rewriting the text around it: the other
// signals' lines, comments and separators are copied as they are.
#include "form_scan.h"
#include "ir_databases.h"
#include "ir_press.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char HEADER[] = "Filetype: IR signals file\nVersion: 1\n";
constexpr const char SEPARATOR[] = "#\n";
constexpr const char NAME_KEY[] = "name";

// Too large for the stack; one signal at a time.
IrTransmission core;
uint32_t flat[IR_TRANSMISSION_MAX_DURATIONS];

struct Out {
    char *text;
    size_t capacity;
    size_t length = 0;
    bool overflow = false;
};

[[gnu::format(printf, 2, 3)]] void put(Out &out, const char *format, ...) {
    if (out.overflow) {
        return;
    }
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out.text + out.length, out.capacity - out.length, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= out.capacity - out.length) {
        out.overflow = true;
        return;
    }
    out.length += static_cast<size_t>(n);
}

void put_span(Out &out, const char *text, size_t length) {
    if (out.overflow || length > out.capacity - out.length) {
        out.overflow = true;
        return;
    }
    std::memcpy(out.text + out.length, text, length);
    out.length += length;
}

// Four bytes, the first the least significant.
void put_number(Out &out, const char *key, uint32_t value) {
    put(out, "%s: %02X %02X %02X %02X\n", key, static_cast<unsigned>(value & 0xFF),
        static_cast<unsigned>((value >> 8) & 0xFF), static_cast<unsigned>((value >> 16) & 0xFF),
        static_cast<unsigned>(value >> 24));
}

// The frame whose carrier the signal takes: the first protocol frame's, a
// carrier that is known, else the first frame's own.
const IrFrame &carrier_frame(const IrTransmission &press) {
    for (uint8_t i = 0; i < press.frame_count; ++i) {
        if (press.frames[i].protocol != IR_RAW) {
            return press.frames[i];
        }
    }
    return press.frames[0];
}

bool write_raw(Out &out, const IrTransmission &press, uint32_t carrier_hz, IrFormError &error) {
    const IrFrame &carried = carrier_frame(press);
    const uint8_t duty_percent = carried.duty_percent;
    if (carrier_hz == 0) {
        carrier_hz = carried.carrier_hz;
    }
    uint16_t count = 0;
    if (const uint8_t status = ir_flatten(press, flat, IR_TRANSMISSION_MAX_DURATIONS, count);
        status != IR_OK) {
        return ir_refuse(error, "%s", ir_status_text(status));
    }
    put(out, "type: raw\nfrequency: %" PRIu32 "\nduty_cycle: 0.%02u0000\ndata:", carrier_hz,
        unsigned{duty_percent});
    for (uint16_t i = 0; i < count; ++i) {
        put(out, " %" PRIu32, flat[i]);
    }
    put(out, "\n");
    return true;
}

// The next line and where it begins and ends (past its line end).
bool next_line_at(IrLines &lines, IrSpan &line, size_t &begin, size_t &end) {
    begin = lines.at;
    if (!ir_next_line(lines, line)) {
        return false;
    }
    // A last line without a line end ends with the text.
    end = lines.at < lines.length ? lines.at : lines.length;
    return true;
}

// "KEY: VALUE" with KEY as given (blanks around both allowed), and VALUE.
bool is_key_line(const IrSpan &line, const char *key, IrSpan &value) {
    const IrSpan t = ir_trim(line);
    const size_t key_length = std::strlen(key);
    if (t.length <= key_length || std::memcmp(t.text, key, key_length) != 0) {
        return false;
    }
    const IrSpan rest = ir_trim({t.text + key_length, t.length - key_length, t.line});
    if (rest.length == 0 || rest.text[0] != ':') {
        return false;
    }
    value = ir_trim({rest.text + 1, rest.length - 1, rest.line});
    return true;
}

bool is_field_line(const IrSpan &line) {
    const IrSpan t = ir_trim(line);
    return t.length > 0 && t.text[0] != '#';
}

// The header the reader takes: its first two lines that are no comments.
bool has_header(const char *text, size_t length) {
    IrLines lines = ir_lines(text, length);
    IrSpan line;
    IrSpan value;
    bool filetype = false;
    while (ir_next_line(lines, line)) {
        if (!is_field_line(line)) {
            continue;
        }
        if (!filetype) {
            filetype =
                is_key_line(line, "Filetype", value) &&
                (ir_span_is(value, "IR signals file") || ir_span_is(value, "IR library file"));
            if (!filetype) {
                return false;
            }
            continue;
        }
        return is_key_line(line, "Version", value) && ir_span_is(value, "1");
    }
    return false;
}

// Where the first signal named `name` stands: from its "name:" line to the
// end of its last field line, the comments and blank lines after it left
// out. False when no signal has that name.
bool find_signal(const char *text, size_t length, const char *name, size_t &begin, size_t &end) {
    IrLines lines = ir_lines(text, length);
    IrSpan line;
    size_t line_begin = 0;
    size_t line_end = 0;
    bool inside = false;
    while (next_line_at(lines, line, line_begin, line_end)) {
        IrSpan value;
        const bool starts = is_key_line(line, NAME_KEY, value);
        if (inside && starts) {
            return true;
        }
        if (starts && ir_span_is(value, name)) {
            inside = true;
            begin = line_begin;
        }
        if (inside && is_field_line(line)) {
            end = line_end;
        }
    }
    return inside;
}

bool ends_with_line_end(const char *text, size_t length) {
    return length == 0 || text[length - 1] == '\n';
}

} // namespace

bool ir_flipper_name_fits(const char *name) {
    const size_t length = std::strlen(name);
    if (length == 0 || length > IR_FORM_NAME_MAX || name[0] == ' ' || name[0] == '\t' ||
        name[length - 1] == ' ' || name[length - 1] == '\t') {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

bool ir_flipper_signal(const char *name, const IrTransmission &press, uint32_t carrier_hz,
                       IrFlipperSignal &signal, IrFormError &error) {
    error = IrFormError{};
    signal.length = 0;
    signal.parsed = false;
    if (!ir_flipper_name_fits(name)) {
        return ir_refuse(error,
                         "a signal name of 1 to %zu characters, no blanks at either end and no "
                         "control characters, is due",
                         IR_FORM_NAME_MAX);
    }
    if (press.frame_count == 0) {
        return ir_refuse(error, "no frame to write");
    }
    Out out{signal.text, sizeof signal.text};
    put(out, "name: %s\n", name);
    IrFlipperFields fields{};
    if (ir_press_core(press, core) == IR_OK && core.frame_count == 1 &&
        ir_flipper_fields(core.frames[0], fields)) {
        signal.parsed = true;
        put(out, "type: parsed\nprotocol: %s\n", fields.protocol);
        put_number(out, "address", fields.address);
        put_number(out, "command", fields.command);
    } else if (!write_raw(out, press, carrier_hz, error)) {
        return false;
    }
    if (out.overflow) {
        return ir_refuse(error, "a signal longer than the %zu characters a .ir line may have",
                         IR_FORM_LINE_MAX_BYTES);
    }
    signal.length = out.length;
    return true;
}

bool ir_flipper_put_signal(const char *text, size_t length, const char *name,
                           const IrFlipperSignal &signal, char *out_text, size_t capacity,
                           size_t &out_length, bool &replaced, IrFormError &error) {
    error = IrFormError{};
    out_length = 0;
    replaced = false;
    if (capacity == 0) {
        return ir_refuse(error, "no room for the file");
    }
    out_text[0] = '\0';
    const bool is_new = length == 0;
    if (!is_new && !has_header(text, length)) {
        return ir_refuse(error, "not a .ir file (no 'Filetype: IR signals file' and 'Version: 1' "
                                "header): it is left as it is");
    }
    Out out{out_text, capacity};
    size_t begin = 0;
    size_t end = 0;
    if (is_new) {
        put(out, "%s%s", HEADER, SEPARATOR);
        put_span(out, signal.text, signal.length);
    } else if (find_signal(text, length, name, begin, end)) {
        replaced = true;
        put_span(out, text, begin);
        put_span(out, signal.text, signal.length);
        put_span(out, text + end, length - end);
    } else {
        put_span(out, text, length);
        if (!ends_with_line_end(text, length)) {
            put(out, "\n");
        }
        put(out, "%s", SEPARATOR);
        put_span(out, signal.text, signal.length);
    }
    if (out.overflow || out.length > IR_FORM_TEXT_MAX_BYTES) {
        return ir_refuse(error, "the file would be longer than the %zu bytes a .ir file may have",
                         IR_FORM_TEXT_MAX_BYTES);
    }
    out_length = out.length;
    return true;
}
