// The built tavirecv run on the preloaded sysfs stand-in: every way it ends,
// what it does to the sysfs files and the pull command, and its waits.

#include "expected_lines.h"
#include "program_info.h"
#include "run_program.h"
#include "scratch_files.h"
#include "tavisim.h"
#include "waves.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace {

const std::string USAGE = "usage: tavirecv port [[value] wait(sec.) ]\n";

const std::vector<uint8_t> AEHA_CODE = {0x12, 0x34, 0x04};
const std::vector<uint8_t> NEC_CODE = {0x00, 0xFF, 0x5A, 0xA5};
const std::vector<uint8_t> SIRC_CODE = {0x01, 0x05};
// Reads as 12 34 04 00 only when AEHA is named (bit threshold 2184): under
// recognition the leader space makes it NEC (threshold 1092), every bit
// reads 1, and the NEC check fails.
constexpr PulseDistanceTiming AEHA_ON_NEC_LEADER = {8736, 4368, 546, 1600, 3000};
const std::vector<uint8_t> AEHA_CODE_4 = {0x12, 0x34, 0x04, 0x00};

// 36 bytes fill the buffer; once the data marks after it could start frames,
// this one came back as EB EB 40 21.
const std::vector<uint8_t> AEHA_36_BYTES = {0xB4, 0x2A, 0x17, 0xE9, 0xB5, 0x93, 0xBE, 0xA8, 0xBF,
                                            0x05, 0x3A, 0xC6, 0x9A, 0x8B, 0x1D, 0xF5, 0x8D, 0x1A,
                                            0xFB, 0xA2, 0xDB, 0xE9, 0x70, 0x57, 0x15, 0xCD, 0x83,
                                            0x62, 0xA1, 0x67, 0x39, 0x55, 0xD7, 0xD7, 0x81, 0x42};

// A NEC frame broken by a space too long for a bit; what follows the break
// reads as the AEHA code 12 34 04 from a data mark on, with its space of
// 1638 us as the leader space.
Waveform nec_broken_before_an_aeha_code() {
    std::vector<uint32_t> spaces(8, NEC_US.zero_space);
    spaces.push_back(5000);
    spaces.push_back(NEC_US.one_space);
    for (bool bit : frame_bits(AEHA_CODE, 24)) {
        spaces.push_back(bit ? NEC_US.one_space : NEC_US.zero_space);
    }
    return pulse_distance_frame(NEC_US, spaces);
}

// The longest code the 32-byte buffer takes: 31 bytes.
std::vector<uint8_t> code_of_31_bytes() {
    std::vector<uint8_t> bytes(31);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0x40});
    bytes[0] = 0x12;
    bytes[1] = 0x34;
    bytes[2] = 0x04;
    return bytes;
}

class Receiver : public ScratchFiles {
  protected:
    // The events of the runs since the last call.
    std::string log() const { return take("log"); }

    // Writes a waveform file and returns the setting that plays it.
    std::string wave(const Waveform &w) { return "TAVI_SIM_WAVE=" + write_wave(w); }

    ProgramOptions options(const std::vector<std::string> &settings) const {
        ProgramOptions o;
        o.argv0 = "tavirecv";
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.env = settings;
        add_env_defaults(o,
                         {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "ASAN_OPTIONS=verify_asan_link_order=0",
                          "TAVI_SIM_LOG=" + path("log"), "TAVI_SIM_MAX_SAMPLES=2000000"});
        return o;
    }

    ProgramRun run(const std::vector<std::string> &args,
                   const std::vector<std::string> &settings = {}) const {
        return run_program(TAVIRECV_PATH, args, options(settings));
    }

    // Both streams down one pipe, in the order written.
    std::string run_merged(const std::vector<std::string> &args,
                           const std::vector<std::string> &settings = {}) const {
        ProgramOptions o = options(settings);
        o.merge_streams = true;
        return run_program(TAVIRECV_PATH, args, o).combined;
    }
};

struct EndCase {
    const char *name;
    std::vector<std::string> args;
    // Stand-in settings; WAVE= names a waveform played through wave().
    std::vector<std::string> settings;
    Waveform played;
    Ending end;
};

void PrintTo(const EndCase &c, std::ostream *os) {
    *os << c.name;
}

