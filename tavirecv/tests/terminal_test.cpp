// The built tavirecv with standard error on a terminal, on the stand-ins: the
// line that says where and for what it waits, the line that says why it
// refused a frame, and the repeats of a reason counted. Standard output and
// the status stay what they are off a terminal.

#include "ir_frame.h"
#include "run_program.h"
#include "scratch_files.h"
#include "tavisim.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string CHARDEV = "--chardev";
const std::string WAITING_ON_18 = "tavirecv: waiting on BCM 18 (pin 12), ";
const std::string REFUSED = "tavirecv: refused: ";

const std::vector<uint8_t> AEHA_CODE = {0x12, 0x34, 0x04};
const std::vector<uint8_t> NEC_CODE = {0x00, 0xFF, 0x5A, 0xA5};
const std::vector<uint8_t> SIRC_CODE = {0x01, 0x05};

Waveform nec(const std::vector<uint8_t> &bytes, size_t bits) {
    return pulse_distance_frame(NEC_US, bytes, bits);
}

// A NEC frame whose ninth space is too long for a bit and too short to end it.
Waveform nec_broken_after_8_bits() {
    std::vector<uint32_t> spaces = bit_spaces(NEC_US, frame_bits(NEC_CODE, 32));
    spaces[8] = 5000;
    return pulse_distance_frame(NEC_US, spaces);
}

class OnTerminal : public ScratchFiles {
  protected:
    void SetUp() override {
        ScratchFiles::SetUp();
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0) {
            GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
        }
        close(terminal);
    }

    std::string wave(const Waveform &w) { return "TAVI_SIM_WAVE=" + write_wave(w); }

    ProgramRun run(const std::vector<std::string> &args, const std::vector<std::string> &settings,
                   bool terminal) const {
        ProgramOptions o;
        o.argv0 = "tavirecv";
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.env = settings;
        o.stderr_on_terminal = terminal;
        add_env_defaults(o,
                         {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "ASAN_OPTIONS=verify_asan_link_order=0",
                          "TAVI_SIM_MAX_SAMPLES=2000000"});
        return run_program(TAVIRECV_PATH, args, o);
    }

    // Runs on a terminal and off one: the same output and status; off it,
    // standard error holds only what the terminal's lines do not. Returns
    // the terminal's lines.
    std::vector<std::string> notes(const std::vector<std::string> &args,
                                   std::vector<std::string> settings, const Waveform &played) {
        if (!played.empty()) {
            settings.push_back(wave(played));
        }
        const ProgramRun piped = run(args, settings, false);
        const ProgramRun shown = run(args, settings, true);
        EXPECT_FALSE(shown.timed_out);
        EXPECT_EQ(shown.out, piped.out);
        EXPECT_EQ(shown.status, piped.status);
        std::string notes_removed;
        for (const std::string &line : lines_of(shown.err)) {
            if (line.rfind("tavirecv: ", 0) != 0) {
                notes_removed += line + "\n";
            }
        }
        EXPECT_EQ(notes_removed, piped.err);
        return lines_of(shown.err);
    }
};

struct WaitingCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> settings;
    Waveform played;
    std::string line; // after "tavirecv: waiting on BCM 18 (pin 12), "; empty: none
};

void PrintTo(const WaitingCase &c, std::ostream *os) {
    *os << c.name;
}

class Waiting : public OnTerminal, public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(Waiting, SaysWhereAndForWhatOnceTheLineIsOpen) {
    const WaitingCase &c = GetParam();
    const std::vector<std::string> lines = notes(c.args, c.settings, c.played);
    if (c.line.empty()) {
        for (const std::string &line : lines) {
            EXPECT_NE(line.rfind("tavirecv: ", 0), 0U) << line;
        }
        return;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), WAITING_ON_18 + c.line);
}

const Waveform NO_WAVE;

