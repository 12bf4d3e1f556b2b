// One sample of a value file the way the receiver takes it, by descriptor:
// open, read, close. For the probe, preloaded with the stand-in, and for the
// tests that link the stand-in.
#pragma once

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// '0' or '1'; '-' for no text, 'x' for a refused opening, '?' for any other
// text.
inline char sample_level(const char *path) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        return 'x';
    }
    char text[8] = {};
    const ssize_t n = read(fd, text, 7);
    close(fd);
    if (n <= 0) {
        return '-';
    }
    if (std::strcmp(text, "0\n") == 0 || std::strcmp(text, "1\n") == 0) {
        return text[0];
    }
    return '?';
}
