// A child for the run_program tests. Each argument is one step:
//   out:TEXT  err:TEXT  writes TEXT to standard output / standard error
//   env:NAME           prints NAME=value, or NAME unset
//   argv0              prints argv[0]
//   terminal           prints whether standard error is a terminal: "yes", "no"
//   try-out            writes "x" to standard output, then what became of
//                      it on standard error: "written" or the reason
//   exit:N             ends with status N
//   signal:N           raises signal N
//   sleep:S            sleeps S seconds
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void write_all(int fd, const char *text) {
    const size_t length = std::strlen(text);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, text + done, length - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

bool starts_with(const char *text, const char *prefix, const char **rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0) {
        return false;
    }
    *rest = text + n;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const char *rest = nullptr;
        if (starts_with(argv[i], "out:", &rest)) {
            write_all(STDOUT_FILENO, rest);
        } else if (starts_with(argv[i], "err:", &rest)) {
            write_all(STDERR_FILENO, rest);
        } else if (starts_with(argv[i], "env:", &rest)) {
            const char *value = std::getenv(rest);
            char line[512];
            std::snprintf(line, sizeof line, value != nullptr ? "%s=%s\n" : "%s unset\n", rest,
                          value != nullptr ? value : "");
            write_all(STDOUT_FILENO, line);
        } else if (std::strcmp(argv[i], "argv0") == 0) {
            write_all(STDOUT_FILENO, argv[0]);
            write_all(STDOUT_FILENO, "\n");
        } else if (std::strcmp(argv[i], "terminal") == 0) {
            write_all(STDOUT_FILENO, isatty(STDERR_FILENO) == 1 ? "yes" : "no");
        } else if (std::strcmp(argv[i], "try-out") == 0) {
            const bool written = write(STDOUT_FILENO, "x", 1) == 1;
            write_all(STDERR_FILENO, written ? "written" : std::strerror(errno));
        } else if (starts_with(argv[i], "exit:", &rest)) {
            return std::atoi(rest);
        } else if (starts_with(argv[i], "signal:", &rest)) {
            std::raise(std::atoi(rest));
        } else if (starts_with(argv[i], "sleep:", &rest)) {
            sleep(static_cast<unsigned>(std::atoi(rest)));
        }
    }
    return 0;
}
