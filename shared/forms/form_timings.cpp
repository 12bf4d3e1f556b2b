// Plain timings: mode2 text and lists of durations.
#include "form_scan.h"

#include <cstdio>

namespace {

constexpr size_t ELEMENT_WHAT_MAX = 48;
// What the receiver prints when it refuses a run, and when its wait runs
// out ("00 ").
constexpr const char *RECORDING_FAILED_LINE = "9";
constexpr const char *WAIT_OVER_LINE = "00";

bool is_mode2_keyword(const IrSpan &word) {
    return ir_span_is(word, "pulse") || ir_span_is(word, "space") || ir_span_is(word, "timeout");
}

// One element being joined from mode2 lines of the same level (a space
// followed by a timeout, say), and the line that began it.
struct Mode2Element {
    bool present = false;
    bool mark = false;
    uint64_t us = 0;
    IrSpan first;
};

struct Mode2Reading {
    IrRawFrame frame;
    Mode2Element element;
    bool pulse_seen = false;
    uint32_t carrier_hz = 0;
    uint32_t carrier_line = 0; // 0: no carrier line yet
    uint32_t last_line = 0;
};

const char *element_name(bool mark) {
    return mark ? "a mark" : "a space";
}

// The element joined so far goes into the frame: inside a code, a mark or
// space no longer than any other duration.
bool flush(Mode2Reading &r, IrFormError &error) {
    const Mode2Element &e = r.element;
    if (!e.present) {
        return true;
    }
    if (e.us > IR_DURATION_MAX_US) {
        ir_blame(error, e.first);
        return ir_refuse(error, "%s of %llu us inside the code, longer than %u us",
                         element_name(e.mark), static_cast<unsigned long long>(e.us),
                         static_cast<unsigned>(IR_DURATION_MAX_US));
    }
    return ir_raw_add(r.frame, static_cast<uint32_t>(e.us), e.first, error);
}

// "pulse N" is a mark, "space N" a space, and "timeout N", mode2's report
// that no edge came for N us, a space too. Lines of one level join. The
// space before the first pulse is the time since whatever came before the
// recording (mode2 starts with one, often of 16777215 us): no part of it.
bool add_element(Mode2Reading &r, const IrSpan &keyword, uint32_t us, IrFormError &error) {
    const bool mark = ir_span_is(keyword, "pulse");
    r.pulse_seen = r.pulse_seen || mark;
    if (!r.pulse_seen) {
        return true;
    }
    Mode2Element &e = r.element;
    if (e.present && e.mark == mark) {
        e.us += us;
        return true;
    }
    if (!flush(r, error)) {
        return false;
    }
    e = {true, mark, us, keyword};
    return true;
}

// ir-ctl's mode2 files name the carrier: "carrier 38000".
bool set_carrier(Mode2Reading &r, const IrSpan &value, IrFormError &error) {
    ir_blame(error, value);
    if (r.carrier_line != 0) {
        return ir_refuse(error, "a second carrier line (the first is line %u): a recording has one",
                         static_cast<unsigned>(r.carrier_line));
    }
    uint64_t hz = 0;
    if (ir_span_decimal(value, UINT32_MAX, hz) == IR_NUMBER_NOT_DIGITS) {
        return ir_refuse(error, "expected a carrier frequency in Hz, found '%s'", error.token);
    }
    if (hz < IR_CARRIER_MIN_HZ || hz > IR_CARRIER_MAX_HZ) {
        return ir_refuse(error, "a carrier of %s Hz, outside %u to %u Hz", error.token,
                         static_cast<unsigned>(IR_CARRIER_MIN_HZ),
                         static_cast<unsigned>(IR_CARRIER_MAX_HZ));
    }
    r.carrier_hz = static_cast<uint32_t>(hz);
    r.carrier_line = value.line;
    return true;
}

// One "keyword value" line.
bool read_mode2_line(IrWords &words, const IrSpan &keyword, Mode2Reading &r, IrFormError &error) {
    const bool carrier = ir_span_is(keyword, "carrier");
    if (!carrier && !is_mode2_keyword(keyword)) {
        ir_blame(error, keyword);
        return ir_refuse(error,
                         "expected \"pulse N\", \"space N\", \"timeout N\" or \"carrier N\", "
                         "found '%s'",
                         error.token);
    }
    IrSpan value;
    IrSpan rest = words.rest;
    if (!ir_next_word(rest, value, true)) {
        ir_blame(error, keyword);
        return ir_refuse(error, "missing %s after '%s'", carrier ? "frequency" : "duration",
                         error.token);
    }
    IrSpan extra;
    if (ir_next_word(rest, extra, true)) {
        ir_blame(error, extra);
        return ir_refuse(error, "unexpected '%s' after the %s", error.token,
                         carrier ? "frequency" : "duration");
    }
    words.rest = rest;
    r.last_line = keyword.line;
    if (carrier) {
        return set_carrier(r, value, error);
    }
    uint32_t us = 0;
    return ir_read_duration(value, value, IR_MODE2_IDLE_MAX_US, "", us, error) &&
           add_element(r, keyword, us, error);
}

bool finish_mode2(Mode2Reading &r, const IrFormRequest &request, IrTransmission &out,
                  IrFormResult &result, IrFormError &error) {
    if (!r.pulse_seen) {
        ir_blame_line(error, 0);
        return ir_refuse(error, "no pulse in it, only spaces");
    }
    const Mode2Element &e = r.element;
    if (e.present && !e.mark) {
        if (e.us > IR_MODE2_IDLE_MAX_US) {
            ir_blame(error, e.first);
            return ir_refuse(error, "%llu us of dark after the last pulse, more than %u us",
                             static_cast<unsigned long long>(e.us),
                             static_cast<unsigned>(IR_MODE2_IDLE_MAX_US));
        }
        result.trailing_space_us = static_cast<uint32_t>(e.us);
    } else if (!flush(r, error)) {
        return false;
    }
    result.carrier_given = r.carrier_line != 0;
    const uint32_t carrier_hz = result.carrier_given ? r.carrier_hz : request.carrier_hz;
    return ir_raw_finish(r.frame, out, 0, carrier_hz, request.duty_percent, r.last_line, error);
}

bool looks_numeric(IrSpan word) {
    if (word.length > 0 && (word.text[0] == '+' || word.text[0] == '-')) {
        ++word.text;
        --word.length;
    }
    return word.length > 0 && word.text[0] >= '0' && word.text[0] <= '9';
}

// One element of a list: a duration, its sign (if any) agreeing with its place.
bool read_list_element(const IrSpan &token, size_t index, uint32_t &us, IrFormError &error) {
    const bool mark = index % 2 == 0;
    char what[ELEMENT_WHAT_MAX];
    std::snprintf(what, sizeof what, "element %zu (%s)", index + 1, element_name(mark));
    ir_blame(error, token);
    if (!looks_numeric(token)) {
        return ir_refuse(error, "expected a duration in microseconds, found '%s'", error.token);
    }
    const char sign = token.text[0];
    if ((sign == '-' && mark) || (sign == '+' && !mark)) {
        return ir_refuse(error,
                         "%s is %s: a list alternates mark and space, mark first (+N a mark, "
                         "-N a space)",
                         what, mark ? "negative" : "positive");
    }
    IrSpan digits = token;
    if (sign == '+' || sign == '-') {
        ++digits.text;
        --digits.length;
    }
    return ir_read_duration(token, digits, IR_DURATION_MAX_US, what, us, error);
}

// A list of one number is no code: a lone mark. It is most likely the line
// that a recording prints when it fails or when its wait runs out.
bool refuse_lone_number(const IrSpan &token, IrFormError &error) {
    ir_blame(error, token);
    if (ir_span_is(token, RECORDING_FAILED_LINE)) {
        return ir_refuse(error, "only '%s', the line of a recording that failed: nothing to send",
                         error.token);
    }
    if (ir_span_is(token, WAIT_OVER_LINE)) {
        return ir_refuse(error, "only '%s', the line of a wait that ran out: nothing to send",
                         error.token);
    }
    return ir_refuse(error,
                     "only one number, '%s': a code's durations are a mark, a space, a mark "
                     "and so on",
                     error.token);
}

} // namespace

