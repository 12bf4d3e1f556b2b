// Fault matrix: both built programs on the stand-ins, with every sysfs file
// failing at each step where a program opens it, the value file vanishing
// or holding text that is not a level, the pull-resistor command failing,
// waits around the limits of the clock, every argument count from 0 to 40,
// and numbers at and beyond the 32-bit limits. Each run must end as
// documented (or, where the documented behaviour is to wait on, keep
// sampling without printing), never crash or hang.

#include "expected_lines.h"
#include "run_program.h"
#include "scratch_files.h"
#include "tavisim.h"
#include "waves.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

enum Program { SEND, RECV };

// The programs run under their paths, which is also what they see as their
// name under valgrind.
const std::string RECV_USAGE = "usage: " TAVIRECV_PATH " port [[value] wait(sec.) ]\n";
const std::string SEND_USAGE = "usage: " TAVISEND_PATH " port mode data1 data2 ...\n";
constexpr const char *SAMPLE_LIMIT = "TAVI_SIM_MAX_SAMPLES=50000";

const std::vector<uint8_t> AEHA_CODE = {0x12, 0x34, 0x04};
const std::string AEHA_PRINTED = "12 34 04 \n";

class FaultMatrix : public ScratchFiles {
  protected:
    // The stand-in's events since the last call.
    std::string take_log() const { return take("log"); }

    std::string wave_setting(const Waveform &w) { return "TAVI_SIM_WAVE=" + write_wave(w); }

    // Settings given win over the defaults: a log, and a sample limit that
    // ends a run that waits on.
    ProgramRun run(Program program, const std::vector<std::string> &args,
                   const std::vector<std::string> &settings, bool merge = false) const {
        ProgramOptions o;
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.env = settings;
        o.merge_streams = merge;
        const std::string preload =
            program == SEND ? WIRINGPI_STANDIN_PATH ":" TAVISIM_SYSFS_PATH : TAVISIM_SYSFS_PATH;
        add_env_defaults(o, {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=verify_asan_link_order=0",
                             "TAVI_SIM_LOG=" + path("log"), SAMPLE_LIMIT});
        return run_program(program == SEND ? TAVISEND_PATH : TAVIRECV_PATH, args, o);
    }
};

struct Case {
    const char *name;
    Program program;
    std::vector<std::string> args;
    std::vector<std::string> settings;
    Ending end;
    Waveform played = {}; // empty: the line stays high
    // Events the stand-in logged, when the case is about them.
    std::string events = {};
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class Matrix : public FaultMatrix, public ::testing::WithParamInterface<Case> {};

TEST_P(Matrix, EndsAsDocumented) {
    const Case &c = GetParam();
    std::vector<std::string> settings = c.settings;
    if (!c.played.empty()) {
        settings.push_back(wave_setting(c.played));
    }
    const ProgramRun r = run(c.program, c.args, settings);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.end.out);
    EXPECT_EQ(r.err, c.end.err);
    EXPECT_EQ(r.status, c.end.status);
    if (!c.events.empty()) {
        EXPECT_EQ(take_log(), c.events);
    }
}

