// What the readers of the bench's waveform files share: lines and tokens
// that remember their line, the "file:line: " that begins every refusal,
// and the reading of a duration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Token {
    std::string_view text;
    size_t line; // from 1
};

// The lines of a text, without their line ends (a CR before the LF
// included); line n is element n - 1.
std::vector<std::string_view> text_lines(std::string_view text);

// The tokens of a text: blanks and commas separate, and a '#' starts a
// comment that runs to the end of its line.
std::vector<Token> text_tokens(std::string_view text);

// "name:line: ", the start of a refusal that a line is to blame for.
std::string where(std::string_view name, size_t line);

bool is_digit(char c);
// 0 to 15 for a hexadecimal digit of either case, -1 for anything else.
int hex_digit_value(char c);

// A duration: decimal digits only, 1 to WAVE_ELEMENT_MAX_US. On failure the
// reason says what was wrong with it.
bool read_duration(std::string_view digits, uint32_t &us, std::string &reason);

// Removes blanks at both ends.
std::string_view trim_blanks(std::string_view text);
