// The built tavirecv on a kernel IR driver's LIRC device, the preloaded
// stand-in's /dev/lirc0: every mode from the driver's samples, in batches
// as gpio-ir-recv hands them over; the device found where the driver holds
// the port; the receive timeout set and put back; timeouts, the space after
// one, and lost samples; the devices it refuses.

#include "expected_lines.h"
#include "line_wait.h"
#include "lirc_samples.h"
#include "run_program.h"
#include "scratch_files.h"
#include "tavisim.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string LIRC = "--lirc";
const std::string DEVICE = "/dev/lirc0";
const std::string RECEIVER = "TAVI_SIM_LIRC=gpio-ir";
const std::vector<uint8_t> NEC_CODE = {0x04, 0xFB, 0x08, 0xF7};
const std::string NEC_PRINTED = "04 FB 08 F7 \n";
// How the log of a run on the sysfs path begins.
const std::string SYSFS = "refused /sys/class/gpio/gpio18/value\n";
// Where the waveform starts on the clock that the log ends with.
constexpr int64_t WAVE_START_US = 20000;
// The lines of the log that show the device opened and its timeout set and
// put back (the stand-in's is gpio-ir-recv's 125 ms).
const std::string OPENED = "lirc open /dev/lirc0 read\n"
                           "lirc timeout " +
                           std::to_string(LIRC_RECEIVE_TIMEOUT_US) +
                           "\n"
                           "lirc timeout 125000\n";

Waveform nec() {
    return pulse_distance_frame(NEC_US, NEC_CODE, 32);
}

const Waveform REPEAT = sequence({mark(8736), space(2184), mark(546)});
const Waveform ODD = sequence({mark(3000), space(3000), mark(1000)});
const Waveform PRESS =
    sequence({nec(), space(40000), REPEAT, space(96000), REPEAT, space(12000), ODD});

// --raw's text of a waveform: its marks and spaces, split at the gaps.
std::string raw_text(const Waveform &wave) {
    std::string text = "raw";
    for (const WaveElement &e : wave) {
        if (!e.mark && e.us >= 6000) {
            text += "\ngap " + std::to_string(e.us) + "\nraw";
        } else {
            text += (e.mark ? " +" : " -") + std::to_string(e.us);
        }
    }
    return text + "\n";
}

// The refusal of a device that answers no LIRC ioctl, up to the system's
// reason (ENOTTY from the kernel, ENOSYS from a user-mode emulator).
const std::string NOT_LIRC = "IO Error /dev/null: not a LIRC device: ";

class OnLirc : public ScratchFiles {
  protected:
    std::string log() const { return take("log"); }
    std::string wave(const Waveform &w) { return "TAVI_SIM_WAVE=" + write_wave(w); }

    ProgramRun run(const std::vector<std::string> &args, const std::vector<std::string> &settings,
                   bool on_terminal = false) const {
        ProgramOptions o;
        o.argv0 = "tavirecv";
        o.refuse_realtime = true;
        o.stderr_on_terminal = on_terminal;
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.env = settings;
        add_env_defaults(o,
                         {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "ASAN_OPTIONS=verify_asan_link_order=0",
                          "TAVI_SIM_LOG=" + path("log"), "TAVI_SIM_MAX_SAMPLES=2000000"});
        return run_program(TAVIRECV_PATH, args, o);
    }
};

// Every mode takes the samples through the one timing primitive, whether
// the driver hands them over at once or in its batches.
TEST_F(OnLirc, DecodesEveryModeFromTheDriversSamples) {
    const struct {
        std::vector<std::string> args;
        Waveform played;
        std::string printed;
    } cases[] = {
        {{"18", "0", "1"}, pulse_distance_frame(AEHA_US, {0x12, 0x34, 0x04}, 24), "12 34 04 \n"},
        {{"18", "1", "1"}, nec(), NEC_PRINTED},
        {{"18", "2", "1"}, sirc_press(sirc_frame({0x01, 0x05}, 15)), "01 05 \n"},
        {{"18", "255", "1"}, PRESS, NEC_PRINTED},
        {{"--all", "18", "1"},
         PRESS,
         "nec 04 FB 08 F7\ngap 40000\nnec-repeat\ngap 96000\nnec-repeat\ngap 12000\n"
         "raw +3000 -3000 +1000\n"},
        {{"--raw", "18", "1"}, PRESS, raw_text(PRESS)},
        {{"18", "nec-repeat", "1"}, PRESS, "nec-repeat\n"},
    };
    for (const auto &c : cases) {
        for (const char *batch : {"TAVI_SIM_LIRC_BATCH_US=0", "TAVI_SIM_LIRC_BATCH_US=15000"}) {
            std::vector<std::string> args = {LIRC, DEVICE};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const ProgramRun r = run(args, {RECEIVER, batch, wave(c.played)});
            EXPECT_EQ(r.out, c.printed) << c.args[0] << " " << c.args[1] << ", " << batch;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(log(), OPENED + "samples 0\n") << "no sysfs file, no GPIO line touched";
        }
    }
}

