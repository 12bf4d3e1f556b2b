// The wiringPi stand-in under a scripted driver: what its switch record,
// call log and trace hold, also after the process was killed; the
// program's clock and sleeps on the virtual clock, shared with the sysfs
// stand-in; its real-time mode; the set-up result, which as on a board ends
// the process unless WIRINGPI_CODES is set; the signal it raises on
// request; and the settings it refuses.

#include "record_reader.h"
#include "run_program.h"
#include "standin_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The first `count` lines of `text`.
std::string first_lines(const std::string &text, size_t count) {
    size_t end = 0;
    for (size_t i = 0; i < count && end < text.size(); ++i) {
        end = text.find('\n', end) + 1;
    }
    return text.substr(0, end);
}

// The call log up to and including the write numbered `writes` (from 1).
std::string calls_through_write(const std::string &calls, size_t writes) {
    size_t at = 0;
    for (size_t seen = 0; seen < writes; ++seen) {
        at = calls.find("digitalWrite ", at);
        at = calls.find('\n', at) + 1;
    }
    return calls.substr(0, at);
}

size_t count_kind(const SwitchRecord &record, uint32_t kind) {
    size_t n = 0;
    for (const SwitchEntry &e : record.entries) {
        n += e.kind == kind ? 1 : 0;
    }
    return n;
}

class StandIn : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_temp_dir("wiringpi");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { remove_tree(dir_); }

    std::string path(const char *name) const { return dir_ + "/" + name; }
    std::string trace() const { return read_file(path("trace")); }
    std::string calls() const { return read_file(path("calls")); }

    // The three records, and the settings of the case.
    ProgramOptions options(const std::vector<std::string> &settings, bool text = true) const {
        ProgramOptions o;
        o.unset.assign(std::begin(WIRINGPI_SIM_SETTINGS), std::end(WIRINGPI_SIM_SETTINGS));
        o.unset.emplace_back("LD_PRELOAD");
        o.env = settings;
        if (text) {
            add_env_defaults(
                o, {"TAVI_SIM_TRACE=" + path("trace"), "TAVI_SIM_CALLS=" + path("calls")});
        }
        add_env_defaults(o, {"TAVI_SIM_RECORD=" + path("record")});
        return o;
    }
    ProgramRun drive(const std::vector<std::string> &steps,
                     const std::vector<std::string> &settings = {}, bool text = true) const {
        return run_program(WIRINGPI_DRIVER, steps, options(settings, text));
    }
    SwitchRecord record() const {
        SwitchRecord r;
        std::string error;
        EXPECT_TRUE(read_switch_record(path("record"), r, error)) << error;
        return r;
    }

  private:
    std::string dir_;
};

TEST_F(StandIn, RecordsEveryCallWithItsVirtualTime) {
    const ProgramRun run =
        drive({"setup", "mode:5:1", "flash:5:1", "write:7:1", "delay:100", "mode:5:0"},
              {"TAVI_SIM_SETUP_RESULT=3"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "setup 3\n");
    const SwitchRecord r = record();
    EXPECT_FALSE(r.realtime);
    EXPECT_FALSE(r.full);
    EXPECT_EQ(r.start_ns, 0U);
    struct Expected {
        uint64_t time_us;
        uint32_t kind;
        int32_t pin;
        int32_t value;
    };
    const Expected expected[] = {{0, SWITCH_SETUP, 0, 3},      {0, SWITCH_PIN_MODE, 5, 1},
                                 {13, SWITCH_WRITE, 5, 1},     {26, SWITCH_WRITE, 5, 0},
                                 {26, SWITCH_WRITE, 7, 1},     {26, SWITCH_SLEEP, 0, 100},
                                 {126, SWITCH_PIN_MODE, 5, 0}, {126, SWITCH_END, 0, 0}};
    ASSERT_EQ(r.entries.size(), std::size(expected));
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const SwitchEntry &e = r.entries[i];
        EXPECT_EQ(e.time_ns, expected[i].time_us * 1000) << "entry " << i;
        EXPECT_EQ(e.kind, expected[i].kind) << "entry " << i;
        EXPECT_EQ(e.pin, expected[i].pin) << "entry " << i;
        EXPECT_EQ(e.value, expected[i].value) << "entry " << i;
    }
    EXPECT_EQ(calls(), "wiringPiSetup\npinMode 5 1\ndelayMicroseconds 13\ndigitalWrite 5 1\n"
                       "delayMicroseconds 13\ndigitalWrite 5 0\ndigitalWrite 7 1\n"
                       "delayMicroseconds 100\npinMode 5 0\n");
}

