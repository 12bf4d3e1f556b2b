// The in-guest helper of the real-kernel tests: what the shell of a small
// virtual machine cannot do itself against the kernel's GPIO interfaces.
//   kernel_driver play PULL WAVE         plays a waveform on a gpio-sim line
//   kernel_driver hold CHIP OFFSET -- PROGRAM [ARG...]
//                                        holds the line while PROGRAM runs
//   kernel_driver write PATH TEXT        writes TEXT and a newline, prints
//                                        OK or the error's name
//   kernel_driver consumer CHIP OFFSET   prints who holds the line
//   kernel_driver record VALUE MS        samples a sysfs value file back to
//                                        back for MS milliseconds and prints
//                                        the levels seen as a waveform
//   kernel_driver sample VALUE COUNT     prints what one sample of a sysfs
//                                        value file costs, as the receiver
//                                        takes it (open, read, close)
// PULL is a gpio-sim line's sim_gpioN/pull attribute; CHIP a character
// device (/dev/gpiochipN); WAVE a file of "pulse N" / "space N" lines, as
// the wiringPi stand-in's trace holds them.

#include <linux/gpio.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *USAGE = "usage: kernel_driver play PULL WAVE\n"
                              "       kernel_driver hold CHIP OFFSET -- PROGRAM [ARG...]\n"
                              "       kernel_driver write PATH TEXT\n"
                              "       kernel_driver consumer CHIP OFFSET\n"
                              "       kernel_driver record VALUE MS\n"
                              "       kernel_driver sample VALUE COUNT\n";
constexpr int USAGE_STATUS = 2;
constexpr int FAILURE_STATUS = 1;

// Above the receiver's decoding priority (40) and the kernel's threaded
// interrupt handlers (50), so that nothing but the hard interrupts delays an
// edge. The driver sleeps between edges: it may share its core with the
// receiver.
constexpr int DRIVER_PRIORITY = 80;
// The receiver's while it decodes a frame.
constexpr int RECORDER_PRIORITY = 40;
// The line rests high this long before the first edge, as a receiver
// module's output does between frames.
constexpr int64_t IDLE_BEFORE_NS = 20'000'000;
constexpr int64_t NS_PER_US = 1000;
constexpr int64_t NS_PER_S = 1'000'000'000;

// A mark is carrier seen: the module's output low, gpio-sim's pull down.
constexpr char PULL_LOW[] = "pull-down";
constexpr char PULL_HIGH[] = "pull-up";

constexpr const char *CONSUMER = "tavi-kernel-test";

struct Element {
    bool mark;
    int64_t us;
};

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * NS_PER_S + now.tv_nsec;
}

void sleep_until(int64_t ns) {
    const timespec at{static_cast<time_t>(ns / NS_PER_S), static_cast<long>(ns % NS_PER_S)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// Every element of the file; false, with a message, on a line that is none.
bool read_wave(const char *path, std::vector<Element> &wave) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "kernel_driver: cannot read %s\n", path);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string kind;
        int64_t us = -1;
        if (!(words >> kind) || kind[0] == '#') {
            continue;
        }
        if ((kind != "pulse" && kind != "space") || !(words >> us) || us <= 0) {
            std::fprintf(stderr, "kernel_driver: %s:%d: not an element: %s\n", path, number,
                         line.c_str());
            return false;
        }
        wave.push_back({kind == "pulse", us});
    }
    return true;
}

// The last core this process may run on; where the guest has two, the
// tests keep the receiver off it.
void take_last_core() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    for (int core = CPU_SETSIZE - 1; core >= 0; --core) {
        if (CPU_ISSET(core, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            sched_setaffinity(0, sizeof one, &one);
            return;
        }
    }
}

bool set_pull(int fd, bool low) {
    const char *text = low ? PULL_LOW : PULL_HIGH;
    const size_t length = low ? sizeof PULL_LOW - 1 : sizeof PULL_HIGH - 1;
    return pwrite(fd, text, length, 0) == static_cast<ssize_t>(length);
}