// clang-format off
const WaitingCase WAITING_CASES[] = {
    {"any_format", {"18", "255", "0"}, {}, NO_WAVE,
     "sysfs line 18, for one AEHA, NEC or SIRC frame; giving up after 0 s"},
    {"nec_on_a_pi4", {"18", "1", "0"}, {"TAVI_SIM_LAYOUT=pi4"}, NO_WAVE,
     "sysfs line 530, for one NEC frame; giving up after 0 s"},
    {"sirc_on_a_pi5", {"18", "2", "3"}, {"TAVI_SIM_LAYOUT=pi5"}, NO_WAVE,
     "sysfs line 589, for one SIRC frame; giving up after 3 s"},
    {"no_time_limit", {"18"}, {}, nec(NEC_CODE, 32),
     "sysfs line 18, for one AEHA, NEC or SIRC frame; no time limit"},
    {"negative_wait", {"18", "255", "-4"}, {}, nec(NEC_CODE, 32),
     "sysfs line 18, for one AEHA, NEC or SIRC frame; no time limit"},
    {"chardev_on_a_pi5", {CHARDEV, "18", "0", "0"}, {"TAVI_SIM_LAYOUT=pi5"}, NO_WAVE,
     "/dev/gpiochip4 line 18, for one AEHA frame; giving up after 0 s"},
    {"kernel_without_the_export_file", {"18", "255", "0"}, {"TAVI_SIM_SYSFS_LEGACY=0"}, NO_WAVE,
     "/dev/gpiochip0 line 18, for one AEHA, NEC or SIRC frame; giving up after 0 s"},
    {"all", {"--all", "18", "0"}, {}, NO_WAVE,
     "sysfs line 18, for a whole transmission; giving up after 0 s"},
    {"raw", {"-r", "18", "0"}, {}, NO_WAVE,
     "sysfs line 18, for a whole transmission, every frame raw; giving up after 0 s"},
    {"protocol", {"18", "Samsung32", "0"}, {}, NO_WAVE,
     "sysfs line 18, for one samsung32 frame; giving up after 0 s"},
    {"first_frame_raw", {"18", "RAW", "0"}, {}, NO_WAVE,
     "sysfs line 18, for the first frame of a transmission, raw; giving up after 0 s"},
    // Before the line is open there is nothing to wait on.
    {"refused_port", {"1"}, {}, NO_WAVE, ""},
    {"release", {"18", "-1"}, {}, NO_WAVE, ""},
    {"line_not_opened", {"18"}, {"TAVI_SIM_FAIL=export"}, NO_WAVE, ""},
    {"help", {"--help"}, {}, NO_WAVE, ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Waiting, ::testing::ValuesIn(WAITING_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusalCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> settings;
    Waveform played;
    std::string reason; // the first refusal's, after "tavirecv: refused: "
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

class Refusal : public OnTerminal, public ::testing::WithParamInterface<RefusalCase> {};

// The first line after the waiting one; lengths measured on the character
// device are the waveform's own.
TEST_P(Refusal, SaysWhy) {
    const RefusalCase &c = GetParam();
    const std::vector<std::string> lines = notes(c.args, c.settings, c.played);
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[1], REFUSED + c.reason);
}

const std::vector<std::string> CLASSIC = {"18", "255", "1"};
const std::vector<std::string> CLASSIC_CHARDEV = {CHARDEV, "18", "255", "1"};
const std::vector<std::string> ALL = {"--all", "18", "1"};

Waveform sirc_press_of(const std::vector<uint8_t> &bytes, size_t bits) {
    return sirc_press(sirc_frame(bytes, bits));
}

// clang-format off
const RefusalCase REFUSAL_CASES[] = {
    {"noise", CLASSIC_CHARDEV, {}, mark(200), "no leader, a low of 200 us"},
    {"held_low", CLASSIC, {}, mark(40000), "line held low"},
    {"nec_repeat_code", CLASSIC_CHARDEV, {}, sequence({mark(9000), space(2250), mark(560)}),
     "unknown protocol: leader +9000 -2250"},
    {"format_named_not_this", {CHARDEV, "18", "2", "1"}, {}, nec(NEC_CODE, 32),
     "no SIRC leader: +8736 -4368"},
    {"leader_alone", CLASSIC, {}, mark(8736), "a leader and nothing after it"},
    {"broken", CLASSIC, {}, nec_broken_after_8_bits(), "NEC frame broken after 8 bits"},
    {"nec_31_bits", CLASSIC, {}, nec(NEC_CODE, 31), "wrong length: NEC frame of 31 bits"},
    {"nec_33_bits", CLASSIC, {}, nec({0x00, 0xFF, 0x5A, 0xA5, 0x01}, 33),
     "wrong length: NEC frame of more than 32 bits"},
    {"aeha_17_bits", CLASSIC, {}, pulse_distance_frame(AEHA_US, {0x12, 0x30, 0x01}, 17),
     "wrong length: AEHA frame of 17 bits"},
    {"aeha_past_the_buffer", CLASSIC, {}, pulse_distance_frame(AEHA_US, std::vector<uint8_t>(36, 0x5A), 288),
     "wrong length: AEHA frame of more than 255 bits"},
    {"sirc_12_bits", CLASSIC, {}, sirc_press_of(SIRC_CODE, 12), "wrong length: SIRC frame of 12 bits"},
    {"sirc_alone", CLASSIC, {}, sirc_frame(SIRC_CODE, 15), "SIRC frame not repeated alike by the next"},
    {"sirc_frames_disagree", CLASSIC, {},
     sequence({sirc_frame({0x01, 0x05}, 15), space(20000), sirc_frame({0x02, 0x05}, 15),
               space(20000), sirc_frame({0x03, 0x05}, 15)}),
     "SIRC frame not repeated alike by the next"},
    {"zero_test", CLASSIC, {}, nec({0x00, 0x00, 0x12, 0xED}, 32), "bytes 0 and 1 are 0"},
    {"aeha_check", CLASSIC, {}, pulse_distance_frame(AEHA_US, {0x12, 0x34, 0x05}, 24),
     "AEHA check failed"},
    {"nec_check", CLASSIC, {}, nec({0x00, 0xFF, 0x5A, 0xA6}, 32), "NEC check failed"},
    {"edges_lost", CLASSIC_CHARDEV, {"TAVI_SIM_EVENT_MISS=40"}, nec(NEC_CODE, 32), "edges lost"},

    // The recording modes.
    {"lone_pulse", ALL, {}, mark(600), "noise: lone pulses"},
    {"recording_held_low", ALL, {}, mark(150000), "line held low"},
    {"recording_edges_lost", {CHARDEV, "--all", "18", "1"}, {"TAVI_SIM_EVENT_MISS=40"},
     nec(NEC_CODE, 32), "edges lost: the whole transmission passed over"},
    {"recording_over_the_limit", ALL, {},
     repeated(sequence({mark(300), space(300)}), IR_TRANSMISSION_MAX_DURATIONS),
     "noise: more than 4096 marks and spaces in one transmission"},
    {"other_protocols", {"18", "sirc", "1"}, {},
     sequence({nec(NEC_CODE, 32), space(40000), mark(9000), space(2250), mark(560)}),
     "no sirc frame, only nec, nec-repeat"},
    {"unknown_protocol", {"18", "nec", "1"}, {},
     sequence({mark(3000), space(3000), mark(3000), space(10000), mark(3000), space(3000), mark(3000)}),
     "unknown protocol: 2 raw frames"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(REFUSAL_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// A refusal line's count: 1 without "(xN)".
uint64_t count_of(const std::string &line) {
    const size_t at = line.rfind(" (x");
    return at == std::string::npos ? 1 : std::stoull(line.substr(at + 3));
}

// Noise pulses for 2 s, 200 a second, none of them a leader: the first is
// said, the rest counted, a line a second at most; every one is counted
// once by the end. A frame refused for a reason of its own among them is
// said at once.
TEST_F(OnTerminal, CountsTheRepeatsOfAReason) {
    constexpr size_t PULSES = 400;
    const Waveform noise = repeated(sequence({mark(200), space(4800)}), PULSES / 2);
    const Waveform failing = pulse_distance_frame(AEHA_US, {0x12, 0x34, 0x05}, 24);
    // The failing frame starts the wait over.
    const std::vector<std::string> lines =
        notes({CHARDEV, "18", "255", "3"}, {},
              sequence({noise, space(20000), failing, space(20000), noise}));
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[1], REFUSED + "no leader, a low of 200 us");
    uint64_t noise_refusals = 0;
    size_t noise_lines = 0;
    size_t check_lines = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.rfind(REFUSED + "no leader, a low of ", 0) == 0) {
            ++noise_lines;
            noise_refusals += count_of(line);
            EXPECT_TRUE(i == 1 || line.find(" (x") != std::string::npos) << line;
        } else {
            EXPECT_EQ(line, REFUSED + "AEHA check failed");
            ++check_lines;
        }
    }
    EXPECT_EQ(noise_refusals, PULSES);
    EXPECT_EQ(check_lines, 1U);
    // The first line, one a second over some 2 s, and the count left at the end.
    EXPECT_LE(noise_lines, 4U);
}

// A number refused as the value that would be a wait: the person at the
// terminal is told that the value comes first; a script sees the classic
// refusal alone. Values that are no wait get no such line.
TEST_F(OnTerminal, SaysThatAWaitComesAfterTheValue) {
    EXPECT_EQ(notes({"18", "30"}, {}, {}),
              (std::vector<std::string>{"Unsupported Value Error, 30",
                                        "tavirecv: the number after the port is the value (0, 1, "
                                        "2 or 255); a wait comes after it: PORT 255 30 waits 30 s "
                                        "for any of the three formats"}));
    EXPECT_EQ(notes({"18", "-2"}, {}, {}), std::vector<std::string>{"Unsupported Value Error, -2"});
}

} // namespace