// The "clock US" lines a script printed, as times after the first.
std::vector<int64_t> clock_lines(const std::string &out) {
    std::istringstream lines(out);
    std::vector<int64_t> times;
    int64_t first = 0;
    std::string word;
    int64_t us = 0;
    while (lines >> word >> us) {
        if (word == "clock") {
            first = times.empty() ? us : first;
            times.push_back(us - first);
        }
    }
    return times;
}

// The program's monotonic clock is the virtual one: delays and the
// program's own sleeps, relative or until a time, move it on, and the
// record notes each sleep with its length where it starts (a delay from
// 100 us on is one on the board). Preloaded beside it, the sysfs stand-in
// serves the clock: the same one clock, which both move on; the program's
// sleeps are then that one's to serve, and go unnoted here.
TEST_F(StandIn, TheProgramsClockIsTheVirtualOne) {
    const std::vector<std::string> script = {
        "setup",           "mode:5:1", "clock",         "delay:50", "clock",
        "delay:100",       "clock",    "sleep:1000",    "clock",    "write:5:1",
        "sleep-after:500", "clock",    "sleep-after:0", "clock"};
    const std::vector<int64_t> clocks = {0, 50, 150, 1150, 1650, 1650};
    struct Sleep {
        uint64_t at_us;
        int32_t us;
    };
    const Sleep noted[] = {{50, 100}, {150, 1000}, {1150, 500}, {1650, 0}};

    ProgramRun run = drive(script);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(clock_lines(run.out), clocks) << run.out;
    SwitchRecord r = record();
    std::vector<SwitchEntry> sleeps;
    for (const SwitchEntry &e : r.entries) {
        if (e.kind == SWITCH_SLEEP) {
            sleeps.push_back(e);
        }
        if (e.kind == SWITCH_WRITE) {
            EXPECT_EQ(e.time_ns, 1150000U) << "switches on the same clock";
        }
    }
    ASSERT_EQ(sleeps.size(), std::size(noted));
    for (size_t i = 0; i < sleeps.size(); ++i) {
        EXPECT_EQ(sleeps[i].time_ns, noted[i].at_us * 1000) << "sleep " << i;
        EXPECT_EQ(sleeps[i].value, noted[i].us) << "sleep " << i;
    }

    run = drive(script, {"LD_PRELOAD=" SYSFS_STANDIN, "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(clock_lines(run.out), clocks) << run.out;
    r = record();
    EXPECT_EQ(count_kind(r, SWITCH_SLEEP), 1U) << "the delay only";
    for (const SwitchEntry &e : r.entries) {
        if (e.kind == SWITCH_WRITE) {
            EXPECT_EQ(e.time_ns, 1150000U) << "switches on the same clock";
        }
    }
}

// Until the program first calls into the library the clock and its sleeps
// are the system's: a program that sends to a LIRC device, and never sets up
// the pins, waits its gaps for real.
TEST_F(StandIn, TheClockIsTheSystemsUntilTheFirstCall) {
    constexpr int64_t SLEEP_US = 40000;
    const auto before = std::chrono::steady_clock::now();
    const ProgramRun run =
        drive({"clock", "sleep:40000", "clock", "setup", "clock", "sleep:40000", "clock"});
    const auto took = std::chrono::steady_clock::now() - before;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GE(took, std::chrono::microseconds(SLEEP_US)) << "slept for real before the set-up";
    const std::vector<int64_t> clocks = clock_lines(run.out);
    ASSERT_EQ(clocks.size(), 4U) << run.out;
    EXPECT_GE(clocks[1] - clocks[0], SLEEP_US);
    EXPECT_EQ(clocks[3] - clocks[2], SLEEP_US) << "virtual from the set-up on";
}

// The reader gives what the virtual mode's trace gives, for every way the
// output pin is driven.
TEST_F(StandIn, ReaderTraceEqualsTheVirtualTrace) {
    const std::vector<std::vector<std::string>> scripts = {
        {"setup", "mode:18:1", "flash:18:168", "flash:18:168", "wait:18:168", "flash:18:21"},
        // Writes to another pin light nothing; the trailing dark is written.
        {"mode:4:1", "delay:700", "flash:4:3", "write:9:1", "wait:4:2", "flash:4:1", "wait:4:40"},
        // The pin stops being an output in the middle of a mark; a later
        // output takes over.
        {"mode:4:1", "flash:4:10", "write:4:1", "delay:50", "mode:4:0", "delay:500", "mode:6:1",
         "flash:6:2", "delay:300"},
    };
    for (const auto &script : scripts) {
        ASSERT_EQ(drive(script).status, 0);
        EXPECT_EQ(record_trace(record()), trace()) << script[1];
        EXPECT_FALSE(trace().empty());
    }
}

struct EndCase {
    const char *name;
    const char *signal; // raised by the stand-in after the write; "" for a normal end
    int status;
};

void PrintTo(const EndCase &c, std::ostream *os) {
    *os << c.name;
}

class Ends : public StandIn, public testing::WithParamInterface<EndCase> {};

// Whatever ends the process, the call log and the record hold every call
// made up to its end, and the trace every element completed by then.
TEST_P(Ends, KeepEveryCallMadeBeforeTheEnd) {
    const std::vector<std::string> script = {"setup",      "mode:18:1",    "flash:18:100",
                                             "wait:18:50", "flash:18:100", "wait:18:50"};
    ASSERT_EQ(drive(script).status, 0);
    const std::string whole_calls = calls();
    const std::string whole_trace = trace();
    ASSERT_EQ(whole_trace, "pulse 2600\nspace 1300\npulse 2600\nspace 1300\n");

    const EndCase &c = GetParam();
    // In the second mark: the first mark and space are complete.
    constexpr size_t AT_WRITE = 2 * 150 + 41;
    const ProgramRun run = drive(script, {std::string("TAVI_SIM_SIGNAL=") + c.signal,
                                          "TAVI_SIM_SIGNAL_AFTER=" + std::to_string(AT_WRITE)});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(calls(), calls_through_write(whole_calls, AT_WRITE));
    EXPECT_EQ(trace(), first_lines(whole_trace, 2));
    const SwitchRecord r = record();
    EXPECT_EQ(count_kind(r, SWITCH_WRITE), AT_WRITE);
    ASSERT_EQ(count_kind(r, SWITCH_SIGNAL), 1U);
    EXPECT_EQ(r.entries.back().kind, SWITCH_SIGNAL) << "killed at once: no END";
    EXPECT_EQ(r.entries.back().time_ns, (150 + 20) * 26000 + 13000) << "the lit half of cycle 171";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Ends,
    testing::Values(EndCase{"Term", "TERM", 128 + SIGTERM}, EndCase{"Hup", "SIGHUP", 128 + SIGHUP},
                    EndCase{"Kill", "KILL", 128 + SIGKILL}, EndCase{"Number", "2", 128 + SIGINT}),
    [](const testing::TestParamInfo<EndCase> &info) { return info.param.name; });

// As the board library: a failed set-up reaches the caller only with
// WIRINGPI_CODES in the environment, whatever its value; otherwise the
// library says so and ends the process with status 1.
TEST_F(StandIn, AFailedSetUpEndsTheProcessUnlessWiringPiCodesIsSet) {
    const std::string ended = "wiringPi stand-in: set-up failed (TAVI_SIM_SETUP_RESULT=-4) and "
                              "WIRINGPI_CODES is not set: the library ends the process\n";
    const struct {
        const char *name;
        std::vector<std::string> settings;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"failed, not set", {"TAVI_SIM_SETUP_RESULT=-4"}, 1, "", ended},
        {"failed, set", {"TAVI_SIM_SETUP_RESULT=-4", "WIRINGPI_CODES=1"}, 0, "setup -4\n", ""},
        {"failed, set empty", {"TAVI_SIM_SETUP_RESULT=-4", "WIRINGPI_CODES="}, 0, "setup -4\n", ""},
        {"succeeded, not set", {}, 0, "setup 0\n", ""},
    };
    for (const auto &c : cases) {
        const ProgramRun run = drive({"setup", "mode:5:1"}, c.settings);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(calls(), c.status == 0 ? "wiringPiSetup\npinMode 5 1\n" : "wiringPiSetup\n")
            << c.name;
    }
}

TEST_F(StandIn, RealTimeDelaysBusyWaitOnTheMonotonicClock) {
    constexpr int CYCLES = 200;
    const int64_t before = monotonic_ns();
    const ProgramRun run =
        drive({"setup", "mode:3:1", "flash:3:" + std::to_string(CYCLES), "delay:2000"},
              {"TAVI_SIM_REALTIME=1"}, false);
    const int64_t after = monotonic_ns();
    ASSERT_EQ(run.status, 0) << run.err;
    const SwitchRecord r = record();
    EXPECT_TRUE(r.realtime);
    ASSERT_EQ(count_kind(r, SWITCH_WRITE), 2U * CYCLES);
    // Readings of the machine's monotonic clock, in order, each write at
    // least a carrier half after the one before.
    EXPECT_GT(static_cast<int64_t>(r.start_ns), before);
    uint64_t previous_write = 0;
    for (const SwitchEntry &e : r.entries) {
        EXPECT_GE(e.time_ns, r.start_ns);
        EXPECT_LT(static_cast<int64_t>(e.time_ns), after);
        if (e.kind == SWITCH_WRITE) {
            EXPECT_GE(e.time_ns, previous_write + 13000);
            previous_write = e.time_ns;
        }
    }
    ASSERT_EQ(r.entries.back().kind, SWITCH_END);
    EXPECT_GE(r.entries.back().time_ns, previous_write + 2000000) << "the last delay waited too";
}

// As the board library's: a delay from 100 us on sleeps rather than spins,
// and is noted as a sleep.
TEST_F(StandIn, RealTimeDelaysFromAHundredMicrosecondsSleep) {
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    const int64_t start = monotonic_ns();
    const ProgramRun run =
        drive({"setup", "delay:99", "delay:300000"}, {"TAVI_SIM_REALTIME=1"}, false);
    const int64_t took = monotonic_ns() - start;
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GE(took, 300000000);
    const auto cpu_us = [](const rusage &u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec +
               u.ru_stime.tv_usec;
    };
    EXPECT_LT(cpu_us(after) - cpu_us(before), 150000) << "the long delay spun";
    const SwitchRecord r = record();
    ASSERT_EQ(count_kind(r, SWITCH_SLEEP), 1U);
}

TEST_F(StandIn, FilesKeepClearOfTheStandardStreams) {
    ProgramOptions o = options({});
    o.child_stdout = ChildStdout::CLOSED;
    const ProgramRun run = run_program(WIRINGPI_DRIVER, {"mode:1:1", "try-out"}, o);
    EXPECT_EQ(run.err, "Bad file descriptor");
    EXPECT_EQ(calls(), "pinMode 1 1\n");
}

TEST_F(StandIn, AFullRecordSaysSo) {
    ASSERT_EQ(drive({"mode:2:1", "flash:2:4"}, {"TAVI_SIM_RECORD_ENTRIES=3"}).status, 0);
    const SwitchRecord r = record();
    EXPECT_TRUE(r.full);
    EXPECT_EQ(r.entries.size(), 3U);
    const ProgramRun printed = run_program(RECORD_TRACE, {path("record")});
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.out, "pulse 26\n");
    EXPECT_NE(printed.err.find("ran out of room"), std::string::npos);
}