// Plays the waveform at real-time priority, each edge at its time from the
// start; prints how late the latest edge came. The line is high before and
// after.
int play(const char *pull_path, const char *wave_path) {
    std::vector<Element> wave;
    if (!read_wave(wave_path, wave)) {
        return FAILURE_STATUS;
    }
    const int fd = open(pull_path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "kernel_driver: cannot open %s: %s\n", pull_path,
                     std::strerror(errno));
        return FAILURE_STATUS;
    }
    take_last_core();
    const sched_param priority{.sched_priority = DRIVER_PRIORITY};
    const bool fifo = sched_setscheduler(0, SCHED_FIFO, &priority) == 0;

    bool written = set_pull(fd, false);
    int64_t edge = monotonic_ns() + IDLE_BEFORE_NS;
    int64_t latest_ns = 0;
    for (const Element &e : wave) {
        sleep_until(edge);
        written = set_pull(fd, e.mark) && written;
        const int64_t late = monotonic_ns() - edge;
        latest_ns = late > latest_ns ? late : latest_ns;
        edge += e.us * NS_PER_US;
    }
    sleep_until(edge);
    written = set_pull(fd, false) && written;
    // The rest, and the exit, at normal priority: they must not delay the
    // receiver, which may share the core.
    const sched_param normal{.sched_priority = 0};
    sched_setscheduler(0, SCHED_OTHER, &normal);
    close(fd);
    if (!written) {
        std::fprintf(stderr, "kernel_driver: a write to %s failed\n", pull_path);
        return FAILURE_STATUS;
    }
    std::printf("played %zu elements%s, latest edge %lld us late\n", wave.size(),
                fifo ? " at SCHED_FIFO" : " at normal priority (SCHED_FIFO refused)",
                static_cast<long long>(latest_ns / NS_PER_US));
    return 0;
}

bool read_u32(const char *text, uint32_t *number) {
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > UINT32_MAX) {
        return false;
    }
    *number = static_cast<uint32_t>(value);
    return true;
}

int open_chip(const char *chip) {
    const int fd = open(chip, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "kernel_driver: cannot open %s: %s\n", chip, std::strerror(errno));
    }
    return fd;
}

