// libwiringPi.so stand-in: the four calls tavisend makes, on a simulated
// output pin. It touches no hardware. By default it never sleeps: the
// process's monotonic clock is virtual, and only delayMicroseconds and the
// program's own sleeps (clock_nanosleep) move it on. It is this library's
// own clock, which it stands in front of the C library's with, or the sysfs
// stand-in's where that one is preloaded too: one clock per process either
// way, that the switches are timed on from 0 at the first call. In
// real-time mode delays busy-wait on the monotonic clock below 100 us and
// sleep from 100 us on, as the board library's do, the program's clocks and
// sleeps are the system's, and the record takes the real times. Its
// settings are in standin_settings.h, what each does in sim/README.md.
//
// The files are created at the first call into the library, so a run that
// never calls it leaves none behind. Each is written through at every call,
// so that what it holds survives the end of the process, however it ends.

// The clock calls below must carry the plain names, whatever the build asks
// of the headers (a 32-bit board's 64-bit time renames them otherwise).
#undef _TIME_BITS

#include "demodulator.h"
#include "interposing.h"
#include "policy_note.h"
#include "setting_reader.h"
#include "standin_settings.h"
#include "switch_record.h"
#include "wiring_pi_calls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tavisim {
const char STANDIN_NAME[] = "wiringPi stand-in";

// The 64-bit time record of 32-bit targets built with 64-bit time; read
// through the clock calls' templates, which cppcheck does not follow.
struct timespec64 {
    // cppcheck-suppress unusedStructMember
    int64_t tv_sec;
    // cppcheck-suppress unusedStructMember
    int64_t tv_nsec;
};
} // namespace tavisim

