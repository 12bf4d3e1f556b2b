#include "flipper_ir.h"

#include "wave_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::string_view FILETYPE_SIGNALS = "IR signals file";
constexpr std::string_view FILETYPE_LIBRARY = "IR library file";
constexpr std::string_view FORMAT_VERSION = "1";

struct Field {
    std::string_view value;
    size_t line = 0; // 0: not given
};

struct Signal {
    std::string name;
    size_t line = 0;
    Field type, frequency, duty_cycle, data, protocol, address, command;
};

Field *field_of(Signal &s, std::string_view key) {
    if (key == "type") {
        return &s.type;
    }
    if (key == "frequency") {
        return &s.frequency;
    }
    if (key == "duty_cycle") {
        return &s.duty_cycle;
    }
    if (key == "data") {
        return &s.data;
    }
    if (key == "protocol") {
        return &s.protocol;
    }
    if (key == "address") {
        return &s.address;
    }
    if (key == "command") {
        return &s.command;
    }
    return nullptr;
}

// The header lines, which come before the first signal.
bool read_header(std::string_view key, std::string_view value, std::string &reason) {
    if (key == "Filetype") {
        if (value == FILETYPE_SIGNALS || value == FILETYPE_LIBRARY) {
            return true;
        }
        reason =
            "expected 'Filetype: IR signals file', found 'Filetype: " + std::string(value) + "'";
        return false;
    }
    if (value == FORMAT_VERSION) {
        return true;
    }
    reason = "expected 'Version: 1', found 'Version: " + std::string(value) + "'";
    return false;
}

// A signal's "key: value" line, each key once.
bool store_field(Signal &s, std::string_view key, std::string_view value, size_t line,
                 std::string_view name, std::string &error) {
    Field *field = field_of(s, key);
    if (field == nullptr) {
        error = where(name, line) +
                "expected name, type, frequency, duty_cycle, data, protocol, address or command, "
                "found '" +
                std::string(key) + ":'";
        return false;
    }
    if (field->line != 0) {
        error = where(name, line) + "a second '" + std::string(key) + ":' in signal '" + s.name +
                "' (the first is on line " + std::to_string(field->line) + ")";
        return false;
    }
    *field = {value, line};
    return true;
}

// Every signal of the file, with its fields as text.
bool read_signals(std::string_view text, std::string_view name, std::vector<Signal> &signals,
                  std::string &error) {
    const std::vector<std::string_view> lines = text_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t line = i + 1;
        const std::string_view t = trim_blanks(lines[i]);
        if (t.empty() || t[0] == '#') {
            continue;
        }
        const size_t colon = t.find(':');
        if (colon == std::string_view::npos) {
            error = where(name, line) + "expected 'key: value', found '" + std::string(t) + "'";
            return false;
        }
        const std::string_view key = trim_blanks(t.substr(0, colon));
        const std::string_view value = trim_blanks(t.substr(colon + 1));
        if (key == "Filetype" || key == "Version") {
            if (!signals.empty()) {
                error = where(name, line) + "'" + std::string(key) +
                        ":' belongs to the header, before the first signal";
                return false;
            }
            std::string reason;
            if (!read_header(key, value, reason)) {
                error = where(name, line) + reason;
                return false;
            }
            continue;
        }
        if (key == "name") {
            signals.push_back({std::string(value), line, {}, {}, {}, {}, {}, {}, {}});
            continue;
        }
        if (signals.empty()) {
            error = where(name, line) + "expected 'name:' to begin a signal, found '" +
                    std::string(key) + ":'";
            return false;
        }
        if (!store_field(signals.back(), key, value, line, name, error)) {
            return false;
        }
    }
    return true;
}

std::string signal_names(const std::vector<Signal> &signals) {
    std::string names;
    for (const Signal &s : signals) {
        names += (names.empty() ? "" : ", ") + s.name;
    }
    return names;
}

std::string signal_lacks(std::string_view name, const Signal &s, const char *key) {
    return where(name, s.line) + "signal '" + s.name + "' has no '" + key + ":' line";
}

// A signal's type, "raw" or "parsed".
bool check_type(const Signal &s, std::string_view name, std::string &error) {
    if (s.type.line == 0) {
        error = signal_lacks(name, s, "type");
        return false;
    }
    if (s.type.value != "raw" && s.type.value != "parsed") {
        error = where(name, s.type.line) + "expected 'type: raw' or 'type: parsed', found 'type: " +
                std::string(s.type.value) + "'";
        return false;
    }
    return true;
}