// Without the option the receiver takes the device of the gpio-ir-recv
// whose node holds the port; no other driver's, no other pin's, and not
// where the character device is asked for.
TEST_F(OnLirc, TakesTheDeviceOfTheDriverThatHoldsThePort) {
    const struct {
        const char *name;
        std::vector<std::string> settings;
        std::vector<std::string> args;
        std::string log_start;
    } cases[] = {
        {"gpio-ir on the port", {RECEIVER}, {"18", "1", "1"}, OPENED},
        {"gpio-ir on another pin", {RECEIVER, "TAVI_SIM_LIRC_PIN=17"}, {"18", "1", "1"}, SYSFS},
        {"a transmitter on the port", {"TAVI_SIM_LIRC=gpio-ir-tx"}, {"18", "1", "1"}, SYSFS},
        {"the loopback, which names no pin", {"TAVI_SIM_LIRC=loopback"}, {"18", "1", "1"}, SYSFS},
        {"--chardev asked for",
         {RECEIVER},
         {"--chardev", "18", "1", "1"},
         "request /dev/gpiochip0"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> settings = c.settings;
        settings.push_back(wave(nec()));
        const ProgramRun r = run(c.args, settings);
        EXPECT_EQ(r.out, NEC_PRINTED) << c.name;
        const std::string events = log();
        EXPECT_EQ(events.substr(0, c.log_start.size()), c.log_start) << c.name << ":\n" << events;
    }
}

// A driver whose timeout cannot reach the end of a transmission goes idle
// within one: the gap past its timeout is the timeout and the space the
// driver sends after it, and the transmission goes on.
TEST_F(OnLirc, MeasuresAGapPastATimeoutItCouldNotSet) {
    const ProgramRun r =
        run({LIRC, DEVICE, "--all", "18", "1"}, {RECEIVER, "TAVI_SIM_LIRC_MAX_TIMEOUT_US=125000",
                                                 wave(sequence({nec(), space(150000), REPEAT}))});
    EXPECT_EQ(r.out, "nec 04 FB 08 F7\ngap 150000\nnec-repeat\n");
    EXPECT_EQ(log(), "lirc open /dev/lirc0 read\nsamples 0\n") << "nothing set";
}

TEST_F(OnLirc, LeavesATimeoutThatFitsAsItIs) {
    const ProgramRun r =
        run({LIRC, DEVICE, "18", "1", "1"},
            {RECEIVER, wave(nec()),
             "TAVI_SIM_LIRC_TIMEOUT_US=" + std::to_string(LIRC_RECEIVE_TIMEOUT_US)});
    EXPECT_EQ(r.out, NEC_PRINTED);
    EXPECT_EQ(log(), "lirc open /dev/lirc0 read\nsamples 0\n");
}

// After a quiet stretch as long as the timeout the driver says so, and the
// next edge comes with the space since then before its own sample; a pulse
// longer than the timeout is held low, not a frame.
TEST_F(OnLirc, TakesTheFrameAfterATimeout) {
    const struct {
        const char *name;
        Waveform played;
    } cases[] = {
        {"noise, then a frame", sequence({mark(100), space(300000), nec()})},
        {"a line held low, then a frame", sequence({mark(300000), space(300000), nec()})},
        {"a long quiet after the frame", sequence({nec(), space(900000), REPEAT})},
        {"a mark longer than any remote's, then a frame",
         sequence({mark(150000), space(1000), nec()})},
    };
    for (const auto &c : cases) {
        for (const std::string mode : {"1", "--all"}) {
            const std::vector<std::string> args =
                mode == "1" ? std::vector<std::string>{LIRC, DEVICE, "18", "1", "2"}
                            : std::vector<std::string>{LIRC, DEVICE, "--all", "18", "2"};
            const ProgramRun r = run(args, {RECEIVER, wave(c.played)});
            EXPECT_EQ(r.out, mode == "1" ? NEC_PRINTED : "nec 04 FB 08 F7\n")
                << c.name << ", " << mode;
            EXPECT_EQ(r.status, 0);
        }
    }
}

// More samples in one batch than the reader's buffer holds: the kernel
// drops the rest. Here it drops the burst's last space and pulse, which
// leaves a sequence that looks whole; the reading that filled the buffer
// tells, and the recording is refused, never printed cut. A burst that fits
// is printed.
TEST_F(OnLirc, RefusesATransmissionThatLostSamples) {
    const auto burst = [](size_t pairs) {
        return sequence({repeated(sequence({mark(150), space(150)}), pairs), mark(150)});
    };
    const struct {
        size_t pairs;
        bool printed;
    } cases[] = {{256, false}, {200, true}};
    for (const auto &c : cases) {
        // A noise pulse first, its samples in a batch of their own.
        const Waveform played = sequence({mark(300), space(150000), burst(c.pairs)});
        const ProgramRun r = run({LIRC, DEVICE, "--raw", "18", "1"},
                                 {RECEIVER, "TAVI_SIM_LIRC_BATCH_US=100000", wave(played)});
        EXPECT_EQ(r.out, c.printed ? raw_text(burst(c.pairs)) : "00 \n") << c.pairs;
        EXPECT_EQ(log().find("lirc dropped a sample") != std::string::npos, !c.printed) << c.pairs;
    }
}

TEST_F(OnLirc, RefusesADeviceItCannotReadWithAMessage) {
    const struct {
        const char *name;
        std::vector<std::string> settings;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"no such device",
         {RECEIVER},
         {LIRC, "/dev/lirc1", "18"},
         "IO Error /dev/lirc1: No such file or directory\n"},
        {"no LIRC device at all",
         {},
         {LIRC, DEVICE, "18"},
         "IO Error /dev/lirc0: No such file or directory\n"},
        {"a transmitter",
         {"TAVI_SIM_LIRC=gpio-ir-tx"},
         {LIRC, DEVICE, "18"},
         "IO Error /dev/lirc0: the device does not receive pulses and spaces (mode2)\n"},
        {"not a LIRC device", {RECEIVER}, {LIRC, "/dev/null", "18"}, NOT_LIRC},
        {"both options",
         {RECEIVER},
         {"--chardev", LIRC, DEVICE, "18"},
         "Option Error, --chardev and --lirc exclude each other\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun r = run(c.args, c.settings);
        EXPECT_EQ(r.out, "9\n") << c.name;
        EXPECT_TRUE(says(r.err, c.err)) << c.name << ": " << r.err;
        EXPECT_EQ(r.status, 255) << c.name;
    }
}

// The time limit holds with no sample, and when the driver goes away.
TEST_F(OnLirc, KeepsTheTimeLimit) {
    for (const char *gone : {"TAVI_SIM_LIRC_GONE_AFTER=1000000", "TAVI_SIM_LIRC_GONE_AFTER=3"}) {
        const ProgramRun r =
            run({LIRC, DEVICE, "--all", "18", "1"}, {RECEIVER, gone, "TAVI_SIM_LOG_CLOCK=1"});
        EXPECT_EQ(r.out, "00 \n") << gone;
        const std::string events = log();
        const int64_t clock_us =
            std::stoll(events.substr(events.rfind("clock ") + 6)) + WAVE_START_US;
        EXPECT_GE(clock_us, 1000000) << gone;
        EXPECT_LT(clock_us, 1000000 + 2 * LINE_WAIT_CLOCK_READING_US) << gone;
    }
}

// The space that the driver sends after a timeout and the one it timed
// itself are one space, not a loss; so is the space it sends before the end
// of a pulse that outlasted the timeout.
TEST_F(OnLirc, SaysOnATerminalWhichDeviceItReadsAndWhyItPassedOver) {
    const struct {
        Waveform before;
        std::string why;
    } cases[] = {{mark(100), "noise: lone pulses"}, {mark(300000), "line held low"}};
    for (const auto &c : cases) {
        const ProgramRun r =
            run({LIRC, DEVICE, "--all", "18", "1"},
                {RECEIVER, wave(sequence({c.before, space(300000), nec()}))}, true);
        EXPECT_EQ(r.out, "nec 04 FB 08 F7\n");
        EXPECT_EQ(r.err,
                  "tavirecv: waiting on BCM 18 (pin 12), /dev/lirc0, for a whole transmission; "
                  "giving up after 1 s\n"
                  "tavirecv: refused: " +
                      c.why + "\n");
    }
}

} // namespace
