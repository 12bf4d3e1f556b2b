// The interceptors of call_log.h. They carry the plain names, whatever the
// build asks of the headers.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include "call_log.h"
#include "heap_count.h"
#include "interposing.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

// A frame sampled every microsecond makes some 4 calls per sample for less
// than 100 ms.
constexpr size_t LOG_CAPACITY = 1 << 20;
// Fixed static storage lets a letter be stored without allocating; a container that grew here
// would come back into note() through the allocation observer. A frame of 100 ms sampled every
// microsecond makes about 100,000 samples times 4 calls, or 400,000 letters, well within the
// 1,048,576 places.
char calls[LOG_CAPACITY];
// How many leading places of calls hold letters of the current log; it never exceeds LOG_CAPACITY,
// and what lies beyond it may be left from an earlier log.
size_t call_count;
// Stays set from the first dropped letter until the next call_log_start(), so the loss is still
// known when the log is read.
bool overflowed;
// False from program start, so calls made before the first call_log_start() go on unlogged.
// Neither this flag nor the count is atomic or locked: only one thread may make intercepted calls
// while it is true.
bool recording;

// Runs inside the interceptors and the allocation observer, so it must not allocate or make an
// intercepted call itself: that would enter it again.
void note(char call) {
    if (!recording) {
        return;
    }
    // The earliest letters are kept and later ones dropped: at a count of 1,048,575 the last place
    // is filled, and the next call only sets the flag.
    if (call_count < LOG_CAPACITY) {
        calls[call_count++] = call;
    } else {
        overflowed = true;
    }
}

} // namespace

// C linkage keeps the name unmangled, so that it matches the C library's symbol, and default
// visibility exports it even where the build hides symbols.
#define INTERCEPT extern "C" __attribute__((visibility("default")))

// The variadic opening calls: the mode argument, when the flags take one,
// goes on with the others.
#define LOGGED_OPEN(name, params, forwarded)                                                       \
    INTERCEPT int name params {                                                                    \
        note(CALL_OPEN);                                                                           \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        const mode_t mode = mode_argument(flags, args);                                            \
        va_end(args);                                                                              \
        NEXT_DEFINITION(name);                                                                     \
        return next_##name forwarded;                                                              \
    }
// The macro body reads flags by name and defines mode, so the last fixed parameter must be called
// flags and the forwarded list must pass mode. The letter is noted before the call goes on, so an
// open that fails is logged too.
LOGGED_OPEN(open, (const char *path, int flags, ...), (path, flags, mode))
LOGGED_OPEN(open64, (const char *path, int flags, ...), (path, flags, mode))
LOGGED_OPEN(openat, (int dirfd, const char *path, int flags, ...), (dirfd, path, flags, mode))
LOGGED_OPEN(openat64, (int dirfd, const char *path, int flags, ...), (dirfd, path, flags, mode))

// Every other call: its letter, then on to the next definition.
#define LOGGED(letter, type, name, params, forwarded)                                              \
    INTERCEPT type name params {                                                                   \
        note(letter);                                                                              \
        NEXT_DEFINITION(name);                                                                     \
        return next_##name forwarded;                                                              \
    }
// clang-format off
LOGGED(CALL_OPEN,   int,     __open_2,          (const char *path, int flags),                      (path, flags))
LOGGED(CALL_OPEN,   int,     __open64_2,        (const char *path, int flags),                      (path, flags))
LOGGED(CALL_OPEN,   int,     __openat_2,        (int dirfd, const char *path, int flags),           (dirfd, path, flags))
LOGGED(CALL_OPEN,   int,     __openat64_2,      (int dirfd, const char *path, int flags),           (dirfd, path, flags))
LOGGED(CALL_STREAM, FILE *,  fopen,             (const char *path, const char *mode),               (path, mode))
LOGGED(CALL_STREAM, FILE *,  fopen64,           (const char *path, const char *mode),               (path, mode))
LOGGED(CALL_READ,   ssize_t, read,              (int fd, void *buf, size_t count),                  (fd, buf, count))
LOGGED(CALL_READ,   ssize_t, __read_chk,        (int fd, void *buf, size_t count, size_t buf_size), (fd, buf, count, buf_size))
LOGGED(CALL_READ,   ssize_t, pread,             (int fd, void *buf, size_t count, off_t offset),    (fd, buf, count, offset))
LOGGED(CALL_READ,   ssize_t, pread64,           (int fd, void *buf, size_t count, off64_t offset),  (fd, buf, count, offset))
LOGGED(CALL_WRITE,  ssize_t, write,             (int fd, const void *buf, size_t count),            (fd, buf, count))
LOGGED(CALL_CLOSE,  int,     close,             (int fd),                                           (fd))
LOGGED(CALL_SEEK,   off_t,   lseek,             (int fd, off_t offset, int whence),                 (fd, offset, whence))
LOGGED(CALL_SEEK,   off64_t, lseek64,           (int fd, off64_t offset, int whence),               (fd, offset, whence))
LOGGED(CALL_WALL,   int,     gettimeofday,      (struct timeval *tv, void *tz),                     (tv, tz))
LOGGED(CALL_CLOCK,  int,     clock_gettime,     (clockid_t clock, struct timespec *now),            (clock, now))
LOGGED(CALL_CLOCK,  time_t,  time,              (time_t *now),                                      (now))
LOGGED(CALL_SLEEP,  int,     usleep,            (useconds_t us),                                    (us))
LOGGED(CALL_SLEEP,  int,     nanosleep,         (const struct timespec *request, struct timespec *remaining), (request, remaining))
LOGGED(CALL_SLEEP,  int,     clock_nanosleep,   (clockid_t clock, int flags, const struct timespec *request, struct timespec *remaining), (clock, flags, request, remaining))
#if __TIMESIZE == 32
// A 32-bit target built with a 64-bit time_t calls these instead; the time
// records are passed through untouched.
LOGGED(CALL_WALL,   int,     __gettimeofday64,  (void *tv, void *tz),                               (tv, tz))
LOGGED(CALL_CLOCK,  int,     __clock_gettime64, (clockid_t clock, void *now),                       (clock, now))
LOGGED(CALL_CLOCK,  int64_t, __time64,          (int64_t *now),                                     (now))
LOGGED(CALL_SLEEP,  int,     __nanosleep64,     (const void *request, void *remaining),             (request, remaining))
LOGGED(CALL_SLEEP,  int,     __clock_nanosleep_time64, (clockid_t clock, int flags, const void *request, void *remaining), (clock, flags, request, remaining))
#endif
// clang-format on

