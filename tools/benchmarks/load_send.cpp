/*
 * Measures how tavisend's carrier holds up when its core is shared. Each trial runs the program in
 * real time, reads back its record of pin switches, times the carrier cycles from it, and has
 * tavirecv decode that same record as a waveform. sendable drops the cases that fail even when
 * idle, so they are not counted against the load. run_send_rows adds each outcome to the caller's
 * rows in place, and send_table_of turns those into a Markdown table. Trials reuse the same
 * scratch file names, so they have to run one after another.
 */
#include "load_send.h"

#include "bench_run.h"
#include "ir_format.h"
#include "record_reader.h"
#include "wave_import.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char *RECOGNISE = "255";
// One write follows each carrier half.
constexpr int64_t HALF_NS = CARRIER_HALF_US * NS_PER_US;

// The defaults describe a failed run: a trial that stops early is returned as it stands and counts
// as played but not decoded.
struct SendTrial {
    bool recorded = false;
    std::string out; // tavirecv's line for the recorded waveform
    bool decoded = false;
    int64_t worst_cycle_ns = 0;
    double stretch = 0;
};

// The arguments are the same for each format: only the port is taken from the case, so tavirecv is
// not told which format was sent.
std::vector<std::string> recv_args(const SendCase &c) {
    return {c.args.front(), RECOGNISE, "1"};
}

} // namespace

