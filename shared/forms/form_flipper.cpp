// Flipper .ir files: a "Filetype: IR signals file" (or "IR library file")
// and "Version: 1" header, then signals. A signal is "name:", "type:" and,
// for a raw one, "frequency:" (Hz), "duty_cycle:" (0 to 1) and "data:"
// (durations in us, mark first); a parsed one has "protocol:", "address:"
// and "command:" (hexadecimal bytes, least significant first). As the
// format's own reader has it, a line whose first character is '#' is a
// comment and nothing else is: a '#' inside a value belongs to the value.
#include "form_scan.h"
#include "ir_databases.h"

#include <cstdio>

namespace {

// The order is that of KEY_NAMES: key_of returns a name's index there, and that index selects the
// entry in values and lines.
enum Key : uint8_t { TYPE, FREQUENCY, DUTY_CYCLE, DATA, PROTOCOL, ADDRESS, COMMAND, KEY_COUNT };
constexpr const char *KEY_NAMES[KEY_COUNT] = {"type",     "frequency", "duty_cycle", "data",
                                              "protocol", "address",   "command"};

constexpr size_t PROTOCOL_NAME_MAX = 31;
constexpr size_t ADDRESS_MAX_BYTES = 4;
constexpr uint64_t DUTY_UNITS = 1'000'000; // a duty cycle read in millionths
constexpr uint64_t DUTY_UNITS_PER_PERCENT = DUTY_UNITS / 100;
constexpr size_t DUTY_DIGITS = 6;
constexpr size_t ELEMENT_WHAT_MAX = 48;

// The spans point into the text being read and own nothing, so copying a signal is cheap, but the
// text must outlive it.
struct Signal {
    IrSpan name;
    IrSpan values[KEY_COUNT];
    uint32_t lines[KEY_COUNT] = {}; // 0: not given
};

// Where every signal is read in turn (ir_read_each_signal).
struct Visits {
    const IrFormRequest *request = nullptr;
    IrTransmission *scratch = nullptr;
    IrSignalVisit visit = nullptr;
    void *context = nullptr;
    // Set once a visit returns false. The remaining lines are still scanned and can still be
    // refused, but no further signal is handed over.
    bool stopped = false;
};

struct Scan {
    const char *wanted = nullptr; // null: the first signal
    Visits *visits = nullptr;     // null: only the chosen one is read
    uint32_t signal_count = 0;
    Signal current; // its values kept only while it is the chosen one
    bool chosen_found = false;
    bool in_chosen = false;
    Signal chosen;
    IrNameList names;
};

// -1 for an unknown key. "name" is not in the table because scan_line handles it before
// store_field looks here.
int key_of(const IrSpan &key) {
    for (int k = 0; k < KEY_COUNT; ++k) {
        if (ir_span_is(key, KEY_NAMES[k])) {
            return k;
        }
    }
    return -1;
}

bool read_header(const IrSpan &key, const IrSpan &value, IrFormError &error) {
    ir_blame(error, value);
    if (ir_span_is(key, "Filetype")) {
        if (ir_span_is(value, "IR signals file") || ir_span_is(value, "IR library file")) {
            return true;
        }
        return ir_refuse(error, "expected 'Filetype: IR signals file', found 'Filetype: %s'",
                         error.token);
    }
    if (ir_span_is(value, "1")) {
        return true;
    }
    return ir_refuse(error, "expected 'Version: 1', found 'Version: %s'", error.token);
}

// Declared ahead of its definition because visit_current, which runs during the scan, needs it.
bool read_signal(const Signal &signal, const IrFormRequest &request, IrTransmission &out,
                 IrFormResult &result, IrFormError &error);

// The signal just scanned, read and handed to the visit.
void visit_current(Scan &s) {
    Visits &v = *s.visits;
    if (s.signal_count == 0 || v.stopped) {
        return;
    }
    IrFormResult result;
    IrFormError error;
    // The same transmission serves every signal, so the frames of the one before must go first.
    ir_clear(*v.scratch);
    const bool readable = read_signal(s.current, *v.request, *v.scratch, result, error);
    // read_signal refuses a name that is too long without accepting it, so the visit gets a
    // shortened one to show.
    if (!readable) {
        ir_span_copy_cut(s.current.name, result.signal_name, sizeof result.signal_name);
    }
    // The name and the error are locals of this call: a visit that wants to keep them must copy
    // them before it returns.
    const IrSignalRead read = {result.signal_name, readable, v.scratch, &error};
    v.stopped = !v.visit(v.context, read);
}

void begin_signal(Scan &s, const IrSpan &name) {
    // Must come before current is reset below, or the finished signal would be lost unread.
    if (s.visits != nullptr) {
        visit_current(s);
    }
    ++s.signal_count;
    s.current = Signal{};
    s.current.name = name;
    // Tested before chosen_found is updated, as the other order would choose nothing. Of two
    // signals named "Power" the first is taken: at the second, chosen_found is already true and
    // in_chosen becomes false.
    s.in_chosen = !s.chosen_found && (s.wanted == nullptr || ir_span_is(name, s.wanted));
    s.chosen_found = s.chosen_found || s.in_chosen;
    ir_name_list_add(s.names, name);
}

// Only collects the value's span and checks that the key is known and not repeated. The values are
// interpreted later by read_signal, once all the lines are there, so a signal's fields may come in
// any order.
bool store_field(Scan &s, const IrSpan &key, const IrSpan &value, IrFormError &error) {
    ir_blame(error, key);
    if (s.signal_count == 0) {
        return ir_refuse(error, "expected 'name:' to begin a signal, found '%s:'", error.token);
    }
    const int k = key_of(key);
    if (k < 0) {
        return ir_refuse(error,
                         "expected name, type, frequency, duty_cycle, data, protocol, address or "
                         "command, found '%s:'",
                         error.token);
    }
    Signal &c = s.current;
    if (c.lines[k] != 0) {
        return ir_refuse(error, "a second '%s:' in signal '%.*s' (the first is on line %u)",
                         error.token, static_cast<int>(c.name.length), c.name.text,
                         static_cast<unsigned>(c.lines[k]));
    }
    c.lines[k] = key.line;
    c.values[k] = value;
    // The chosen signal is copied again after each of its fields; once the next "name:" clears
    // in_chosen, the copy stays as it is while current moves on.
    if (s.in_chosen) {
        s.chosen = c;
    }
    return true;
}

bool scan_line(Scan &s, const IrSpan &line, IrFormError &error) {
    const IrSpan t = ir_trim(line);
    if (t.length == 0 || t.text[0] == '#') {
        return true;
    }
    size_t colon = 0;
    // Splits at the first colon only, so a value may hold more of them: "name: TV: Power" gives
    // the key "name" and the value "TV: Power".
    while (colon < t.length && t.text[colon] != ':') {
        ++colon;
    }
    if (colon == t.length) {
        ir_blame(error, t);
        return ir_refuse(error, "expected 'key: value', found '%s'", error.token);
    }
    const IrSpan key = ir_trim({t.text, colon, t.line});
    const IrSpan value = ir_trim({t.text + colon + 1, t.length - colon - 1, t.line});
    if (ir_span_is(key, "Filetype") || ir_span_is(key, "Version")) {
        // The two header keys may come in either order, but once a signal has begun they are
        // refused rather than taken as fields.
        if (s.signal_count > 0) {
            ir_blame(error, key);
            return ir_refuse(error, "'%s:' belongs to the header, before the first signal",
                             error.token);
        }
        return read_header(key, value, error);
    }
    if (ir_span_is(key, "name")) {
        begin_signal(s, value);
        // Copied here as well as in store_field, so that a chosen signal without any fields still
        // has its name and line for the refusal.
        if (s.in_chosen) {
            s.chosen = s.current;
        }
        return true;
    }
    return store_field(s, key, value, error);
}

bool refuse_missing(const Signal &signal, Key key, IrFormError &error) {
    // A missing line has no number of its own, so the error points to the signal's "name:" line.
    ir_blame_line(error, signal.name.line);
    return ir_refuse(error, "signal '%.*s' has no '%s:' line", static_cast<int>(signal.name.length),
                     signal.name.text, KEY_NAMES[key]);
}

bool read_frequency(const Signal &signal, uint32_t &hz, IrFormError &error) {
    if (signal.lines[FREQUENCY] == 0) {
        return refuse_missing(signal, FREQUENCY, error);
    }
    const IrSpan &value = signal.values[FREQUENCY];
    ir_blame(error, value);
    uint64_t v = 0;
    // Only text that is no number is refused here; the other outcomes go on to the range check,
    // whose message gives the limits.
    if (ir_span_decimal(value, UINT32_MAX, v) == IR_NUMBER_NOT_DIGITS) {
        return ir_refuse(error, "expected a carrier frequency in Hz, a whole number, found '%s'",
                         error.token);
    }
    if (v < IR_CARRIER_MIN_HZ || v > IR_CARRIER_MAX_HZ) {
        return ir_refuse(error, "a frequency of %s Hz, outside %u to %u Hz", error.token,
                         static_cast<unsigned>(IR_CARRIER_MIN_HZ),
                         static_cast<unsigned>(IR_CARRIER_MAX_HZ));
    }
    hz = static_cast<uint32_t>(v);
    return true;
}

// "0.330000" in millionths: digits, a point and up to six more digits
// counted (further ones must be digits too but do not count).
bool duty_units(const IrSpan &value, uint64_t &units) {
    size_t point = 0;
    while (point < value.length && value.text[point] != '.') {
        ++point;
    }
    uint64_t whole = 0;
    // Digits must stand before the point, so ".5" is refused, and with a maximum of 1 so is "2.0".
    if (point == 0 || ir_span_decimal({value.text, point, value.line}, 1, whole) != IR_NUMBER_OK) {
        return false;
    }
    units = whole * DUTY_UNITS;
    uint64_t scale = DUTY_UNITS;
    for (size_t i = point + 1; i < value.length; ++i) {
        const char c = value.text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        // Digits past the sixth are cut, not rounded: "0.0000009" comes to 0 units, which
        // read_duty refuses.
        if (i - point <= DUTY_DIGITS) {
            scale /= 10;
            units += static_cast<uint64_t>(c - '0') * scale;
        }
    }
    // False only for a point with nothing after it, as in "1."; without a point, point equals the
    // length and "1" passes.
    return point + 1 != value.length;
}

// Called only when the signal has a "duty_cycle:" line, as an absent one would be refused here as
// an empty value.
bool read_duty(const Signal &signal, uint8_t &percent, IrFormError &error) {
    const IrSpan &value = signal.values[DUTY_CYCLE];
    ir_blame(error, value);
    uint64_t units = 0;
    if (!duty_units(value, units) || units == 0 || units > DUTY_UNITS) {
        return ir_refuse(error, "expected a duty cycle above 0 and up to 1, found '%s'",
                         error.token);
    }
    // Rounds to the nearest percent by adding half of one first: 335000 units become 340000 /
    // 10000 = 34, while 334999 become 33. The limits are checked on the rounded value.
    const uint64_t rounded = (units + DUTY_UNITS_PER_PERCENT / 2) / DUTY_UNITS_PER_PERCENT;
    if (rounded < IR_DUTY_MIN_PERCENT || rounded > IR_DUTY_MAX_PERCENT) {
        return ir_refuse(error, "a duty cycle of %s (%u %%), outside %u to %u %%", error.token,
                         static_cast<unsigned>(rounded), static_cast<unsigned>(IR_DUTY_MIN_PERCENT),
                         static_cast<unsigned>(IR_DUTY_MAX_PERCENT));
    }
    percent = static_cast<uint8_t>(rounded);
    return true;
}

// The durations of "data:", blank-separated, mark first.
bool read_data(const Signal &signal, IrRawFrame &frame, IrFormError &error) {
    if (signal.lines[DATA] == 0) {
        return refuse_missing(signal, DATA, error);
    }
    IrSpan rest = signal.values[DATA];
    IrSpan token;
    size_t index = 0;
    while (ir_next_word(rest, token, false)) {
        char what[ELEMENT_WHAT_MAX];
        // The position is put into words before the duration is read, so that a refusal can name
        // it: index 1 is "element 2 (a space)".
        std::snprintf(what, sizeof what, "element %zu (%s)", index + 1,
                      index % 2 == 0 ? "a mark" : "a space");
        uint32_t us = 0;
        if (!ir_read_duration(token, token, IR_DURATION_MAX_US, what, us, error) ||
            !ir_raw_add(frame, us, token, error)) {
            return false;
        }
        ++index;
    }
    // A "data:" line with an empty value passes the check for a missing line and the loop alike,
    // so it is caught here.
    if (index == 0) {
        ir_blame_line(error, signal.lines[DATA]);
        return ir_refuse(error, "'data:' holds no durations");
    }
    return true;
}

bool read_raw(const Signal &signal, const IrFormRequest &request, IrTransmission &out,
              IrFormResult &result, IrFormError &error) {
    uint32_t hz = 0;
    // The request's duty cycle stands unless the signal has its own line; the frequency has no
    // such fallback and must be given.
    uint8_t duty = request.duty_percent;
    if (!read_frequency(signal, hz, error) ||
        (signal.lines[DUTY_CYCLE] != 0 && !read_duty(signal, duty, error))) {
        return false;
    }
    IrRawFrame frame;
    ir_raw_start(frame, out);
    if (!read_data(signal, frame, error)) {
        return false;
    }
    result.carrier_given = true;
    // False tells the caller that the duty cycle is the request's, not the file's.
    result.duty_given = signal.lines[DUTY_CYCLE] != 0;
    // Taken from the frame before ir_raw_finish completes it, and reported to the caller in the
    // result.
    result.trailing_space_us = ir_raw_take_last_space(frame);
    return ir_raw_finish(frame, out, 0, hz, duty, signal.lines[DATA], error);
}

// "04 00 00 00": up to four bytes, the first the least significant.
bool read_number(const Signal &signal, Key key, uint32_t &number, IrFormError &error) {
    if (signal.lines[key] == 0) {
        return refuse_missing(signal, key, error);
    }
    IrSpan rest = signal.values[key];
    IrSpan token;
    size_t count = 0;
    number = 0;
    while (ir_next_word(rest, token, false)) {
        uint8_t byte = 0;
        // The count is tested first, so a fifth word is refused whatever it holds and the shift
        // below stays at 24 bits or less.
        if (count == ADDRESS_MAX_BYTES || !ir_span_hex_byte(token, byte)) {
            ir_blame(error, signal.values[key]);
            return ir_refuse(error, "expected up to four hexadecimal bytes for '%s:', found '%s'",
                             KEY_NAMES[key], error.token);
        }
        // "04 01" gives 0x04 | 0x01 << 8 = 0x0104, and bytes not given stay 0. The byte is widened
        // to unsigned first, so that one of 0x80 or more can be shifted into the top bits.
        number |= uint32_t{byte} << (8 * count);
        ++count;
    }
    if (count == 0) {
        ir_blame_line(error, signal.lines[key]);
        return ir_refuse(error, "'%s:' holds no bytes", KEY_NAMES[key]);
    }
    return true;
}

bool read_parsed(const Signal &signal, IrTransmission &out, IrFormResult &result,
                 IrFormError &error) {
    char protocol[PROTOCOL_NAME_MAX + 1];
    if (signal.lines[PROTOCOL] == 0) {
        return refuse_missing(signal, PROTOCOL, error);
    }
    uint32_t address = 0;
    uint32_t command = 0;
    // The numbers are read before the protocol is looked up because the refusal below quotes both.
    if (!read_number(signal, ADDRESS, address, error) ||
        !read_number(signal, COMMAND, command, error)) {
        return false;
    }
    const IrSpan &name = signal.values[PROTOCOL];
    // A name that does not fit the buffer is reported as an unknown protocol instead of being
    // looked up cut short.
    const uint8_t status = ir_span_copy(name, protocol, sizeof protocol)
                               ? ir_add_flipper_frame(out, protocol, address, command, 0)
                               : static_cast<uint8_t>(IR_UNKNOWN_PROTOCOL);
    if (status != IR_OK) {
        ir_blame(error, name);
        return ir_refuse(error, "signal '%.*s' (%s, address %08X, command %08X): %s",
                         static_cast<int>(signal.name.length), signal.name.text, error.token,
                         static_cast<unsigned>(address), static_cast<unsigned>(command),
                         ir_status_text(status));
    }
    // A protocol's frame comes at its protocol's carrier.
    result.carrier_given = true;
    result.duty_given = true;
    return true;
}

// The signal's type decides which fields are read; those of the other type are ignored, not
// refused. A raw signal with an "address:" line is thus still read.
bool read_signal(const Signal &signal, const IrFormRequest &request, IrTransmission &out,
                 IrFormResult &result, IrFormError &error) {
    // Copied before anything else, so the result carries the name even when a later field is
    // refused.
    if (!ir_span_copy(signal.name, result.signal_name, sizeof result.signal_name)) {
        ir_blame(error, signal.name);
        return ir_refuse(error, "a signal name longer than %zu characters", IR_FORM_NAME_MAX);
    }
    if (signal.lines[TYPE] == 0) {
        return refuse_missing(signal, TYPE, error);
    }
    const IrSpan &type = signal.values[TYPE];
    if (ir_span_is(type, "raw")) {
        return read_raw(signal, request, out, result, error);
    }
    if (ir_span_is(type, "parsed")) {
        return read_parsed(signal, out, result, error);
    }
    ir_blame(error, type);
    return ir_refuse(error, "expected 'type: raw' or 'type: parsed', found 'type: %s'",
                     error.token);
}

// The lines of the whole text scanned; false with the refusal of a line.
bool scan_text(Scan &scan, const char *text, size_t length, IrFormError &error) {
    IrLines lines = ir_lines(text, length);
    IrSpan line;
    while (ir_next_line(lines, line)) {
        if (!scan_line(scan, line, error)) {
            return false;
        }
    }
    // What can still be refused from here on concerns the whole text, so the line of an earlier
    // blame is cleared. ir_read_flipper's refusal of an unknown name relies on this too.
    ir_blame_line(error, 0);
    if (scan.signal_count == 0) {
        return ir_refuse(error, "no signals in it");
    }
    return true;
}

} // namespace

