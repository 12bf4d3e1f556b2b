// The load benchmark: the real programs in real time, pinned to one core
// beside 0, 1 and 3 busy processes, with the real-time priority allowed and
// refused. The transmitter half is in load_send.cpp.
//
// Receiver: tavirecv runs on the stand-in's real-time line, through either
// path: the sysfs value file (a tmpfs file read afresh at every sample, the
// real clock) or the GPIO character device (its events, with the times the
// line driver gave them, come down a FIFO that the receiver blocks on). A
// line driver at SCHED_FIFO on another core plays frames into both, as the
// receiver module would: a line is hardware and is never late. The stand-in
// logs when the receiver saw each leader begin on the sysfs path. Frames:
// each format's nominal frame as tavisend sends it, and real captures that
// decode on the idle virtual line. A probe at the highest priority on the
// programs' core notes when the machine itself takes the core away (this is
// a virtual machine), so that a frame lost to that is told apart. Then the
// share of the core that a busy neighbour keeps while the receiver waits,
// on lines that do nothing, are held low, toggle, or carry a beacon.

#include "captures.h"
#include "load_common.h"
#include "load_press.h"
#include "load_send.h"

#include "bench_run.h"
#include "distort.h"
#include "programs.h"
#include "realtime.h"
#include "wave_import.h"
#include "waveform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <linux/capability.h>
#include <linux/gpio.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *USAGE = R"(usage: load_bench [options]

Runs tavirecv in real time pinned to one core beside 0, 1 and 3 busy
processes (yes), on its sysfs path and on the GPIO character device, with
the real-time priority allowed and refused, while a line driver at
SCHED_FIFO on another core plays frames of each format into its line;
prints the decode rates, the failures that met a stall of the machine
itself, and how late the receiver saw each frame begin. Then the share of
the core that one busy process keeps beside the waiting receiver, for lines
idle, held low, toggling and carrying a beacon. Then runs tavisend the same
way on the wiringPi stand-in's real-time mode and decodes what it sent by
the receiver's rules; prints the decode rates and how far the carrier
cycles and the whole transmissions stretched; then sends whole presses the
same way: the frames decoded, how far the gaps and frame periods moved, the
longest time lit and the busy processes' share of the core. Must run as
root (or with CAP_SYS_NICE) for the driver and the allowed rows.

options:
  --trials N          times each frame is played in each row (default 2)
  --captures N        real captures per format beside the nominal frame (default 5)
  --core C            the programs' core (default: the second-to-last one allowed)
  --driver-core C     the line driver's core (default: the last one allowed)
  --table FILE        also write the table as markdown
  --verbose           one line on standard error for each trial that failed
  --half H            receiver, transmitter (codes and presses), presses or both (default)
  --share-seconds S   how long each share of the core is measured (default 5; 0: none)
  --captures-file PATH, --tavisend PATH, --tavirecv PATH, --sysfs-standin PATH
                      the captures, the programs and the stand-in (default: this build's)
)";

constexpr const char *PORT = "18";
constexpr const char *RECOGNISE = "255";
// The driver outranks everything but the kernel on its own core.
constexpr int DRIVER_PRIORITY = 80;
// The receiver is given time to reach its wait; then the frame starts at a
// random phase of the scheduler's slices.
constexpr auto READY_TIMEOUT = std::chrono::seconds(5);
constexpr int64_t PHASE_MIN_US = 5000;
constexpr int64_t PHASE_SPREAD_US = 20000;
// After the frame the receiver has this long to print, or it missed it.
constexpr auto ANSWER_GRACE = std::chrono::milliseconds(300);
// The decoder refuses leader marks shorter than this.
constexpr int64_t LEADER_MARK_MIN_US = 1800;
constexpr int64_t NS_PER_US = 1000;

struct Options {
    int trials = 2;
    int captures = 5;
    int core = -1;
    int driver_core = -1;
    bool verbose = false;
    std::string half = "both";
    int share_seconds = 5;
    std::string table;
    std::string captures_file = LOAD_CAPTURES;
    ProgramPaths paths{LOAD_TAVISEND, LOAD_TAVIRECV, LOAD_SYSFS_STANDIN};
};

// ---------------------------------------------------------------- frames

struct Frame {
    std::string name;
    Format format;
    Waveform wave;
    std::vector<uint8_t> bytes; // of the code
    std::string printed;        // tavirecv's line for it
    uint32_t leader_mark_us;
};

bool nominal_frames(const ProgramPaths &paths, const ScratchDir &scratch,
                    std::vector<Frame> &frames, std::string &error) {
    for (const NominalCode &code : NOMINAL_CODES) {
        std::vector<std::string> args = {PORT, code.mode};
        args.insert(args.end(), code.bytes.begin(), code.bytes.end());
        const std::string trace = scratch.file("nominal.trace");
        const ChildRun sent = send_through(paths, args, trace);
        Frame f{"nominal", code.format, {}, {}, {}, 0};
        if (!sent.started || sent.status != 0 || !load_waveform(trace, f.wave, error)) {
            error = "tavisend did not send the nominal " + std::string(FORMAT_NAMES[code.format]) +
                    " frame: " + (sent.error.empty() ? error : sent.error);
            return false;
        }
        const SendEcho echo = parse_send_echo(sent.out);
        f.bytes = echo.bytes;
        f.printed = printed_line(expected_back(std::stoi(code.mode), echo.bytes));
        f.leader_mark_us = f.wave.front().us;
        frames.push_back(std::move(f));
    }
    return true;
}

