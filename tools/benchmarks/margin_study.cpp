// The margin study: for each format, how slow the sampling, how large the
// jitter and how long the pulse stretch may get before some of a set of
// random frames no longer come back through the real tavisend and tavirecv
// on the stand-ins; beside each, the limit that the decoding guarantees
// (margin_model.h), from which the search for the edge starts.
// The frames of a step run in parallel, and a step stops at its first
// failure.

#include "margin_model.h"
#include "margin_report.h"

#include "bench_options.h"
#include "bench_run.h"
#include "distort.h"
#include "ir_format.h"
#include "programs.h"
#include "wave_import.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Measures, per format, how far one distortion at a time can go before frames are lost. Random
// codes go through tavisend once, and the recorded waveforms are kept in the frames. Each trial
// then distorts those same waveforms, plays them into a fresh tavirecv process and compares the
// printed bytes. The recording must therefore come before any search, and all three searches of a
// format share it. Worker threads only read the shared study settings and keep apart by putting a
// frame or worker number into their scratch file names.
extern char **environ;

namespace {

// Printed for help and for a bad command line. The defaults it names are plain text, so a change
// to the initial values in main has to be repeated here.
constexpr const char *USAGE = R"(usage: margin_study [options]

Sends random frames of each format with tavisend, plays them into tavirecv
(recognising the format) on the stand-ins, and finds for each format the
largest sampling period, jitter and pulse stretch up to which all of them
come back; beside each, the limit that the decoding guarantees (its windows
and the tolerance of the code encoded back). The search runs the guaranteed
limit and a few values below it, then each step above it until frames fail.

options:
  --frames N         random frames per format (default 1000)
  --seed N           seed of the frames, their jitter and their start (default 1)
  --jobs N           programs run at once (default: the number of processors)
  --sample-us N      sampling period of the jitter and stretch searches (default 10)
  --verify K         run the guaranteed limit and K evenly spaced values below
                     it, as a check on the guarantee (default 3)
  --table FILE       write the results as a markdown table
  --plot FILE        write them as an SVG picture
  --check            exit with status 1 when frames failed at a value that the
                     decoding guarantees
  --tavisend PATH, --tavirecv PATH, --sysfs-standin PATH
                     the programs and the stand-in (default: this build's)
)";

constexpr const char *PORT = "18";
constexpr const char *RECOGNISE = "255";
// Used both as tavirecv's wait argument and in the sample budget, so the two cannot drift apart.
constexpr int32_t WAIT_S = 1;
// Leading dark of up to this many us, so that the sampling meets each frame
// at a different phase.
constexpr uint32_t PHASE_SPREAD_US = 1000;
// Three random bytes and a fourth computed from the third.
constexpr uint8_t NEC_BYTES = 4;
constexpr uint8_t SIRC_BYTES = 2;

// Takes the top 8 bits of one generator step, so every byte drawn advances the state exactly once.
uint8_t random_byte(uint64_t &state) {
    return static_cast<uint8_t>(next_random(state) >> 56);
}

// The wave stays empty until send_frames fills it. The seed and the lead are drawn once per frame
// and reused in every trial, so two trials of a frame differ only in the knob values.
struct Frame {
    std::vector<uint8_t> bytes;    // as sent
    std::vector<uint8_t> expected; // what tavirecv must print
    Waveform wave;                 // as tavisend sent it
    uint64_t seed;                 // of its jitter
    uint32_t lead_us;              // dark before it
};

// A code that passes its format's check and the receiver's zero test.
std::vector<uint8_t> random_code(uint8_t mode, uint64_t &state) {
    // Draws again until a code is acceptable. A rejected draw still advances the state, so the
    // result depends only on the state at entry.
    for (;;) {
        std::vector<uint8_t> code;
        if (mode == IR_AEHA) {
            // The + 1 makes the maximum length reachable. The minimum must be at least 3, because
            // the third byte is overwritten below.
            const uint8_t n = static_cast<uint8_t>(
                AEHA_STUDY_MIN_BYTES +
                next_random(state) % (AEHA_STUDY_MAX_BYTES - AEHA_STUDY_MIN_BYTES + 1));
            for (uint8_t i = 0; i < n; ++i) {
                code.push_back(random_byte(state));
            }
            // XORs the four nibbles of the first two bytes into the low nibble of the third. With
            // 0x12 and 0x34 that is 1 ^ 2 ^ 3 ^ 4 = 4, so a third byte of 0xAB becomes 0xA4.
            const uint8_t nibble =
                static_cast<uint8_t>((code[0] ^ (code[0] >> 4) ^ code[1] ^ (code[1] >> 4)) & 0x0F);
            code[2] = static_cast<uint8_t>((code[2] & 0xF0) | nibble);
        } else if (mode == IR_NEC) {
            for (uint8_t i = 0; i < NEC_BYTES - 1; ++i) {
                code.push_back(random_byte(state));
            }
            // The inverse of the third byte, such as 0xA5 for 0x5A. The cast drops the high bits
            // that ~ sets after promotion to int. The first two bytes are left unrelated to each
            // other.
            code.push_back(static_cast<uint8_t>(~code[2]));
        } else {
            for (uint8_t i = 0; i < SIRC_BYTES; ++i) {
                code.push_back(random_byte(state));
            }
        }
        // The zero test looks at what the receiver would print, not at what is sent. It reads two
        // bytes without a size check, so expected_back must return at least two for every format.
        const std::vector<uint8_t> back = expected_back(mode, code);
        if (back[0] != 0 || back[1] != 0) {
            return code;
        }
    }
}

// The environment of every child: ours without the stand-ins' settings,
// then the given ones.
class ChildEnvironment {
  public:
    // rfind with position 0 matches only at the start of the entry. Without this filter, a
    // simulator setting left in the caller's shell would reach every child and could change the
    // results.
    ChildEnvironment() {
        for (char **p = environ; *p != nullptr; ++p) {
            const std::string entry = *p;
            if (entry.rfind("TAVI_SIM_", 0) != 0 && entry.rfind("LD_PRELOAD=", 0) != 0) {
                inherited_.push_back(entry);
            }
        }
    }
    // Builds a new list on each call and leaves the stored one alone, so workers can call it at
    // the same time. Settings are appended without looking for duplicates.
    std::vector<std::string> with(const std::vector<std::string> &settings) const {
        std::vector<std::string> all = inherited_;
        all.insert(all.end(), settings.begin(), settings.end());
        return all;
    }