namespace {

using tavisim::bad_setting;
using tavisim::flag_setting;
using tavisim::int_setting;
using tavisim::parse_whole;
using tavisim::setting;
using tavisim::timespec64;
using tavisim::whole_setting_between;

// The stand-in's files keep clear of the standard streams' numbers, so
// that a program started with one of them closed does not write into them.
constexpr int FIRST_OWN_FD = 3;
constexpr uint64_t NS_PER_US = 1000;
constexpr uint64_t NS_PER_S = 1000000000;
// The board library busy-waits for shorter delays and sleeps for these.
constexpr unsigned int SLEEP_FROM_US = 100;
// The virtual monotonic clock reads some uptime at the virtual clock's 0.
constexpr uint64_t VIRTUAL_UPTIME_NS = 100 * NS_PER_S;

struct Settings {
    const char *trace_path = nullptr;
    const char *calls_path = nullptr;
    const char *record_path = nullptr;
    const char *policy_path = nullptr;
    uint64_t record_entries = TAVI_SIM_RECORD_ENTRIES_DEFAULT;
    bool realtime = false;
    int setup_result = 0;
    int signal_number = 0; // 0: none
    uint64_t signal_after = 0;
};

struct Record {
    int fd = -1;
    size_t bytes = 0;
    SwitchRecordHeader *header = nullptr;
    SwitchEntry *entries = nullptr;
};

struct StandIn {
    Settings settings;
    bool started = false;
    uint64_t start_ns = 0; // the process's clock at the first call
    // The pin last made an output; only it can light the LED.
    int output_pin = -1;
    uint64_t writes = 0;
    FILE *calls = nullptr;
    FILE *policy = nullptr;
    PolicySeen policy_seen;
    Demodulator trace;
    Record record;
};

StandIn sim;

// ---------------------------------------------------------------- settings

struct SignalName {
    const char *name;
    int number;
};
constexpr SignalName SIGNAL_NAMES[] = {
    {"HUP", SIGHUP},   {"INT", SIGINT},       {"QUIT", SIGQUIT}, {"ABRT", SIGABRT},
    {"KILL", SIGKILL}, {"USR1", SIGUSR1},     {"USR2", SIGUSR2}, {"PIPE", SIGPIPE},
    {"ALRM", SIGALRM}, {"TERM", SIGTERM},     {"CONT", SIGCONT}, {"STOP", SIGSTOP},
    {"TSTP", SIGTSTP}, {"TTIN", SIGTTIN},     {"TTOU", SIGTTOU}, {"XCPU", SIGXCPU},
    {"XFSZ", SIGXFSZ}, {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}, {"IO", SIGIO},
    {"SYS", SIGSYS},   {"TRAP", SIGTRAP}};

// A name (TERM, with or without SIG) or a number.
int signal_setting(const char *name) {
    const char *text = setting(name);
    if (text == nullptr) {
        return 0;
    }
    const char *bare = std::strncmp(text, "SIG", 3) == 0 ? text + 3 : text;
    for (const SignalName &s : SIGNAL_NAMES) {
        if (std::strcmp(bare, s.name) == 0) {
            return s.number;
        }
    }
    uint64_t number = 0;
    if (!parse_whole(text, number) || number < 1 || number > static_cast<uint64_t>(SIGRTMAX)) {
        bad_setting("%s: not a signal: %s", name, text);
    }
    return static_cast<int>(number);
}

// Read once, as the library is loaded: a setting that cannot be used ends
// the process before the program runs.
__attribute__((constructor)) void read_settings() {
    Settings &s = sim.settings;
    s.trace_path = setting(TAVI_SIM_TRACE);
    s.calls_path = setting(TAVI_SIM_CALLS);
    s.record_path = setting(TAVI_SIM_RECORD);
    s.policy_path = setting(TAVI_SIM_POLICY);
    s.record_entries = whole_setting_between(
        TAVI_SIM_RECORD_ENTRIES, TAVI_SIM_RECORD_ENTRIES_DEFAULT, 1, TAVI_SIM_RECORD_ENTRIES_MAX);
    s.realtime = flag_setting(TAVI_SIM_REALTIME);
    s.setup_result = int_setting(TAVI_SIM_SETUP_RESULT, TAVI_SIM_SETUP_RESULT_DEFAULT);
    s.signal_number = signal_setting(TAVI_SIM_SIGNAL);
    s.signal_after = whole_setting_between(TAVI_SIM_SIGNAL_AFTER, 0, 1, UINT64_MAX);
    if ((s.signal_number != 0) != (s.signal_after != 0)) {
        bad_setting("%s and %s go together", TAVI_SIM_SIGNAL, TAVI_SIM_SIGNAL_AFTER);
    }
    // Text written at every call would stretch the carrier's halves.
    if (s.realtime && s.trace_path != nullptr) {
        bad_setting("%s: not written in real-time mode; read %s instead", TAVI_SIM_TRACE,
                    TAVI_SIM_RECORD);
    }
    if (s.realtime && s.calls_path != nullptr) {
        bad_setting("%s: not written in real-time mode; read %s instead", TAVI_SIM_CALLS,
                    TAVI_SIM_RECORD);
    }
    if (s.realtime && s.policy_path != nullptr) {
        bad_setting("%s: not written in real-time mode", TAVI_SIM_POLICY);
    }
}

// ---------------------------------------------------------------- files

template <typename Spec> void fill_timespec(Spec *t, uint64_t ns) {
    t->tv_sec = static_cast<decltype(t->tv_sec)>(ns / NS_PER_S);
    t->tv_nsec = static_cast<decltype(t->tv_nsec)>(ns % NS_PER_S);
}

timespec timespec_of_us(unsigned int us) {
    timespec t{};
    fill_timespec(&t, uint64_t{us} * NS_PER_US);
    return t;
}

// The system's clock, past this library's own stand-in for it.
uint64_t monotonic_ns() {
    NEXT_DEFINITION(clock_gettime);
    timespec t{};
    next_clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * NS_PER_S + static_cast<uint64_t>(t.tv_nsec);
}

// The process's clock, whichever library serves it: in the virtual mode
// this one's own, or the sysfs stand-in's.
uint64_t process_monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * NS_PER_S + static_cast<uint64_t>(t.tv_nsec);
}

// Virtual time since the first call.
uint64_t virtual_now_us() {
    const uint64_t now = process_monotonic_ns();
    return now > sim.start_ns ? (now - sim.start_ns) / NS_PER_US : 0;
}

uint64_t now_ns() {
    return sim.settings.realtime ? monotonic_ns() : virtual_now_us() * NS_PER_US;
}

// This library's own virtual clock, and whether it is moved on by a delay
// rather than by a sleep of the program's.
uint64_t own_virtual_us = 0;
bool delaying = false;

// A delay moves on the process's clock, whichever library serves it.
void advance_virtual_clock(unsigned int us) {
    delaying = true;
    const timespec t = timespec_of_us(us);
    clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr);
    delaying = false;
}