// Requests the line as an input, as another program on the board would,
// and runs the program while the request stands. Its status is ours.
int hold(const char *chip, uint32_t offset, char **program) {
    const int chip_fd = open_chip(chip);
    if (chip_fd < 0) {
        return FAILURE_STATUS;
    }
    gpio_v2_line_request request{};
    request.offsets[0] = offset;
    request.num_lines = 1;
    request.config.flags = GPIO_V2_LINE_FLAG_INPUT;
    std::snprintf(request.consumer, sizeof request.consumer, "%s", CONSUMER);
    const int result = ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request);
    close(chip_fd);
    if (result != 0) {
        std::fprintf(stderr, "kernel_driver: cannot request line %u of %s: %s\n", offset, chip,
                     std::strerror(errno));
        return FAILURE_STATUS;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(program[0], program);
        std::fprintf(stderr, "kernel_driver: cannot run %s: %s\n", program[0],
                     std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    close(request.fd);
    if (child < 0) {
        return FAILURE_STATUS;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The text and one newline in one write, the file opened as both programs
// open theirs (fopen's "we": created when missing, which sysfs refuses its
// own way); the kernel's answer is the write's result.
int write_file(const char *path, const char *text) {
    const std::string line = std::string(text) + "\n";
    constexpr mode_t FOPEN_MODE = 0666;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, FOPEN_MODE);
    if (fd < 0) {
        std::printf("open %s\n", strerrorname_np(errno));
        return 0;
    }
    const ssize_t written = write(fd, line.data(), line.size());
    const int write_error = errno;
    const bool closed = close(fd) == 0;
    if (written < 0) {
        std::printf("%s\n", strerrorname_np(write_error));
    } else if (!closed) {
        std::printf("close %s\n", strerrorname_np(errno));
    } else {
        std::printf("OK\n");
    }
    return 0;
}

int print_consumer(const char *chip, uint32_t offset) {
    const int chip_fd = open_chip(chip);
    if (chip_fd < 0) {
        return FAILURE_STATUS;
    }
    gpio_v2_line_info info{};
    info.offset = offset;
    const int result = ioctl(chip_fd, GPIO_V2_GET_LINEINFO_IOCTL, &info);
    const int error = errno;
    close(chip_fd);
    if (result != 0) {
        std::fprintf(stderr, "kernel_driver: no line %u on %s: %s\n", offset, chip,
                     std::strerror(error));
        return FAILURE_STATUS;
    }
    if ((info.flags & GPIO_V2_LINE_FLAG_USED) == 0) {
        std::printf("unused\n");
    } else {
        std::printf("%s\n", info.consumer[0] != '\0' ? info.consumer : "(used, no name)");
    }
    return 0;
}

// The level of a sysfs value file, as the receiver samples it: '0' low,
// '1' high, 0 when it does not read.
char sample_level(const char *path) {
    char text[8] = {};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    return got > 0 ? text[0] : 0;
}

// What a receiver sampling the file back to back sees: each level from the
// sample that first saw it to the one that saw the next, from the first
// low on.
int record(const char *path, uint32_t ms) {
    const int64_t end = monotonic_ns() + static_cast<int64_t>(ms) * 1'000'000;
    std::vector<Element> seen;
    char level = '1';
    int64_t since = 0;
    while (monotonic_ns() < end) {
        const char sample = sample_level(path);
        // After the sample, as the receiver reads its clock: a stall before
        // a sample makes the level it sees late, never early.
        const int64_t now = monotonic_ns();
        if (sample == 0) {
            std::fprintf(stderr, "kernel_driver: cannot sample %s\n", path);
            return FAILURE_STATUS;
        }
        if (sample == level) {
            continue;
        }
        if (since == 0) {
            // The receiver's decoding priority from the first fall on.
            const sched_param priority{.sched_priority = RECORDER_PRIORITY};
            sched_setscheduler(0, SCHED_FIFO, &priority);
        } else {
            seen.push_back({level == '0', (now - since) / NS_PER_US});
        }
        level = sample;
        since = now;
    }
    for (const Element &e : seen) {
        std::printf("%s %lld\n", e.mark ? "pulse" : "space", static_cast<long long>(e.us));
    }
    return 0;
}

// The receiver's sample, COUNT times over: the mean cost is its sampling
// period on this machine.
int time_samples(const char *path, uint32_t count) {
    char text[8];
    const int64_t started = monotonic_ns();
    for (uint32_t i = 0; i < count; ++i) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || read(fd, text, sizeof text - 1) <= 0) {
            std::fprintf(stderr, "kernel_driver: cannot sample %s: %s\n", path,
                         std::strerror(errno));
            return FAILURE_STATUS;
        }
        close(fd);
    }
    const int64_t elapsed = monotonic_ns() - started;
    std::printf("%lld ns per sample\n", static_cast<long long>(elapsed / (count > 0 ? count : 1)));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    uint32_t number = 0;
    if (command == "play" && argc == 4) {
        return play(argv[2], argv[3]);
    }
    if (command == "hold" && argc >= 6 && std::strcmp(argv[4], "--") == 0 &&
        read_u32(argv[3], &number)) {
        return hold(argv[2], number, argv + 5);
    }
    if (command == "write" && argc == 4) {
        return write_file(argv[2], argv[3]);
    }
    if (command == "consumer" && argc == 4 && read_u32(argv[3], &number)) {
        return print_consumer(argv[2], number);
    }
    if (command == "record" && argc == 4 && read_u32(argv[3], &number)) {
        return record(argv[2], number);
    }
    if (command == "sample" && argc == 4 && read_u32(argv[3], &number)) {
        return time_samples(argv[2], number);
    }
    std::fputs(USAGE, stderr);
    return USAGE_STATUS;
}