bool ir_read_mode2(const char *text, size_t length, const IrFormRequest &request,
                   IrTransmission &out, IrFormResult &result, IrFormError &error) {
    Mode2Reading reading;
    ir_raw_start(reading.frame, out);
    IrWords words = ir_words(text, length);
    IrSpan keyword;
    while (ir_next_word(words, keyword)) {
        if (!read_mode2_line(words, keyword, reading, error)) {
            return false;
        }
    }
    return finish_mode2(reading, request, out, result, error);
}

bool ir_read_list(const char *text, size_t length, const IrFormRequest &request,
                  IrTransmission &out, IrFormResult &result, IrFormError &error) {
    IrRawFrame frame;
    ir_raw_start(frame, out);
    IrWords words = ir_words(text, length);
    IrSpan token;
    IrWords rest = words;
    IrSpan second;
    if (ir_next_word(rest, token) && !ir_next_word(rest, second)) {
        return refuse_lone_number(token, error);
    }
    size_t index = 0;
    while (ir_next_word(words, token)) {
        uint32_t us = 0;
        if (!read_list_element(token, index, us, error) || !ir_raw_add(frame, us, token, error)) {
            return false;
        }
        ++index;
    }
    result.trailing_space_us = ir_raw_take_last_space(frame);
    return ir_raw_finish(frame, out, 0, request.carrier_hz, request.duty_percent, token.line,
                         error);
}