const Signal *choose(const std::vector<Signal> &signals, std::string_view name,
                     const std::string &wanted, std::string &error) {
    for (const Signal &s : signals) {
        if (!wanted.empty() && s.name == wanted) {
            return &s;
        }
        if (wanted.empty()) {
            if (!check_type(s, name, error)) {
                return nullptr;
            }
            if (s.type.value == "raw") {
                return &s;
            }
        }
    }
    if (signals.empty()) {
        error = std::string(name) + ": no signals in it";
    } else if (wanted.empty()) {
        error = std::string(name) + ": no raw signal in it, only parsed ones (" +
                signal_names(signals) + "), which the bench does not read";
    } else {
        error = std::string(name) + ": no signal named '" + wanted +
                "'; its signals: " + signal_names(signals);
    }
    return nullptr;
}

bool read_frequency(std::string_view text, uint32_t &hz) {
    uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) {
            return false;
        }
    }
    hz = static_cast<uint32_t>(value);
    return !text.empty() && hz > 0;
}

bool read_duty_cycle(std::string_view text, double &duty) {
    const std::string s(text);
    char *end = nullptr;
    errno = 0;
    duty = std::strtod(s.c_str(), &end);
    return !s.empty() && is_digit(s[0]) && *end == '\0' && errno == 0 && duty > 0 && duty <= 1;
}

bool read_data(const Field &data, std::string_view name, Waveform &wave, std::string &error) {
    const std::vector<Token> tokens = text_tokens(data.value);
    for (size_t k = 0; k < tokens.size(); ++k) {
        const bool mark = k % 2 == 0;
        uint32_t us = 0;
        std::string reason;
        if (!read_duration(tokens[k].text, us, reason)) {
            error = where(name, data.line) + "element " + std::to_string(k + 1) + " (" +
                    (mark ? "a mark" : "a space") + "): " + reason;
            return false;
        }
        wave_append(wave, mark, us);
    }
    if (wave.empty()) {
        error = where(name, data.line) + "'data:' holds no durations";
        return false;
    }
    return true;
}

bool read_raw_signal(const Signal &s, std::string_view name, IrSignal &out, std::string &error) {
    if (!check_type(s, name, error)) {
        return false;
    }
    if (s.type.value == "parsed") {
        error = where(name, s.type.line) + "signal '" + s.name + "' is a parsed one (protocol " +
                std::string(s.protocol.value) + "): only raw signals are read";
        return false;
    }
    if (s.frequency.line == 0) {
        error = signal_lacks(name, s, "frequency");
        return false;
    }
    if (!read_frequency(s.frequency.value, out.carrier.hz)) {
        error = where(name, s.frequency.line) +
                "expected a carrier frequency in Hz, a whole number, found '" +
                std::string(s.frequency.value) + "'";
        return false;
    }
    if (s.duty_cycle.line != 0 && !read_duty_cycle(s.duty_cycle.value, out.carrier.duty_cycle)) {
        error = where(name, s.duty_cycle.line) +
                "expected a duty cycle above 0 and up to 1, found '" +
                std::string(s.duty_cycle.value) + "'";
        return false;
    }
    if (s.data.line == 0) {
        error = signal_lacks(name, s, "data");
        return false;
    }
    out.name = s.name;
    return read_data(s.data, name, out.wave, error);
}

} // namespace

bool parse_flipper_ir(std::string_view text, std::string_view name, const std::string &signal_name,
                      IrSignal &out, std::string &error) {
    std::vector<Signal> signals;
    if (!read_signals(text, name, signals, error)) {
        return false;
    }
    const Signal *chosen = choose(signals, name, signal_name, error);
    out = {};
    return chosen != nullptr && read_raw_signal(*chosen, name, out, error);
}

std::string write_flipper_ir(const std::string &signal_name, const Waveform &wave,
                             const Carrier &carrier) {
    char duty[32];
    std::snprintf(duty, sizeof duty, "%.6f", carrier.duty_cycle);
    std::string text = "Filetype: " + std::string(FILETYPE_SIGNALS) +
                       "\nVersion: " + std::string(FORMAT_VERSION) + "\n#\nname: " + signal_name +
                       "\ntype: raw\nfrequency: " + std::to_string(carrier.hz) +
                       "\nduty_cycle: " + duty + "\ndata:";
    for (const WaveElement &e : wave) {
        text += " " + std::to_string(e.us);
    }
    return text + "\n";
}
