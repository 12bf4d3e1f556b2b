// run_program is what every system test sees a program through; in a cross
// build it also has to carry the program and its environment through the
// emulator unchanged.
#include "run_program.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The args are the probe's steps, run in the order given; out and err are each stream's whole
// content, so stray output fails a case too.
struct StreamCase {
    const char *name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of StreamCase;
// a failing case is then reported by its name.
void PrintTo(const StreamCase &c, std::ostream *os) {
    *os << c.name;
}

class RunProgramStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(RunProgramStreams, CapturesBothStreamsAndTheStatus) {
    const StreamCase &c = GetParam();
    const ProgramRun run = run_program(PROBE_PATH, c.args);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. In killed_by_signal the probe writes "x" and then raises signal 15: the output
// from before its death is kept and the status is 128 + 15 = 143.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunProgramStreams,
    testing::Values(StreamCase{"silent", {}, "", "", 0},
                    StreamCase{
                        "both_streams", {"out:a\n", "err:b\n", "out:c\n"}, "a\nc\n", "b\n", 0},
                    StreamCase{"status_255", {"out:9\n", "exit:255"}, "9\n", "", 255},
                    StreamCase{"killed_by_signal", {"out:x", "signal:15"}, "x", "", 128 + 15}),
    [](const testing::TestParamInfo<StreamCase> &info) { return std::string(info.param.name); });

TEST(RunProgram, MergedStreamsKeepTheOrderOfWriting) {
    ProgramOptions options;
    options.merge_streams = true;
    const ProgramRun run = run_program(PROBE_PATH, {"out:1 ", "err:2 ", "out:3"}, options);
    // The probe uses write directly, with no stdio buffer that could reorder its steps, so the
    // shared pipe receives them as listed.
    EXPECT_EQ(run.combined, "1 2 3");
    EXPECT_EQ(run.status, 0);
}

// What the child writes there arrives whole and as written, however much,
// also when the child has ended before it is read.
TEST(RunProgram, StandardErrorOnATerminal) {
    ProgramOptions options;
    // The default run is the control: with standard error on a pipe the probe must answer "no", or
    // the "yes" below would prove nothing.
    EXPECT_EQ(run_program(PROBE_PATH, {"terminal"}, options).out, "no");
    options.stderr_on_terminal = true;
    const std::string much(20000, 'x');
    const ProgramRun run =
        run_program(PROBE_PATH, {"terminal", "err:a\nb\n", "err:" + much, "out:."}, options);
    EXPECT_EQ(run.out, "yes.");
    // A terminal that translated newlines would give "a\r\nb\r\n" here, and a lost tail would
    // shorten the 20000 characters.
    EXPECT_EQ(run.err, "a\nb\n" + much);
    EXPECT_EQ(run.status, 0);
}

TEST(RunProgram, ArgvZeroIsThePathOrTheGivenName) {
    EXPECT_EQ(run_program(PROBE_PATH, {"argv0"}).out, std::string(PROBE_PATH) + "\n");
    ProgramOptions options;
    options.argv0 = "tavisend";
    EXPECT_EQ(run_program(PROBE_PATH, {"argv0"}, options).out, "tavisend\n");
    // argv0 still holds "tavisend" here, so the bare newline also shows that empty_argv0 takes
    // precedence.
    options.empty_argv0 = true;
    EXPECT_EQ(run_program(PROBE_PATH, {"argv0"}, options).out, "\n");
}

TEST(RunProgram, StandardOutputCanBeClosedOrFull) {
    ProgramOptions options;
    // The probe reports on standard error because two of the three targets cannot carry its
    // answer. The reasons are strerror's texts for EBADF and ENOSPC, untranslated since the probe
    // sets no locale.
    for (const auto &[target, out, err] :
         {std::tuple{ChildStdout::PIPE, "x", "written"},
          std::tuple{ChildStdout::CLOSED, "", "Bad file descriptor"},
          std::tuple{ChildStdout::FULL, "", "No space left on device"}}) {
        options.child_stdout = target;
        const ProgramRun run = run_program(PROBE_PATH, {"try-out"}, options);
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.err, err);
        EXPECT_EQ(run.status, 0);
    }
}

TEST(RunProgram, SendsASignalAtTheTimeAsked) {
    ProgramOptions options;
    options.signal = SIGTERM;
    options.signal_after_seconds = 0.1;
    // Read before the child starts and from the same clock as signalled_at_ns, so the measured
    // time includes the start and cannot come out below the 0.1 s asked for. The upper bound stays
    // under the probe's 5 s sleep.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const ProgramRun run = run_program(PROBE_PATH, {"sleep:5"}, options);
    EXPECT_EQ(run.status, 128 + SIGTERM);
    const int64_t after_ns = run.signalled_at_ns - (start.tv_sec * 1000000000LL + start.tv_nsec);
    EXPECT_GE(after_ns, 100000000);
    EXPECT_LT(after_ns, 4000000000LL);
}