// Whether tavirecv decodes the waveform to `printed` on the idle virtual line.
bool decodes_when_idle(const ProgramPaths &paths, const ScratchDir &scratch, const Waveform &wave,
                       const std::string &printed) {
    std::string error;
    const ChildRun got =
        receive_through(paths, wave, scratch.file("capture.trace"), {PORT, RECOGNISE, "1"},
                        BENCH_SAMPLE_US_DEFAULT, ChildOutput::Capture, error);
    return got.started && got.status == 0 && got.out == printed;
}

// A SIRC code counts once a repeat of it agrees: its whole recording; the
// first frame of the others.
Waveform press_wave(const Capture &c) {
    if (c.format != "SIRC" || c.full_us.empty()) {
        return capture_wave(c);
    }
    Waveform w;
    for (size_t i = 0; i < c.full_us.size(); ++i) {
        w.push_back({i % 2 == 0, c.full_us[i]});
    }
    return w;
}

// The first `per_format` captures of each format that decode on the idle
// virtual line; a receiver under load can do no better.
bool capture_frames(const Options &o, const ScratchDir &scratch, std::vector<Frame> &frames,
                    int (&tried)[FORMATS], std::string &error) {
    std::vector<Capture> captures;
    if (!load_captures(o.captures_file, captures, error)) {
        return false;
    }
    int taken[FORMATS] = {};
    for (const Capture &c : captures) {
        for (int f = 0; f < FORMATS; ++f) {
            if (c.format != FORMAT_NAMES[f] || !c.has_expected || taken[f] >= o.captures) {
                continue;
            }
            ++tried[f];
            const std::string printed = printed_line(c.expected);
            const Waveform wave = press_wave(c);
            if (decodes_when_idle(o.paths, scratch, wave, printed)) {
                ++taken[f];
                frames.push_back(
                    {c.id, static_cast<Format>(f), wave, c.expected, printed, wave.front().us});
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- processes

// The line file: its first byte is the level the receiver reads. Set
// through a shared mapping, a plain store: a write(2) to tmpfs takes some
// 25 µs here and holds the reader's samples up while it runs.
class LineFile {
  public:
    LineFile() {
        char pattern[] = "/dev/shm/tavi-load-line-XXXXXX";
        fd_ = mkstemp(pattern);
        if (fd_ < 0) {
            return;
        }
        path_ = pattern;
        fchmod(fd_, 0644);
        if (write(fd_, "1\n", 2) == 2) {
            void *m = mmap(nullptr, 2, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
            level_ = m == MAP_FAILED ? nullptr : static_cast<volatile char *>(m);
        }
        if (level_ != nullptr) {
            set(false); // the first store through the mapping faults; not in a frame
        }
    }
    ~LineFile() {
        if (level_ != nullptr) {
            munmap(const_cast<char *>(level_), 2);
        }
        if (fd_ >= 0) {
            close(fd_);
            unlink(path_.c_str());
        }
    }
    LineFile(const LineFile &) = delete;
    LineFile &operator=(const LineFile &) = delete;
    bool ok() const { return level_ != nullptr; }
    const std::string &path() const { return path_; }
    void set(bool low) const { *level_ = low ? '0' : '1'; }

  private:
    int fd_ = -1;
    std::string path_;
    volatile char *level_ = nullptr;
};

// The character device's queue: a FIFO down which the line driver sends
// one gpio_v2_line_event at each edge, as the kernel's interrupt handler
// queues them. The bench keeps it open for writing, so that the receiver
// blocks on it rather than seeing its end.
class EventFifo {
  public:
    EventFifo() {
        char pattern[] = "/dev/shm/tavi-load-events-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) {
            return;
        }
        close(fd);
        unlink(pattern);
        if (mkfifo(pattern, 0600) != 0) {
            return;
        }
        path_ = pattern;
        fd_ = open(pattern, O_RDWR | O_CLOEXEC);
    }
    ~EventFifo() {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }
    EventFifo(const EventFifo &) = delete;
    EventFifo &operator=(const EventFifo &) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string &path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

// Shared with the driver child: when it actually drove the first mark low,
// and how late it set any edge (its own core taken away).
struct DriverReport {
    int64_t first_mark_ns;
    int64_t latest_edge_ns;
    bool fifo;
};

// One edge for the character device, stamped as the kernel stamps it: at
// once, on CLOCK_MONOTONIC.
void send_event(int fd, bool low, uint32_t *seqno) {
    gpio_v2_line_event e{};
    e.timestamp_ns = static_cast<uint64_t>(monotonic_ns());
    e.id = low ? GPIO_V2_LINE_EVENT_FALLING_EDGE : GPIO_V2_LINE_EVENT_RISING_EDGE;
    e.offset = static_cast<uint32_t>(std::atoi(PORT));
    e.seqno = ++*seqno;
    e.line_seqno = e.seqno;
    (void)!write(fd, &e, sizeof e);
}

// Plays the waveform into the line from start_ns on, busy-waiting for each
// edge at SCHED_FIFO on its own core; the line is high afterwards. With an
// event descriptor, every edge is also sent as an event.
pid_t start_driver(const LineFile &line, int event_fd, const Waveform &wave, int core,
                   int64_t start_ns, DriverReport *report) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    pin_to(core);
    report->fifo = set_fifo(DRIVER_PRIORITY);
    // Sleep until just before the start, then spin.
    constexpr int64_t SPIN_AHEAD_NS = 2000000;
    const int64_t wake = start_ns - SPIN_AHEAD_NS;
    const timespec at{static_cast<time_t>(wake / 1000000000), static_cast<long>(wake % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    int64_t edge = start_ns;
    bool first = true;
    bool low = false;
    uint32_t seqno = 0;
    const auto drive = [&](bool to_low) {
        while (monotonic_ns() < edge) {
        }
        line.set(to_low);
        report->latest_edge_ns = std::max(report->latest_edge_ns, monotonic_ns() - edge);
        if (event_fd >= 0 && to_low != low) {
            send_event(event_fd, to_low, &seqno);
        }
        low = to_low;
    };
    for (const WaveElement &e : wave) {
        drive(e.mark);
        if (first && e.mark) {
            report->first_mark_ns = monotonic_ns();
            first = false;
        }
        edge += static_cast<int64_t>(e.us) * NS_PER_US;
    }
    drive(false);
    _exit(0);
}

struct Receiver {
    pid_t pid = -1;
    int out = -1;
};

Receiver start_receiver(const Options &o, const LineFile &line, const EventFifo *events,
                        const std::string &log, Priority priority,
                        const std::vector<const char *> &args) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        prepare_program_child(o.core, priority);
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        setenv("LD_PRELOAD", o.paths.sysfs_standin.c_str(), 1);
        setenv("TAVI_SIM_LINE_FILE", line.path().c_str(), 1);
        setenv("TAVI_SIM_LOG", log.c_str(), 1);
        std::vector<const char *> argv = {"tavirecv"};
        if (events != nullptr) {
            // A line exported through sysfs is not free for the device.
            setenv("TAVI_SIM_EVENT_FIFO", events->path().c_str(), 1);
            argv.push_back("--chardev");
        } else {
            setenv("TAVI_SIM_EXPORTED", PORT, 1);
        }
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(nullptr);
        execv(o.paths.tavirecv.c_str(), const_cast<char *const *>(argv.data()));
        _exit(127);
    }
    close(pipe_fds[1]);
    return {pid, pipe_fds[0]};
}

// The receiver has run its pull command or requested its line: the next
// thing is the wait.
bool wait_until_ready(const std::string &log) {
    const auto give_up = std::chrono::steady_clock::now() + READY_TIMEOUT;
    while (std::chrono::steady_clock::now() < give_up) {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("system ") != std::string::npos ||
            text.find("request ") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::string read_until(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string text;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || text.find('\n') != std::string::npos) {
            return text;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[256];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            return text;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

// The first "low T +D" of the log at or after the frame's first mark.
bool first_low_after(const std::string &log, int64_t mark_ns, int64_t &at_ns, int64_t &next_ns) {
    std::ifstream in(log);
    std::string word;
    while (in >> word) {
        if (word != "low") {
            continue;
        }
        int64_t at = 0;
        std::string delta;
        in >> at >> delta;
        if (at >= mark_ns) {
            at_ns = at;
            next_ns = std::atoll(delta.c_str() + 1);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- the machine's stalls

// A probe at the highest priority on the programs' core: it wakes every
// PROBE_PERIOD_US and notes each wake-up later than PROBE_STALL_US, which
// only the machine itself (its host, or a long interrupt) can make it. It
// takes some 1 % of the core.
constexpr int64_t PROBE_PERIOD_US = 200;
constexpr int64_t PROBE_STALL_US = 300;
constexpr size_t PROBE_RECORDS = 65536;

struct Stall {
    int64_t at_ns;
    int64_t length_ns;
};

struct StallLog {
    volatile uint64_t count;
    Stall stalls[PROBE_RECORDS];
};

class StallProbe {
  public:
    explicit StallProbe(int core) {
        void *m = mmap(nullptr, sizeof(StallLog), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            return;
        }
        log_ = static_cast<StallLog *>(m);
        log_->count = 0;
        pid_ = fork();
        if (pid_ == 0) {
            pin_to(core);
            (void)set_fifo(sched_get_priority_max(SCHED_FIFO));
            run(log_);
        }
    }
    ~StallProbe() {
        end_process(pid_);
        if (log_ != nullptr) {
            munmap(log_, sizeof(StallLog));
        }
    }
    StallProbe(const StallProbe &) = delete;
    StallProbe &operator=(const StallProbe &) = delete;

    // Whether the machine stalled the core between the two times.
    bool stalled_between(int64_t from_ns, int64_t to_ns) const {
        if (log_ == nullptr) {
            return false;
        }
        const uint64_t written = log_->count;
        const uint64_t n = std::min<uint64_t>(written, PROBE_RECORDS);
        for (uint64_t i = 0; i < n; ++i) {
            const Stall &s = log_->stalls[i];
            if (s.at_ns + s.length_ns >= from_ns && s.at_ns <= to_ns) {
                return true;
            }
        }
        return false;
    }

  private:
    [[noreturn]] static void run(StallLog *log) {
        int64_t next = monotonic_ns();
        for (;;) {
            next += PROBE_PERIOD_US * NS_PER_US;
            const timespec at{static_cast<time_t>(next / 1000000000),
                              static_cast<long>(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            const int64_t now = monotonic_ns();
            if (now - next > PROBE_STALL_US * NS_PER_US && log->count < PROBE_RECORDS) {
                log->stalls[log->count] = {next, now - next};
                log->count = log->count + 1;
            }
            if (now > next) {
                next = now;
            }
        }
    }

    StallLog *log_ = nullptr;
    pid_t pid_ = -1;
};

struct TrialResult {
    std::string out;
    bool decoded = false;
    bool seen = false;
    bool machine_stalled = false; // the core or the driver's, during the frame
    int64_t late_us = 0;          // from the leader's start to the first low sample
    int64_t to_decoder_ns = 0;    // from that sample to the next, the decoder's first
    bool driver_fifo = false;
};

// A driver that set an edge this late was itself held off its core.
constexpr int64_t DRIVER_LATE_NS = 50000;

TrialResult run_trial(const Options &o, const Frame &frame, Priority priority, LinePath path,
                      const StallProbe &probe, const ScratchDir &scratch, uint64_t &random) {
    TrialResult result;
    LineFile line;
    EventFifo events;
    const std::string log = scratch.file("recv.log");
    std::remove(log.c_str());
    const bool chardev = path == LinePath::Chardev;
    if (!line.ok() || (chardev && !events.ok())) {
        return result;
    }
    const Receiver recv =
        start_receiver(o, line, chardev ? &events : nullptr, log, priority, {PORT, RECOGNISE});
    if (recv.pid < 0 || !wait_until_ready(log)) {
        end_process(recv.pid);
        return result;
    }
    auto *report = static_cast<DriverReport *>(mmap(
        nullptr, sizeof(DriverReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    *report = {};
    const int64_t phase_us =
        PHASE_MIN_US + static_cast<int64_t>(next_random(random) % PHASE_SPREAD_US);
    const pid_t driver = start_driver(line, chardev ? events.fd() : -1, frame.wave, o.driver_core,
                                      monotonic_ns() + phase_us * NS_PER_US, report);
    waitpid(driver, nullptr, 0);
    const int64_t frame_end_ns = monotonic_ns();
    const std::string out = read_until(recv.out, std::chrono::steady_clock::now() + ANSWER_GRACE);
    end_process(recv.pid);
    close(recv.out);

    result.out = out;
    result.decoded = out == frame.printed;
    result.driver_fifo = report->fifo;
    result.machine_stalled = report->latest_edge_ns > DRIVER_LATE_NS ||
                             probe.stalled_between(report->first_mark_ns, frame_end_ns);
    int64_t at_ns = 0;
    result.seen = first_low_after(log, report->first_mark_ns, at_ns, result.to_decoder_ns);
    result.late_us = (at_ns - report->first_mark_ns) / NS_PER_US;

    munmap(report, sizeof(DriverReport));
    return result;
}

// ---------------------------------------------------------------- rows

struct Row {
    LinePath path = LinePath::Sysfs;
    int busy = 0;
    Priority priority = Priority::Allowed;
    int decoded[FORMATS] = {};
    int played[FORMATS] = {};
    int wrong = 0;           // trials that printed bytes other than the frame's
    int machine_stalled = 0; // failed trials that met a stall of the machine
    std::vector<int64_t> late_us;
    std::vector<int64_t> to_decoder_ns;
    int late_past_budget = 0; // first low sample later than the SIRC leader allows
    bool driver_fifo = true;
};

void add_trial(Row &row, const Frame &f, const TrialResult &r, bool verbose) {
    if (verbose && !r.decoded) {
        std::fprintf(stderr,
                     "%s, %d busy, %s: %s %s: printed \"%s\", %s, low seen %s%lld µs late\n",
                     LINE_PATH_NAMES[static_cast<int>(row.path)], row.busy,
                     PRIORITY_NAMES[static_cast<int>(row.priority)], FORMAT_NAMES[f.format],
                     f.name.c_str(), r.out.substr(0, r.out.find('\n')).c_str(),
                     r.machine_stalled ? "machine stalled" : "no machine stall",
                     r.seen ? "" : "never, ", static_cast<long long>(r.seen ? r.late_us : 0));
    }
    ++row.played[f.format];
    row.decoded[f.format] += r.decoded ? 1 : 0;
    row.wrong += !r.decoded && !r.out.empty() ? 1 : 0;
    row.machine_stalled += !r.decoded && r.machine_stalled ? 1 : 0;
    row.driver_fifo = row.driver_fifo && r.driver_fifo;
    if (r.seen) {
        row.late_us.push_back(r.late_us);
        row.to_decoder_ns.push_back(r.to_decoder_ns);
        if (r.late_us > static_cast<int64_t>(f.leader_mark_us) - LEADER_MARK_MIN_US) {
            ++row.late_past_budget;
        }
    }
}

// The rows take turns frame by frame, so that whatever else the machine
// does falls on all of them alike.
void run_rows(const Options &o, const std::vector<Frame> &frames, std::vector<Row> &rows,
              const ScratchDir &scratch) {
    const StallProbe probe(o.core);
    uint64_t random = 1;
    for (int t = 0; t < o.trials; ++t) {
        for (const Frame &f : frames) {
            for (Row &row : rows) {
                const BusyProcesses load(row.busy, o.core);
                add_trial(row, f, run_trial(o, f, row.priority, row.path, probe, scratch, random),
                          o.verbose);
            }
        }
        std::fprintf(stderr, "load_bench: round %d of %d done\n", t + 1, o.trials);
    }
}

std::string table_of(const std::vector<Row> &rows) {
    std::ostringstream t;
    t << "| path | busy processes | real-time priority | AEHA | NEC | SIRC | wrong bytes "
         "| failed beside a stall of the machine "
         "| first low sample late, median / 90 % / worst (µs) "
         "| leader mark left under 1800 µs | to the decoder's first sample, median / worst (µs) |\n"
      << "|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Row &r : rows) {
        t << "| " << LINE_PATH_NAMES[static_cast<int>(r.path)] << " | " << r.busy << " | "
          << PRIORITY_NAMES[static_cast<int>(r.priority)];
        for (int f = 0; f < FORMATS; ++f) {
            t << " | " << rate(r.decoded[f], r.played[f]);
        }
        t << " | " << r.wrong << " | " << r.machine_stalled;
        if (r.late_us.empty()) {
            // The device's edges carry their own times.
            t << " | - | - | - |\n";
            continue;
        }
        t << " | " << percentile(r.late_us, 0.5) << " / " << percentile(r.late_us, 0.9) << " / "
          << percentile(r.late_us, 1.0) << " | " << r.late_past_budget << "/" << r.late_us.size()
          << " | " << microseconds(percentile(r.to_decoder_ns, 0.5)) << " / "
          << microseconds(percentile(r.to_decoder_ns, 1.0)) << " |\n";
    }
    return t.str();
}

// ---------------------------------------------------------------- the neighbour's share

// Lines the receiver waits on for a while: nothing, held low, toggling so
// that every low looks like a leader, a beacon of frames that fail.
struct LinePattern {
    const char *name;
    Waveform wave;
};

Waveform repeat_until(const Waveform &part, int64_t total_us) {
    Waveform w;
    int64_t length = 0;
    while (length < total_us) {
        for (const WaveElement &e : part) {
            w.push_back(e);
            length += e.us;
        }
    }
    return w;
}

std::vector<LinePattern> line_patterns(const std::vector<Frame> &frames, int seconds) {
    const int64_t total = int64_t{seconds} * 1000000;
    // The nominal NEC frame with its last byte bent: it fails its check.
    Waveform beacon;
    for (const Frame &f : frames) {
        if (f.format == NEC && f.name == "nominal") {
            beacon = f.wave;
        }
    }
    if (beacon.size() > 3) {
        beacon[beacon.size() - 2].us = beacon[beacon.size() - 2].us > 1000 ? 546 : 1638;
    }
    int64_t beacon_us = 0;
    for (const WaveElement &e : beacon) {
        beacon_us += e.us;
    }
    beacon.push_back({false, static_cast<uint32_t>(std::max<int64_t>(110000 - beacon_us, 1000))});
    return {
        {"idle", {{false, static_cast<uint32_t>(total)}}},
        {"held low", {{true, static_cast<uint32_t>(total)}}},
        {"2 ms low / 2 ms high", repeat_until({{true, 2000}, {false, 2000}}, total)},
        {"10 ms low / 300 µs high", repeat_until({{true, 10000}, {false, 300}}, total)},
        {"a beacon: a failing NEC frame every 110 ms", repeat_until(beacon, total)},
    };
}

struct ShareResult {
    double neighbour = -1; // of the core, while the pattern played
    double receiver = -1;
};

ShareResult measure_share(const Options &o, const LinePattern &pattern, LinePath path,
                          Priority priority, const ScratchDir &scratch) {
    ShareResult result;
    LineFile line;
    EventFifo events;
    const bool chardev = path == LinePath::Chardev;
    const std::string log = scratch.file("share.log");
    std::remove(log.c_str());
    if (!line.ok() || (chardev && !events.ok())) {
        return result;
    }
    const BusyProcesses load(1, o.core);
    const Receiver recv =
        start_receiver(o, line, chardev ? &events : nullptr, log, priority, {PORT, RECOGNISE});
    if (recv.pid < 0 || !wait_until_ready(log)) {
        end_process(recv.pid);
        return result;
    }
    auto *report = static_cast<DriverReport *>(mmap(
        nullptr, sizeof(DriverReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    *report = {};
    const int64_t start = monotonic_ns() + 100 * NS_PER_US * 1000;
    const pid_t driver =
        start_driver(line, chardev ? events.fd() : -1, pattern.wave, o.driver_core, start, report);
    // Measured from the pattern's start to its end.
    const timespec at{static_cast<time_t>(start / 1000000000),
                      static_cast<long>(start % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    const pid_t busy = load.pids().front();
    const int64_t busy_before = cpu_time_ns(busy);
    const int64_t recv_before = cpu_time_ns(recv.pid);
    const int64_t from = monotonic_ns();
    waitpid(driver, nullptr, 0);
    const int64_t busy_after = cpu_time_ns(busy);
    const int64_t recv_after = cpu_time_ns(recv.pid);
    const double elapsed = static_cast<double>(monotonic_ns() - from);
    end_process(recv.pid);
    close(recv.out);
    munmap(report, sizeof(DriverReport));
    if (busy_before >= 0 && busy_after >= 0 && recv_before >= 0 && recv_after >= 0) {
        result.neighbour = static_cast<double>(busy_after - busy_before) / elapsed;
        result.receiver = static_cast<double>(recv_after - recv_before) / elapsed;
    }
    return result;
}

// What the busy process gets of the core alone, without the receiver: on a
// machine shared with other work, the most that the shares above can be.
double alone_share(const Options &o, int seconds) {
    const BusyProcesses load(1, o.core);
    const pid_t busy = load.pids().front();
    const int64_t before = cpu_time_ns(busy);
    const int64_t from = monotonic_ns();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const int64_t after = cpu_time_ns(busy);
    if (before < 0 || after < 0) {
        return -1;
    }
    return static_cast<double>(after - before) / static_cast<double>(monotonic_ns() - from);
}

std::string percent(double share) {
    if (share < 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.0f %%", 100.0 * share);
    return text;
}

std::string share_half(const Options &o, const std::vector<Frame> &frames,
                       const ScratchDir &scratch) {
    const struct {
        LinePath path;
        Priority priority;
    } ways[] = {{LinePath::Sysfs, Priority::Allowed},
                {LinePath::Sysfs, Priority::Refused},
                {LinePath::Chardev, Priority::Allowed},
                {LinePath::Chardev, Priority::Refused}};
    std::ostringstream t;
    t << "| line | ";
    for (const auto &w : ways) {
        t << LINE_PATH_NAMES[static_cast<int>(w.path)] << ", priority "
          << PRIORITY_NAMES[static_cast<int>(w.priority)] << " | ";
    }
    t << "\n|---|---|---|---|---|\n";
    for (const LinePattern &p : line_patterns(frames, o.share_seconds)) {
        t << "| " << p.name;
        for (const auto &w : ways) {
            const ShareResult r = measure_share(o, p, w.path, w.priority, scratch);
            t << " | " << percent(r.neighbour) << " (" << percent(r.receiver) << ")";
        }
        t << " |\n";
        std::fprintf(stderr, "load_bench: shares measured for \"%s\"\n", p.name);
    }
    const std::string alone = percent(alone_share(o, o.share_seconds));
    const std::string table = "a busy neighbour's share of the core (the receiver's), " +
                              std::to_string(o.share_seconds) + " s each; alone on the core it " +
                              "gets " + alone + ":\n\n" + t.str() + "\n";
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
    return table;
}

// ---------------------------------------------------------------- the switch

// enter_realtime and leave_realtime timed as the receiver meets them, in a
// child on the programs' core: each after some milliseconds of polling a
// file at normal priority (right after another switch they cost a tenth).
struct SwitchCost {
    bool allowed = false;
    int64_t enter_median_ns = 0, enter_worst_ns = 0, leave_median_ns = 0, leave_worst_ns = 0;
};

void poll_file_for(const std::string &path, int64_t ns) {
    const int64_t until = monotonic_ns() + ns;
    char text[8];
    while (monotonic_ns() < until) {
        const int fd = open(path.c_str(), O_RDONLY);
        (void)!read(fd, text, sizeof text - 1);
        close(fd);
    }
}

SwitchCost measure_switch(int core, const std::string &polled) {
    SwitchCost cost;
    constexpr int ROUNDS = 200;
    constexpr int64_t POLL_NS = 5000000;
    int fds[2];
    if (pipe(fds) != 0) {
        return cost;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        pin_to(core);
        std::vector<int64_t> enter;
        std::vector<int64_t> leave;
        bool allowed = true;
        for (int i = 0; i < ROUNDS; ++i) {
            poll_file_for(polled, POLL_NS);
            const int64_t a = monotonic_ns();
            enter_realtime();
            const int64_t b = monotonic_ns();
            allowed = allowed && sched_getscheduler(0) == SCHED_FIFO;
            poll_file_for(polled, POLL_NS / 10);
            const int64_t c = monotonic_ns();
            leave_realtime();
            const int64_t d = monotonic_ns();
            enter.push_back(b - a);
            leave.push_back(d - c);
        }
        const SwitchCost out{allowed, percentile(enter, 0.5), percentile(enter, 1.0),
                             percentile(leave, 0.5), percentile(leave, 1.0)};
        (void)!write(fds[1], &out, sizeof out);
        _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &cost, sizeof cost) != static_cast<ssize_t>(sizeof cost)) {
        cost = {};
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return cost;
}

// ---------------------------------------------------------------- options

bool parse_int(const char *text, int &out) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 100000) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

bool parse_options(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto take_int = [&](int &out) { return value != nullptr && parse_int(value, out) && ++i; };
        auto take_text = [&](std::string &out) {
            if (value == nullptr) {
                return false;
            }
            out = value;
            ++i;
            return true;
        };
        if (a == "--verbose") {
            o.verbose = true;
            continue;
        }
        const bool ok = a == "--trials"          ? take_int(o.trials)
                        : a == "--captures"      ? take_int(o.captures)
                        : a == "--core"          ? take_int(o.core)
                        : a == "--driver-core"   ? take_int(o.driver_core)
                        : a == "--table"         ? take_text(o.table)
                        : a == "--half"          ? take_text(o.half)
                        : a == "--share-seconds" ? take_int(o.share_seconds)
                        : a == "--captures-file" ? take_text(o.captures_file)
                        : a == "--tavisend"      ? take_text(o.paths.tavisend)
                        : a == "--tavirecv"      ? take_text(o.paths.tavirecv)
                        : a == "--sysfs-standin" ? take_text(o.paths.sysfs_standin)
                                                 : false;
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The last two cores this process may use, unless named.
bool choose_cores(Options &o) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return false;
    }
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) {
            allowed.push_back(c);
        }
    }
    if (allowed.size() < 2) {
        return false;
    }
    if (o.driver_core < 0) {
        o.driver_core = allowed.back();
    }
    if (o.core < 0) {
        o.core = allowed[allowed.size() - 2];
    }
    return o.core != o.driver_core;
}

// What the machine itself takes from a process that nothing may preempt: a
// loop at SCHED_FIFO on the programs' core, reading the clock, and the gaps
// between its readings (interrupts, and on a virtual machine its host). In
// stretches of a tenth of a second with pauses between, as long as a frame,
// so that the kernel's real-time throttling never comes in.
struct MachineGaps {
    bool fifo = false;
    int over_50_us = 0;
    int64_t longest_ns = 0;
};

MachineGaps measure_machine_gaps(int core) {
    constexpr int STRETCHES = 20;
    constexpr int64_t STRETCH_NS = 100000000;
    constexpr int64_t NOTABLE_NS = 50000;
    MachineGaps gaps;
    int fds[2];
    if (pipe(fds) != 0) {
        return gaps;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        pin_to(core);
        MachineGaps out;
        out.fifo = set_fifo(REALTIME_PRIORITY);
        for (int i = 0; i < STRETCHES; ++i) {
            usleep(STRETCH_NS / NS_PER_US);
            const int64_t end = monotonic_ns() + STRETCH_NS;
            for (int64_t last = monotonic_ns(); last < end;) {
                const int64_t now = monotonic_ns();
                out.longest_ns = std::max(out.longest_ns, now - last);
                out.over_50_us += now - last > NOTABLE_NS ? 1 : 0;
                last = now;
            }
        }
        (void)!write(fds[1], &out, sizeof out);
        _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &gaps, sizeof gaps) != static_cast<ssize_t>(sizeof gaps)) {
        gaps = {};
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return gaps;
}

std::string receiver_half(const Options &o, const std::vector<Frame> &frames,
                          const ScratchDir &scratch) {
    const LineFile polled;
    const SwitchCost sw = measure_switch(o.core, polled.path());
    std::printf("switch to SCHED_FIFO %d: %s; median %.1f µs, worst %.1f µs; back: median %.1f "
                "µs, worst %.1f µs\n",
                REALTIME_PRIORITY, sw.allowed ? "allowed" : "REFUSED",
                static_cast<double>(sw.enter_median_ns) / 1000.0,
                static_cast<double>(sw.enter_worst_ns) / 1000.0,
                static_cast<double>(sw.leave_median_ns) / 1000.0,
                static_cast<double>(sw.leave_worst_ns) / 1000.0);
    std::fflush(stdout);
    std::vector<Row> rows;
    for (const LinePath path : {LinePath::Sysfs, LinePath::Chardev}) {
        for (const int busy : {0, 1, 3}) {
            for (const Priority priority : {Priority::Allowed, Priority::Refused}) {
                Row row;
                row.path = path;
                row.busy = busy;
                row.priority = priority;
                rows.push_back(row);
            }
        }
    }
    run_rows(o, frames, rows, scratch);
    for (const Row &row : rows) {
        if (!row.driver_fifo) {
            std::printf("(the line driver did not get SCHED_FIFO)\n");
            break;
        }
    }
    const std::string table = "tavirecv:\n\n" + table_of(rows) + "\n";
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
    return table;
}

// The same codes as the receiver's frames; tavisend sends a 3-byte SIRC
// code as 23 bits, which no receiver takes.
std::vector<SendCase> send_cases_of(const std::vector<Frame> &frames) {
    std::vector<SendCase> cases;
    for (const Frame &f : frames) {
        if (f.format == SIRC && f.bytes.size() != 2) {
            continue;
        }
        SendCase c{f.name, f.format, {PORT, NOMINAL_CODES[f.format].mode}, {}};
        for (uint8_t b : f.bytes) {
            c.args.push_back(hex_byte(b));
        }
        c.printed = printed_line(expected_back(std::stoi(c.args[1]), f.bytes));
        cases.push_back(std::move(c));
    }
    return cases;
}

std::string transmitter_half(const Options &o, const std::vector<Frame> &frames,
                             const ScratchDir &scratch) {
    const std::vector<SendCase> cases = sendable(o.paths, scratch, send_cases_of(frames));
    int per_format[FORMATS] = {};
    for (const SendCase &c : cases) {
        ++per_format[c.format];
    }
    std::printf("tavisend: %d AEHA, %d NEC and %d SIRC codes (those of the frames above that "
                "come back on the idle virtual stand-ins)\n",
                per_format[AEHA], per_format[NEC], per_format[SIRC]);
    std::fflush(stdout);
    std::vector<SendRow> rows;
    for (const int busy : {0, 1, 3}) {
        for (const Priority p : {Priority::Allowed, Priority::Refused}) {
            SendRow row;
            row.busy = busy;
            row.priority = p;
            rows.push_back(row);
        }
    }
    const SendSetup setup{o.core, o.trials, o.verbose, o.paths};
    run_send_rows(setup, cases, rows, scratch);
    const std::string table = "tavisend:\n\n" + send_table_of(rows) + "\n";
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
    return table;
}

std::string press_half(const Options &o, const ScratchDir &scratch) {
    std::vector<PressRows> presses;
    for (const PressCase &c : press_cases()) {
        PressRows p{c, {}};
        for (const int busy : {0, 1, 3}) {
            for (const Priority priority : {Priority::Allowed, Priority::Refused}) {
                PressRow row;
                row.busy = busy;
                row.priority = priority;
                p.rows.push_back(row);
            }
        }
        presses.push_back(p);
    }
    const SendSetup setup{o.core, o.trials, o.verbose, o.paths};
    std::string error;
    if (!run_press_rows(setup, presses, scratch, error)) {
        std::fprintf(stderr, "load_bench: %s\n", error.c_str());
        return {};
    }
    const std::string table = "tavisend, whole presses:\n\n" + press_table_of(presses) + "\n";
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
    return table;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse_options(argc, argv, o)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (!choose_cores(o)) {
        std::fprintf(stderr, "load_bench: needs two different cores for the programs and the "
                             "line driver\n");
        return 2;
    }
    ScratchDir scratch;
    std::vector<Frame> frames;
    int tried[FORMATS] = {};
    std::string error;
    if (!scratch.ok() || !nominal_frames(o.paths, scratch, frames, error) ||
        !capture_frames(o, scratch, frames, tried, error)) {
        std::fprintf(stderr, "load_bench: %s\n", error.c_str());
        return 3;
    }
    std::printf("programs on core %d, line driver on core %d; %d trials of %zu frames per row\n",
                o.core, o.driver_core, o.trials, frames.size());
    for (int f = 0; f < FORMATS; ++f) {
        int n = 0;
        for (const Frame &fr : frames) {
            n += fr.format == f ? 1 : 0;
        }
        std::printf("%s: the nominal frame and %d captures (of the first %d tried, those that "
                    "decode on the idle virtual line)\n",
                    FORMAT_NAMES[f], n - 1, tried[f]);
    }
    const MachineGaps gaps = measure_machine_gaps(o.core);
    std::printf("the core itself, 2 s of a loop at SCHED_FIFO %d%s: %d gaps over 50 µs, the "
                "longest %s µs\n",
                REALTIME_PRIORITY, gaps.fifo ? "" : " (REFUSED)", gaps.over_50_us,
                microseconds(gaps.longest_ns).c_str());
    std::fflush(stdout);
    std::string tables;
    if (o.half == "both" || o.half == "receiver") {
        tables += receiver_half(o, frames, scratch);
        if (o.share_seconds > 0) {
            tables += share_half(o, frames, scratch);
        }
    }
    if (o.half == "both" || o.half == "transmitter") {
        tables += transmitter_half(o, frames, scratch);
    }
    if (o.half != "receiver") {
        tables += press_half(o, scratch);
    }
    if (!o.table.empty()) {
        std::ofstream(o.table) << tables;
    }
    return 0;
}
