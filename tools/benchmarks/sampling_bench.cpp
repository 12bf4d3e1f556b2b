// What one sample of the input line costs as the receiver takes it
// (digitalRead on the file that `gpio` names), side by side in one run with
// the same work as bare system calls (open, read, close) and with a pread on
// a file kept open, which the receiver may not use but which is the floor of
// polling. Each on a file in tmpfs and on a kernel attribute file that reads
// like a GPIO value; also one clock reading, one pass of the wait loop, and
// the decoder's own work between two level timings.
//
//   sampling_bench [--value-file=PATH] [Google Benchmark options]
//
// --value-file adds a file of your own, e.g. /sys/class/gpio/gpio17/value of
// an exported port on the board. Without repetition options the run repeats
// every benchmark, interleaved at random, and shows the medians; the ratios
// of the summary come from rounds in which the ways take turns.

#include "heap_count.h"
#include "ir_decoder.h"
#include "ir_format.h"
#include "line_sampling.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <string>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

// A NEC frame of 00 FF 5A A5 as ir_sens would time it: the leader mark and
// space, a mark and a space for each of the 32 bits, the stop mark, and the
// dark after it, which outlasts the timing's limit.
constexpr int32_t NEC_LEADER_MARK_US = 8736;
constexpr int32_t NEC_LEADER_SPACE_US = 4368;
constexpr int32_t NEC_MARK_US = 546;
constexpr int32_t NEC_ZERO_SPACE_US = 546;
constexpr int32_t NEC_ONE_SPACE_US = 1638;
constexpr uint8_t NEC_BYTES[] = {0x00, 0xFF, 0x5A, 0xA5};
constexpr int BITS_PER_BYTE = 8;
constexpr size_t NEC_TIMING_COUNT = 2 + 2 * BITS_PER_BYTE * sizeof NEC_BYTES + 2;

constexpr std::array<int32_t, NEC_TIMING_COUNT> nec_timings() {
    std::array<int32_t, NEC_TIMING_COUNT> timings{};
    size_t i = 0;
    timings[i++] = NEC_LEADER_MARK_US;
    timings[i++] = NEC_LEADER_SPACE_US;
    for (const uint8_t byte : NEC_BYTES) {
        for (int bit = 0; bit < BITS_PER_BYTE; ++bit) {
            timings[i++] = NEC_MARK_US;
            timings[i++] = (byte >> bit & 1) != 0 ? NEC_ONE_SPACE_US : NEC_ZERO_SPACE_US;
        }
    }
    timings[i++] = NEC_MARK_US;
    timings[i] = IR_SENS_NOT_ENDED;
    return timings;
}
constexpr std::array<int32_t, NEC_TIMING_COUNT> NEC_TIMINGS = nec_timings();
size_t next_timing;

} // namespace

// The program is linked with the decoder's calls of ir_sens sent here: they
// return the frame above at once, so that a decode costs only the decoder's
// own steps. Declared by ir_sens's type, so that a change of its signature
// fails to build here.
extern "C" decltype(ir_sens) __wrap_ir_sens;

int32_t __wrap_ir_sens(int32_t) {
    const int32_t length = NEC_TIMINGS[next_timing];
    next_timing = (next_timing + 1) % NEC_TIMING_COUNT;
    return length;
}

