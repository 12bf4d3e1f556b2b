#include "output_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int32_t flush_stdout() {
    errno = 0;
    if (std::fflush(stdout) != 0) {
        return errno != 0 ? errno : EIO;
    }
    // A failed write before this flush leaves the flag; the C library has
    // dropped the text that it could not write.
    return std::ferror(stdout) != 0 ? EIO : 0;
}

int finish_run(int32_t output_error, const char *done) {
    if (output_error == 0) {
        return 0;
    }
    std::fprintf(stderr, "Output Error, %s%s\n", std::strerror(output_error), done);
    return -1;
}