void cannot_write(const char *path, const char *variable) {
    std::fprintf(stderr, "wiringPi stand-in: cannot write %s (%s): %s\n", path, variable,
                 std::strerror(errno));
}

// A new file, on a descriptor above the standard streams', closed on exec.
int create_file(const char *path, int access) {
    const int first = open(path, access | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (first < 0 || first >= FIRST_OWN_FD) {
        return first;
    }
    const int moved = fcntl(first, F_DUPFD_CLOEXEC, FIRST_OWN_FD);
    const int error = errno;
    close(first);
    errno = error;
    return moved;
}

// A text record, unbuffered: each line goes to the file as it is written.
FILE *open_text(const char *path, const char *variable) {
    if (path == nullptr) {
        return nullptr;
    }
    const int fd = create_file(path, O_WRONLY);
    FILE *file = fd < 0 ? nullptr : fdopen(fd, "w");
    if (file == nullptr) {
        cannot_write(path, variable);
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// Made under a name of its own and renamed into place once its header is
// written, so that a record at its path is always one, however early the
// process ends.
void open_record() {
    const Settings &s = sim.settings;
    if (s.record_path == nullptr) {
        return;
    }
    char partial[PATH_MAX];
    const int length = std::snprintf(partial, sizeof partial, "%s%s", s.record_path, ".new");
    Record &r = sim.record;
    r.fd = length > 0 && static_cast<size_t>(length) < sizeof partial ? create_file(partial, O_RDWR)
                                                                      : -1;
    r.bytes = sizeof(SwitchRecordHeader) + s.record_entries * sizeof(SwitchEntry);
    void *map = MAP_FAILED;
    if (r.fd >= 0 && ftruncate(r.fd, static_cast<off_t>(r.bytes)) == 0) {
        // Every page is there before the first switch: no page fault
        // stretches a carrier half.
        const int populate = s.realtime ? MAP_POPULATE : 0;
        map = mmap(nullptr, r.bytes, PROT_READ | PROT_WRITE, MAP_SHARED | populate, r.fd, 0);
    }
    if (map != MAP_FAILED) {
        r.header = static_cast<SwitchRecordHeader *>(map);
        r.entries = reinterpret_cast<SwitchEntry *>(r.header + 1);
        std::memcpy(r.header->magic, SWITCH_RECORD_MAGIC, sizeof r.header->magic);
        r.header->entry_size = sizeof(SwitchEntry);
        r.header->flags = s.realtime ? SWITCH_RECORD_REALTIME : 0;
        r.header->capacity = s.record_entries;
        r.header->start_ns = s.realtime ? monotonic_ns() : 0;
        if (rename(partial, s.record_path) == 0) {
            return;
        }
        munmap(map, r.bytes);
    }
    cannot_write(s.record_path, TAVI_SIM_RECORD);
    if (r.fd >= 0) {
        close(r.fd);
        unlink(partial);
    }
    r = Record{};
}

void note(uint32_t kind, int32_t pin, int32_t value) {
    Record &r = sim.record;
    if (r.header == nullptr) {
        return;
    }
    std::atomic_ref<uint64_t> count(r.header->count);
    const uint64_t n = count.load(std::memory_order_relaxed);
    if (n >= r.header->capacity) {
        r.header->flags |= SWITCH_RECORD_FULL;
        return;
    }
    r.entries[n] = SwitchEntry{now_ns(), kind, pin, value, 0};
    // The count never covers an entry that is not there yet.
    count.store(n + 1, std::memory_order_release);
}

void start() {
    if (sim.started) {
        return;
    }
    sim.started = true;
    sim.start_ns = process_monotonic_ns();
    sim.calls = open_text(sim.settings.calls_path, TAVI_SIM_CALLS);
    sim.trace.out = open_text(sim.settings.trace_path, TAVI_SIM_TRACE);
    sim.policy = open_text(sim.settings.policy_path, TAVI_SIM_POLICY);
    open_record();
}

void note_policy() {
    if (sim.policy == nullptr) {
        return;
    }
    char line[POLICY_LINE_MAX];
    const size_t length =
        policy_change_line(sim.policy_seen, static_cast<int64_t>(virtual_now_us()), line);
    std::fwrite(line, 1, length, sim.policy);
}

void close_record() {
    Record &r = sim.record;
    if (r.header == nullptr) {
        return;
    }
    note(SWITCH_END, 0, 0);
    const uint64_t used = std::min(r.header->count, r.header->capacity);
    munmap(r.header, r.bytes);
    (void)ftruncate(r.fd,
                    static_cast<off_t>(sizeof(SwitchRecordHeader) + used * sizeof(SwitchEntry)));
    close(r.fd);
    r = Record{};
}

__attribute__((destructor)) void finish() {
    if (!sim.started) {
        return;
    }
    demod_finish(sim.trace, virtual_now_us());
    if (sim.trace.out != nullptr) {
        std::fclose(sim.trace.out);
        sim.trace.out = nullptr;
    }
    if (sim.calls != nullptr) {
        std::fclose(sim.calls);
        sim.calls = nullptr;
    }
    if (sim.policy != nullptr) {
        char line[POLICY_LINE_MAX];
        const size_t length = policy_exit_line(line);
        std::fwrite(line, 1, length, sim.policy);
        std::fclose(sim.policy);
        sim.policy = nullptr;
    }
    close_record();
}

void busy_wait_us(unsigned int us) {
    const uint64_t end = monotonic_ns() + uint64_t{us} * NS_PER_US;
    while (monotonic_ns() < end) {
    }
}

// As the board library sleeps: once, relative, so that a signal cuts it
// short.
void sleep_us(unsigned int us) {
    const timespec t = timespec_of_us(us);
    nanosleep(&t, nullptr);
}

void note_sleep(uint64_t us) {
    note(SWITCH_SLEEP, 0, static_cast<int32_t>(std::min<uint64_t>(us, INT32_MAX)));
}

// ---------------------------------------------------------------- the program's clock

// The clocks that the virtual mode stands in for: the monotonic ones, once
// the program has called into the library. A program that sends without the
// pins (to a LIRC device) keeps the system's clock and sleeps for real.
bool is_virtual_clock(clockid_t clock) {
    const bool monotonic = clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW ||
                           clock == CLOCK_MONOTONIC_COARSE || clock == CLOCK_BOOTTIME;
    return monotonic && sim.started && !sim.settings.realtime;
}

uint64_t virtual_monotonic_ns() {
    return VIRTUAL_UPTIME_NS + own_virtual_us * NS_PER_US;
}

template <typename Spec> bool valid_timespec(const Spec *t) {
    return t != nullptr && t->tv_sec >= 0 && t->tv_nsec >= 0 &&
           static_cast<uint64_t>(t->tv_nsec) < NS_PER_S;
}

template <typename Spec> uint64_t nanoseconds_of(const Spec *t) {
    const auto seconds = static_cast<uint64_t>(t->tv_sec);
    if (seconds > UINT64_MAX / NS_PER_S - 1) {
        return UINT64_MAX;
    }
    return seconds * NS_PER_S + static_cast<uint64_t>(t->tv_nsec);
}

// How long a sleep lasts, in ns, from a monotonic reading of `now_ns`.
template <typename Spec> uint64_t sleep_length_ns(int flags, const Spec *t, uint64_t now_ns) {
    const uint64_t asked = nanoseconds_of(t);
    if ((flags & TIMER_ABSTIME) == 0) {
        return asked;
    }
    return asked > now_ns ? asked - now_ns : 0;
}

// A sleep on the virtual clock, which moves on to its end at once, in
// whole microseconds; returns clock_nanosleep's error number.
template <typename Spec> int virtual_sleep(int flags, const Spec *t) {
    if (!valid_timespec(t)) {
        return t == nullptr ? EFAULT : EINVAL;
    }
    const uint64_t length_ns = sleep_length_ns(flags, t, virtual_monotonic_ns());
    const uint64_t us = length_ns / NS_PER_US + (length_ns % NS_PER_US != 0 ? 1 : 0);
    if (!delaying) {
        note_sleep(us);
    }
    own_virtual_us = us > UINT64_MAX - own_virtual_us ? UINT64_MAX : own_virtual_us + us;
    return 0;
}

// A sleep the system makes, noted as it starts.
template <typename Spec> void note_real_sleep(clockid_t clock, int flags, const Spec *t) {
    if (valid_timespec(t) && clock == CLOCK_MONOTONIC) {
        note_sleep(sleep_length_ns(flags, t, monotonic_ns()) / NS_PER_US);
    }
}

void raise_when_due() {
    const Settings &s = sim.settings;
    if (s.signal_number != 0 && sim.writes == s.signal_after) {
        note(SWITCH_SIGNAL, 0, s.signal_number);
        std::raise(s.signal_number);
    }
}

} // namespace

extern "C" {

int wiringPiSetup(void) {
    start();
    if (sim.calls != nullptr) {
        std::fputs("wiringPiSetup\n", sim.calls);
    }
    const int result = sim.settings.setup_result;
    note(SWITCH_SETUP, 0, result);
    // As the board library: a failure is returned only to a program that
    // asked for it; otherwise the library says why and ends the process.
    if (result < 0 && std::getenv(WIRINGPI_CODES) == nullptr) {
        std::fprintf(stderr,
                     "wiringPi stand-in: set-up failed (%s=%d) and %s is not set: the "
                     "library ends the process\n",
                     TAVI_SIM_SETUP_RESULT, result, WIRINGPI_CODES);
        std::exit(WIRINGPI_STATUS_SETUP_FAILED);
    }
    return result;
}

void pinMode(int pin, int mode) {
    start();
    if (sim.calls != nullptr) {
        std::fprintf(sim.calls, "pinMode %d %d\n", pin, mode);
    }
    note(SWITCH_PIN_MODE, pin, mode);
    if (mode == WPI_PIN_MODE_OUTPUT) {
        sim.output_pin = pin;
    } else if (pin == sim.output_pin) {
        demod_level(sim.trace, virtual_now_us(), false);
        sim.output_pin = -1;
    }
}

void digitalWrite(int pin, int value) {
    start();
    if (sim.calls != nullptr) {
        std::fprintf(sim.calls, "digitalWrite %d %d\n", pin, value);
    }
    note(SWITCH_WRITE, pin, value);
    note_policy();
    if (pin == sim.output_pin) {
        demod_level(sim.trace, virtual_now_us(), value != WPI_LEVEL_LOW);
    }
    ++sim.writes;
    raise_when_due();
}

void delayMicroseconds(unsigned int howLong) {
    start();
    if (howLong >= SLEEP_FROM_US) {
        note_sleep(howLong);
    }
    if (sim.settings.realtime) {
        if (howLong >= SLEEP_FROM_US) {
            sleep_us(howLong);
        } else {
            busy_wait_us(howLong);
        }
        return;
    }
    if (sim.calls != nullptr) {
        std::fprintf(sim.calls, "delayMicroseconds %u\n", howLong);
    }
    advance_virtual_clock(howLong);
}

} // extern "C"

// The program's clock and its sleeps: the virtual ones in the virtual mode,
// the system's otherwise. They start none of the stand-in's files.
#define CLOCK_GETTIME(name, params)                                                                \
    extern "C" int name params {                                                                   \
        if (is_virtual_clock(clock)) {                                                             \
            fill_timespec(t, virtual_monotonic_ns());                                              \
            return 0;                                                                              \
        }                                                                                          \
        NEXT_DEFINITION(name);                                                                     \
        return next_##name == nullptr ? -1 : next_##name(clock, t);                                \
    }

CLOCK_GETTIME(clock_gettime, (clockid_t clock, timespec *t))
CLOCK_GETTIME(__clock_gettime64, (clockid_t clock, timespec64 *t))

#define CLOCK_NANOSLEEP(name, params)                                                              \
    extern "C" int name params {                                                                   \
        if (is_virtual_clock(clock)) {                                                             \
            const int error = virtual_sleep(flags, request);                                       \
            if (error == 0 && remaining != nullptr) {                                              \
                *remaining = {};                                                                   \
            }                                                                                      \
            return error;                                                                          \
        }                                                                                          \
        note_real_sleep(clock, flags, request);                                                    \
        NEXT_DEFINITION(name);                                                                     \
        return next_##name == nullptr ? ENOSYS : next_##name(clock, flags, request, remaining);    \
    }

CLOCK_NANOSLEEP(clock_nanosleep,
                (clockid_t clock, int flags, const timespec *request, timespec *remaining))
CLOCK_NANOSLEEP(__clock_nanosleep_time64,
                (clockid_t clock, int flags, const timespec64 *request, timespec64 *remaining))