namespace {

// Kernel attributes that read like a GPIO value: one digit and a newline,
// made anew by the kernel at every read, and a path short enough for `gpio`.
const char *const KERNEL_ATTRIBUTES[] = {"/sys/kernel/profiling", "/sys/kernel/rcu_expedited",
                                         "/sys/kernel/rcu_normal", "/sys/kernel/fscaps",
                                         "/sys/power/pm_async"};

// Where a tmpfs file is made.
const char *const TMPFS_DIRS[] = {"/dev/shm", "/run", "/tmp"};

struct SampledFile {
    std::string label; // "tmpfs", "sysfs", ...
    std::string path;
};

const char *filesystem_name(const char *path) {
    struct statfs info {};
    if (statfs(path, &info) != 0) {
        return nullptr;
    }
    switch (info.f_type) {
    case TMPFS_MAGIC:
        return "tmpfs";
    case SYSFS_MAGIC:
        return "sysfs";
    case PROC_SUPER_MAGIC:
        return "procfs";
    default:
        return "other fs";
    }
}

bool fits_gpio(const std::string &path) {
    return path.size() < sizeof gpio;
}

// True when the file opens and reads as a level would: a digit, a newline.
bool reads_like_a_level(const char *path) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        return false;
    }
    char text[SAMPLE_TEXT_CAPACITY] = {};
    const ssize_t got = read(fd, text, SYSFS_GPIO_VALUE_MAX_CHARS);
    close(fd);
    return got == 2 && text[0] >= '0' && text[0] <= '9' && text[1] == '\n';
}

std::string make_tmpfs_file() {
    for (const char *dir : TMPFS_DIRS) {
        const char *fs = filesystem_name(dir);
        if (fs == nullptr || std::strcmp(fs, "tmpfs") != 0) {
            continue;
        }
        std::string path = std::string(dir) + "/tavibenchXXXXXX";
        if (!fits_gpio(path)) {
            continue;
        }
        const int fd = mkstemp(path.data());
        if (fd < 0) {
            continue;
        }
        const bool written = write(fd, "1\n", 2) == 2;
        close(fd);
        if (written) {
            return path;
        }
        unlink(path.c_str());
    }
    return {};
}

std::string find_kernel_attribute() {
    for (const char *path : KERNEL_ATTRIBUTES) {
        if (fits_gpio(path) && reads_like_a_level(path)) {
            return path;
        }
    }
    return {};
}

void point_gpio_at(const std::string &path) {
    std::memcpy(gpio, path.c_str(), path.size() + 1);
}

const char *const ALLOCATIONS = "allocs/call";

// Allocations made inside the timed loop, per iteration (every benchmark
// reports it, so that the console keeps one table).
struct AllocationWatch {
    long before = heap_allocation_count();
    void report(benchmark::State &state) const {
        if (!heap_counting_available()) {
            return;
        }
        state.counters[ALLOCATIONS] =
            benchmark::Counter(static_cast<double>(heap_allocation_count() - before) /
                               static_cast<double>(state.iterations()));
    }
};

void bench_digital_read(benchmark::State &state, const std::string &path) {
    point_gpio_at(path);
    if (digitalRead() == LEVEL_UNREADABLE) {
        state.SkipWithError("the file does not read as a level");
        return;
    }
    const AllocationWatch watch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(digitalRead());
    }
    watch.report(state);
}

void bench_open_read_close(benchmark::State &state, const std::string &path) {
    char text[SAMPLE_TEXT_CAPACITY];
    const char *name = path.c_str();
    const AllocationWatch watch;
    for (auto _ : state) {
        const int fd = open(name, O_RDONLY);
        benchmark::DoNotOptimize(read(fd, text, SYSFS_GPIO_VALUE_MAX_CHARS));
        close(fd);
        benchmark::ClobberMemory();
    }
    watch.report(state);
}

void bench_pread_kept_open(benchmark::State &state, const std::string &path) {
    char text[SAMPLE_TEXT_CAPACITY];
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("the file does not open");
        return;
    }
    const AllocationWatch watch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pread(fd, text, SYSFS_GPIO_VALUE_MAX_CHARS, 0));
        benchmark::ClobberMemory();
    }
    watch.report(state);
    close(fd);
}

void bench_micros(benchmark::State &state) {
    const AllocationWatch watch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(micros());
    }
    watch.report(state);
}

void bench_clock_gettime(benchmark::State &state) {
    timespec now{};
    const AllocationWatch watch;
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(now);
    }
    watch.report(state);
}

