// What one sample of the input line costs as the receiver takes it
// (digitalRead on the file that `gpio` names), side by side in one run with
// the same work as bare system calls (open, read, close) and with a pread on
// a file kept open, which the receiver may not use but which is the floor of
// polling. Each on a file in tmpfs and on a kernel attribute file that reads
// like a GPIO value; also one clock reading and one pass of the wait loop.
//
//   sampling_bench [--value-file=PATH] [Google Benchmark options]
//
// --value-file adds a file of your own, e.g. /sys/class/gpio/gpio17/value of
// an exported port on the board. Without repetition options the run repeats
// every benchmark, interleaved at random, and the summary compares medians.

#include "line_sampling.h"

#include <benchmark/benchmark.h>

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

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_HEAP 1
#endif
#endif

#ifndef SANITIZED_HEAP
namespace {
long heap_allocations;
}

// Counts every allocation of the process (operator new comes here too); the
// C library's allocator does the work.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *block, size_t size);
extern "C" void *malloc(size_t size) noexcept {
    ++heap_allocations;
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) noexcept {
    ++heap_allocations;
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *block, size_t size) noexcept {
    ++heap_allocations;
    return __libc_realloc(block, size);
}
#define COUNTS_ALLOCATIONS 1
#endif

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
#ifdef COUNTS_ALLOCATIONS
    long before = heap_allocations;
    void report(benchmark::State &state) const {
        state.counters[ALLOCATIONS] =
            benchmark::Counter(static_cast<double>(heap_allocations - before) /
                               static_cast<double>(state.iterations()));
    }
#else
    void report(benchmark::State &) const {}
#endif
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

void bench_gettimeofday(benchmark::State &state) {
    struct timeval now {};
    const AllocationWatch watch;
    for (auto _ : state) {
        gettimeofday(&now, nullptr);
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

bool print_summary(const SummaryReporter &times, const std::vector<SampledFile> &files) {
    std::printf("\nOne sample, real time per call (median of the repetitions):\n");
    std::printf("%-8s %-28s %12s %16s %16s %12s %12s %14s\n", "file", "path", "digitalRead",
                "open/read/close", "pread kept open", "digitalRead", "pread", "wait-loop pass");
    std::printf("%-8s %-28s %12s %16s %16s %12s %12s %14s\n", "", "", "", "", "", "/ bare",
                "/ bare", "/ digitalRead");
    bool goal_met = true;
    std::string allocations;
    for (const SampledFile &file : files) {
        const double sample = times.ns(bench_name(DIGITAL_READ, file));
        const double bare = times.ns(bench_name(BARE, file));
        const double kept = times.ns(bench_name(PREAD, file));
        const double pass = times.ns(bench_name(WAIT_PASS, file));
        std::printf("%-8s %-28s %9.0f ns %13.0f ns %13.0f ns %12s %12s %14s\n", file.label.c_str(),
                    file.path.c_str(), sample, bare, kept, ratio_text(sample, bare).c_str(),
                    ratio_text(kept, bare).c_str(), ratio_text(pass, sample).c_str());
        if (sample <= 0.0 || bare <= 0.0 || sample > SAMPLE_COST_GOAL * bare) {
            goal_met = false;
        }
        const double counted = times.allocations(bench_name(DIGITAL_READ, file));
        char text[64];
        if (counted < 0) {
            std::snprintf(text, sizeof text, " %s not counted", file.label.c_str());
        } else {
            std::snprintf(text, sizeof text, " %s %g", file.label.c_str(), counted);
        }
        allocations += text;
    }
    const double clock = times.ns("clock/micros");
    const double bare_clock = times.ns("clock/gettimeofday");
    std::printf("\nOne clock reading: micros %.1f ns, bare gettimeofday %.1f ns (%s)\n", clock,
                bare_clock, ratio_text(clock, bare_clock).c_str());
    std::printf("Heap allocations per digitalRead sample:%s\n", allocations.c_str());
    std::printf("Goal, digitalRead within %.2fx of bare open/read/close on every file: %s\n",
                SAMPLE_COST_GOAL, goal_met ? "met" : "NOT met");
    return goal_met;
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
    benchmark::RegisterBenchmark("clock/gettimeofday", bench_gettimeofday);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!tmpfs_file.empty()) {
        unlink(tmpfs_file.c_str());
    }
    print_summary(reporter, files);
    return 0;
}