  private:
    std::vector<std::string> inherited_;
};

// The pointers refer to the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged. The closing null ends the list, as posix_spawn requires for both arguments
// and environment.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (std::string &s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Runs the program with its standard output in out_path and its standard
// error discarded; posix_spawn, so that threads can start programs at once.
// Returns the exit status, or -1 when it could not run.
int run_to_file(const std::string &path, const std::vector<std::string> &args,
                std::vector<std::string> env, const std::string &out_path) {
    std::vector<std::string> argv_strings = {path};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char *> argv = pointers(argv_strings);
    std::vector<char *> envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens take place in the child, so the standard output of this process and of its other
    // threads is untouched. O_TRUNC matters because workers reuse their output file: a shorter
    // answer would otherwise keep the tail of the previous one.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns the error number itself. Depending on the C library, a program that
    // cannot be executed may instead show up as a child that exits with 127.
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return -1;
    }
    int status = 0;
    // Waits for this one child by its pid, so a thread never collects the child of another. A wait
    // interrupted by a signal is simply repeated.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // Death by signal maps to 128 plus its number, so signal 9 gives 137. That is never 0, so
    // callers cannot take a crash for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file that cannot be opened gives an empty string.
std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Handed to the workers by const reference and not changed once they run.
struct Study {
    ProgramPaths paths;
    ChildEnvironment env;
    unsigned jobs = 1;
    ScratchDir scratch;
};

// Runs work(index, worker) for every index below count on the study's
// workers; stops handing out indexes once work returns false. Returns
// whether every call returned true.
template <typename Work> bool all_of_in_parallel(const Study &study, size_t count, Work work) {
    // Each index goes to exactly one worker, in no promised order of completion. With a count of 0
    // nothing runs and the result is true.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < study.jobs; ++w) {
        // The worker number is captured by value because the loop variable moves on. The work
        // itself is shared by reference, so it must bear concurrent calls, though never two at
        // once with the same worker number.
        workers.emplace_back([&, w] {
            for (;;) {
                const size_t i = next.fetch_add(1);
                // Checked before each new item only. Items already running on other workers finish
                // after a failure, which is harmless since the result is already false.
                if (i >= count || failed.load()) {
                    return;
                }
                if (!work(i, w)) {
                    failed.store(true);
                }
            }
        });
    }
    // The threads use this function's locals, so all of them must end before it returns.
    for (std::thread &t : workers) {
        t.join();
    }
    return !failed.load();
}

