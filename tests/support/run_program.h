// Runs a built program as a child process and captures what it printed, for
// the system tests of both programs and of the stand-ins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
    std::string out;      // standard output
    std::string err;      // standard error
    std::string combined; // both streams in the order written (only with merge_streams)
    int status = -1;      // exit status 0..255, or 128 + signal number
    bool timed_out = false;
    // When ProgramOptions::signal went to the child: CLOCK_MONOTONIC in ns,
    // read as kill returned; 0 when the child's output had ended before it
    // was due.
    int64_t signalled_at_ns = 0;
    // How often the child stopped and was continued (continue_stopped).
    int stops = 0;
};

// Where the child's standard output goes.
enum class ChildStdout {
    PIPE,   // captured in ProgramRun::out
    CLOSED, // descriptor 1 closed, as by the shell's >&-
    FULL,   // /dev/full: every write fails with ENOSPC
};

struct ProgramOptions {
    // NAME=value entries added to (or replacing in) the test's own
    // environment. XDG_RUNTIME_DIR names a directory that does not exist
    // unless set here or unset, so that no run keeps state for the next.
    std::vector<std::string> env;
    // Environment names removed from the child's environment.
    std::vector<std::string> unset;
    // Send standard output and standard error down one pipe, to check their order.
    bool merge_streams = false;
    // Standard error a pseudo-terminal in raw mode (no newline translation),
    // captured in ProgramRun::err: the child sees a terminal there (not its
    // controlling one). Not with merge_streams.
    bool stderr_on_terminal = false;
    // With stderr_on_terminal and not empty: standard input is that terminal
    // too, and this text is typed at it before the child starts.
    std::string terminal_input;
    // argv[0] as the child sees it; the program path when empty.
    std::string argv0;
    // argv[0] is the empty string (argv0 is then not used).
    bool empty_argv0 = false;
    ChildStdout child_stdout = ChildStdout::PIPE;
    // A file the child reads as its standard input; the test's own when empty.
    std::string stdin_file;
    // A signal sent to the child signal_after_seconds after it started; 0: none.
    int signal = 0;
    double signal_after_seconds = 0.0;
    // Instead of the time: the signal goes as soon as this returns true,
    // asked about every millisecond while the child runs.
    std::function<bool()> signal_when;
    // A child that stops (SIGSTOP, SIGTSTP, ...) is continued with SIGCONT,
    // after when_stopped, if set, has run while it is stopped. The child
    // then runs in a process group of its own, as a shell's job does.
    bool continue_stopped = false;
    std::function<void()> when_stopped;
    double timeout_seconds = 20.0;
    // The scheduling the child starts with, instead of the test's own:
    // a policy (SCHED_OTHER, SCHED_BATCH, SCHED_IDLE, SCHED_FIFO, ...) and its
    // priority, which for the normal policies is the nice value.
    int start_policy = -1;
    int start_priority = 0;
    // Refuses the child real-time priority as a system that does not allow
    // it would: CAP_SYS_NICE out of its reach, RLIMIT_RTPRIO 0.
    bool refuse_realtime = false;
};

// Whether a child of this process may switch to `policy` at `priority`
// (for the normal policies, the nice value); the process itself stays as it
// is. Tests skip with SKIP_UNLESS_SCHEDULING_ALLOWED (scheduling_skip.h).
bool scheduling_allowed(int policy, int priority);
// The same for SCHED_FIFO.
bool realtime_allowed(int priority);
// This process's scheduling policy as the stand-ins' policy record writes
// it ("other", "other nice 10", ...): what a child starts at and returns to
// when the suite itself runs under nice or another normal policy.
std::string own_policy_noted();

// Options for a program on the stand-ins: none of their settings but `env`
// (to which the caller adds LD_PRELOAD and its own), AddressSanitizer told
// that the preloaded stand-in comes first, and, unless `realtime`,
// real-time priority refused, for tests that are not about timing under
// load.
ProgramOptions standin_options(const std::vector<std::string> &env, bool realtime = false);

// args excludes the program name.
ProgramRun run_program(const std::string &path, const std::vector<std::string> &args,
                       const ProgramOptions &options = {});

// Appends each NAME=value of `defaults` whose NAME options.env does not set
// yet, so that a case's own settings win over a fixture's.
void add_env_defaults(ProgramOptions &options, const std::vector<std::string> &defaults);

// Reads a whole file; empty when it does not exist.
std::string read_file(const std::string &path);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string &text);

// A fresh empty directory under the system's temporary directory; removed by
// the test fixture that created it with remove_tree.
std::string make_temp_dir(const std::string &tag);
void remove_tree(const std::string &path);