std::string name_of(const ::testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

const Waveform AEHA_FRAME = pulse_distance_frame(AEHA_US, AEHA_CODE, 24);

// The stand-in's log lines of the set-up steps.
const std::string VALUE_REFUSED = "refused " + VALUE_18 + "\n";
const std::string EXPORTED = "write /sys/class/gpio/export 18\\n\n";
const std::string DIRECTION_SET = "write " + DIRECTION_18 + " in\\n\n";
const std::string DIRECTION_LATE = "refused " + DIRECTION_18 + "\nusleep 50000\n";
const std::string UNEXPORT_REFUSED = "refused /sys/class/gpio/unexport\n";

// clang-format off

// Each step at which a program opens a sysfs file, with that opening
// refused, late, or the file gone under the program.
const Case SYSFS_FILES[] = {
    // Existence test and export: an exported port whose value file does not
    // open is exported again (the kernel's refusal of the write goes
    // unnoticed) and set up; then the value file fails again.
    {"value_refused_on_exported_port", RECV, {"18"},
     {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_FAIL=value"},
     refused("9\n", "IO Error " + VALUE_18 + "\n"), {},
     VALUE_REFUSED + EXPORTED + DIRECTION_SET + VALUE_REFUSED + "samples 2\n"},
    {"value_and_export_refused", RECV, {"18", "255", "1"},
     {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_FAIL=value,export"},
     refused("9\n", "IO Error\n"), {},
     VALUE_REFUSED + "refused /sys/class/gpio/export\nsamples 1\n"},
    // Direction: two late attempts still succeed, after two pauses.
    {"direction_late_twice", RECV, {"18", "255", "0"},
     {"TAVI_SIM_DIRECTION_AFTER=2"},
     TIMED_OUT, {},
     VALUE_REFUSED + EXPORTED + DIRECTION_LATE + DIRECTION_LATE + DIRECTION_SET + PULL_18 +
         "samples 3\n"},
    {"direction_refused_then_nothing_else", RECV, {"18", "1", "5"},
     {"TAVI_SIM_FAIL=direction"},
     refused("9\n", "IO Error " + DIRECTION_18 + "\n"), {},
     VALUE_REFUSED + EXPORTED + DIRECTION_LATE + DIRECTION_LATE + DIRECTION_LATE + "samples 1\n"},
    // The value file gone after the first reading, or in the middle of a
    // frame: every later sample reads as not low, nothing decodes. One
    // sample every 10 us, the frame 200 us after the start (so that the
    // wait, polling or sleeping between samples, takes few of them): its
    // data bits start some 580 samples in.
    {"vanishes_after_first_reading_with_wait", RECV, {"18", "255", "1"},
     {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_VANISH_AFTER=1", "TAVI_SIM_SAMPLE_US=100"},
     TIMED_OUT, AEHA_FRAME},
    {"vanishes_after_first_reading_without_wait", RECV, {"18"},
     {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_VANISH_AFTER=1"},
     WAITS_ON, AEHA_FRAME},
    {"vanishes_mid_frame_with_wait", RECV, {"18", "255", "1"},
     {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_VANISH_AFTER=1000", "TAVI_SIM_WAVE_START_US=200",
      "TAVI_SIM_MAX_SAMPLES=200000"},
     TIMED_OUT, AEHA_FRAME},
    {"vanishes_mid_frame_without_wait", RECV, {"18", "0"},
     {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_VANISH_AFTER=1000", "TAVI_SIM_WAVE_START_US=200"},
     WAITS_ON, AEHA_FRAME},
    // Release: nothing but the unexport file is opened, by either program.
    {"recv_release_refused", RECV, {"18", "-1", "1"},
     {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_FAIL=unexport"},
     refused("9\n", "IO Error\n"), {},
     UNEXPORT_REFUSED + "samples 0\n"},
    {"send_release_refused", SEND, {"18", "-1"},
     {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_FAIL=unexport"},
     refused("unexport\n" + PIN_18 + "9\n", "IO Error\n"), {},
     UNEXPORT_REFUSED + "samples 0\n"},
    {"send_release_with_every_other_file_refused", SEND, {"18", "-1", "01", "02"},
     {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_FAIL=export,direction,value"},
     {PIN_18 + "Disabled Port\n", "", 0}, {},
     "write /sys/class/gpio/unexport 18\\n\nsamples 0\n"},
};

// A value file whose text is not a plain level. Text without digits reads
// as 0 and so as a low line, which the receiver takes for a frame that never
// decodes; the wait ends it all the same. One sample every 100 us.
std::vector<std::string> value_text(const std::string &text) {
    return {"TAVI_SIM_VALUE_TEXT=" + text, "TAVI_SIM_SAMPLE_US=100"};
}
const Case VALUE_TEXTS[] = {
    {"letters_wait",             RECV, {"18", "255", "1"}, value_text("abc"),        TIMED_OUT},
    {"letters_no_wait",          RECV, {"18"},             value_text("abc"),        WAITS_ON},
    {"newline_only",             RECV, {"18", "255", "1"}, value_text("\\n"),        TIMED_OUT},
    {"digit_then_letters",       RECV, {"18", "255", "1"}, value_text("1x"),         TIMED_OUT},
    {"minus_one",                RECV, {"18", "255", "1"}, value_text("-1\\n"),      TIMED_OUT},
    // Low 8 bits: 256 reads as 0, low.
    {"wraps_to_low",             RECV, {"18", "2", "1"},   value_text("256\\n"),     TIMED_OUT},
    {"beyond_long",              RECV, {"18", "255", "1"}, value_text("99999999999999999999\\n"),
                                                                                     TIMED_OUT},
    // Only 7 characters are read: the 1 is cut off.
    {"longer_than_a_value_line", RECV, {"18", "255", "1"}, value_text("00000001\\n"), TIMED_OUT},
    {"nul_byte",                 RECV, {"18", "255", "1"}, value_text("\\0001\\n"),  TIMED_OUT},
    // A frame played under such text is not seen: the file never shows it.
    {"hides_a_frame",            RECV, {"18", "255", "1"}, value_text("2\\n"),       TIMED_OUT,
     AEHA_FRAME},
};

// Waits around the limits: the clock's 32-bit scale ends after 2147 s, and
// the limit must neither come early nor wrap. One sample every 100 ms, the
// first reading counted: the limit passes at the first sample after
// wait x 10.
const std::vector<std::string> EVERY_100_MS = {"TAVI_SIM_EXPORTED=18",
                                               "TAVI_SIM_SAMPLE_US=100000"};
const Case WAITS[] = {
    {"wait_0",    RECV, {"18", "255", "0"},    EVERY_100_MS, TIMED_OUT, {},
     PULL_18 + "samples 2\n"},
    {"wait_2147", RECV, {"18", "255", "2147"}, EVERY_100_MS, TIMED_OUT, {},
     PULL_18 + "samples 21471\n"},
    {"wait_2148", RECV, {"18", "255", "2148"}, EVERY_100_MS, TIMED_OUT, {},
     PULL_18 + "samples 21481\n"},
    // 5000 s of samples pass without a time-out.
    {"wait_2147483647",    RECV, {"18", "255", "2147483647"},   EVERY_100_MS, WAITS_ON},
    {"wait_minus_1",       RECV, {"18", "255", "-1"},           EVERY_100_MS, WAITS_ON},
    {"wait_below_32_bits", RECV, {"18", "255", "-99999999999"}, EVERY_100_MS, WAITS_ON},
    // A frame within the wait is decoded, whatever the wait.
    {"frame_within_wait_2147483647", RECV, {"18", "255", "2147483647"}, {}, {AEHA_PRINTED, "", 0},
     AEHA_FRAME},
};

// clang-format on

// Numbers at the 32-bit limits and beyond clamp to the nearest limit and are
// refused; none wraps to an accepted port, mode or release.
const std::string PORT_MAX = "Unsupported Port Error, 2147483647\n";
const std::string PORT_MIN = "Unsupported Port Error, -2147483648\n";
const std::string VALUE_MAX = "Unsupported Value Error, 2147483647\n";
const std::string VALUE_MIN = "Unsupported Value Error, -2147483648\n";

Case recv_refused(const char *name, std::vector<std::string> args, const std::string &message) {
    return {name, RECV, std::move(args), {}, refused("9\n", message)};
}
Case send_refused(const char *name, std::vector<std::string> args, const std::string &out,
                  const std::string &message) {
    return {name, SEND, std::move(args), {}, refused(out, message)};
}

const Case LIMITS[] = {
    recv_refused("recv_port_max", {"2147483647"}, PORT_MAX),
    recv_refused("recv_port_wraps_to_18", {"4294967314"}, PORT_MAX),
    recv_refused("recv_port_min", {"-2147483648"}, PORT_MIN),
    recv_refused("recv_port_below_min", {"-2147483649"}, PORT_MIN),
    recv_refused("recv_port_beyond_64_bits", {"99999999999999999999999"}, PORT_MAX),
    recv_refused("recv_value_max", {"18", "2147483647"}, VALUE_MAX),
    recv_refused("recv_value_wraps_to_release", {"18", "4294967295"}, VALUE_MAX),
    recv_refused("recv_value_wraps_to_auto", {"18", "4294967551"}, VALUE_MAX),
    recv_refused("recv_value_min", {"18", "-2147483648"}, VALUE_MIN),
    recv_refused("recv_value_below_min", {"18", "-4294967297"}, VALUE_MIN),
    send_refused("send_port_max", {"2147483647", "0", "01", "02"}, "9\n", PORT_MAX),
    send_refused("send_port_wraps_to_13", {"4294967309", "-1"}, "unexport\n9\n", PORT_MAX),
    send_refused("send_port_min", {"-2147483648", "0", "01", "02"}, "9\n", PORT_MIN),
    send_refused("send_port_below_min", {"-2147483649", "-1"}, "unexport\n9\n", PORT_MIN),
    send_refused("send_mode_max", {"18", "2147483647", "01", "02"}, PIN_18 + "9\n", VALUE_MAX),
    send_refused("send_mode_wraps_to_aeha", {"18", "4294967296", "01", "02"}, PIN_18 + "9\n",
                 VALUE_MAX),
    send_refused("send_mode_min", {"18", "-2147483648", "01", "02"}, PIN_18 + "9\n", VALUE_MIN),
    // With two arguments only -1 releases; a clamped mode is a usage error.
    send_refused("send_release_mode_below_min", {"18", "-4294967297"}, "9\n", SEND_USAGE),
};

INSTANTIATE_TEST_SUITE_P(SysfsFiles, Matrix, ::testing::ValuesIn(SYSFS_FILES), name_of);
INSTANTIATE_TEST_SUITE_P(ValueText, Matrix, ::testing::ValuesIn(VALUE_TEXTS), name_of);
INSTANTIATE_TEST_SUITE_P(Waits, Matrix, ::testing::ValuesIn(WAITS), name_of);
INSTANTIATE_TEST_SUITE_P(Limits, Matrix, ::testing::ValuesIn(LIMITS), name_of);

// The pull-resistor command missing ("not found", 127), failing, or no
// shell at all: the receiver does exactly what it does when it succeeds.
TEST_F(FaultMatrix, PullCommandResultChangesNothing) {
    const std::vector<std::vector<std::string>> scenarios = {
        {wave_setting(AEHA_FRAME)},
        {"TAVI_SIM_EXPORTED=18"},
        {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_WAVE_START_US=0", wave_setting(AEHA_FRAME)},
    };
    for (const auto &scenario : scenarios) {
        const ProgramRun good = run(RECV, {"18", "255", "0"}, scenario, true);
        const std::string good_events = take_log();
        ASSERT_EQ(good.status, 0) << good.combined;
        for (const char *status : {"32512", "256", "-1"}) {
            std::vector<std::string> settings = scenario;
            settings.push_back(std::string("TAVI_SIM_SYSTEM_STATUS=") + status);
            const ProgramRun r = run(RECV, {"18", "255", "0"}, settings, true);
            EXPECT_EQ(r.combined, good.combined) << status;
            EXPECT_EQ(r.status, good.status) << status;
            EXPECT_EQ(take_log(), good_events) << status;
        }
    }
}

// Every argument count from 0 to 40, each argument a valid one: only the
// counts that a program accepts get past the count test.
std::vector<std::string> args_of(Program program, int count) {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        if (program == RECV) {
            args.emplace_back(i == 0 ? "18" : i == 1 ? "255" : "0");
        } else {
            args.emplace_back(i == 0 ? "18" : i == 1 ? (count == 2 ? "-1" : "0") : "A5");
        }
    }
    return args;
}

TEST_F(FaultMatrix, EveryArgumentCountFrom0To40) {
    for (int count = 0; count <= 40; ++count) {
        SCOPED_TRACE("argument count " + std::to_string(count));
        const ProgramRun recv = run(RECV, args_of(RECV, count), {"TAVI_SIM_EXPORTED=18"});
        if (count >= 1 && count <= 3) {
            // Without a wait argument the receiver waits on.
            EXPECT_EQ(recv.out, count == 3 ? "00 \n" : "");
            EXPECT_EQ(recv.err, count == 3 ? "" : SAMPLE_LIMIT_MESSAGE);
            EXPECT_EQ(recv.status, count == 3 ? 0 : SAMPLE_LIMIT_STATUS);
        } else {
            EXPECT_EQ(recv.out, "9\n");
            EXPECT_EQ(recv.err, RECV_USAGE);
            EXPECT_EQ(recv.status, 255);
        }

        const ProgramRun send = run(SEND, args_of(SEND, count), {"TAVI_SIM_EXPORTED=18"});
        if (count == 2) {
            EXPECT_EQ(send.out, "unexport\n" + PIN_18 + "Disabled Port\n");
            EXPECT_EQ(send.status, 0);
        } else if (count >= 4 && count <= 34) {
            EXPECT_EQ(send.out,
                      PIN_18 + "mode = 0\n" +
                          data_line(std::vector<std::string>(std::min(count - 2, 31), "A5")));
            EXPECT_EQ(send.err, "");
            EXPECT_EQ(send.status, 0);
        } else {
            EXPECT_EQ(send.out, "9\n");
            EXPECT_EQ(send.err, SEND_USAGE);
            EXPECT_EQ(send.status, 255);
        }
    }
}

} // namespace