// One pass of tavirecv's wait loop with a wait time: a sample, then the
// clock on its wide scale against the limit (which this run never reaches).
void bench_wait_pass(benchmark::State &state, const std::string &path) {
    point_gpio_at(path);
    constexpr int64_t FAR_LIMIT = INT64_MAX;
    int32_t line_state = LEVEL_HIGH;
    bool over = false;
    const AllocationWatch watch;
    for (auto _ : state) {
        line_state = digitalRead();
        over = micros_wide() > FAR_LIMIT;
        benchmark::DoNotOptimize(line_state);
        benchmark::DoNotOptimize(over);
    }
    watch.report(state);
}

// The decoder between timings: one decode of the scripted frame, per timing.
void bench_decoder_step(benchmark::State &state) {
    uint8_t code[IR_CODE_BUFFER_BYTES] = {};
    next_timing = 0;
    int32_t result = 0;
    const AllocationWatch watch;
    for (auto _ : state) {
        result = ir_read(code, IR_CODE_BUFFER_BYTES, IR_AUTO);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    watch.report(state);
    if (result != 32) {
        state.SkipWithError("the scripted frame did not decode");
    }
}

// The ratios that the goal is judged on come from rounds in which the ways
// take turns, a block of calls each, so that a busy moment of the machine
// falls on all of them alike; the median of the rounds' ratios is taken.
constexpr int PAIRED_ROUNDS = 301;
constexpr int PAIRED_BLOCK = 64;

struct PairedRatios {
    double sample_over_bare = 0;
    double pread_over_bare = 0;
    double pass_over_sample = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

PairedRatios paired_ratios(const std::string &path) {
    point_gpio_at(path);
    const int kept_fd = open(path.c_str(), O_RDONLY);
    char text[SAMPLE_TEXT_CAPACITY];
    const auto digital_read = [] { benchmark::DoNotOptimize(digitalRead()); };
    const auto bare = [&] {
        const int fd = open(path.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(read(fd, text, SYSFS_GPIO_VALUE_MAX_CHARS));
        close(fd);
    };
    const auto kept = [&] {
        benchmark::DoNotOptimize(pread(kept_fd, text, SYSFS_GPIO_VALUE_MAX_CHARS, 0));
    };
    const auto pass = [] {
        benchmark::DoNotOptimize(digitalRead());
        benchmark::DoNotOptimize(micros_wide() > INT64_MAX);
    };
    const auto time_block = [](const auto &call) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < PAIRED_BLOCK; ++i) {
            call();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> sample_bare, pread_bare, pass_sample;
    for (int round = 0; round < PAIRED_ROUNDS; ++round) {
        double t[4] = {};
        for (int k = 0; k < 4; ++k) {
            const int way = (round + k) % 4; // each way takes each place in turn
            t[way] = way == 0   ? time_block(digital_read)
                     : way == 1 ? time_block(bare)
                     : way == 2 ? time_block(kept)
                                : time_block(pass);
        }
        sample_bare.push_back(t[0] / t[1]);
        pread_bare.push_back(t[2] / t[1]);
        pass_sample.push_back(t[3] / t[0]);
    }
    if (kept_fd >= 0) {
        close(kept_fd);
    }
    return {median(sample_bare), median(pread_bare), median(pass_sample)};
}

const char *const DIGITAL_READ = "digitalRead";
const char *const BARE = "open_read_close";
const char *const PREAD = "pread_kept_open";
const char *const WAIT_PASS = "wait_loop_pass";

std::string bench_name(const char *what, const SampledFile &file) {
    return std::string("sample/") + what + "/" + file.label;
}

void register_file(const SampledFile &file) {
    const std::string path = file.path;
    benchmark::RegisterBenchmark(bench_name(DIGITAL_READ, file).c_str(),
                                 [path](benchmark::State &s) { bench_digital_read(s, path); });
    benchmark::RegisterBenchmark(bench_name(BARE, file).c_str(),
                                 [path](benchmark::State &s) { bench_open_read_close(s, path); });
    benchmark::RegisterBenchmark(bench_name(PREAD, file).c_str(),
                                 [path](benchmark::State &s) { bench_pread_kept_open(s, path); });
    benchmark::RegisterBenchmark(bench_name(WAIT_PASS, file).c_str(),
                                 [path](benchmark::State &s) { bench_wait_pass(s, path); });
}

// Keeps the real time of every run (the median when runs are repeated)
// for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    // Shows and keeps only the medians of repeated runs (all statistics go
    // to --benchmark_out); a run without repetitions stands as it is.
    void ReportRuns(const std::vector<Run> &runs) override {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) {
                continue;
            }
            shown.push_back(run);
            if (!run.error_occurred) {
                nanoseconds_[run.run_name.str()] = run.GetAdjustedRealTime() /
                                                   benchmark::GetTimeUnitMultiplier(run.time_unit) *
                                                   1e9;
                const auto allocations = run.counters.find(ALLOCATIONS);
                if (allocations != run.counters.end()) {
                    allocations_[run.run_name.str()] = allocations->second.value;
                }
            }
        }
        if (!shown.empty()) {
            ConsoleReporter::ReportRuns(shown);
        }
    }

    // 0 when the benchmark did not run.
    double ns(const std::string &name) const {
        const auto found = nanoseconds_.find(name);
        return found == nanoseconds_.end() ? 0.0 : found->second;
    }

    // -1 when not counted.
    double allocations(const std::string &name) const {
        const auto found = allocations_.find(name);
        return found == allocations_.end() ? -1.0 : found->second;
    }

  private:
    std::map<std::string, double> nanoseconds_;
    std::map<std::string, double> allocations_;
};

