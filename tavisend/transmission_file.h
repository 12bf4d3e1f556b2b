// tavisend --file: the whole of a file, or of standard input, in memory, for
// the readers of the transmission forms.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest file read: far beyond any remote's signals (a large .ir file
// of a universal remote holds a few hundred kB).
inline constexpr size_t TRANSMISSION_FILE_MAX_BYTES = size_t{1} << 20;

// The name that stands for standard input.
inline constexpr const char *STANDARD_INPUT_NAME = "-";

enum FileReadStatus : uint8_t {
    FILE_READ_OK = 0,
    FILE_READ_CANNOT_OPEN, // errno says why
    FILE_READ_FAILED,      // errno says why
    FILE_READ_TOO_LARGE,
};

// Reads the file at `path` ("-": standard input) into one buffer of the
// program's; `text` then points to it, `length` bytes. On failure errno holds
// the reason where there is one.
uint8_t read_transmission_file(const char *path, const char *&text, size_t &length);
