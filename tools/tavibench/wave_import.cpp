#include "wave_import.h"

#include "flipper_ir.h"
#include "pronto.h"
#include "wave_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool looks_numeric(std::string_view t) {
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        t.remove_prefix(1);
    }
    return !t.empty() && is_digit(t[0]);
}

bool is_mode2_keyword(std::string_view t) {
    return t == "pulse" || t == "space" || t == "timeout";
}

enum class Form { Mode2, Raw, Pronto, FlipperIr, Unknown };

Form form_of(const std::vector<Token> &tokens) {
    const std::string_view first = tokens[0].text;
    // A .ir file begins with "Filetype:", or at least with some "key:".
    if (first.size() > 1 && first.back() == ':') {
        return Form::FlipperIr;
    }
    if (is_mode2_keyword(first)) {
        return Form::Mode2;
    }
    if (looks_like_pronto(tokens)) {
        return Form::Pronto;
    }
    return looks_numeric(first) ? Form::Raw : Form::Unknown;
}

const char *form_name(Form form) {
    switch (form) {
    case Form::Mode2:
        return "mode2 text";
    case Form::Pronto:
        return "a Pronto code";
    case Form::FlipperIr:
        return "a .ir file";
    default:
        return "a raw list";
    }
}

// "pulse N" is a mark, "space N" a space, and "timeout N", mode2's report
// that no edge came for N us, a space too. The space before the first pulse
// is the time since whatever came before the recording (mode2 starts with
// one, often of 16777215 us): no part of the code, so it is dropped.
bool parse_mode2(const std::vector<Token> &tokens, std::string_view name, Waveform &out,
                 std::string &error) {
    size_t i = 0;
    while (i < tokens.size()) {
        const Token &keyword = tokens[i];
        if (!is_mode2_keyword(keyword.text)) {
            error = where(name, keyword.line) +
                    "expected \"pulse N\", \"space N\" or \"timeout N\", found '" +
                    std::string(keyword.text) + "'";
            return false;
        }
        if (i + 1 >= tokens.size() || tokens[i + 1].line != keyword.line) {
            error = where(name, keyword.line) + "missing duration after '" +
                    std::string(keyword.text) + "'";
            return false;
        }
        const Token &value = tokens[i + 1];
        uint32_t us = 0;
        std::string reason;
        if (!read_duration(value.text, us, reason)) {
            error = where(name, value.line) + reason;
            return false;
        }
        if (i + 2 < tokens.size() && tokens[i + 2].line == keyword.line) {
            error = where(name, keyword.line) + "unexpected '" + std::string(tokens[i + 2].text) +
                    "' after the duration";
            return false;
        }
        const bool mark = keyword.text == "pulse";
        if (mark || !out.empty()) {
            wave_append(out, mark, us);
        }
        i += 2;
    }
    if (out.empty()) {
        error = std::string(name) + ": no pulse in it, only spaces";
        return false;
    }
    return true;
}

bool parse_raw(const std::vector<Token> &tokens, std::string_view name, Waveform &out,
               std::string &error) {
    for (size_t k = 0; k < tokens.size(); ++k) {
        std::string_view text = tokens[k].text;
        const bool mark = k % 2 == 0;
        const char *role = mark ? "a mark" : "a space";
        const std::string element = "element " + std::to_string(k + 1) + " (" + role + ")";
        if (!looks_numeric(text)) {
            error = where(name, tokens[k].line) + "expected a duration in microseconds, found '" +
                    std::string(text) + "'";
            return false;
        }
        if (text[0] == '-' && mark) {
            error = where(name, tokens[k].line) + element +
                    " is negative: a raw list alternates mark and space, mark first";
            return false;
        }
        if (text[0] == '+' && !mark) {
            error = where(name, tokens[k].line) + element +
                    " is positive: a raw list alternates mark and space, mark first";
            return false;
        }
        if (text[0] == '+' || text[0] == '-') {
            text.remove_prefix(1);
        }
        uint32_t us = 0;
        std::string reason;
        if (!read_duration(text, us, reason)) {
            error = where(name, tokens[k].line) + element + ": ";
            error += reason;
            return false;
        }
        // Zero-length elements are refused above, so appending never joins
        // two elements here and the positions stay those of the list.
        wave_append(out, mark, us);
    }
    return true;
}

} // namespace

bool parse_signal(std::string_view text, std::string_view name, const std::string &signal_name,
                  IrSignal &out, std::string &error) {
    out = {};
    const std::vector<Token> tokens = text_tokens(text);
    if (tokens.empty()) {
        error = std::string(name) + ": no marks or spaces in it";
        return false;
    }
    const Form form = form_of(tokens);
    if (form == Form::Unknown) {
        error = where(name, tokens[0].line) +
                "expected mode2 text (\"pulse N\", \"space N\"), a raw list of durations, a "
                "Pronto code (0000 ...) or a .ir file (Filetype: ...), found '" +
                std::string(tokens[0].text) + "'";
        return false;
    }
    if (form == Form::FlipperIr) {
        return parse_flipper_ir(text, name, signal_name, out, error);
    }
    if (!signal_name.empty()) {
        error = std::string(name) + ": no signal named '" + signal_name + "': " + form_name(form) +
                " holds one code without a name";
        return false;
    }
    switch (form) {
    case Form::Mode2:
        return parse_mode2(tokens, name, out.wave, error);
    case Form::Pronto:
        return parse_pronto(tokens, name, out, error);
    default:
        return parse_raw(tokens, name, out.wave, error);
    }
}

bool load_signal(const std::string &path, const std::string &signal_name, IrSignal &out,
                 std::string &error) {
    const bool from_stdin = path == "-";
    FILE *file = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, n);
    }
    const bool failed = std::ferror(file) != 0;
    const int read_errno = errno;
    if (!from_stdin) {
        std::fclose(file);
    }
    if (failed) {
        error = path + ": " + std::strerror(read_errno);
        return false;
    }
    return parse_signal(text, from_stdin ? "standard input" : path, signal_name, out, error);
}

bool parse_waveform(std::string_view text, std::string_view name, Waveform &out,
                    std::string &error) {
    IrSignal signal;
    const bool ok = parse_signal(text, name, "", signal, error);
    out = std::move(signal.wave);
    return ok;
}

bool load_waveform(const std::string &path, Waveform &out, std::string &error) {
    IrSignal signal;
    const bool ok = load_signal(path, "", signal, error);
    out = std::move(signal.wave);
    return ok;
}