class ProgramEnd : public Receiver, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ProgramEnd, PrintsAndExitsAsExpected) {
    const EndCase &c = GetParam();
    std::vector<std::string> settings = c.settings;
    if (!c.played.empty()) {
        settings.push_back(wave(c.played));
    }
    const ProgramRun r = run(c.args, settings);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.end.out);
    EXPECT_EQ(r.err, c.end.err);
    EXPECT_EQ(r.status, c.end.status);
    EXPECT_EQ(run_merged(c.args, settings), c.end.err + c.end.out) << "the message comes first";
}

// The receiver's refusals: the message, then 9.
Ending refusal(const std::string &message) {
    return refused("9\n", message);
}

Ending prints(const std::string &line) {
    return {line, "", 0};
}

const Waveform NO_WAVE;
const Waveform AEHA_FRAME = pulse_distance_frame(AEHA_US, AEHA_CODE, 24);
const Waveform NEC_FRAME = pulse_distance_frame(NEC_US, NEC_CODE, 32);
// SIRC codes count when two frames in a row agree: a whole press.
const Waveform SIRC_FRAME = sirc_press(sirc_frame(SIRC_CODE, 15));
const Waveform AEHA_4_ON_NEC_LEADER = pulse_distance_frame(AEHA_ON_NEC_LEADER, AEHA_CODE_4, 32);