TEST_F(StandIn, RecordTracePrintsTheWaveform) {
    ASSERT_EQ(drive({"mode:2:1", "flash:2:4", "wait:2:2"}).status, 0);
    const ProgramRun printed = run_program(RECORD_TRACE, {path("record")});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.out, "pulse 104\nspace 52\n");
    EXPECT_EQ(run_program(RECORD_TRACE, {path("calls")}).status, 2) << "not a record";
    EXPECT_EQ(run_program(RECORD_TRACE, {path("none")}).status, 2);
    EXPECT_EQ(run_program(RECORD_TRACE, {}).status, 2);
}

struct SettingCase {
    const char *name;
    std::vector<std::string> settings;
    const char *message;
};

void PrintTo(const SettingCase &c, std::ostream *os) {
    *os << c.name;
}

class BadSettings : public StandIn, public testing::WithParamInterface<SettingCase> {};

// Refused as the library loads, before the program runs.
TEST_P(BadSettings, EndTheProcessWithTheReason) {
    const ProgramRun run = drive({"setup"}, GetParam().settings);
    EXPECT_EQ(run.status, 98);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("wiringPi stand-in: ") + GetParam().message + "\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettings,
    testing::Values(
        SettingCase{"UnknownSignal", {"TAVI_SIM_SIGNAL=STOPP", "TAVI_SIM_SIGNAL_AFTER=1"},
                    "TAVI_SIM_SIGNAL: not a signal: STOPP"},
        SettingCase{"SignalWithoutCount", {"TAVI_SIM_SIGNAL=TERM"},
                    "TAVI_SIM_SIGNAL and TAVI_SIM_SIGNAL_AFTER go together"},
        SettingCase{"CountWithoutSignal", {"TAVI_SIM_SIGNAL_AFTER=4"},
                    "TAVI_SIM_SIGNAL and TAVI_SIM_SIGNAL_AFTER go together"},
        SettingCase{"NoRoom", {"TAVI_SIM_RECORD_ENTRIES=0"},
                    "TAVI_SIM_RECORD_ENTRIES: not a whole number from 1 to 67108864: 0"},
        SettingCase{"RealTimeFlag", {"TAVI_SIM_REALTIME=yes"},
                    "TAVI_SIM_REALTIME: 0 or 1, not yes"},
        SettingCase{"SetupResult", {"TAVI_SIM_SETUP_RESULT=-x"},
                    "TAVI_SIM_SETUP_RESULT: not a number: -x"},
        SettingCase{"RealTimeTrace", {"TAVI_SIM_REALTIME=1"},
                    "TAVI_SIM_TRACE: not written in real-time mode; read TAVI_SIM_RECORD instead"}),
    [](const testing::TestParamInfo<SettingCase> &info) { return info.param.name; });
// clang-format on

} // namespace
