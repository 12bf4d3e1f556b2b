// The C library calls that the stand-in takes over. Paths under the sysfs
// GPIO directory, and the descriptors and streams opened on them, go to the
// simulated kernel; everything else goes on to the next definition (the C
// library, or a sanitizer's interceptor in front of it).

// The definitions below must carry the plain names, whatever the build asks
// of the headers.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include "chardev.h"
#include "clock.h"
#include "interposing.h"
#include "kernel.h"
#include "libc_next.h"
#include "lirc.h"
#include "standin.h"
#include "tavisim.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#define TAVISIM_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" [[noreturn]] void __chk_fail(void);

namespace tavisim {

// The 64-bit time records of 32-bit targets built with 64-bit time.
struct timeval64 {
    int64_t tv_sec;
    int64_t tv_usec;
};
struct timespec64 {
    int64_t tv_sec;
    int64_t tv_nsec;
};

// A served file opened as a descriptor holds a real descriptor (on
// /dev/null), so that nothing else in the process can take its number. The
// numbers of closed ones are kept for the next opening: a real open and close
// per sample would cost ten times the rest of the sample.
namespace {
int spare_fds[MAX_OPENINGS];
size_t spare_count;
} // namespace

int reserve_descriptor() {
    if (spare_count > 0) {
        return spare_fds[--spare_count];
    }
    return next_open("/dev/null", O_RDWR | O_CLOEXEC, 0);
}

// The number of a standard stream that the program had closed goes back
// closed, as it would from the kernel: kept open, it would take the
// program's later writes to that stream.
void release_descriptor(int fd) {
    if (fd > STDERR_FILENO && spare_count < MAX_OPENINGS) {
        spare_fds[spare_count++] = fd;
    } else {
        next_close(fd);
    }
}

// A spare number is closed as far as the program knows.
bool take_spare(int fd) {
    for (size_t i = 0; i < spare_count; ++i) {
        if (spare_fds[i] == fd) {
            spare_fds[i] = spare_fds[--spare_count];
            return true;
        }
    }
    return false;
}

namespace {

// Resolves the next definition of NAME, or fails the call with ENOSYS when
// there is none.
#define NEXT_OR_FAIL(name, failure)                                                                \
    NEXT_DEFINITION(name);                                                                         \
    if (next_##name == nullptr) {                                                                  \
        errno = ENOSYS;                                                                            \
        return failure;                                                                            \
    }

int open_descriptor(const char *path, int flags) {
    const int access_mode = flags & O_ACCMODE;
    if (const char *line = line_file_for(path, access_mode != O_RDONLY)) {
        const int fd = next_open(line, flags, 0);
        if (fd >= 0) {
            track_line_descriptor(fd);
        }
        return fd;
    }
    Opening *o = open_file(path, access_mode != O_WRONLY, access_mode != O_RDONLY,
                           (flags & O_CLOEXEC) != 0, (flags & O_CREAT) != 0);
    if (o == nullptr) {
        return -1;
    }
    const int fd = reserve_descriptor();
    if (fd < 0) {
        const int error = errno;
        discard_file(o);
        errno = error;
        return -1;
    }
    set_descriptor(o, fd);
    return fd;
}

ssize_t stream_read(void *cookie, char *buf, size_t size) {
    Opening *o = find_stream(reinterpret_cast<uintptr_t>(cookie));
    if (o == nullptr) {
        errno = EBADF;
        return -1;
    }
    return read_file(o, buf, size);
}

ssize_t stream_write(void *cookie, const char *buf, size_t size) {
    Opening *o = find_stream(reinterpret_cast<uintptr_t>(cookie));
    if (o == nullptr) {
        errno = EBADF;
        return -1;
    }
    // A refused store loses the text, as a refused write(2) does; stdio is
    // told it went, so that it does not offer the same text again.
    (void)write_file(o, buf, size);
    return static_cast<ssize_t>(size);
}

int stream_close(void *cookie) {
    Opening *o = find_stream(reinterpret_cast<uintptr_t>(cookie));
    if (o != nullptr) {
        close_file(o);
    }
    return 0;
}

FILE *open_stream(const char *path, const char *mode) {
    const bool plus = std::strchr(mode, '+') != nullptr;
    bool readable = false;
    bool writable = false;
    const char *cookie_mode = nullptr;
    switch (mode[0]) {
    case 'r':
        readable = true;
        writable = plus;
        cookie_mode = plus ? "r+" : "r";
        break;
    case 'w':
    case 'a':
        writable = true;
        readable = plus;
        cookie_mode = plus ? "w+" : "w";
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    // glibc's "e": the descriptor under the stream is opened close-on-exec.
    Opening *o =
        open_file(path, readable, writable, std::strchr(mode + 1, 'e') != nullptr, mode[0] != 'r');
    if (o == nullptr) {
        return nullptr;
    }
    const cookie_io_functions_t functions = {stream_read, stream_write, nullptr, stream_close};
    FILE *stream = fopencookie(reinterpret_cast<void *>(stream_handle(o)), cookie_mode, functions);
    if (stream == nullptr) {
        const int error = errno;
        discard_file(o);
        errno = error;
    }
    return stream;
}

// A listing of the sysfs directory, handed to the program as its DIR. The
// program may pass it only to readdir, readdir64 and closedir.
struct Listing {
    bool used;
    size_t next;
    struct dirent entry;
    struct dirent64 entry64;
};

constexpr size_t MAX_LISTINGS = 4;
Listing listings[MAX_LISTINGS];

Listing *find_listing(const DIR *dir) {
    for (Listing &l : listings) {
        if (l.used && reinterpret_cast<const DIR *>(&l) == dir) {
            return &l;
        }
    }
    return nullptr;
}

DIR *open_sysfs_listing(const char *path) {
    Listing *free_listing = nullptr;
    for (Listing &l : listings) {
        if (!l.used) {
            free_listing = &l;
            break;
        }
    }
    if (free_listing == nullptr) {
        errno = EMFILE;
        return nullptr;
    }
    if (!open_listing(path)) {
        return nullptr;
    }
    *free_listing = Listing{};
    free_listing->used = true;
    return reinterpret_cast<DIR *>(free_listing);
}

// The next entry into the listing's own record; nullptr at the end, with
// errno untouched, as readdir does.
template <typename Entry> Entry *next_entry(Listing *l, Entry *entry) {
    *entry = Entry{};
    unsigned char type = DT_UNKNOWN;
    if (!listing_entry(l->next, entry->d_name, sizeof entry->d_name, &type)) {
        return nullptr;
    }
    ++l->next;
    entry->d_ino = l->next;
    entry->d_off = static_cast<decltype(entry->d_off)>(l->next);
    entry->d_reclen = sizeof *entry;
    entry->d_type = type;
    return entry;
}

constexpr uint64_t US_PER_S = 1000000;
constexpr uint64_t NS_PER_US = 1000;
constexpr uint64_t NS_PER_S = 1000000000;

uint64_t saturating_mul_add(uint64_t a, uint64_t factor, uint64_t b) {
    if (a > (UINT64_MAX - b) / factor) {
        return UINT64_MAX;
    }
    return a * factor + b;
}

// A sleep of s seconds and ns nanoseconds, rounded up to whole microseconds.
int virtual_nanosleep(int64_t s, int64_t ns) {
    if (s < 0 || ns < 0 || static_cast<uint64_t>(ns) >= NS_PER_S) {
        errno = EINVAL;
        return -1;
    }
    const auto sec = static_cast<uint64_t>(s);
    const auto nsec = static_cast<uint64_t>(ns);
    sleep_for_us(saturating_mul_add(sec, US_PER_S, (nsec + NS_PER_US - 1) / NS_PER_US));
    log_nanosleep(saturating_mul_add(sec, NS_PER_S, nsec));
    return 0;
}

} // namespace

namespace {
decltype(&::open) slot_next_open;
decltype(&::read) slot_next_read;
decltype(&::write) slot_next_write;
decltype(&::close) slot_next_close;
// The real clock, for the real-time line; looked up with the others, so
// that a frame's first clock reading does not pay for the lookup.
decltype(&::gettimeofday) slot_next_gettimeofday;
} // namespace

void resolve_next_calls() {
    (void)next_definition(&slot_next_open, "open");
    (void)next_definition(&slot_next_read, "read");
    (void)next_definition(&slot_next_write, "write");
    (void)next_definition(&slot_next_close, "close");
    (void)next_definition(&slot_next_gettimeofday, "gettimeofday");
}

int next_open(const char *path, int flags, mode_t mode) {
    const auto f = next_definition(&slot_next_open, "open");
    if (f == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return f(path, flags, mode);
}

ssize_t next_read(int fd, void *buf, size_t count) {
    const auto f = next_definition(&slot_next_read, "read");
    if (f == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return f(fd, buf, count);
}

ssize_t next_write(int fd, const void *buf, size_t count) {
    const auto f = next_definition(&slot_next_write, "write");
    if (f == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return f(fd, buf, count);
}

int next_close(int fd) {
    const auto f = next_definition(&slot_next_close, "close");
    if (f == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return f(fd);
}

} // namespace tavisim

using namespace tavisim;

// ---------------------------------------------------------------- opening

// The opening calls by descriptor: a path under the sysfs directory opens a
// served file, any other goes on to the next definition, with the mode
// argument when the flags take one. Each exported name needs a definition
// of its own, so a macro writes them.
#define OPEN_WITH_MODE(name, params, forwarded)                                                    \
    TAVISIM_EXPORT int name params {                                                               \
        if (is_sysfs_path(path)) {                                                                 \
            return open_descriptor(path, flags);                                                   \
        }                                                                                          \
        if (is_chardev_path(path)) {                                                               \
            return chardev_open(path, flags);                                                      \
        }                                                                                          \
        if (is_lirc_path(path)) {                                                                  \
            return lirc_open(path, flags);                                                         \
        }                                                                                          \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        const mode_t mode = mode_argument(flags, args);                                            \
        va_end(args);                                                                              \
        NEXT_OR_FAIL(name, -1)                                                                     \
        return next_##name forwarded;                                                              \
    }
// The fortified forms, called for an open without a mode argument.
#define OPEN_WITHOUT_MODE(name, params, forwarded)                                                 \
    TAVISIM_EXPORT int name params {                                                               \
        if (is_sysfs_path(path)) {                                                                 \
            return open_descriptor(path, flags);                                                   \
        }                                                                                          \
        if (is_chardev_path(path)) {                                                               \
            return chardev_open(path, flags);                                                      \
        }                                                                                          \
        if (is_lirc_path(path)) {                                                                  \
            return lirc_open(path, flags);                                                         \
        }                                                                                          \
        NEXT_OR_FAIL(name, -1)                                                                     \
        return next_##name forwarded;                                                              \
    }

OPEN_WITH_MODE(open, (const char *path, int flags, ...), (path, flags, mode))
OPEN_WITH_MODE(open64, (const char *path, int flags, ...), (path, flags, mode))
OPEN_WITH_MODE(openat, (int dirfd, const char *path, int flags, ...), (dirfd, path, flags, mode))
OPEN_WITH_MODE(openat64, (int dirfd, const char *path, int flags, ...), (dirfd, path, flags, mode))
OPEN_WITHOUT_MODE(__open_2, (const char *path, int flags), (path, flags))
OPEN_WITHOUT_MODE(__open64_2, (const char *path, int flags), (path, flags))
OPEN_WITHOUT_MODE(__openat_2, (int dirfd, const char *path, int flags), (dirfd, path, flags))
OPEN_WITHOUT_MODE(__openat64_2, (int dirfd, const char *path, int flags), (dirfd, path, flags))

namespace {
bool writes(const char *mode) {
    return mode[0] != 'r' || std::strchr(mode, '+') != nullptr;
}
} // namespace

// The opening calls by stream: a served file, or the real-time line's file
// in place of the value file.
#define FOPEN(name)                                                                                \
    TAVISIM_EXPORT FILE *name(const char *path, const char *mode) {                                \
        NEXT_OR_FAIL(name, nullptr)                                                                \
        if (is_sysfs_path(path)) {                                                                 \
            const char *line = line_file_for(path, writes(mode));                                  \
            return line != nullptr ? next_##name(line, mode) : open_stream(path, mode);            \
        }                                                                                          \
        return next_##name(path, mode);                                                            \
    }

FOPEN(fopen)
FOPEN(fopen64)

// ---------------------------------------------------------------- directory

TAVISIM_EXPORT DIR *opendir(const char *path) {
    if (is_sysfs_path(path)) {
        return open_sysfs_listing(path);
    }
    NEXT_OR_FAIL(opendir, nullptr)
    return next_opendir(path);
}

TAVISIM_EXPORT struct dirent *readdir(DIR *dir) {
    if (Listing *l = find_listing(dir)) {
        return next_entry(l, &l->entry);
    }
    NEXT_OR_FAIL(readdir, nullptr)
    return next_readdir(dir);
}

TAVISIM_EXPORT struct dirent64 *readdir64(DIR *dir) {
    if (Listing *l = find_listing(dir)) {
        return next_entry(l, &l->entry64);
    }
    NEXT_OR_FAIL(readdir64, nullptr)
    return next_readdir64(dir);
}

TAVISIM_EXPORT int closedir(DIR *dir) {
    if (Listing *l = find_listing(dir)) {
        l->used = false;
        return 0;
    }
    NEXT_OR_FAIL(closedir, -1)
    return next_closedir(dir);
}

// ---------------------------------------------------------------- descriptors

namespace {

bool is_served_descriptor(int fd) {
    return is_line_descriptor(fd) || find_descriptor(fd) != nullptr || is_virtual_request(fd) ||
           is_lirc_descriptor(fd);
}

// A read of the real-time line's file (a sample) or of a served file into
// *result; false for any other descriptor.
bool read_served(int fd, void *buf, size_t count, ssize_t *result) {
    if (is_line_descriptor(fd)) {
        *result = next_read(fd, buf, count);
        note_line_sample(static_cast<const char *>(buf), *result);
        return true;
    }
    if (Opening *o = find_descriptor(fd)) {
        *result = read_file(o, static_cast<char *>(buf), count);
        return true;
    }
    if (is_virtual_request(fd)) {
        *result = chardev_read(fd, buf, count);
        return true;
    }
    if (is_lirc_descriptor(fd)) {
        *result = lirc_read(fd, buf, count);
        return true;
    }
    return false;
}

} // namespace

TAVISIM_EXPORT ssize_t read(int fd, void *buf, size_t count) {
    ssize_t n = 0;
    if (read_served(fd, buf, count, &n)) {
        return n;
    }
    return next_read(fd, buf, count);
}

TAVISIM_EXPORT ssize_t __read_chk(int fd, void *buf, size_t count, size_t buf_size) {
    if (count > buf_size && is_served_descriptor(fd)) {
        __chk_fail();
    }
    ssize_t n = 0;
    if (read_served(fd, buf, count, &n)) {
        return n;
    }
    NEXT_OR_FAIL(__read_chk, -1)
    return next___read_chk(fd, buf, count, buf_size);
}

TAVISIM_EXPORT ssize_t write(int fd, const void *buf, size_t count) {
    if (Opening *o = find_descriptor(fd)) {
        return write_file(o, static_cast<const char *>(buf), count);
    }
    if (is_lirc_descriptor(fd)) {
        return lirc_write(fd, buf, count);
    }
    return next_write(fd, buf, count);
}

TAVISIM_EXPORT int close(int fd) {
    if (Opening *o = find_descriptor(fd)) {
        close_file(o);
        release_descriptor(fd);
        return 0;
    }
    if (is_chardev_descriptor(fd)) {
        return chardev_close(fd);
    }
    if (is_lirc_descriptor(fd)) {
        return lirc_close(fd);
    }
    if (take_spare(fd)) {
        next_close(fd);
        errno = EBADF;
        return -1;
    }
    untrack_line_descriptor(fd);
    return next_close(fd);
}

// ---------------------------------------------------------------- the character device

// The GPIO character device's calls on its descriptors; every other
// descriptor's go on with their argument.
#define IOCTL(name)                                                                                \
    TAVISIM_EXPORT int name(int fd, unsigned long request, ...) {                                  \
        va_list args;                                                                              \
        va_start(args, request);                                                                   \
        void *arg = va_arg(args, void *);                                                          \
        va_end(args);                                                                              \
        if (is_chardev_descriptor(fd)) {                                                           \
            return chardev_ioctl(fd, request, arg);                                                \
        }                                                                                          \
        if (is_lirc_descriptor(fd)) {                                                              \
            return lirc_ioctl(fd, request, arg);                                                   \
        }                                                                                          \
        NEXT_OR_FAIL(name, -1)                                                                     \
        return next_##name(fd, request, arg);                                                      \
    }

IOCTL(ioctl)
IOCTL(__ioctl_time64)

namespace {

// A poll timeout in nanoseconds; negative for none.
template <typename Spec> int64_t timeout_ns_of(const Spec *t) {
    if (t == nullptr) {
        return -1;
    }
    if (t->tv_sec < 0 || t->tv_nsec < 0) {
        return 0;
    }
    const uint64_t ns = saturating_mul_add(static_cast<uint64_t>(t->tv_sec), NS_PER_S,
                                           static_cast<uint64_t>(t->tv_nsec));
    return ns > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(ns);
}

constexpr int64_t NS_PER_MS = 1000000;

} // namespace

// Polls of line requests wait on the virtual clock; any other set is the
// system's. The C library declares the set write-only, which it is not: the
// descriptors are read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TAVISIM_EXPORT int poll(pollfd *fds, nfds_t count, int timeout_ms) {
    if (chardev_polls(fds, count)) {
        return chardev_poll(fds, count, timeout_ms < 0 ? -1 : timeout_ms * NS_PER_MS);
    }
    if (lirc_polls(fds, count)) {
        return lirc_poll(fds, count, timeout_ms < 0 ? -1 : timeout_ms * NS_PER_MS);
    }
    NEXT_OR_FAIL(poll, -1)
    return next_poll(fds, count, timeout_ms);
}

TAVISIM_EXPORT int __poll_chk(pollfd *fds, nfds_t count, int timeout_ms, size_t fds_size) {
    if (chardev_polls(fds, count)) {
        return chardev_poll(fds, count, timeout_ms < 0 ? -1 : timeout_ms * NS_PER_MS);
    }
    if (lirc_polls(fds, count)) {
        return lirc_poll(fds, count, timeout_ms < 0 ? -1 : timeout_ms * NS_PER_MS);
    }
    NEXT_OR_FAIL(__poll_chk, -1)
    return next___poll_chk(fds, count, timeout_ms, fds_size);
}

#define PPOLL(name, params)                                                                        \
    TAVISIM_EXPORT int name params {                                                               \
        if (chardev_polls(fds, count)) {                                                           \
            return chardev_poll(fds, count, timeout_ns_of(timeout));                               \
        }                                                                                          \
        if (lirc_polls(fds, count)) {                                                              \
            return lirc_poll(fds, count, timeout_ns_of(timeout));                                  \
        }                                                                                          \
        NEXT_OR_FAIL(name, -1)                                                                     \
        return next_##name(fds, count, timeout, mask);                                             \
    }
#define PPOLL_CHK(name, params)                                                                    \
    TAVISIM_EXPORT int name params {                                                               \
        if (chardev_polls(fds, count)) {                                                           \
            return chardev_poll(fds, count, timeout_ns_of(timeout));                               \
        }                                                                                          \
        if (lirc_polls(fds, count)) {                                                              \
            return lirc_poll(fds, count, timeout_ns_of(timeout));                                  \
        }                                                                                          \
        NEXT_OR_FAIL(name, -1)                                                                     \
        return next_##name(fds, count, timeout, mask, fds_size);                                   \
    }

PPOLL(ppoll, (pollfd * fds, nfds_t count, const timespec *timeout, const sigset_t *mask))
PPOLL(__ppoll64, (pollfd * fds, nfds_t count, const timespec64 *timeout, const sigset_t *mask))
PPOLL_CHK(__ppoll_chk, (pollfd * fds, nfds_t count, const timespec *timeout, const sigset_t *mask,
                        size_t fds_size))
PPOLL_CHK(__ppoll64_chk, (pollfd * fds, nfds_t count, const timespec64 *timeout,
                          const sigset_t *mask, size_t fds_size))
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// ---------------------------------------------------------------- time

namespace {

// struct timezone: no offset, no DST.
void clear_time_zone(void *tz) {
    if (tz != nullptr) {
        std::memset(tz, 0, 2 * sizeof(int));
    }
}

} // namespace

// The C library declares tv never null.
TAVISIM_EXPORT int gettimeofday(struct timeval *tv, void *tz) {
    if (real_time()) {
        const auto f = next_definition(&slot_next_gettimeofday, "gettimeofday");
        if (f == nullptr) {
            errno = ENOSYS;
            return -1;
        }
        return f(tv, tz);
    }
    const int64_t now = now_us();
    tv->tv_sec = static_cast<time_t>(now / static_cast<int64_t>(US_PER_S));
    tv->tv_usec = static_cast<suseconds_t>(now % static_cast<int64_t>(US_PER_S));
    clear_time_zone(tz);
    return 0;
}

TAVISIM_EXPORT int __gettimeofday64(timeval64 *tv, void *tz) {
    if (real_time()) {
        NEXT_OR_FAIL(__gettimeofday64, -1)
        return next___gettimeofday64(tv, tz);
    }
    const int64_t now = now_us();
    if (tv != nullptr) {
        tv->tv_sec = now / static_cast<int64_t>(US_PER_S);
        tv->tv_usec = now % static_cast<int64_t>(US_PER_S);
    }
    clear_time_zone(tz);
    return 0;
}

TAVISIM_EXPORT int usleep(useconds_t us) {
    if (real_time()) {
        NEXT_OR_FAIL(usleep, -1)
        log_usleep(us);
        return next_usleep(us);
    }
    sleep_for_us(us);
    log_usleep(us);
    return 0;
}

// The sleeps, by either time record: the system's on the real-time line;
// otherwise the virtual clock's, of which nothing remains.
#define NANOSLEEP(name, params)                                                                    \
    TAVISIM_EXPORT int name params {                                                               \
        if (real_time()) {                                                                         \
            NEXT_OR_FAIL(name, -1)                                                                 \
            return next_##name(request, remaining);                                                \
        }                                                                                          \
        if (request == nullptr) {                                                                  \
            errno = EFAULT;                                                                        \
            return -1;                                                                             \
        }                                                                                          \
        const int result = virtual_nanosleep(request->tv_sec, request->tv_nsec);                   \
        if (result == 0 && remaining != nullptr) {                                                 \
            *remaining = {};                                                                       \
        }                                                                                          \
        return result;                                                                             \
    }

NANOSLEEP(nanosleep, (const timespec *request, timespec *remaining))
NANOSLEEP(__nanosleep64, (const timespec64 *request, timespec64 *remaining))

namespace {

// Which virtual clock a clock id reads: the monotonic one, or none (the
// real-time clock, which the receiver never reads and a fuzzer times its
// runs with, and the CPU clocks go on to the C library).
enum class VirtualClock { monotonic, none };

VirtualClock virtual_clock(clockid_t clock) {
    switch (clock) {
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_RAW:
    case CLOCK_MONOTONIC_COARSE:
    case CLOCK_BOOTTIME:
        return VirtualClock::monotonic;
    default:
        return VirtualClock::none;
    }
}

int64_t virtual_now_ns() {
    ensure_ready();
    return monotonic_now_ns();
}

template <typename Spec> void fill_timespec(Spec *t, int64_t ns) {
    t->tv_sec = static_cast<decltype(t->tv_sec)>(ns / static_cast<int64_t>(NS_PER_S));
    t->tv_nsec = static_cast<decltype(t->tv_nsec)>(ns % static_cast<int64_t>(NS_PER_S));
}

// A sleep on a virtual clock, until a reading of it (TIMER_ABSTIME) or for
// a while; returns clock_nanosleep's error number.
template <typename Spec> int virtual_clock_nanosleep(int flags, const Spec *t) {
    if (t == nullptr) {
        return EFAULT;
    }
    if (t->tv_sec < 0 || t->tv_nsec < 0 || static_cast<uint64_t>(t->tv_nsec) >= NS_PER_S) {
        return EINVAL;
    }
    const uint64_t ns = saturating_mul_add(static_cast<uint64_t>(t->tv_sec), NS_PER_S,
                                           static_cast<uint64_t>(t->tv_nsec));
    const int64_t wide =
        ns > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(ns);
    ensure_ready();
    if ((flags & TIMER_ABSTIME) == 0) {
        sleep_for_us((ns + NS_PER_US - 1) / NS_PER_US);
    } else {
        advance_to_monotonic_ns(wide);
    }
    return 0;
}

} // namespace

// The clocks, by either time record: the system's on the real-time line and
// for the CPU clocks; otherwise the virtual ones. The C library declares t
// never null.
#define CLOCK_GETTIME(name, params)                                                                \
    TAVISIM_EXPORT int name params {                                                               \
        const VirtualClock which = virtual_clock(clock);                                           \
        if (real_time() || which == VirtualClock::none) {                                          \
            NEXT_OR_FAIL(name, -1)                                                                 \
            return next_##name(clock, t);                                                          \
        }                                                                                          \
        fill_timespec(t, virtual_now_ns());                                                        \
        return 0;                                                                                  \
    }

CLOCK_GETTIME(clock_gettime, (clockid_t clock, timespec *t))
CLOCK_GETTIME(__clock_gettime64, (clockid_t clock, timespec64 *t))

// Absolute sleeps move the clock on to their time, relative ones by their
// length; nothing remains of either.
#define CLOCK_NANOSLEEP(name, params)                                                              \
    TAVISIM_EXPORT int name params {                                                               \
        const VirtualClock which = virtual_clock(clock);                                           \
        if (real_time() || which == VirtualClock::none) {                                          \
            NEXT_OR_FAIL(name, ENOSYS)                                                             \
            return next_##name(clock, flags, request, remaining);                                  \
        }                                                                                          \
        return virtual_clock_nanosleep(flags, request);                                            \
    }

CLOCK_NANOSLEEP(clock_nanosleep,
                (clockid_t clock, int flags, const timespec *request, timespec *remaining))
CLOCK_NANOSLEEP(__clock_nanosleep_time64,
                (clockid_t clock, int flags, const timespec64 *request, timespec64 *remaining))

// ---------------------------------------------------------------- system

TAVISIM_EXPORT int system(const char *command) {
    return run_system(command);
}

// Answers for the sysfs files as the simulated kernel has them (whatever the
// mode asked) and for the outside utilities as they are installed in the
// simulated system; every other path is the real file system's.
TAVISIM_EXPORT int access(const char *path, int mode) {
    if (is_sysfs_path(path)) {
        if (sysfs_path_exists(path)) {
            return 0;
        }
        errno = ENOENT;
        return -1;
    }
    if (is_known_tool(path)) {
        if (tool_installed(path)) {
            return 0;
        }
        errno = ENOENT;
        return -1;
    }
    NEXT_OR_FAIL(access, -1)
    return next_access(path, mode);
}

// ---------------------------------------------------------------- C API

TAVISIM_EXPORT void tavisim_reset(void) {
    reset();
}

TAVISIM_EXPORT int64_t tavisim_now_us(void) {
    return now_us();
}

TAVISIM_EXPORT int64_t tavisim_sample_count(void) {
    ensure_ready();
    return sample_count();
}