// clang-format off
const EndCase END_CASES[] = {
    {"no_arguments",   {},                      {}, NO_WAVE, refusal(USAGE)},
    {"four_arguments", {"18", "255", "1", "1"}, {}, NO_WAVE, refusal(USAGE)},
    {"port_1",              {"1"},           {}, NO_WAVE, refusal("Unsupported Port Error, 1\n")},
    {"port_minus_1",        {"-1"},          {}, NO_WAVE, refusal("Unsupported Port Error, -1\n")},
    {"port_without_digits", {"x"},           {}, NO_WAVE, refusal("Unsupported Port Error, 0\n")},
    {"port_beyond_32_bits", {"99999999999"}, {}, NO_WAVE,
     refusal("Unsupported Port Error, 2147483647\n")},
    {"unlisted_port_not_released", {"5", "-1"}, {}, NO_WAVE,
     refusal("Unsupported Port Error, 5\n")},
    {"value_3",       {"18", "3"},   {}, NO_WAVE, refusal("Unsupported Value Error, 3\n")},
    {"value_254",     {"18", "254"}, {}, NO_WAVE, refusal("Unsupported Value Error, 254\n")},
    {"value_minus_2", {"18", "-2"},  {}, NO_WAVE, refusal("Unsupported Value Error, -2\n")},
    {"released",                        {"18", "-1"},      {}, NO_WAVE, prints("-1\n")},
    {"released_third_argument_ignored", {"18", "-1", "x"}, {}, NO_WAVE, prints("-1\n")},
    {"released_exported_port",          {"18", "-1"}, {"TAVI_SIM_EXPORTED=18"}, NO_WAVE,
     prints("-1\n")},
    {"release_failed",   {"18", "-1"}, {"TAVI_SIM_FAIL=unexport"}, NO_WAVE, refusal("IO Error\n")},
    {"export_failed",    {"18"},       {"TAVI_SIM_FAIL=export"},   NO_WAVE, refusal("IO Error\n")},
    {"direction_failed", {"18"},       {"TAVI_SIM_FAIL=direction"}, NO_WAVE,
     refusal("IO Error " + DIRECTION_18 + "\n")},
    {"value_failed_after_export", {"18"}, {"TAVI_SIM_FAIL=value"}, NO_WAVE,
     refusal("IO Error " + VALUE_18 + "\n")},
    {"wait_over", {"18", "255", "1"}, {}, NO_WAVE, TIMED_OUT},

    // Decoded frames, each format recognised and named.
    {"aeha",       {"18"},           {}, AEHA_FRAME, prints("12 34 04 \n")},
    {"aeha_named", {"18", "0", "1"}, {}, AEHA_FRAME, prints("12 34 04 \n")},
    {"nec",        {"18"},           {}, NEC_FRAME,  prints("00 FF 5A A5 \n")},
    {"nec_named",  {"18", "1"},      {}, NEC_FRAME,  prints("00 FF 5A A5 \n")},
    {"sirc",       {"18"},           {}, SIRC_FRAME, prints("01 05 \n")},
    {"sirc_named", {"18", "2"},      {}, SIRC_FRAME, prints("01 05 \n")},
    {"value_without_digits_is_aeha", {"18", "+"}, {}, AEHA_FRAME, prints("12 34 04 \n")},
    // A word there that names no protocol is a mistyped name, not mode 0.
    {"value_mistyped_protocol", {"18", "samsung"}, {}, NO_WAVE,
     refusal("Unsupported Protocol Error, samsung (samsung32?)\n")},
    {"value_mistyped_raw", {"18", " RAV ", "10"}, {}, NO_WAVE,
     refusal("Unsupported Protocol Error, RAV (raw?)\n")},
    {"value_a_keyword", {"18", "carrier"}, {}, NO_WAVE,
     refusal("Unsupported Protocol Error, carrier (tavisend --help lists the protocols)\n")},
    {"value_word_near_nothing", {"18", "x"}, {}, NO_WAVE,
     refusal("Unsupported Protocol Error, x (tavisend --help lists the protocols)\n")},
    // An AEHA code under NEC's leader is neither format's frame, recognised
    // or named.
    {"not_decoded_when_recognised",  {"18", "255", "1"}, {}, AEHA_4_ON_NEC_LEADER, TIMED_OUT},
    {"not_decoded_when_named",       {"18", "0", "1"},   {}, AEHA_4_ON_NEC_LEADER, TIMED_OUT},
    // Whole bytes are printed, and a 20-bit SIRC code's last 5 bits as a
    // byte of their own.
    {"bits_24_print_3_bytes", {"18"}, {}, pulse_distance_frame(AEHA_US, {0x12, 0x34, 0x04}, 24),
     prints("12 34 04 \n")},
    {"sirc_20_bits_print_3_bytes", {"18"}, {}, sirc_press(sirc_frame({0x15, 0xA5, 0x1B}, 20)),
     prints("15 A5 1B \n")},
    {"bits_248_print_31_bytes", {"18"}, {}, pulse_distance_frame(AEHA_US, code_of_31_bytes(), 248),
     prints("12 34 04 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58 59 5A "
            "5B 5C 5D 5E \n")},
    // Partial bytes are refused (AEHA frames carry whole bytes).
    {"bits_17_refused", {"18", "255", "1"}, {}, pulse_distance_frame(AEHA_US, {0x12, 0x30, 0x01}, 17),
     TIMED_OUT},
    // A frame starts only at a leader: after a frame too long for the
    // buffer, or a break inside one, its data marks start nothing.
    {"frame_past_the_buffer", {"18", "255", "1"}, {},
     pulse_distance_frame(AEHA_US, AEHA_36_BYTES, 8 * AEHA_36_BYTES.size()), TIMED_OUT},
    {"break_inside_a_frame",  {"18", "255", "1"}, {}, nec_broken_before_an_aeha_code(), TIMED_OUT},
    // A failed frame is passed over in silence.
    {"failed_frame_then_good_one", {"18"}, {},
     sequence({pulse_distance_frame(AEHA_US, {0x12, 0x34, 0x05}, 24), space(50000), AEHA_FRAME}),
     prints("12 34 04 \n")},

    // The wait.
    {"wait_0_line_high", {"18", "255", "0"}, {}, NO_WAVE, TIMED_OUT},
    {"wait_0_line_low_decodes_first",  {"18", "255", "0"}, {"TAVI_SIM_WAVE_START_US=0"},
     AEHA_FRAME, prints("12 34 04 \n")},
    {"wait_0_line_low_failed_attempt", {"18", "255", "0"}, {"TAVI_SIM_WAVE_START_US=0"},
     mark(100),  TIMED_OUT},
    {"negative_wait_is_no_limit",      {"18", "255", "-5"}, {"TAVI_SIM_WAVE_START_US=3000000"},
     AEHA_FRAME, prints("12 34 04 \n")},
    {"wait_1_before_that_frame",       {"18", "255", "1"},  {"TAVI_SIM_WAVE_START_US=3000000"},
     AEHA_FRAME, TIMED_OUT},
    {"no_wait_goes_on",       {"18"},             {"TAVI_SIM_MAX_SAMPLES=2000"}, NO_WAVE, WAITS_ON},
    {"negative_wait_goes_on", {"18", "255", "-1"}, {"TAVI_SIM_MAX_SAMPLES=2000"}, NO_WAVE,
     WAITS_ON},
    // Clamped to 2147483647 s, which must not wrap to a short limit.
    {"wait_beyond_32_bits_goes_on", {"18", "255", "99999999999"},
     {"TAVI_SIM_MAX_SAMPLES=2000", "TAVI_SIM_SAMPLE_US=100000"}, NO_WAVE, WAITS_ON},

    // A value file without text, or gone, reads as not low.
    {"empty_first_reading",     {"18", "255", "0"}, {"TAVI_SIM_VALUE_EMPTY=1"},   NO_WAVE,
     TIMED_OUT},
    {"empty_samples_wait_over", {"18", "255", "1"}, {"TAVI_SIM_VALUE_EMPTY=all"}, NO_WAVE,
     TIMED_OUT},
    {"empty_samples_no_wait",   {"18"}, {"TAVI_SIM_VALUE_EMPTY=all", "TAVI_SIM_MAX_SAMPLES=2000"},
     NO_WAVE, WAITS_ON},
    {"port_vanishes_wait_over", {"18", "255", "1"}, {"TAVI_SIM_VANISH_AFTER=3"},   NO_WAVE,
     TIMED_OUT},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ProgramEnd, ::testing::ValuesIn(END_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// What the program did to the sysfs files, the shell and the clock.
TEST_F(Receiver, ExportsAnUnexportedPortAndMakesItAnInput) {
    ASSERT_EQ(run({"18", "255", "0"}).out, "00 \n");
    EXPECT_EQ(log(), "refused " + VALUE_18 + "\nwrite /sys/class/gpio/export 18\\n\nwrite " +
                         DIRECTION_18 + " in\\n\n" + PULL_18 + "samples 3\n");
}

TEST_F(Receiver, UsesAnExportedPortAsItIs) {
    ASSERT_EQ(run({"18", "255", "0"}, {"TAVI_SIM_EXPORTED=18"}).out, "00 \n");
    EXPECT_EQ(log(), PULL_18 + "samples 2\n") << "no export, no direction, no pause";
}

TEST_F(Receiver, RetriesTheDirectionFile) {
    ASSERT_EQ(run({"18", "255", "0"}, {"TAVI_SIM_DIRECTION_AFTER=1"}).out, "00 \n");
    EXPECT_EQ(log(), "refused " + VALUE_18 + "\nwrite /sys/class/gpio/export 18\\n\nrefused " +
                         DIRECTION_18 + "\nusleep 50000\nwrite " + DIRECTION_18 + " in\\n\n" +
                         PULL_18 + "samples 3\n");
}

TEST_F(Receiver, GivesUpOnTheDirectionFileAfterThreeAttempts) {
    ASSERT_EQ(run({"18"}, {"TAVI_SIM_DIRECTION_AFTER=3"}).status, 255);
    const std::string attempt = "refused " + DIRECTION_18 + "\nusleep 50000\n";
    EXPECT_EQ(log(), "refused " + VALUE_18 + "\nwrite /sys/class/gpio/export 18\\n\n" + attempt +
                         attempt + attempt + "samples 1\n");
}

TEST_F(Receiver, ReleasesThePortOnly) {
    ASSERT_EQ(run({"18", "-1", "0"}).out, "-1\n");
    EXPECT_EQ(log(), "write /sys/class/gpio/unexport 18\\n\nsamples 0\n");
    ASSERT_EQ(run({"5", "-1"}).status, 255);
    EXPECT_EQ(log(), "samples 0\n") << "an unlisted port is not released";
}

TEST_F(Receiver, EmptyFirstReadingStartsNoDecode) {
    ASSERT_EQ(run({"18", "255", "0"}, {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_VALUE_EMPTY=1"}).out,
              "00 \n");
    EXPECT_EQ(log(), PULL_18 + "samples 2\n");
}

// One sample a tenth of a second: the limit passes at the first sample
// after wait x 10 samples, the first reading counted.
TEST_F(Receiver, HonoursWaitsBeyondTheSignedMicrosecondRange) {
    for (const auto &[wait, samples] : {std::pair{"2148", "21481"}, std::pair{"4295", "42951"}}) {
        ASSERT_EQ(
            run({"18", "255", wait}, {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_SAMPLE_US=100000"}).out,
            "00 \n")
            << wait;
        EXPECT_EQ(log(), PULL_18 + "samples " + samples + "\n") << wait;
    }
}

// Each kernel generation numbers the header's lines from its chip's base:
// the files are the line's, the pull command and the messages about the
// port keep the BCM number.
struct Layout {
    const char *name;
    std::string line_18; // the line of BCM 18
};

class OnLayout : public Receiver, public ::testing::WithParamInterface<Layout> {
  protected:
    std::string layout() const { return std::string("TAVI_SIM_LAYOUT=") + GetParam().name; }
    std::string line_dir() const { return "/sys/class/gpio/gpio" + GetParam().line_18; }
    std::string value() const { return line_dir() + "/value"; }
    std::string direction() const { return line_dir() + "/direction"; }
    std::string pull() const {
        return "system /usr/bin/gpio -g mode  18 tri [open: " + value() + "]\n";
    }
};

void PrintTo(const Layout &l, std::ostream *os) {
    *os << l.name;
}

TEST_P(OnLayout, ReceivesOnAnExportedLine) {
    const ProgramRun r = run({"18", "1", "1"}, {layout(), "TAVI_SIM_EXPORTED=" + GetParam().line_18,
                                                wave(pulse_distance_frame(NEC_US, NEC_CODE, 32))});
    EXPECT_EQ(r.out, "00 FF 5A A5 \n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(log().substr(0, pull().size()), pull());
}

TEST_P(OnLayout, ExportsTheLineAndMakesItAnInput) {
    const ProgramRun r = run({"18", "255", "0"}, {layout()});
    EXPECT_EQ(r.out, "00 \n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(log(), "refused " + value() + "\nwrite /sys/class/gpio/export " + GetParam().line_18 +
                         "\\n\nwrite " + direction() + " in\\n\n" + pull() + "samples 3\n");
}

TEST_P(OnLayout, ReleasesTheLine) {
    const ProgramRun r = run({"18", "-1"}, {layout(), "TAVI_SIM_EXPORTED=" + GetParam().line_18});
    EXPECT_EQ(r.out, "-1\n");
    EXPECT_EQ(log(), "write /sys/class/gpio/unexport " + GetParam().line_18 + "\\n\nsamples 0\n");
}

TEST_P(OnLayout, NamesTheLinesFilesInMessages) {
    EXPECT_EQ(run({"18"}, {layout(), "TAVI_SIM_FAIL=direction"}).err,
              "IO Error " + direction() + "\n");
    EXPECT_EQ(run({"18"}, {layout(), "TAVI_SIM_FAIL=value"}).err, "IO Error " + value() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Kernels, OnLayout,
                         ::testing::Values(Layout{"legacy", "18"}, Layout{"pi0-3", "530"},
                                           Layout{"pi4", "530"}, Layout{"pi5", "589"}),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The pull resistors go off through the first utility installed, and the
// shell never gets a command that it would not find.
TEST_F(Receiver, SwitchesThePullOffWithTheUtilityThatIsInstalled) {
    const std::string open = " [open: " + VALUE_18 + "]\n";
    const std::pair<const char *, std::string> cases[] = {
        {"gpio", PULL_18},
        {"gpio,pinctrl", PULL_18},
        {"pinctrl", "system /usr/bin/pinctrl set 18 pn" + open},
        {"none", ""},
    };
    for (const auto &[tools, pull] : cases) {
        SCOPED_TRACE(tools);
        const ProgramRun r =
            run({"18", "0", "1"}, {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_TOOLS=" + std::string(tools),
                                   wave(pulse_distance_frame(AEHA_US, AEHA_CODE, 24))});
        EXPECT_EQ(r.out, "12 34 04 \n");
        EXPECT_EQ(r.err, "") << "a successful receive leaves standard error empty";
        const std::string events = log();
        EXPECT_EQ(events.substr(0, events.find("samples ")), pull);
    }
}

TEST_F(Receiver, NoisePulsesDoNotRestartTheTimeLimit) {
    // Short pulses for 4 s, each close enough to the next for a leader
    // space: none is a leader, so a wait of 2 s ends 2 s after the start
    // (and the few samples it takes to see that), not 2 s after the last.
    const Waveform noise = repeated(sequence({mark(200), space(4800)}), 800);
    const ProgramRun r = run({"18", "255", "2"}, {"TAVI_SIM_EXPORTED=18", wave(noise)});
    EXPECT_EQ(r.out, "00 \n");
    const std::string events = log();
    const size_t at = events.rfind("samples ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(10 * std::stoull(events.substr(at + 8)), 2001000U);
}

TEST_F(Receiver, ShortSircLeadersDecodeAtEveryPhaseOfSlowSampling) {
    // A remote's leader of 2300 us, sampled every 170 us (as slow as SIRC
    // bits are sure to read right): 13 or 14 samples see it, and the wait
    // loop takes the first of them, so it measures 2040 us at the least.
    constexpr PulseWidthTiming SHORT_LEADER = {2300, 598, 598, 1196, 598};
    const Waveform frame =
        sirc_press(pulse_width_frame(SHORT_LEADER, bit_marks(SIRC_US, sirc_bits(SIRC_CODE, 15))));
    for (int phase = 0; phase < 170; phase += 17) {
        const ProgramRun r =
            run({"18", "255", "1"},
                {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_SAMPLE_US=170",
                 "TAVI_SIM_WAVE_START_US=" + std::to_string(20000 + phase), wave(frame)});
        EXPECT_EQ(r.out, "01 05 \n") << "phase " << phase;
    }
}

TEST_F(Receiver, TimeLimitRestartsWithEveryDecodeAttempt) {
    // Frames that get past the leader and fail the check, one every half
    // second for some 3.5 s: a wait of 2 s runs out only after the last.
    const Waveform failing = pulse_distance_frame(AEHA_US, {0x12, 0x34, 0x05}, 24);
    constexpr uint64_t PERIOD = 500000;
    constexpr int FRAMES = 8;
    const Waveform noise = repeated(
        sequence({failing, space(static_cast<uint32_t>(PERIOD - wave_duration_us(failing)))}),
        FRAMES);
    const ProgramRun r =
        run({"18", "255", "2"}, {"TAVI_SIM_EXPORTED=18", "TAVI_SIM_LOG_CLOCK=1", wave(noise)});
    EXPECT_EQ(r.out, "00 \n");
    const std::string events = log();
    const size_t at = events.rfind("clock ");
    ASSERT_NE(at, std::string::npos);
    // The time at the end, on the waveform's scale, and the last data phase
    // after the last leader. (The wait may sleep between its samples: their
    // count says nothing of the time.)
    const uint64_t elapsed = std::stoull(events.substr(at + 6));
    const uint64_t last_data_phase =
        (FRAMES - 1) * PERIOD + AEHA_US.leader_mark + AEHA_US.leader_space;
    EXPECT_GT(elapsed, last_data_phase + 1000000);
    EXPECT_LE(elapsed, last_data_phase + 2000000);
}

// Help and version, alone or among other arguments: then nothing else is
// done. The help spells out what each mode takes. Run under its path, as
// valgrind shows it too.
TEST_F(Receiver, HelpAndVersionWhereverTheyStand) {
    const std::string help =
        "usage: " TAVIRECV_PATH " [--chardev] port [value [wait(sec.)]]\n"
        "       " TAVIRECV_PATH " [--chardev] --all port [wait(sec.)]\n"
        "       " TAVIRECV_PATH " [--chardev] --raw port [wait(sec.)]\n"
        "       " TAVIRECV_PATH " [--chardev] [--carrier HZ] --learn FILE port NAME...\n"
        "       " TAVIRECV_PATH " [--chardev] --watch [--names FILE] port\n"
        "       " TAVIRECV_PATH " port -1\n"
        "  port        BCM GPIO number of the input: 2, 3, 4, 7, 8, 9, 10, "
        "11, 14, 15, 17, 18, 22, 23, 24, 25, 27\n"
        "  value       0 AEHA, 1 NEC, 2 SIRC only; 255 (the default) recognises the format;\n"
        "              a protocol's name (as tavisend --help lists them) or raw: one frame\n"
        "              of it, printed as transmission text; any other word is refused;\n"
        "              -1 releases the port\n"
        "  wait(sec.)  after a value, never in its place (tavirecv 18 255 30; a lone 30 is\n"
        "              a value): gives up after this many seconds and prints \"00 \"; none\n"
        "              or negative: waits for ever\n"
        "  -a, --all   the whole transmission, every frame of one press, as transmission text;\n"
        "              each frame named by its protocol where one is sure, else raw; the wait\n"
        "              right after the port\n"
        "  -r, --raw   the whole transmission, every frame raw: the marks and spaces measured\n"
        "  --chardev   reads the line through the GPIO character device, as it does where the\n"
        "              kernel has no sysfs export file\n"
        "  --lirc DEVICE  reads the pulses and spaces that a kernel IR driver timed from its\n"
        "              LIRC device (/dev/lirc0), as it does where gpio-ir-recv holds the port\n"
        "  -l, --learn FILE  learns a remote's buttons into the Flipper .ir file FILE, each\n"
        "              pressed twice: the NAMEs after the port, or, at a terminal, names asked\n"
        "  -c, --carrier HZ  with --learn: the carrier of raw signals whose frames give none\n"
        "  -w, --watch keeps receiving: a line for each press, a held button's repeats marked\n"
        "              \"# repeat N\"; ends at SIGINT, SIGTERM or SIGHUP\n"
        "  -n, --names FILE  with --watch: the name of the button of the .ir file FILE\n"
        "  -h, --help  this text; --version: the version\n"
        "Options go anywhere before \"--\", which ends them.\n";
    const std::string version = "tavirecv " TAVI_VERSION "\n" PROGRAM_LICENSE_LINE "\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--help"}, help},
        {{"-h"}, help},
        {{"--version"}, version},
        {{"18", "-1", "--help"}, help},
        {{"--all", "18", "-h"}, help},
        {{"18", "255", "--version", "1"}, version},
    };
    for (const auto &[args, out] : cases) {
        const std::string arg = testing::PrintToString(args);
        ProgramOptions o = options({});
        o.argv0.clear();
        const ProgramRun r = run_program(TAVIRECV_PATH, args, o);
        EXPECT_EQ(r.out, out) << arg;
        EXPECT_EQ(r.err, "") << arg;
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(log(), "samples 0\n") << arg << ": no port touched";
    }
}

TEST_F(Receiver, EmptyProgramNameShowsItsOwn) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{"18", "1", "2", "3"}}) {
        ProgramOptions o = options({});
        o.empty_argv0 = true;
        const ProgramRun r = run_program(TAVIRECV_PATH, args, o);
        EXPECT_EQ(r.err, USAGE);
        EXPECT_EQ(r.out, "9\n");
        EXPECT_EQ(r.status, 255);
    }
}

// Standard output closed or full: whatever the run did still happens, and
// it fails with the reason instead of succeeding.
TEST_F(Receiver, LostOutputIsAFailure) {
    const Waveform frame = pulse_distance_frame(AEHA_US, AEHA_CODE, 24);
    struct Case {
        const char *name;
        std::vector<std::string> args;
        bool played;
        std::string events;  // what the run did to the port
        std::string refusal; // empty: the run would have succeeded
    };
    const Case cases[] = {
        {"released", {"18", "-1"}, false, "write /sys/class/gpio/unexport 18\\n\nsamples 0\n", ""},
        {"wait_over", {"18", "255", "0"}, false, PULL_18 + "samples 2\n", ""},
        // No wait: only the decoded frame ends the run.
        {"decoded", {"18", "0"}, true, "", ""},
        {"help", {"--help"}, false, "samples 0\n", ""},
        {"version", {"--version"}, false, "samples 0\n", ""},
        {"refused", {"1"}, false, "samples 0\n", "Unsupported Port Error, 1\n"},
    };
    for (const auto &[target, reason] : {std::pair{ChildStdout::CLOSED, "Bad file descriptor"},
                                         std::pair{ChildStdout::FULL, "No space left on device"}}) {
        for (const Case &c : cases) {
            std::vector<std::string> settings = {"TAVI_SIM_EXPORTED=18"};
            if (c.played) {
                settings.push_back(wave(frame));
            }
            ProgramOptions o = options(settings);
            o.child_stdout = target;
            const ProgramRun r = run_program(TAVIRECV_PATH, c.args, o);
            const std::string what = std::string(c.name) + ", " + reason;
            EXPECT_EQ(r.status, 255) << what;
            EXPECT_EQ(r.err,
                      c.refusal.empty() ? std::string("Output Error, ") + reason + "\n" : c.refusal)
                << what;
            const std::string events = log();
            if (!c.events.empty()) {
                EXPECT_EQ(events, c.events) << what;
            }
        }
    }
}

} // namespace