// Each call writes only its own element of frames, so those writes need no lock; the mutex just
// keeps error lines whole.
bool send_frames(const Study &study, uint8_t mode, std::vector<Frame> &frames) {
    std::mutex report;
    return all_of_in_parallel(study, frames.size(), [&](size_t i, unsigned w) {
        Frame &f = frames[i];
        std::vector<std::string> args = {PORT, std::to_string(mode)};
        for (uint8_t b : f.bytes) {
            args.push_back(hex_byte(b));
        }
        const std::string trace = study.scratch.file("sent" + std::to_string(i));
        const std::string out = study.scratch.file("send-out" + std::to_string(w));
        const int status = run_to_file(
            study.paths.tavisend, args,
            study.env.with({"TAVI_SIM_TRACE=" + trace, "LD_PRELOAD=" + study.paths.sysfs_standin}),
            out);
        std::string error;
        // The trace is loaded only after exit status 0, so a failed program is reported with an
        // empty error text.
        if (status != 0 || !load_waveform(trace, f.wave, error)) {
            const std::lock_guard<std::mutex> lock(report);
            std::fprintf(stderr, "margin_study: tavisend %s failed (status %d) %s\n",
                         hex_bytes(f.bytes).c_str(), status, error.c_str());
            return false;
        }
        // Traces are named by frame, not by worker, and would pile up to one per frame if kept.
        std::remove(trace.c_str());
        return true;
    });
}

// The same seed and mode always give the same frames. They are drawn one after another, so a
// smaller count yields the first frames of a larger run. Changing the order of the draws below
// changes every later frame.
std::vector<Frame> make_frames(uint8_t mode, size_t count, uint64_t seed) {
    uint64_t state = seed * 0x100000001B3ULL + mode;
    std::vector<Frame> frames(count);
    for (Frame &f : frames) {
        f.bytes = random_code(mode, state);
        f.expected = expected_back(mode, f.bytes);
        f.seed = next_random(state);
        f.lead_us = static_cast<uint32_t>(next_random(state) % PHASE_SPREAD_US);
    }
    return frames;
}

bool comes_back(const Study &study, const Frame &f, const Trial &t, unsigned worker) {
    Waveform wave;
    // The lead goes in outside distort, so jitter and stretch leave it alone and it shifts the
    // sampling phase by exactly 0 to 999 us.
    wave_append(wave, false, f.lead_us);
    for (const WaveElement &e : distort(f.wave, {t.jitter_percent, f.seed, t.stretch_us})) {
        wave_append(wave, e.mark, e.us);
    }
    const std::string wave_path = study.scratch.file("wave" + std::to_string(worker));
    const std::string out_path = study.scratch.file("out" + std::to_string(worker));
    {
        // The inner scope closes the stream, and so flushes the wave to disk, before tavirecv
        // starts reading it.
        std::ofstream out(wave_path, std::ios::binary);
        out << wave_to_trace(wave);
    }
    const uint64_t budget = sample_budget(wave_duration_us(wave), t.sample_us, WAIT_S);
    const int status = run_to_file(
        study.paths.tavirecv, {PORT, RECOGNISE, std::to_string(WAIT_S)},
        study.env.with({"LD_PRELOAD=" + study.paths.sysfs_standin, "TAVI_SIM_WAVE=" + wave_path,
                        "TAVI_SIM_WAVE_START_US=" + std::to_string(BENCH_WAVE_START_US),
                        "TAVI_SIM_SAMPLE_US=" + std::to_string(t.sample_us),
                        "TAVI_SIM_MAX_SAMPLES=" + std::to_string(budget)}),
        out_path);
    const RecvAnswer answer = parse_recv_output(read_text(out_path));
    // A crash, a failed start, any other kind of answer and wrong bytes all count alike as a frame
    // that did not come back.
    return status == 0 && answer.kind == Answer::Bytes && answer.bytes == f.expected;
}

bool all_come_back(const Study &study, const std::vector<Frame> &frames, const Trial &t) {
    return all_of_in_parallel(study, frames.size(), [&](size_t i, unsigned w) {
        return comes_back(study, frames[i], t, w);
    });
}

