// Fault matrix: both built programs on the stand-ins, with every sysfs file
// failing at each step where a program opens it, the value file vanishing
// or holding text that is not a level, the pull-resistor command failing,
// waits around the limits of the clock, every argument count from 0 to 40,
// and numbers at and beyond the 32-bit limits. Each run must end as
// documented (or, where the documented behaviour is to wait on, keep
// sampling without printing), never crash or hang.

#include "run_program.h"
#include "tavisim.h"
#include "waveform.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

enum class Program { SEND, RECV };

const std::string VALUE_18 = "/sys/class/gpio/gpio18/value";
const std::string DIRECTION_18 = "/sys/class/gpio/gpio18/direction";
const std::string PIN_18 = "Pin = 12, Port(BCM) = 18 Port(wPi) = 1\n";
// The programs run under their paths, which is also what they see as their
// name under valgrind.
const std::string RECV_USAGE = "usage: " TAVIRECV_PATH " port [[value] wait(sec.) ]\n";
const std::string SEND_USAGE = "usage: " TAVISEND_PATH " port mode data1 data2 ...\n";
// Where the receiver is documented to wait on for ever, the stand-in's
// sample limit ends the run: nothing printed, its own message, status 99.
const std::string WAITS_ON = "tavisim: sample limit reached\n";
constexpr int WAITS_ON_STATUS = 99;
constexpr const char *SAMPLE_LIMIT = "TAVI_SIM_MAX_SAMPLES=50000";

const std::vector<uint8_t> AEHA_CODE = {0x12, 0x34, 0x04};
const std::string AEHA_PRINTED = "12 34 04 \n";

class FaultMatrix : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = make_temp_dir("fault-matrix"); }
    void TearDown() override { remove_tree(dir_); }

    std::string log_path() const { return dir_ + "/log"; }
    // The stand-in's events since the last call.
    std::string take_log() const {
        std::string events = read_file(log_path());
        std::remove(log_path().c_str());
        return events;
    }

    std::string wave_setting(const Waveform &w) {
        const std::string path = dir_ + "/wave" + std::to_string(++waves_);
        std::ofstream(path) << w.text;
        return "TAVI_SIM_WAVE=" + path;
    }

    // Settings given win over the defaults: a log, and a sample limit that
    // ends a run that waits on.
    ProgramRun run(Program program, const std::vector<std::string> &args,
                   const std::vector<std::string> &settings, bool merge = false) const {
        ProgramOptions o;
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.env = settings;
        o.merge_streams = merge;
        const std::string preload = program == Program::SEND ? WIRINGPI_STANDIN_PATH
                                        ":" TAVISIM_SYSFS_PATH
                                                             : TAVISIM_SYSFS_PATH;
        add_env_defaults(o, {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=verify_asan_link_order=0",
                             "TAVI_SIM_LOG=" + log_path(), SAMPLE_LIMIT});
        return run_program(program == Program::SEND ? TAVISEND_PATH : TAVIRECV_PATH, args, o);
    }

  private:
    std::string dir_;
    int waves_ = 0;
};