// Allocations come through the process-wide counter.
void note_allocation() {
    // The observer stays installed between logs; note() drops what is allocated while recording is
    // off.
    note(CALL_ALLOC);
}

bool call_log_sees_allocations() {
    return heap_counting_available();
}

// Call this before call_log_start(): otherwise the first use of a function inside a log could add
// the allocations of its own lookup as extra letters.
void call_log_prepare() {
    set_heap_allocation_observer(note_allocation);
    // A call of each on nothing that exists finds its next definition.
    const char *const NOWHERE = "/nonexistent/call-log";
    // Makes this usable in the middle of a log: with 3 letters recorded, the probing calls below
    // leave the count at 3, and recording then goes on.
    const bool was_recording = recording;
    recording = false;
    // A real one-byte buffer, matching the sizes passed below: __read_chk ends the program if the
    // count is greater than the buffer size, so both are 1. Descriptor -1 makes the reads and
    // writes fail without touching any file.
    char byte = 0;
    struct timeval wall {};
    struct timespec now {};
    // A zero length lets the sleeping calls be made without a noticeable wait.
    const struct timespec no_time = {0, 0};
    (void)open(NOWHERE, O_RDONLY);
    (void)open64(NOWHERE, O_RDONLY);
    (void)openat(AT_FDCWD, NOWHERE, O_RDONLY);
    (void)openat64(AT_FDCWD, NOWHERE, O_RDONLY);
    (void)__open_2(NOWHERE, O_RDONLY);
    (void)__open64_2(NOWHERE, O_RDONLY);
    (void)__openat_2(AT_FDCWD, NOWHERE, O_RDONLY);
    (void)__openat64_2(AT_FDCWD, NOWHERE, O_RDONLY);
    (void)read(-1, &byte, 1);
    (void)__read_chk(-1, &byte, 1, 1);
    (void)pread(-1, &byte, 1, 0);
    (void)pread64(-1, &byte, 1, 0);
    (void)write(-1, &byte, 1);
    (void)close(-1);
    (void)lseek(-1, 0, SEEK_SET);
    (void)lseek64(-1, 0, SEEK_SET);
    (void)gettimeofday(&wall, nullptr);
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    (void)time(nullptr);
    (void)usleep(0);
    (void)nanosleep(&no_time, nullptr);
#if __TIMESIZE == 32
    // The plain structs hold a 32-bit time_t here, too small for these calls. Two 64-bit words, 16
    // bytes, have room for either 64-bit time record.
    int64_t wall64[2] = {};
    int64_t now64[2] = {};
    const int64_t no_time64[2] = {};
    (void)__gettimeofday64(wall64, nullptr);
    (void)__clock_gettime64(CLOCK_MONOTONIC, now64);
    (void)__time64(nullptr);
    (void)__nanosleep64(no_time64, nullptr);
#endif
    // Unlike NOWHERE this path normally opens, so the stream has to be closed again; the test
    // keeps a null result away from fclose.
    if (FILE *stream = fopen("/dev/null", "r")) {
        fclose(stream);
    }
    if (FILE *stream = fopen64("/dev/null", "r")) {
        fclose(stream);
    }
    recording = was_recording;
}

// Follows the same rules as an intercepted call: it takes its place in order among the others, and
// outside a recording it leaves nothing.
void call_log_note(char call) {
    note(call);
}

// Starting again without a stop discards the letters so far.
void call_log_start() {
    call_count = 0;
    overflowed = false;
    recording = true;
}

std::string call_log_stop() {
    // Comes first because building the failure message and the returned string may allocate, which
    // would add letters to the log being read.
    recording = false;
    EXPECT_FALSE(overflowed) << "the call log overflowed after " << LOG_CAPACITY << " calls";
    // The length is passed because the array has no terminator. An open, a read and a close give
    // "ORC"; after an overflow the first LOG_CAPACITY letters are still returned, as the failed
    // expectation does not end the function.
    return std::string(calls, call_count);
}