// The knob's value at step index i.
double at_step(Knob knob, long i) {
    // Computed from the index rather than by repeated adding, so rounding errors do not build up
    // over many steps.
    return knob_start(knob) + static_cast<double>(i) * knob_step(knob);
}

// Steps of the knob above the guaranteed limit that are run one by one; a
// longer way up is bisected.
constexpr long LINEAR_STEPS = 64;

// The decoding's guarantee holds every value up to it; the edge above it is
// found by running each step in turn, so that a dip in between cannot hide
// (sampled lengths are whole periods, so the outcome need not fall off
// evenly). The guaranteed limit itself and a few values below it are run
// too, as a check on the guarantee.
MarginRow search(const Study &study, uint8_t mode, Knob knob, const Trial &base,
                 const std::vector<Frame> &frames, unsigned verify) {
    MarginRow row;
    row.mode = mode;
    row.knob = knob;
    row.frames = frames.size();
    row.guarantee = guaranteed_limit(mode, knob, base);
    // One call runs tavirecv for up to every frame, so each step tried is costly.
    const auto passes = [&](long i) {
        return all_come_back(study, frames, with_knob(base, knob, at_step(knob, i)));
    };
    // The highest index that may be tried. Rounding is needed because the quotient can land just
    // below a whole number, and truncation would then lose a step.
    const long cap = std::lround((knob_cap(knob) - knob_start(knob)) / knob_step(knob));
    // When even the starting value loses a frame there is no edge to find, and the row's result
    // fields keep their defaults.
    if (!passes(0)) {
        row.decodes_at_start = false;
        return row;
    }
    row.decodes_at_start = true;
    long lo = 0;
    if (row.guarantee.holds_at_start) {
        const long g = std::lround((row.guarantee.limit - knob_start(knob)) / knob_step(knob));
        // Spreads the checks evenly and always ends on the limit itself. With g = 20 and verify =
        // 3 the indexes are 5, 10, 15 and 20; with verify = 0 only 20. A small g can round to 0,
        // which has already passed and is skipped.
        for (unsigned k = 1; k <= verify + 1; ++k) {
            const long i = g * static_cast<long>(k) / static_cast<long>(verify + 1);
            if (i > 0 && !passes(i)) {
                row.fails_below.push_back(at_step(knob, i));
            }
        }
        // Climbing starts at the guaranteed limit only if every check passed. Otherwise it starts
        // again from step 0, the one index known to be good.
        if (row.fails_below.empty()) {
            lo = g;
        }
    }
    // lo is the last index that passed and hi the next to try. From lo = 20, if 21 and 22 pass and
    // 23 fails, lo ends at 22 and hi at 23.
    long hi = lo + 1;
    while (hi <= cap && hi - lo <= LINEAR_STEPS && passes(hi)) {
        lo = hi++;
    }
    if (hi <= cap && hi - lo > LINEAR_STEPS) {
        row.bisected_from = at_step(knob, lo);
        hi = cap;
        if (passes(hi)) {
            lo = hi++;
        }
        while (hi <= cap && hi - lo > 1) {
            const long mid = lo + (hi - lo) / 2;
            (passes(mid) ? lo : hi) = mid;
        }
    }
    row.found = at_step(knob, lo);
    // If no step failed, hi is one past the cap and first_failure holds a value that was never
    // run, so it means something only when this flag is set.
    row.first_failure_found = hi <= cap;
    row.first_failure = at_step(knob, hi);
    return row;
}

