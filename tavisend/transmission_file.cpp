/*
 * Reads a whole file or standard input into one static buffer that the caller borrows: the next
 * call overwrites the text.
 */
#include "transmission_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One more byte than the largest file, to tell that a file is larger.
char file_text[TRANSMISSION_FILE_MAX_BYTES + 1];

} // namespace

uint8_t read_transmission_file(const char *path, const char *&text, size_t &length) {
    const bool standard_input = std::strcmp(path, STANDARD_INPUT_NAME) == 0;
    // Bare open and read: no stream is allocated.
    const int fd = standard_input ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
    // Nothing was read here, so text and length keep the caller's values.
    if (fd < 0) {
        return FILE_READ_CANNOT_OPEN;
    }
    size_t got = 0;
    uint8_t status = FILE_READ_OK;
    // A read may return less than asked, as from a pipe, so it repeats until the input ends or the
    // buffer is full.
    while (got < sizeof file_text) {
        const ssize_t n = read(fd, file_text + got, sizeof file_text - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            status = FILE_READ_FAILED;
            break;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    // close may change errno, which must still tell why a read failed.
    const int saved_errno = errno;
    if (!standard_input) {
        close(fd);
    }
    errno = saved_errno;
    if (status == FILE_READ_OK && got > TRANSMISSION_FILE_MAX_BYTES) {
        status = FILE_READ_TOO_LARGE;
    }
    text = file_text;
    length = got;
    return status;
}