bool send_args_in_real_time(const SendSetup &setup, const std::vector<std::string> &args,
                            Priority priority, const std::string &record) {
    // An earlier trial used the same path; without this, its record could be read as this run's if
    // tavisend wrote none.
    std::remove(record.c_str());
    const pid_t pid = fork();
    if (pid == 0) {
        prepare_program_child(setup.core, priority);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        // The child inherits the benchmark's environment, so settings left there would otherwise
        // reach tavisend. Changes made after the fork stay in the child.
        unsetenv("TAVI_SIM_TRACE");
        unsetenv("TAVI_SIM_CALLS");
        unsetenv("TAVI_SIM_POLICY");
        setenv("TAVI_SIM_REALTIME", "1", 1);
        setenv("TAVI_SIM_RECORD", record.c_str(), 1);
        // Room for the longest press sent, some 700000 switches.
        setenv("TAVI_SIM_RECORD_ENTRIES", "1048576", 1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>("tavisend"));
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(setup.paths.tavisend.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the non-zero status makes the parent return false.
        _exit(127);
    }
    int status = 0;
    // The pid test comes first because a failed fork gives -1, and waitpid(-1) would wait for any
    // child, such as a busy process.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

namespace {

std::vector<int64_t> write_times(const SwitchRecord &record) {
    std::vector<int64_t> times;
    for (const SwitchEntry &e : record.entries) {
        if (e.kind == SWITCH_WRITE) {
            times.push_back(static_cast<int64_t>(e.time_ns));
        }
    }
    return times;
}

// Writes: the set-up's low, then two in each cycle, each after a half.
// The first cycle also holds the switch to real-time priority; it is left
// out of the cycles, not out of the whole.
void time_cycles(const std::vector<int64_t> &writes, SendTrial &t) {
    // An even index ends a cycle, so writes[4] - writes[2] is the second cycle, the first one
    // counted. With fewer than five writes the worst cycle stays 0.
    for (size_t end = 4; end < writes.size(); end += 2) {
        t.worst_cycle_ns = std::max(t.worst_cycle_ns, writes[end] - writes[end - 2]);
    }
    // Keeps the unsigned subtraction below from wrapping and the nominal length from being 0.
    if (writes.size() > 2) {
        const auto nominal = static_cast<double>((writes.size() - 2) * HALF_NS);
        // The span from writes[1] to the last write holds size - 2 halves: 7 writes give 5. A span
        // 1.1 times the nominal gives 0.1.
        t.stretch = static_cast<double>(writes.back() - writes[1]) / nominal - 1.0;
    }
}

SendTrial run_send_trial(const SendSetup &setup, const SendCase &c, Priority priority,
                         const ScratchDir &scratch) {
    SendTrial t;
    const std::string path = scratch.file("send.record");
    SwitchRecord record;
    std::string error;
    if (!send_args_in_real_time(setup, c.args, priority, path) ||
        !read_switch_record(path, record, error)) {
        return t;
    }
    // Set before the waveform is parsed, so the timing figures still count when the record cannot
    // be demodulated or decoded.
    t.recorded = true;
    time_cycles(write_times(record), t);
    Waveform wave;
    if (!parse_waveform(record_trace(record), "record", wave, error)) {
        return t;
    }
    const ChildRun got =
        receive_through(setup.paths, wave, scratch.file("sent.trace"), recv_args(c),
                        BENCH_SAMPLE_US_DEFAULT, ChildOutput::Capture, error);
    t.out = got.out;
    t.decoded = got.started && got.status == 0 && got.out == c.printed;
    return t;
}

void add_send_trial(SendRow &row, const SendCase &c, const SendTrial &t, bool verbose) {
    if (verbose && !t.decoded) {
        std::fprintf(stderr,
                     "tavisend, %d busy, %s: %s %s: %s\"%s\", worst cycle %s µs, stretch %.1f %%\n",
                     row.busy, PRIORITY_NAMES[static_cast<int>(row.priority)],
                     FORMAT_NAMES[c.format], c.name.c_str(), t.recorded ? "" : "no record, ",
                     t.out.substr(0, t.out.find('\n')).c_str(),
                     microseconds(t.worst_cycle_ns).c_str(), t.stretch * 100);
    }
    // Runs without a record count here too, so they lower the decoding rate, while the timing
    // lists below may hold fewer values than there were trials.
    ++row.played[c.format];
    row.decoded[c.format] += t.decoded ? 1 : 0;
    // Empty output and "00 \n" are plain losses; other output that differs from the expected line
    // counts as wrong bytes.
    row.wrong += !t.decoded && !t.out.empty() && t.out != "00 \n" ? 1 : 0;
    if (t.recorded) {
        row.worst_cycle_ns.push_back(t.worst_cycle_ns);
        row.stretch.push_back(t.stretch);
    }
}

std::string percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", fraction * 100);
    return text;
}

} // namespace

std::vector<SendCase> sendable(const ProgramPaths &paths, const ScratchDir &scratch,
                               const std::vector<SendCase> &candidates) {
    std::vector<SendCase> kept;
    for (const SendCase &c : candidates) {
        const std::string trace = scratch.file("idle.trace");
        const ChildRun sent = send_through(paths, c.args, trace);
        Waveform wave;
        std::string error;
        if (!sent.started || sent.status != 0 || !load_waveform(trace, wave, error)) {
            continue;
        }
        const ChildRun got =
            receive_through(paths, wave, scratch.file("idle-recv.trace"), recv_args(c),
                            BENCH_SAMPLE_US_DEFAULT, ChildOutput::Capture, error);
        // The same test as a loaded trial's: the printed line must match exactly, line end
        // included.
        if (got.started && got.status == 0 && got.out == c.printed) {
            kept.push_back(c);
        }
    }
    return kept;
}

void run_send_rows(const SendSetup &setup, const std::vector<SendCase> &cases,
                   std::vector<SendRow> &rows, const ScratchDir &scratch) {
    // Rows are the innermost loop, so a slow change in the machine during the run falls on all of
    // them alike.
    for (int trial = 0; trial < setup.trials; ++trial) {
        for (const SendCase &c : cases) {
            for (SendRow &row : rows) {
                // Has to be a named object: it lives to the end of this iteration and so spans the
                // trial, where a temporary would be gone before it began.
                const BusyProcesses load(row.busy, setup.core);
                add_send_trial(row, c, run_send_trial(setup, c, row.priority, scratch),
                               setup.verbose);
            }
        }
        std::fprintf(stderr, "load_bench: transmitter round %d of %d done\n", trial + 1,
                     setup.trials);
    }
}

std::string send_table_of(const std::vector<SendRow> &rows) {
    std::ostringstream t;
    t << "| busy processes | real-time priority | AEHA | NEC | SIRC | wrong bytes "
         "| longest carrier cycle, median of the trials / worst (µs; nominal 26) "
         "| whole transmission longer than nominal, median / worst (%) |\n"
      << "|---|---|---|---|---|---|---|---|\n";
    for (const SendRow &r : rows) {
        t << "| " << r.busy << " | " << PRIORITY_NAMES[static_cast<int>(r.priority)];
        // The header's columns are fixed text, so FORMATS and the order of the Format values must
        // match AEHA, NEC, SIRC.
        for (int f = 0; f < FORMATS; ++f) {
            t << " | " << rate(r.decoded[f], r.played[f]);
        }
        t << " | " << r.wrong << " | " << microseconds(percentile(r.worst_cycle_ns, 0.5)) << " / "
          << microseconds(percentile(r.worst_cycle_ns, 1.0)) << " | "
          << percent(percentile(r.stretch, 0.5)) << " / " << percent(percentile(r.stretch, 1.0))
          << " |\n";
    }
    return t.str();
}