bool write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closed before the test, because buffered data may fail to reach the disk only now, for
    // example when it is full.
    out.close();
    if (!out) {
        std::fprintf(stderr, "margin_study: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

// Exits with 2 for a bad command line and 3 when a program, the scratch directory, sending or an
// output file fails; 1 is used only with --check.
int main(int argc, char **argv) {
    const std::vector<OptionDef> defs = {
        {"frames", 0, true},    {"seed", 0, true},          {"jobs", 0, true},
        {"sample-us", 0, true}, {"verify", 0, true},        {"table", 0, true},
        {"plot", 0, true},      {"check", 0, false},        {"tavisend", 0, true},
        {"tavirecv", 0, true},  {"sysfs-standin", 0, true}, {"help", 'h', false}};
    ParsedOptions options;
    std::string error;
    // Leftover arguments are refused too. Parsing has then succeeded, so the empty error selects
    // the fixed text.
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), defs, options, error) ||
        !options.args.empty()) {
        std::fprintf(stderr, "margin_study: %s\n%s", error.empty() ? "no arguments" : error.c_str(),
                     USAGE);
        return 2;
    }
    if (options.has("help")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    int64_t frames_count = 1000;
    uint64_t seed = 1;
    // hardware_concurrency may return 0 when the number is unknown. At least one job is essential:
    // with no workers, all_of_in_parallel would report success without running anything.
    int64_t jobs = std::max(1u, std::thread::hardware_concurrency());
    int64_t sample_us = BENCH_SAMPLE_US_DEFAULT;
    int64_t verify = 3;
    // An option not given keeps its default, and the first bad value stops the chain, so error
    // describes that one.
    const bool numbers_ok =
        (!options.has("frames") ||
         option_int("frames", options.values["frames"], 1, 1000000, frames_count, error)) &&
        (!options.has("seed") || option_uint64("seed", options.values["seed"], seed, error)) &&
        (!options.has("jobs") ||
         option_int("jobs", options.values["jobs"], 1, 1024, jobs, error)) &&
        (!options.has("sample-us") ||
         option_int("sample-us", options.values["sample-us"], 1, 1000, sample_us, error)) &&
        (!options.has("verify") ||
         option_int("verify", options.values["verify"], 0, 100, verify, error));
    if (!numbers_ok) {
        std::fprintf(stderr, "margin_study: %s\n", error.c_str());
        return 2;
    }

    Study study;
    study.jobs = static_cast<unsigned>(jobs);
    study.paths = {options.has("tavisend") ? options.values["tavisend"] : MARGIN_TAVISEND,
                   options.has("tavirecv") ? options.values["tavirecv"] : MARGIN_TAVIRECV,
                   options.has("sysfs-standin") ? options.values["sysfs-standin"]
                                                : MARGIN_SYSFS_STANDIN};
    // Tested up front because comes_back treats a program that cannot start as a lost frame: a
    // missing tavirecv would look like a format that never decodes.
    for (const std::string &program : {study.paths.tavisend, study.paths.tavirecv}) {
        if (access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "margin_study: cannot run %s\n", program.c_str());
            return 3;
        }
    }
    // Needs only read permission, since it is preloaded into the programs and not executed.
    if (access(study.paths.sysfs_standin.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "margin_study: cannot read %s\n", study.paths.sysfs_standin.c_str());
        return 3;
    }
    if (!study.scratch.ok()) {
        std::fprintf(stderr, "margin_study: cannot create a temporary directory\n");
        return 3;
    }

    const auto began = std::chrono::steady_clock::now();
    MarginStudy result;
    result.frames = static_cast<size_t>(frames_count);
    result.seed = seed;
    result.sample_us = static_cast<uint32_t>(sample_us);
    result.verify = static_cast<unsigned>(verify);
    for (const uint8_t mode : {IR_AEHA, IR_NEC, IR_SIRC}) {
        std::vector<Frame> frames = make_frames(mode, result.frames, seed);
        if (!send_frames(study, mode, frames)) {
            return 3;
        }
        for (const Knob knob : {Knob::SamplePeriod, Knob::Jitter, Knob::Stretch}) {
            Trial base;
            // The --sample-us setting applies to the jitter and stretch searches; the period
            // search varies this field itself.
            base.sample_us = knob == Knob::SamplePeriod ? 1 : result.sample_us;
            const MarginRow row =
                search(study, mode, knob, base, frames, static_cast<unsigned>(verify));
            std::printf("%s\n", row_summary(row).c_str());
            // Shows each row as soon as it is found, even when the output goes to a pipe or file
            // and would be buffered.
            std::fflush(stdout);
            result.rows.push_back(row);
        }
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%zu frames per format, %.0f s with %u jobs\n", result.frames, result.seconds,
                study.jobs);

    // Written before the consistency check, so a run that ends with status 1 still leaves its
    // table and picture.
    if (options.has("table") && !write_file(options.values["table"], margin_table(result))) {
        return 3;
    }
    if (options.has("plot") && !write_file(options.values["plot"], margin_plot(result))) {
        return 3;
    }
    // Stops at the first inconsistent row. Without --check such rows do not affect the exit
    // status.
    if (options.has("check")) {
        for (const MarginRow &row : result.rows) {
            if (!row_consistent(row)) {
                std::printf("inconsistent: %s\n", row_summary(row).c_str());
                return 1;
            }
        }
    }
    return 0;
}