TEST(RunProgram, SendsASignalWhenAsked) {
    ProgramOptions options;
    options.signal = SIGTERM;
    int asked = 0;
    // True on the twentieth call alone, so a final count of 20 shows that polling went on until
    // then and ended once the signal was due.
    options.signal_when = [&asked] { return ++asked == 20; };
    const ProgramRun run = run_program(PROBE_PATH, {"sleep:5"}, options);
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(asked, 20);
    EXPECT_NE(run.signalled_at_ns, 0);
}

// Stopped by SIGSTOP or by a stop signal that the kernel would not act on
// in an orphaned process group, the child is continued.
TEST(RunProgram, ContinuesAStoppedChild) {
    for (const int number : {SIGSTOP, SIGTSTP}) {
        ProgramOptions options;
        options.continue_stopped = true;
        int seen = 0;
        options.when_stopped = [&seen] { ++seen; };
        const std::string stop = "signal:" + std::to_string(number);
        // The probe stops itself twice. It can write "b" only after the first continue and reach
        // its normal exit only after the second, so output and status prove both, besides the two
        // counters.
        const ProgramRun run = run_program(PROBE_PATH, {"out:a", stop, "out:b", stop}, options);
        EXPECT_EQ(run.out, "ab") << number;
        EXPECT_EQ(run.status, 0) << number;
        EXPECT_EQ(run.stops, 2) << number;
        EXPECT_EQ(seen, 2) << number;
    }
}

TEST(RunProgram, EnvironmentIsAddedReplacedAndRemoved) {
    // Set in the test process itself, whose environment the child's is built from; otherwise there
    // would be nothing to replace or remove.
    setenv("TAVI_TEST_REPLACED", "old", 1);
    setenv("TAVI_TEST_REMOVED", "present", 1);
    ProgramOptions options;
    // Commas matter: the stand-ins take lists such as exported ports.
    options.env = {"TAVI_TEST_ADDED=17,18", "TAVI_TEST_REPLACED=new value"};
    options.unset = {"TAVI_TEST_REMOVED"};
    const ProgramRun run = run_program(
        PROBE_PATH, {"env:TAVI_TEST_ADDED", "env:TAVI_TEST_REPLACED", "env:TAVI_TEST_REMOVED"},
        options);
    // Cleared as soon as the child is done, so that later tests in this process do not inherit
    // them.
    unsetenv("TAVI_TEST_REPLACED");
    unsetenv("TAVI_TEST_REMOVED");
    EXPECT_EQ(run.out,
              "TAVI_TEST_ADDED=17,18\nTAVI_TEST_REPLACED=new value\nTAVI_TEST_REMOVED unset\n");
    EXPECT_EQ(run.err, "");
}

// The stand-ins are preloaded: the library must reach the program, and
// nothing else (an emulator's host loader, say) may complain about it.
TEST(RunProgram, PreloadedLibraryReachesTheProgramOnly) {
    ProgramOptions options;
    // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, as a
    // preloaded one is, unless this check is off; a build without it ignores the variable.
    options.env = {std::string("LD_PRELOAD=") + PRELOAD_PROBE_PATH,
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    const ProgramRun run = run_program(PROBE_PATH, {"env:LD_PRELOAD", "err:done\n"}, options);
    // The library's constructor writes its line before main runs, so it precedes the variable. A
    // second process loading the library with the same output would add another "preloaded".
    EXPECT_EQ(run.out, std::string("preloaded\nLD_PRELOAD=") + PRELOAD_PROBE_PATH + "\n");
    EXPECT_EQ(run.err, "done\n");
    EXPECT_EQ(run.status, 0);
}

TEST(RunProgram, HungChildIsKilledAtTheTimeout) {
    ProgramOptions options;
    options.timeout_seconds = 0.5;
    const ProgramRun run = run_program(PROBE_PATH, {"out:started", "sleep:30"}, options);
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(run.out, "started");
    // Signal 9 is SIGKILL, which a child cannot catch or ignore, hence 137; what it wrote before
    // the timeout is still returned.
    EXPECT_EQ(run.status, 128 + 9);
}

// 127 is the shell's status for a command that was not found.
TEST(RunProgram, MissingProgramGivesStatus127) {
    const ProgramRun run = run_program(std::string(PROBE_PATH) + ".missing", {});
    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.out, "");
}

} // namespace