struct Case {
    const char *name;
    Program program;
    std::vector<std::string> args;
    std::vector<std::string> settings;
    Waveform played; // empty: the line stays high
    std::string out;
    std::string err;
    int status;
    // Events the stand-in logged, when the case is about them.
    std::string events;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class Matrix : public FaultMatrix, public ::testing::WithParamInterface<Case> {};

TEST_P(Matrix, EndsAsDocumented) {
    const Case &c = GetParam();
    std::vector<std::string> settings = c.settings;
    if (!c.played.text.empty()) {
        settings.push_back(wave_setting(c.played));
    }
    const ProgramRun r = run(c.program, c.args, settings);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    if (!c.events.empty()) {
        EXPECT_EQ(take_log(), c.events);
    }
}

std::string name_of(const ::testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

const Waveform NO_WAVE;

Waveform aeha_frame() {
    return pulse_distance_frame(AEHA_US, AEHA_CODE, 24);
}

// Each step at which a program opens a sysfs file, with that opening
// refused, late, or the file gone under the program.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    SysfsFiles, Matrix,
    ::testing::Values(
        // Existence test and export: an exported port whose value file does
        // not open is exported again (the kernel's refusal of the write goes
        // unnoticed) and set up; then the value file fails again.
        Case{"value_refused_on_exported_port", Program::RECV, {"18"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_FAIL=value"}, NO_WAVE,
             "9\n", "IO Error " + VALUE_18 + "\n", 255,
             "refused " + VALUE_18 + "\nwrite /sys/class/gpio/export 18\\n\nwrite " + DIRECTION_18 +
                 " in\\n\nrefused " + VALUE_18 + "\nsamples 2\n"},
        Case{"value_and_export_refused", Program::RECV, {"18", "255", "1"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_FAIL=value,export"}, NO_WAVE,
             "9\n", "IO Error\n", 255,
             "refused " + VALUE_18 + "\nrefused /sys/class/gpio/export\nsamples 1\n"},
        // Direction: two late attempts still succeed, after two pauses.
        Case{"direction_late_twice", Program::RECV, {"18", "255", "0"},
             {"TAVI_SIM_DIRECTION_AFTER=2"}, NO_WAVE,
             "00 \n", "", 0,
             "refused " + VALUE_18 + "\nwrite /sys/class/gpio/export 18\\n\nrefused " +
                 DIRECTION_18 + "\nusleep 50000\nrefused " + DIRECTION_18 +
                 "\nusleep 50000\nwrite " + DIRECTION_18 +
                 " in\\n\nsystem /usr/bin/gpio -g mode  " + "18 tri [open: " + VALUE_18 +
                 "]\nsamples 3\n"},
        Case{"direction_refused_then_nothing_else", Program::RECV, {"18", "1", "5"},
             {"TAVI_SIM_FAIL=direction"}, NO_WAVE,
             "9\n", "IO Error " + DIRECTION_18 + "\n", 255,
             "refused " + VALUE_18 + "\nwrite /sys/class/gpio/export 18\\n\nrefused " +
                 DIRECTION_18 + "\nusleep 50000\nrefused " + DIRECTION_18 +
                 "\nusleep 50000\nrefused " + DIRECTION_18 + "\nusleep 50000\nsamples 1\n"},
        // The value file gone after the first reading, or in the middle of
        // a frame: every later sample reads as not low, nothing decodes.
        Case{"vanishes_after_first_reading_with_wait", Program::RECV, {"18", "255", "1"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_VANISH_AFTER=1", "TAVI_SIM_SAMPLE_US=100"},
             aeha_frame(),
             "00 \n", "", 0, ""},
        Case{"vanishes_after_first_reading_without_wait", Program::RECV, {"18"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_VANISH_AFTER=1"}, aeha_frame(),
             "", WAITS_ON, WAITS_ON_STATUS, ""},
        // One sample every 10 us: the frame's data bits start some 2560
        // samples in.
        Case{"vanishes_mid_frame_with_wait", Program::RECV, {"18", "255", "1"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_VANISH_AFTER=3000", "TAVI_SIM_MAX_SAMPLES=200000"},
             aeha_frame(),
             "00 \n", "", 0, ""},
        Case{"vanishes_mid_frame_without_wait", Program::RECV, {"18", "0"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_VANISH_AFTER=3000"}, aeha_frame(),
             "", WAITS_ON, WAITS_ON_STATUS, ""},
        // Release: nothing but the unexport file is opened, by either program.
        Case{"recv_release_refused", Program::RECV, {"18", "-1", "1"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_FAIL=unexport"}, NO_WAVE,
             "9\n", "IO Error\n", 255, "refused /sys/class/gpio/unexport\nsamples 0\n"},
        Case{"send_release_refused", Program::SEND, {"18", "-1"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_FAIL=unexport"}, NO_WAVE,
             "unexport\n" + PIN_18 + "9\n", "IO Error\n", 255,
             "refused /sys/class/gpio/unexport\nsamples 0\n"},
        Case{"send_release_with_every_other_file_refused", Program::SEND, {"18", "-1", "01", "02"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_FAIL=export,direction,value"}, NO_WAVE,
             PIN_18 + "Disabled Port\n", "", 0,
             "write /sys/class/gpio/unexport 18\\n\nsamples 0\n"}),
    name_of);
// clang-format on

// A value file whose text is not a plain level. Text without digits reads
// as 0 and so as a low line, which the receiver takes for a frame that never
// decodes; the wait ends it all the same. One sample every 100 us.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    ValueText, Matrix,
    ::testing::Values(
        Case{"letters_wait", Program::RECV, {"18", "255", "1"},
             {"TAVI_SIM_VALUE_TEXT=abc", "TAVI_SIM_SAMPLE_US=100"}, NO_WAVE,
             "00 \n", "", 0, ""},
        Case{"letters_no_wait", Program::RECV, {"18"},
             {"TAVI_SIM_VALUE_TEXT=abc", "TAVI_SIM_SAMPLE_US=100"}, NO_WAVE,
             "", WAITS_ON, WAITS_ON_STATUS, ""},
        Case{"newline_only", Program::RECV, {"18", "255", "1"},
             {"TAVI_SIM_VALUE_TEXT=\\n", "TAVI_SIM_SAMPLE_US=100"}, NO_WAVE,
             "00 \n", "", 0, ""},
        Case{"digit_then_letters", Program::RECV, {"18", "255", "1"},
             {"TAVI_SIM_VALUE_TEXT=1x", "TAVI_SIM_SAMPLE_US=100"}, NO_WAVE,
             "00 \n", "", 0, ""},
        Case{"minus_one", Program::RECV, {"18", "255", "1"},
             {"TAVI_SIM_VALUE_TEXT=-1\\n", "TAVI_SIM_SAMPLE_US=100"}, NO_WAVE,
             "00 \n", "", 0, ""},
        // Low 8 bits: 256 reads as 0, low.
        Case{"wraps_to_low", Program::RECV, {"18", "2", "1"},
             {"TAVI_SIM_VALUE_TEXT=256\\n", "TAVI_SIM_SAMPLE_US=100"}, NO_WAVE,
             "00 \n", "", 0, ""},
        Case{"beyond_long", Program::RECV, {"18", "255", "1"},
             {"TAVI_SIM_VALUE_TEXT=99999999999999999999\\n", "TAVI_SIM_SAMPLE_US=100"}, NO_WAVE,
             "00 \n", "", 0, ""},
        // Only 7 characters are read: the 1 is cut off.
        Case{"longer_than_a_value_line", Program::RECV, {"18", "255", "1"},
             {"TAVI_SIM_VALUE_TEXT=00000001\\n", "TAVI_SIM_SAMPLE_US=100"}, NO_WAVE,
             "00 \n", "", 0, ""},
        Case{"nul_byte", Program::RECV, {"18", "255", "1"},
             {"TAVI_SIM_VALUE_TEXT=\\0001\\n", "TAVI_SIM_SAMPLE_US=100"}, NO_WAVE,
             "00 \n", "", 0, ""},
        // A frame played under such text is not seen: the file never shows it.
        Case{"hides_a_frame", Program::RECV, {"18", "255", "1"},
             {"TAVI_SIM_VALUE_TEXT=2\\n", "TAVI_SIM_SAMPLE_US=100"}, aeha_frame(),
             "00 \n", "", 0, ""}),
    name_of);
// clang-format on

// Waits around the limits: the clock's 32-bit scale ends after 2147 s, and
// the limit must neither come early nor wrap. One sample every 100 ms, the
// first reading counted: the limit passes at the first sample after
// wait x 10.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Waits, Matrix,
    ::testing::Values(
        Case{"wait_0", Program::RECV, {"18", "255", "0"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_SAMPLE_US=100000"}, NO_WAVE,
             "00 \n", "", 0,
             "system /usr/bin/gpio -g mode  18 tri [open: " + VALUE_18 + "]\nsamples 2\n"},
        Case{"wait_2147", Program::RECV, {"18", "255", "2147"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_SAMPLE_US=100000"}, NO_WAVE,
             "00 \n", "", 0,
             "system /usr/bin/gpio -g mode  18 tri [open: " + VALUE_18 + "]\nsamples 21471\n"},
        Case{"wait_2148", Program::RECV, {"18", "255", "2148"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_SAMPLE_US=100000"}, NO_WAVE,
             "00 \n", "", 0,
             "system /usr/bin/gpio -g mode  18 tri [open: " + VALUE_18 + "]\nsamples 21481\n"},
        // 5000 s of samples pass without a time-out.
        Case{"wait_2147483647", Program::RECV, {"18", "255", "2147483647"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_SAMPLE_US=100000"}, NO_WAVE,
             "", WAITS_ON, WAITS_ON_STATUS, ""},
        Case{"wait_minus_1", Program::RECV, {"18", "255", "-1"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_SAMPLE_US=100000"}, NO_WAVE,
             "", WAITS_ON, WAITS_ON_STATUS, ""},
        Case{"wait_below_32_bits", Program::RECV, {"18", "255", "-99999999999"},
             {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_SAMPLE_US=100000"}, NO_WAVE,
             "", WAITS_ON, WAITS_ON_STATUS, ""},
        // A frame within the wait is decoded, whatever the wait.
        Case{"frame_within_wait_2147483647", Program::RECV, {"18", "255", "2147483647"},
             {}, aeha_frame(),
             AEHA_PRINTED, "", 0, ""}),
    name_of);
// clang-format on

// Numbers at the 32-bit limits and beyond clamp to the nearest limit and are
// refused; none wraps to an accepted port, mode or release.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Limits, Matrix,
    ::testing::Values(
        Case{"recv_port_max", Program::RECV, {"2147483647"},
             {}, NO_WAVE,
             "9\n", "Unsupported Port Error, 2147483647\n", 255, ""},
        Case{"recv_port_wraps_to_18", Program::RECV, {"4294967314"},
             {}, NO_WAVE,
             "9\n", "Unsupported Port Error, 2147483647\n", 255, ""},
        Case{"recv_port_min", Program::RECV, {"-2147483648"},
             {}, NO_WAVE,
             "9\n", "Unsupported Port Error, -2147483648\n", 255, ""},
        Case{"recv_port_below_min", Program::RECV, {"-2147483649"},
             {}, NO_WAVE,
             "9\n", "Unsupported Port Error, -2147483648\n", 255, ""},
        Case{"recv_port_beyond_64_bits", Program::RECV, {"99999999999999999999999"},
             {}, NO_WAVE,
             "9\n", "Unsupported Port Error, 2147483647\n", 255, ""},
        Case{"recv_value_max", Program::RECV, {"18", "2147483647"},
             {}, NO_WAVE,
             "9\n", "Unsupported Value Error, 2147483647\n", 255, ""},
        Case{"recv_value_wraps_to_release", Program::RECV, {"18", "4294967295"},
             {}, NO_WAVE,
             "9\n", "Unsupported Value Error, 2147483647\n", 255, ""},
        Case{"recv_value_wraps_to_auto", Program::RECV, {"18", "4294967551"},
             {}, NO_WAVE,
             "9\n", "Unsupported Value Error, 2147483647\n", 255, ""},
        Case{"recv_value_min", Program::RECV, {"18", "-2147483648"},
             {}, NO_WAVE,
             "9\n", "Unsupported Value Error, -2147483648\n", 255, ""},
        Case{"recv_value_below_min", Program::RECV, {"18", "-4294967297"},
             {}, NO_WAVE,
             "9\n", "Unsupported Value Error, -2147483648\n", 255, ""},
        Case{"send_port_max", Program::SEND, {"2147483647", "0", "01", "02"},
             {}, NO_WAVE,
             "9\n", "Unsupported Port Error, 2147483647\n", 255, ""},
        Case{"send_port_wraps_to_13", Program::SEND, {"4294967309", "-1"},
             {}, NO_WAVE,
             "unexport\n9\n", "Unsupported Port Error, 2147483647\n", 255, ""},
        Case{"send_port_min", Program::SEND, {"-2147483648", "0", "01", "02"},
             {}, NO_WAVE,
             "9\n", "Unsupported Port Error, -2147483648\n", 255, ""},
        Case{"send_port_below_min", Program::SEND, {"-2147483649", "-1"},
             {}, NO_WAVE,
             "unexport\n9\n", "Unsupported Port Error, -2147483648\n", 255, ""},
        Case{"send_mode_max", Program::SEND, {"18", "2147483647", "01", "02"},
             {}, NO_WAVE,
             PIN_18 + "9\n", "Unsupported Value Error, 2147483647\n", 255, ""},
        Case{"send_mode_wraps_to_aeha", Program::SEND, {"18", "4294967296", "01", "02"},
             {}, NO_WAVE,
             PIN_18 + "9\n", "Unsupported Value Error, 2147483647\n", 255, ""},
        Case{"send_mode_min", Program::SEND, {"18", "-2147483648", "01", "02"},
             {}, NO_WAVE,
             PIN_18 + "9\n", "Unsupported Value Error, -2147483648\n", 255, ""},
        // With two arguments only -1 releases; a clamped mode is a usage error.
        Case{"send_release_mode_below_min", Program::SEND, {"18", "-4294967297"},
             {}, NO_WAVE,
             "9\n", SEND_USAGE, 255, ""}),
    name_of);
// clang-format on

// The pull-resistor command missing ("not found", 127), failing, or no
// shell at all: the receiver does exactly what it does when it succeeds.
TEST_F(FaultMatrix, PullCommandResultChangesNothing) {
    const std::vector<std::vector<std::string>> scenarios = {
        {wave_setting(aeha_frame())},
        {"TAVI_SIM_EXPORTED=18"},
        {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_WAVE_START_US=0", wave_setting(aeha_frame())},
    };
    for (const auto &scenario : scenarios) {
        const ProgramRun good = run(Program::RECV, {"18", "255", "0"}, scenario, true);
        const std::string good_events = take_log();
        ASSERT_EQ(good.status, 0) << good.combined;
        for (const char *status : {"32512", "256", "-1"}) {
            std::vector<std::string> settings = scenario;
            settings.push_back(std::string("TAVI_SIM_SYSTEM_STATUS=") + status);
            const ProgramRun r = run(Program::RECV, {"18", "255", "0"}, settings, true);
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
        if (program == Program::RECV) {
            args.emplace_back(i == 0 ? "18" : i == 1 ? "255" : "0");
        } else {
            args.emplace_back(i == 0 ? "18" : i == 1 ? (count == 2 ? "-1" : "0") : "A5");
        }
    }
    return args;
}

std::string data_line(int bytes) {
    std::string line = "data[" + std::to_string(bytes) + "] = ";
    for (int i = 0; i < bytes; ++i) {
        line += "A5 ";
    }
    return line + "\n";
}

TEST_F(FaultMatrix, EveryArgumentCountFrom0To40) {
    for (int count = 0; count <= 40; ++count) {
        SCOPED_TRACE("argument count " + std::to_string(count));
        const ProgramRun recv =
            run(Program::RECV, args_of(Program::RECV, count), {"TAVI_SIM_EXPORTED=18"});
        if (count >= 1 && count <= 3) {
            // Without a wait argument the receiver waits on.
            EXPECT_EQ(recv.out, count == 3 ? "00 \n" : "");
            EXPECT_EQ(recv.err, count == 3 ? "" : WAITS_ON);
            EXPECT_EQ(recv.status, count == 3 ? 0 : WAITS_ON_STATUS);
        } else {
            EXPECT_EQ(recv.out, "9\n");
            EXPECT_EQ(recv.err, RECV_USAGE);
            EXPECT_EQ(recv.status, 255);
        }

        const ProgramRun send =
            run(Program::SEND, args_of(Program::SEND, count), {"TAVI_SIM_EXPORTED=18"});
        if (count == 2) {
            EXPECT_EQ(send.out, "unexport\n" + PIN_18 + "Disabled Port\n");
            EXPECT_EQ(send.status, 0);
        } else if (count >= 4 && count <= 34) {
            EXPECT_EQ(send.out, PIN_18 + "mode = 0\n" + data_line(std::min(count - 2, 31)));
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
