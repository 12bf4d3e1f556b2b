// Runs under the preloaded sysfs stand-in and does what its arguments say,
// one step per argument group, printing one line per step. The steps use the
// C library the way the programs do, so the tests see the stand-in from the
// outside.
#include "sample_level.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// The C library's fortified entry points, which a compiler may put in place of open and read.
// Declared by hand so that the probe can call them whatever flags it is built with.
extern "C" int __open_2(const char *path, int flags);
extern "C" int __open64_2(const char *path, int flags);
extern "C" ssize_t __read_chk(int fd, void *buf, size_t count, size_t buf_size);

namespace {

// Keeps each step's report on one line. Doubling the backslash keeps a real newline, shown as \n,
// apart from a backslash followed by n, shown as \\n.
std::string escaped(const std::string &text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

// Turns only \n into a newline, so that a step's argument can carry one; a backslash before any
// other character is kept.
std::string unescaped(const char *text) {
    std::string out;
    for (const char *p = text; *p != '\0'; ++p) {
        if (p[0] == '\\' && p[1] == 'n') {
            out += '\n';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Returns string literals, so the result needs no freeing and can stand in for a text wherever a
// step prints one. Codes without a case here print as "other".
const char *error_name(int error) {
    switch (error) {
    case ENOENT:
        return "ENOENT";
    case EACCES:
        return "EACCES";
    case EINVAL:
        return "EINVAL";
    case EBUSY:
        return "EBUSY";
    case EPERM:
        return "EPERM";
    case EIO:
        return "EIO";
    case EBADF:
        return "EBADF";
    default:
        return "other";
    }
}

// Reads a stream to its end, one line of at most 7 characters at a time, as
// the receiver reads a value file.
std::string read_stream(FILE *f) {
    std::string text;
    char line[8];
    // A longer line arrives in pieces of 7, which are joined again here. A read error ends the
    // loop just as the end of the file does, so the text alone does not tell them apart.
    while (std::fgets(line, sizeof line, f) != nullptr) {
        text += line;
    }
    return text;
}

int open_by(const std::string &how, const char *path, int flags) {
    if (how == "open") {
        // No mode is passed in any of these calls, so flags must not include O_CREAT, which
        // requires one.
        return open(path, flags);
    }
    if (how == "open64") {
        return open64(path, flags);
    }
    if (how == "openat") {
        return openat(AT_FDCWD, path, flags);
    }
    if (how == "openat64") {
        return openat64(AT_FDCWD, path, flags);
    }
    if (how == "__open_2") {
        return __open_2(path, flags);
    }
    // Reached for "__open64_2" and for any name not matched above.
    return __open64_2(path, flags);
}

// Reads a descriptor to its end, 7 bytes per call; with chk through the
// fortified entry point.
std::string read_descriptor(int fd, bool chk, bool *failed) {
    std::string text;
    char chunk[7];
    for (;;) {
        const ssize_t n =
            chk ? __read_chk(fd, chunk, sizeof chunk, sizeof chunk) : read(fd, chunk, sizeof chunk);
        // On failure the text gathered so far is dropped and the error's name returned in its
        // place. failed is only ever set to true, so the caller must start it at false.
        if (n < 0) {
            *failed = true;
            return error_name(errno);
        }
        if (n == 0) {
            return text;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

// Run lengths of the levels of count samples, "1x1999 0x10 1x5".
std::string sample_runs(const char *path, long count) {
    std::string runs;
    // Zero is no level that sample_level returns, so the first sample always starts a new run;
    // flush then finds length 0 and adds nothing.
    char current = 0;
    long length = 0;
    auto flush = [&] {
        if (length > 0) {
            runs +=
                (runs.empty() ? "" : " ") + std::string(1, current) + "x" + std::to_string(length);
        }
    };
    for (long i = 0; i < count; ++i) {
        const char level = sample_level(path);
        // A change of level writes out the finished run and starts the next. Levels 1, 1, 0 give
        // "1x2" at the third sample and "0x1" from the flush after the loop.
        if (level != current) {
            flush();
            current = level;
            length = 0;
        }
        ++length;
    }
    flush();
    return runs;
}

char type_letter(unsigned char type) {
    switch (type) {
    case DT_DIR:
        return 'd';
    case DT_REG:
        return 'f';
    case DT_LNK:
        return 'l';
    default:
        return '?';
    }
}

// The names in a directory with their type letters, "./d ../d export/f",
// through readdir or readdir64.
template <typename Read> std::string listing(const char *path, Read read_entry) {
    // A template because readdir and readdir64 return pointers to different types; the loop needs
    // only d_name and d_type, which both have.
    DIR *dir = opendir(path);
    if (dir == nullptr) {
        // A refused directory puts the error's name where the names would be.
        return error_name(errno);
    }
    std::string names;
    while (const auto *entry = read_entry(dir)) {
        names += (names.empty() ? "" : " ") + std::string(entry->d_name) + "/" +
                 type_letter(entry->d_type);
    }
    closedir(dir);
    return names;
}

// Files opened by the hold steps stay open here across later steps, such as a system step, until
// drop closes them. At most eight streams and eight descriptors are kept.
FILE *held_streams[8];
int held_count;
int held_fds[8];
int held_fd_count;

// Each step is a name and its arguments; returns how many arguments it used,
// or -1 for an unknown step.
int step(int argc, char **argv) {
    const std::string name = argv[0];
    // A missing argument reads as an empty string, so a step cut short at the end of the command
    // line never reads past argv.
    auto arg = [&](int i) -> const char * { return i < argc ? argv[i] : ""; };
    if (name == "fread" || name == "fread64") {
        FILE *f = name == "fread" ? std::fopen(arg(1), "r") : fopen64(arg(1), "r");
        if (f == nullptr) {
            std::printf("%s %s: %s\n", name.c_str(), arg(1), error_name(errno));
        } else {
            std::printf("%s %s: \"%s\"\n", name.c_str(), arg(1), escaped(read_stream(f)).c_str());
            std::fclose(f);
        }
        // The count includes the step's own name: here the name and one path.
        return 2;
    }
    if (name == "fwrite") {
        FILE *f = std::fopen(arg(1), "w");
        if (f == nullptr) {
            std::printf("fwrite %s: %s\n", arg(1), error_name(errno));
        } else {
            std::fputs(unescaped(arg(2)).c_str(), f);
            std::fclose(f);
            // "done" says that the stream opened. The text sits in the stream's buffer and is
            // normally written at fclose, whose result is not reported.
            std::printf("fwrite %s: done\n", arg(1));
        }
        return 3;
    }
    if (name == "read" || name == "readchk") {
        // read HOW PATH
        const int fd = open_by(arg(1), arg(2), O_RDONLY);
        if (fd < 0) {
            std::printf("%s %s: %s\n", arg(1), arg(2), error_name(errno));
        } else {
            bool failed = false;
            const std::string text = read_descriptor(fd, name == "readchk", &failed);
            // Both formats take the same three strings; after a failure the third is the error's
            // name, printed without quotes.
            std::printf(failed ? "%s %s: read %s\n" : "%s %s: \"%s\"\n", arg(1), arg(2),
                        escaped(text).c_str());
            close(fd);
        }
        return 3;
    }
    if (name == "write") {
        const int fd = open(arg(1), O_WRONLY);
        if (fd < 0) {
            std::printf("write %s: %s\n", arg(1), error_name(errno));
        } else {
            const std::string text = unescaped(arg(2));
            const ssize_t n = write(fd, text.data(), text.size());
            close(fd);
            if (n < 0) {
                std::printf("write %s: write %s\n", arg(1), error_name(errno));
            } else {
                std::printf("write %s: %zd\n", arg(1), n);
            }
        }
        return 3;
    }
    if (name == "hold" || name == "holdcloexec") {
        // "e" opens the stream close-on-exec, so a child started by a later system step does not
        // inherit it. Both variants report as "hold".
        FILE *f = std::fopen(arg(1), name == "hold" ? "r" : "re");
        std::printf("hold %s: %s\n", arg(1), f != nullptr ? "open" : error_name(errno));
        if (f != nullptr && held_count < 8) {
            held_streams[held_count++] = f;
        }
        return 2;
    }
    if (name == "holdfd" || name == "holdfdcloexec") {
        const int fd = open(arg(1), name == "holdfd" ? O_RDONLY : O_RDONLY | O_CLOEXEC);
        std::printf("holdfd %s: %s\n", arg(1), fd >= 0 ? "open" : error_name(errno));
        if (fd >= 0 && held_fd_count < 8) {
            held_fds[held_fd_count++] = fd;
        }
        return 2;
    }
    if (name == "drop") {
        // The first reading of each held file, then its closing.
        for (int i = 0; i < held_count; ++i) {
            // Opening a stream reads nothing yet, so this shows the file as it is at the drop, not
            // at the hold. Streams go first, then descriptors, each in the order they were held.
            std::printf("drop: \"%s\"\n", escaped(read_stream(held_streams[i])).c_str());
            std::fclose(held_streams[i]);
        }
        for (int i = 0; i < held_fd_count; ++i) {
            bool failed = false;
            std::printf("drop: \"%s\"\n",
                        escaped(read_descriptor(held_fds[i], false, &failed)).c_str());
            close(held_fds[i]);
        }
        // Emptying both counts lets later hold steps use the slots again and keeps a second drop
        // from touching closed files.
        held_count = 0;
        held_fd_count = 0;
        return 1;
    }
    if (name == "now") {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        // The microseconds are padded to six digits: 5 s and 42 us print as 5.000042.
        std::printf("now %lld.%06ld\n", static_cast<long long>(tv.tv_sec),
                    static_cast<long>(tv.tv_usec));
        return 1;
    }
    if (name == "try-out") {
        // What became of a write to standard output, said on standard error.
        const bool written = write(STDOUT_FILENO, "x", 1) == 1;
        std::fprintf(stderr, "try-out: %s\n", written ? "written" : error_name(errno));
        return 1;
    }
    if (name == "usleep") {
        std::printf("usleep: %d\n", usleep(static_cast<useconds_t>(std::atol(arg(1)))));
        return 2;
    }
    if (name == "nanosleep") {
        const timespec request{std::atol(arg(1)), std::atol(arg(2))};
        timespec remaining{1, 1};
        const int result = nanosleep(&request, &remaining);
        // The error's name follows the result without a space, as in "-1EINVAL".
        std::printf("nanosleep: %d%s\n", result, result < 0 ? error_name(errno) : "");
        return 3;
    }
    if (name == "system") {
        // Prints the raw wait status, not the exit code: a command that the shell does not find
        // shows as 127 * 256 = 32512.
        std::printf("system: %d\n", std::system(arg(1)));
        return 2;
    }
    if (name == "list" || name == "list64") {
        const std::string names =
            name == "list" ? listing(arg(1), readdir) : listing(arg(1), readdir64);
        std::printf("%s %s: %s\n", name.c_str(), arg(1), names.c_str());
        return 2;
    }
    if (name == "access") {
        const int result = access(arg(1), X_OK);
        std::printf("access %s: %s\n", arg(1), result == 0 ? "0" : error_name(errno));
        return 2;
    }
    if (name == "levels") {
        // The count comes before the path on the command line, the reverse of sample_runs'
        // parameters.
        std::printf("levels: %s\n", sample_runs(arg(2), std::atol(arg(1))).c_str());
        return 3;
    }
    if (name == "cat") {
        // An ordinary file, once as a stream and once by descriptor.
        FILE *f = std::fopen(arg(1), "r");
        // The error's name is taken before any other call can change errno, and is printed in
        // place of the text.
        std::string by_stream = f != nullptr ? read_stream(f) : error_name(errno);
        if (f != nullptr) {
            std::fclose(f);
        }
        const int fd = open(arg(1), O_RDONLY);
        bool failed = false;
        std::string by_fd = fd >= 0 ? read_descriptor(fd, false, &failed) : error_name(errno);
        if (fd >= 0) {
            close(fd);
        }
        std::printf("cat: \"%s\" \"%s\"\n", escaped(by_stream).c_str(), escaped(by_fd).c_str());
        return 2;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc;) {
        const int used = step(argc - i, argv + i);
        // An unknown step ends the run with status 2, since without its argument count the start
        // of the next step cannot be found.
        if (used < 0) {
            std::fprintf(stderr, "sysfs_probe: unknown step %s\n", argv[i]);
            return 2;
        }
        // Sends each line out before the next step, so that it stays ahead of what a child process
        // or a direct write puts on the same output, and is not lost if a later step ends the
        // process abruptly.
        std::fflush(stdout);
        // May pass argc when the last step lacks arguments; the loop's test is i < argc for that
        // reason, not i != argc.
        i += used;
    }
    return 0;
}