constexpr double SAMPLE_COST_GOAL = 1.10;

std::string ratio_text(double part, double whole) {
    if (part <= 0.0 || whole <= 0.0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3fx", part / whole);
    return text;
}

void print_summary(const SummaryReporter &times, const std::vector<SampledFile> &files) {
    std::printf("\nOne sample, real time per call (median of the repetitions), and the ratios\n"
                "as the median of %d rounds in which the ways take turns:\n",
                PAIRED_ROUNDS);
    std::printf("%-8s %-28s %12s %16s %16s %12s %12s %14s\n", "file", "path", "digitalRead",
                "open/read/close", "pread kept open", "digitalRead", "pread", "wait-loop pass");
    std::printf("%-8s %-28s %12s %16s %16s %12s %12s %14s\n", "", "", "", "", "", "/ bare",
                "/ bare", "/ digitalRead");
    int measured = 0;
    bool goal_met = true;
    std::string allocations;
    double first_sample = 0;
    std::string first_label;
    for (const SampledFile &file : files) {
        const double sample = times.ns(bench_name(DIGITAL_READ, file));
        const double bare = times.ns(bench_name(BARE, file));
        const double kept = times.ns(bench_name(PREAD, file));
        const double pass = times.ns(bench_name(WAIT_PASS, file));
        if (sample <= 0.0 && bare <= 0.0 && kept <= 0.0 && pass <= 0.0) {
            continue; // filtered out
        }
        const PairedRatios r = paired_ratios(file.path);
        std::printf("%-8s %-28s %9.0f ns %13.0f ns %13.0f ns %11.3fx %11.3fx %13.3fx\n",
                    file.label.c_str(), file.path.c_str(), sample, bare, kept, r.sample_over_bare,
                    r.pread_over_bare, r.pass_over_sample);
        ++measured;
        goal_met = goal_met && r.sample_over_bare <= SAMPLE_COST_GOAL;
        if (sample > 0.0 && first_sample <= 0.0) {
            first_sample = sample;
            first_label = file.label;
        }
        const double counted = times.allocations(bench_name(DIGITAL_READ, file));
        if (counted >= 0) {
            char text[64];
            std::snprintf(text, sizeof text, " %s %g", file.label.c_str(), counted);
            allocations += text;
        }
    }
    const double clock = times.ns("clock/micros");
    if (clock > 0) {
        std::printf("\nOne clock reading: micros %.1f ns, bare clock_gettime %.1f ns (%s)", clock,
                    times.ns("clock/clock_gettime"),
                    ratio_text(clock, times.ns("clock/clock_gettime")).c_str());
        if (first_sample > 0) {
            std::printf(", %.2f %% of one %s sample", 100.0 * clock / first_sample,
                        first_label.c_str());
        }
        std::printf("\n");
    }
    const double decode = times.ns("decoder/nec_frame_without_sampling");
    if (decode > 0) {
        const double step = decode / NEC_TIMING_COUNT;
        std::printf("The decoder between two level timings: %.1f ns", step);
        if (first_sample > 0) {
            std::printf(", %.2f %% of one %s sample", 100.0 * step / first_sample,
                        first_label.c_str());
        }
        std::printf("\n");
    } else {
        std::printf("The decoder between two level timings: not measured (left out, or "
                    "the scripted frame did not decode)\n");
    }
    if (!heap_counting_available()) {
        std::printf("Heap allocations: not counted under a sanitizer\n");
    } else if (!allocations.empty()) {
        std::printf("Heap allocations per digitalRead sample:%s\n", allocations.c_str());
    }
    if (measured > 0) {
        std::printf("Goal, digitalRead within %.2fx of bare open/read/close on every file: %s\n",
                    SAMPLE_COST_GOAL, goal_met ? "met" : "NOT met");
    }
}

bool has_option(int argc, char **argv, const char *prefix) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<SampledFile> files;
    std::vector<char *> args = {argv[0]};
    const char *const VALUE_FILE = "--value-file=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], VALUE_FILE, std::strlen(VALUE_FILE)) == 0) {
            const std::string path = argv[i] + std::strlen(VALUE_FILE);
            if (!fits_gpio(path) || !reads_like_a_level(path.c_str())) {
                std::fprintf(stderr, "%s: not a readable level file of at most %zu characters\n",
                             path.c_str(), sizeof gpio - 1);
                return 2;
            }
            const char *fs = filesystem_name(path.c_str());
            files.push_back({fs != nullptr ? fs : "given", path});
        } else {
            args.push_back(argv[i]);
        }
    }
    const std::string tmpfs_file = make_tmpfs_file();
    if (!tmpfs_file.empty()) {
        files.insert(files.begin(), {"tmpfs", tmpfs_file});
    } else {
        std::fprintf(stderr, "no tmpfs directory to write to: tmpfs skipped\n");
    }
    const std::string attribute = find_kernel_attribute();
    if (!attribute.empty()) {
        files.push_back({filesystem_name(attribute.c_str()), attribute});
    } else {
        std::fprintf(stderr, "no kernel attribute file reads like a level: skipped\n");
    }

    // Repeated and interleaved, so that a slow moment of the machine spreads
    // over all benchmarks instead of skewing one of them.
    static char repetitions[] = "--benchmark_repetitions=15";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    static char min_time[] = "--benchmark_min_time=0.05";
    if (!has_option(argc, argv, "--benchmark_repetitions")) {
        args.insert(args.end(), {repetitions, interleave, aggregates});
        if (!has_option(argc, argv, "--benchmark_min_time")) {
            args.push_back(min_time);
        }
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 2;
    }

    for (const SampledFile &file : files) {
        register_file(file);
    }
    benchmark::RegisterBenchmark("clock/micros", bench_micros);
    benchmark::RegisterBenchmark("clock/clock_gettime", bench_clock_gettime);
    benchmark::RegisterBenchmark("decoder/nec_frame_without_sampling", bench_decoder_step);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_summary(reporter, files);
    if (!tmpfs_file.empty()) {
        unlink(tmpfs_file.c_str());
    }
    return 0;
}
