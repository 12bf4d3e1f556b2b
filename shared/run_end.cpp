#include "run_end.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Printed on standard output whenever the run is refused.
constexpr const char *REFUSED_LINE = "9";

} // namespace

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
    return EXIT_REFUSED;
}

int finish_output(const char *done) {
    return finish_run(flush_stdout(), done);
}

int refuse(const char *format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::puts(REFUSED_LINE);
    return EXIT_REFUSED;
}
