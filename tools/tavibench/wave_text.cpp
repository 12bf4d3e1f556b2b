/*
 * Cuts text into lines and tokens and checks the numbers in them. text_tokens takes the lines from
 * text_lines and passes each to split_line with its number. Lines, tokens and trimmed text are
 * views into the caller's text, which must outlive them.
 */
#include "wave_text.h"

#include "hex_digit.h"
#include "waveform.h"

namespace {

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == ',';
}

// Unlike is_separator this leaves out the comma, so trim_blanks keeps commas at the ends.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A run of separators yields no empty token, and '#' ends a token even without a blank before it:
// "9000,,4500#x" gives "9000" and "4500".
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
        while (i < line.size() && !is_separator(line[i]) && line[i] != '#') {
            ++i;
        }
        tokens.push_back({line.substr(start, i - start), line_number});
    }
}

} // namespace

std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // With <= a text ending in a newline yields one last empty line, and an empty text yields one
    // empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<Token> text_tokens(std::string_view text) {
    std::vector<Token> tokens;
    const std::vector<std::string_view> lines = text_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        split_line(lines[i], i + 1, tokens);
    }
    return tokens;
}

std::string where(std::string_view name, size_t line) {
    return std::string(name) + ":" + std::to_string(line) + ": ";
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The digits as tavisend reads them in its data arguments.
int hex_digit_value(char c) {
    // Plain char may be signed; the cast keeps bytes above 127 from turning negative.
    return ahex2i(static_cast<unsigned char>(c));
}

// Sets us only on success. Leading zeros are accepted, so "0560" reads as 560.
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
        // Tested after each digit, so value is at most 60,000,000 before the next multiplication
        // and cannot overflow, however long the text.
        if (value > WAVE_ELEMENT_MAX_US) {
            reason = "duration " + std::string(digits) + " is longer than " +
                     std::to_string(WAVE_ELEMENT_MAX_US) + " us";
            return false;
        }
    }
    if (value == 0) {
        reason = "a duration of 0 us is not a mark or a space";
        return false;
    }
    us = static_cast<uint32_t>(value);
    return true;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}
