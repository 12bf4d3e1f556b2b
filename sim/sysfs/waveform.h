// The waveform played on the simulated input line: "pulse N" (carrier seen,
// line low) and "space N" (dark, line high) elements in microseconds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavisim {

// Enough for many frames of the longest format; a trace is a few hundred elements.
constexpr size_t WAVE_MAX_ELEMENTS = 131072;
// Longer lines cannot be an element of the format.
constexpr size_t WAVE_MAX_LINE = 255;
// Larger numbers are typing errors: no element lasts an hour.
constexpr uint64_t WAVE_MAX_DURATION_US = 3600000000ULL;

// Kept in static storage, zero at start: no constructor may run after the
// library's own start-up has loaded it.
struct Waveform {
    size_t count;
    // end_us[i]: end of element i, counted from the waveform's start.
    uint64_t end_us[WAVE_MAX_ELEMENTS];
    uint8_t level[WAVE_MAX_ELEMENTS];
    // Index of the element that the last lookup fell into; time only moves on.
    size_t cursor;
};

// Why a line was refused; nullptr for an accepted line. *is_element tells
// whether the line holds an element (otherwise blank or comment).
const char *parse_wave_line(const char *line, bool *is_element, uint8_t *level,
                            uint64_t *duration_us);

// Loads the file into wave. On failure writes the reason, with the file name
// and line number, into message and returns false.
bool load_waveform(const char *path, Waveform *wave, char *message, size_t message_size);

// The level at offset_us after the waveform's start: 1 (high) past its end.
int wave_level_at(Waveform *wave, uint64_t offset_us);

} // namespace tavisim
