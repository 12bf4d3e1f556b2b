/*
 * Turns text into a list of marks and spaces. load_waveform reads a whole file or standard input
 * and passes it to parse_waveform, which cuts the text into tokens that remember their line. The
 * first token then decides for the whole text whether it is read as a trace or as a raw list.
 * Either parser stops at the first fault and reports its line, and both use read_duration for the
 * numbers, so the same limits apply.
 */
#include "wave_import.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

enum class Form { Unknown, Trace, Raw };

// The text is a view into the string given to parse_waveform, so tokens must not outlive it. Lines
// count from 1.
struct Token {
    std::string_view text;
    size_t line;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Counting '\r' as a separator is what makes files with CRLF line ends work. '\n' is absent
// because lines are cut before this is used.
bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == ',';
}

// Splits one line into its tokens: blanks and commas separate, '#' starts a
// comment that runs to the end of the line.
void split_line(std::string_view line, size_t line_number, std::vector<Token> &tokens) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '#') {
            return;
        }
        if (is_separator(line[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        // A '#' also ends a token that it touches: "560#bit" gives 560, and the outer loop then
        // drops the rest.
        while (i < line.size() && !is_separator(line[i]) && line[i] != '#') {
            ++i;
        }
        tokens.push_back({line.substr(start, i - start), line_number});
    }
}

std::string where(std::string_view name, size_t line) {
    return std::string(name) + ":" + std::to_string(line) + ": ";
}

// A duration: decimal digits only, 1 to WAVE_ELEMENT_MAX_US.
bool read_duration(std::string_view digits, uint32_t &us, std::string &reason) {
    if (digits.empty()) {
        reason = "a sign must be followed by a duration";
        return false;
    }
    uint64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) {
            reason = "'" + std::string(digits) + "' is not a whole number of microseconds";
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, not once at the end. The value is within the limit before every
        // multiplication, so it cannot overflow however many digits follow.
        if (value > WAVE_ELEMENT_MAX_US) {
            reason = "duration " + std::string(digits) + " is longer than " +
                     std::to_string(WAVE_ELEMENT_MAX_US) + " us";
            return false;
        }
    }
    // Tested on the value and not on the text, so "000" is refused as well.
    if (value == 0) {
        reason = "a duration of 0 us is not a mark or a space";
        return false;
    }
    us = static_cast<uint32_t>(value);
    return true;
}

// Looks only at an optional sign and the first digit. "5x0" therefore passes and gets the more
// exact message from read_duration, while "pulse" or a lone "-" is reported as not being a
// duration.
bool looks_numeric(std::string_view t) {
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        t.remove_prefix(1);
    }
    return !t.empty() && is_digit(t[0]);
}

// Takes the tokens in pairs of keyword and duration, where both must stand on one line with
// nothing after them.
bool parse_trace(const std::vector<Token> &tokens, std::string_view name, Waveform &out,
                 std::string &error) {
    size_t i = 0;
    while (i < tokens.size()) {
        const Token &keyword = tokens[i];
        const bool mark = keyword.text == "pulse";
        if (!mark && keyword.text != "space") {
            error = where(name, keyword.line) + "expected \"pulse N\" or \"space N\", found '" +
                    std::string(keyword.text) + "'";
            return false;
        }
        // Comparing lines keeps a lone "space" from taking the next line's first word as its
        // duration, and blames the line that lacks the number.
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
        // Repeated levels are allowed in a trace: spaces of 4000 and 500 in a row end up as a
        // single one of 4500.
        wave_append(out, mark, us);
        i += 2;
    }
    return true;
}

// Here position alone gives the level. Signs carry no information of their own and are only
// checked against it.
bool parse_raw(const std::vector<Token> &tokens, std::string_view name, Waveform &out,
               std::string &error) {
    for (size_t k = 0; k < tokens.size(); ++k) {
        std::string_view text = tokens[k].text;
        // Counted over the whole list, so line breaks do not restart the alternation: the first
        // number on a second line is a space if the line before held an odd count.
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
        // The sign has been checked by now and must go, as read_duration takes digits only.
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

bool parse_waveform(std::string_view text, std::string_view name, Waveform &out,
                    std::string &error) {
    out.clear();
    std::vector<Token> tokens;
    size_t line_number = 1;
    size_t start = 0;
    // "<=" lets the empty piece after a final newline through, which yields no tokens. The loop
    // still ends, because start then becomes text.size() + 1.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        split_line(text.substr(start, end - start), line_number, tokens);
        ++line_number;
        start = end + 1;
    }
    if (tokens.empty()) {
        error = std::string(name) + ": no marks or spaces in it";
        return false;
    }
    // The choice is final: a number among "pulse" lines or a keyword in a raw list is an error,
    // not a change of form.
    const std::string_view first = tokens[0].text;
    if (first == "pulse" || first == "space") {
        return parse_trace(tokens, name, out, error);
    }
    if (looks_numeric(first)) {
        return parse_raw(tokens, name, out, error);
    }
    error = where(name, tokens[0].line) +
            "expected \"pulse N\", \"space N\" or a raw list of durations, found '" +
            std::string(first) + "'";
    return false;
}

// On failure error starts with the path. Faults in the contents are reported by parse_waveform
// under the same name, or as "standard input" for "-".
bool load_waveform(const std::string &path, Waveform &out, std::string &error) {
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
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    const bool failed = std::ferror(file) != 0;
    // Saved at once, because fclose may change errno before the message is made.
    const int read_errno = errno;
    // Standard input was not opened here, so it is left open.
    if (!from_stdin) {
        std::fclose(file);
    }
    if (failed) {
        error = path + ": " + std::strerror(read_errno);
        return false;
    }
    return parse_waveform(text, from_stdin ? "standard input" : path, out, error);
}
