#include "output_check.h"

#include <cerrno>
#include <cstdio>

int32_t flush_stdout() {
    errno = 0;
    if (std::fflush(stdout) != 0) {
        return errno != 0 ? errno : EIO;
    }
    // A failed write before this flush leaves the flag; the C library has
    // dropped the text that it could not write.
    return std::ferror(stdout) != 0 ? EIO : 0;
}