// Signals are visited while the text is scanned, so when a line is refused the signals completed
// before it have already been handed over. A signal that cannot be read does not end the visits:
// its error goes to the visit.
bool ir_visit_flipper(const char *text, size_t length, const IrFormRequest &request,
                      IrTransmission &scratch, IrSignalVisit visit, void *context,
                      IrFormError &error) {
    Visits visits{&request, &scratch, visit, context, false};
    Scan scan;
    scan.visits = &visits;
    if (!scan_text(scan, text, length, error)) {
        return false;
    }
    // No "name:" follows the last signal, so it is handed over here.
    visit_current(scan);
    return true;
}

// The whole text is scanned even when the chosen signal comes first: a malformed line anywhere
// refuses the file, while wrong values in the other signals go unnoticed because only the chosen
// one is interpreted.
bool ir_read_flipper(const char *text, size_t length, const IrFormRequest &request,
                     IrTransmission &out, IrFormResult &result, IrFormError &error) {
    Scan scan;
    if (request.signal_name != nullptr && request.signal_name[0] != '\0') {
        scan.wanted = request.signal_name;
    }
    if (!scan_text(scan, text, length, error)) {
        return false;
    }
    // Reached only with a name asked for: without one, the first signal is chosen, and scan_text
    // has refused a text that has none.
    if (!scan.chosen_found) {
        return ir_refuse(error, "no signal named '%.*s'; its signals: %s",
                         static_cast<int>(IR_FORM_NAME_MAX), scan.wanted, scan.names.text);
    }
    return read_signal(scan.chosen, request, out, result, error);
}
