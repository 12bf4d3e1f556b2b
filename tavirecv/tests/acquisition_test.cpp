// How the built tavirecv reads its line, on the preloaded stand-in: through
// the GPIO character device (--chardev, or where the kernel has no sysfs
// export file), with edges that go missing; on either path through a step
// of the wall clock; and on the sysfs path the sleeping wait and the
// real-time budget, which keep a busy neighbour's share of the core
// whatever the line does.

#include "line_sampling.h"
#include "line_wait.h"
#include "realtime.h"
#include "run_program.h"
#include "scratch_files.h"
#include "tavisim.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::vector<uint8_t> AEHA_CODE = {0x12, 0x34, 0x04};
const std::vector<uint8_t> NEC_CODE = {0x00, 0xFF, 0x5A, 0xA5};
const std::vector<uint8_t> SIRC_CODE = {0x01, 0x05};
const std::string NEC_PRINTED = "00 FF 5A A5 \n";
const std::string CHARDEV = "--chardev";
// What the receiver asks of the kernel for its line.
const std::string REQUESTED = " 18 input,rising,falling,bias-disabled buffer 1024 tavirecv\n";
constexpr int64_t SAMPLE_US = 10;
constexpr int64_t WAVE_START_US = 20000;

Waveform nec() {
    return pulse_distance_frame(NEC_US, NEC_CODE, 32);
}

class Acquisition : public ScratchFiles {
  protected:
    std::string log() const { return take("log"); }
    std::string wave(const Waveform &w) { return "TAVI_SIM_WAVE=" + write_wave(w); }

    ProgramRun run(const std::vector<std::string> &args, const std::vector<std::string> &settings,
                   bool refused = false) const {
        ProgramOptions o;
        o.argv0 = "tavirecv";
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.env = settings;
        o.refuse_realtime = refused;
        add_env_defaults(o, {"LD_PRELOAD=" TAVISIM_SYSFS_PATH,
                             "ASAN_OPTIONS=verify_asan_link_order=0", "TAVI_SIM_LOG=" + path("log"),
                             "TAVI_SIM_LOG_CLOCK=1", "TAVI_SIM_MAX_SAMPLES=2000000"});
        return run_program(TAVIRECV_PATH, args, o);
    }

    // The numbers the log ends with: the time on the waveform's scale, the
    // samples (on the character device, the looks at the line).
    struct End {
        int64_t clock_us = -1;
        int64_t samples = -1;
    };
    static End end_of(const std::string &events) {
        End e;
        const size_t clock = events.rfind("clock ");
        const size_t samples = events.rfind("samples ");
        if (clock != std::string::npos && samples != std::string::npos) {
            e.clock_us = std::stoll(events.substr(clock + 6));
            e.samples = std::stoll(events.substr(samples + 8));
        }
        return e;
    }
};

// ---------------------------------------------------------------- the character device

struct DeviceCase {
    const char *name;
    std::vector<std::string> settings;
    std::string chip; // the chip the line is requested on
};

void PrintTo(const DeviceCase &c, std::ostream *os) {
    *os << c.name;
}

class OnDevice : public Acquisition, public ::testing::WithParamInterface<DeviceCase> {};

// Asked for, or taken where the kernel has no export file; found by the
// line's name or, where it has none, the header chip's label and offset.
TEST_P(OnDevice, DecodesEachFormatFromTheKernelsTimestamps) {
    const DeviceCase &c = GetParam();
    const struct {
        const char *mode;
        Waveform frame;
        std::string printed;
    } frames[] = {
        {"0", pulse_distance_frame(AEHA_US, AEHA_CODE, 24), "12 34 04 \n"},
        {"1", nec(), NEC_PRINTED},
        {"2", sirc_press(sirc_frame(SIRC_CODE, 15)), "01 05 \n"},
        {"255", nec(), NEC_PRINTED},
    };
    for (const auto &f : frames) {
        for (const bool asked : {true, false}) {
            std::vector<std::string> settings = c.settings;
            settings.push_back(wave(f.frame));
            if (!asked) {
                settings.emplace_back("TAVI_SIM_SYSFS_LEGACY=0");
            }
            std::vector<std::string> args = {"18", f.mode, "1"};
            if (asked) {
                args.insert(args.begin(), CHARDEV);
            }
            const ProgramRun r = run(args, settings);
            EXPECT_EQ(r.out, f.printed) << f.mode << (asked ? " asked" : " taken");
            EXPECT_EQ(r.err, "");
            const std::string events = log();
            EXPECT_EQ(events.substr(0, events.find("clock ")), "request " + c.chip + REQUESTED)
                << "no sysfs file touched, the pull resistors switched off by the request";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, OnDevice,
    ::testing::Values(
        DeviceCase{"pi3_named_by_function", {"TAVI_SIM_LINE_NAMES=functions"}, "/dev/gpiochip0"},
        DeviceCase{"pi4_named", {"TAVI_SIM_LAYOUT=pi4"}, "/dev/gpiochip0"},
        DeviceCase{
            "pi4_unnamed", {"TAVI_SIM_LAYOUT=pi4", "TAVI_SIM_LINE_NAMES=none"}, "/dev/gpiochip0"},
        DeviceCase{"pi5_named", {"TAVI_SIM_LAYOUT=pi5"}, "/dev/gpiochip4"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Acquisition, RefusesALineItCannotHaveWithAMessage) {
    const struct {
        const char *name;
        std::vector<std::string> settings;
        std::string message;
    } cases[] = {
        {"no character device",
         {"TAVI_SIM_CHARDEV=0"},
         "IO Error /dev/gpiochip*: no chip has the line GPIO18\n"},
        {"chips not ours to open",
         {"TAVI_SIM_FAIL=chip"},
         "IO Error /dev/gpiochip0: Permission denied\n"},
        {"exported through sysfs",
         {"TAVI_SIM_EXPORTED=18"},
         "IO Error /dev/gpiochip0 line 18: Device or resource busy\n"},
        {"held by another program",
         {"TAVI_SIM_FAIL=request"},
         "IO Error /dev/gpiochip0 line 18: Device or resource busy\n"},
        {"level unreadable",
         {"TAVI_SIM_FAIL=values"},
         "IO Error /dev/gpiochip0 line 18: Input/output error\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun r = run({CHARDEV, "18", "255", "1"}, c.settings);
        EXPECT_EQ(r.err, c.message) << c.name;
        EXPECT_EQ(r.out, "9\n") << c.name;
        EXPECT_EQ(r.status, 255) << c.name;
    }
}

// --chardev spelt exactly is the option, wherever it stands before "--";
// other spellings are refused with the nearest one, and after "--" it is an
// operand like any other.
TEST_F(Acquisition, TakesTheOptionOnlyAsItIsSpelt) {
    const struct {
        std::vector<std::string> args;
        std::string err;
        std::string out;
    } cases[] = {
        {{"--chardev=1", "18"}, "Option Error, --chardev=1: the option takes no value\n", "9\n"},
        {{"--Chardev", "18"}, "Option Error, --Chardev is not an option (--chardev?)\n", "9\n"},
        // Taken after the port: the line that sysfs holds is busy for it.
        {{"18", "0", "--chardev", "0"},
         "IO Error /dev/gpiochip0 line 18: Device or resource busy\n",
         "9\n"},
        {{"18", "0", "0", "--", "--chardev"},
         "usage: tavirecv port [[value] wait(sec.) ]\n",
         "9\n"},
        {{"--chardev"}, "usage: tavirecv port [[value] wait(sec.) ]\n", "9\n"},
        {{"--chardev", "18", "255", "0", "1"},
         "usage: tavirecv port [[value] wait(sec.) ]\n",
         "9\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun r = run(c.args, {"TAVI_SIM_EXPORTED=18"});
        EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.size();
    }
}

// A frame whose edges went missing is refused, whatever it would decode
// to; the next one is read again. Edges lost between frames cost nothing.
TEST_F(Acquisition, RefusesAFrameWithLostEdgesAndTakesTheNext) {
    const Waveform two = sequence({nec(), space(50000), nec()});
    // An AEHA frame of four bytes held off the core from within the space
    // of bit 24: the rest of the frame and 1200 edges of noise come while
    // it is, of which the buffer drops the oldest 192, an even count, so
    // that no edge of one kind follows another. Only the sequence numbers
    // show that what looks like a frame of three bytes is none.
    const Waveform four_bytes = pulse_distance_frame(AEHA_US, {0x12, 0x34, 0x04, 0x80}, 32);
    const int64_t into_bit_24_space =
        static_cast<int64_t>(element_start(four_bytes, 2 + 2 * 24 + 1)) + 200;
    const std::vector<std::string> even_loss = {
        "TAVI_SIM_EVENT_STALL_AT_US=" + std::to_string(WAVE_START_US + into_bit_24_space),
        "TAVI_SIM_EVENT_STALL_US=400000"};
    const Waveform even_loss_played =
        sequence({four_bytes, space(20000), repeated(sequence({mark(300), space(300)}), 600)});
    // Edges are counted from the waveform's first; the first frame has 68.
    const struct {
        const char *name;
        std::vector<std::string> settings;
        Waveform played;
        std::string printed;
    } cases[] = {
        {"one interrupt missed", {"TAVI_SIM_EVENT_MISS=21"}, two, NEC_PRINTED},
        {"missed in the only frame", {"TAVI_SIM_EVENT_MISS=40"}, nec(), "00 \n"},
        // Held off the core for 200 ms from the middle of the frame: the
        // frame's edges and 1100 of noise fill the buffer, which drops the
        // oldest.
        {"buffer overflowed in the frame",
         {"TAVI_SIM_EVENT_STALL_AT_US=" + std::to_string(WAVE_START_US + 20000),
          "TAVI_SIM_EVENT_STALL_US=200000"},
         sequence({nec(), space(20000), repeated(sequence({mark(40), space(40)}), 550)}),
         "00 \n"},
        // The same stall over noise alone: the frame after it is whole.
        {"buffer overflowed before the frame",
         {"TAVI_SIM_EVENT_STALL_AT_US=" + std::to_string(WAVE_START_US),
          "TAVI_SIM_EVENT_STALL_US=100000"},
         sequence({repeated(sequence({mark(40), space(40)}), 550), space(10000), nec()}),
         NEC_PRINTED},
        {"buffer overflowed by an even count", even_loss, even_loss_played, "00 \n"},
        // Held off for longer than the frame itself: its edges wait in the
        // buffer with their times.
        {"a stall without loss",
         {"TAVI_SIM_EVENT_STALL_AT_US=" + std::to_string(WAVE_START_US + 1000),
          "TAVI_SIM_EVENT_STALL_US=150000"},
         nec(),
         NEC_PRINTED},
    };
    for (const auto &c : cases) {
        std::vector<std::string> settings = c.settings;
        settings.push_back(wave(c.played));
        const ProgramRun r = run({CHARDEV, "18", "255", "1"}, settings);
        EXPECT_EQ(r.out, c.printed) << c.name;
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    }
    // A recording times its spaces up to 200 ms: the edge after the loss
    // comes within that, and is all that tells of it.
    std::vector<std::string> settings = even_loss;
    settings.push_back(wave(even_loss_played));
    EXPECT_EQ(run({CHARDEV, "--all", "18", "1"}, settings).out, "00 \n");
}

// The time limit keeps its rules: "00 " once the limit has passed, a wait
// of 0 at once, every attempt past a leader starts it over; a chip that
// goes away under the request reads as a line that is not low.
TEST_F(Acquisition, KeepsTheTimeLimitsOnTheCharacterDevice) {
    const ProgramRun idle = run({CHARDEV, "18", "255", "1"}, {});
    EXPECT_EQ(idle.out, "00 \n");
    const End waited = end_of(log());
    EXPECT_GT(waited.clock_us, 0);
    EXPECT_LE(waited.clock_us, 1000000);
    EXPECT_LT(waited.samples, 10) << "it sleeps while nothing happens";

    EXPECT_EQ(run({CHARDEV, "18", "255", "0"}, {}).out, "00 \n");
    (void)log();

    // Held low from the start: one attempt times the level out; the wait
    // then sleeps until the next edge, which never comes in time.
    EXPECT_EQ(run({CHARDEV, "18", "255", "1"}, {wave(mark(3000000))}).out, "00 \n");
    EXPECT_LT(end_of(log()).samples, 10);

    // Frames that fail their check, every half second for 3.5 s.
    const Waveform failing = pulse_distance_frame(AEHA_US, {0x12, 0x34, 0x05}, 24);
    constexpr uint32_t PERIOD = 500000;
    const Waveform noise = repeated(
        sequence({failing, space(PERIOD - static_cast<uint32_t>(wave_duration_us(failing)))}), 8);
    EXPECT_EQ(run({CHARDEV, "18", "255", "2"}, {wave(noise)}).out, "00 \n");
    const End restarted = end_of(log());
    EXPECT_GT(restarted.clock_us, 7 * PERIOD + 1000000);
    EXPECT_LE(restarted.clock_us, 7 * PERIOD + 2000000 + 100000);

    const ProgramRun gone = run({CHARDEV, "18", "255", "1"}, {"TAVI_SIM_CHIP_GONE_AFTER=2"});
    EXPECT_EQ(gone.out, "00 \n");
    EXPECT_EQ(gone.status, 0);
}

TEST_F(Acquisition, ReleasesWhatSysfsHoldsAndSaysWhyWhereThereIsNone) {
    const ProgramRun released = run({CHARDEV, "18", "-1"}, {"TAVI_SIM_EXPORTED=18"});
    EXPECT_EQ(released.out, "-1\n");
    EXPECT_EQ(log().rfind("write /sys/class/gpio/unexport 18\\n\nclock ", 0), 0U);

    const ProgramRun none = run({"18", "-1"}, {"TAVI_SIM_SYSFS_LEGACY=0"});
    EXPECT_EQ(none.err, "IO Error, no /sys/class/gpio/unexport: this kernel has no sysfs GPIO "
                        "export, and the character device keeps no line after a run\n");
    EXPECT_EQ(none.out, "9\n");
    EXPECT_EQ(none.status, 255);
    const ProgramRun refused = run({"18", "-1"}, {"TAVI_SIM_FAIL=unexport"});
    EXPECT_EQ(refused.err, "IO Error\n") << "a refused release as always";
}

// ---------------------------------------------------------------- the clock

// A step of the wall clock in the middle of a frame (network time arriving
// at a board without a real-time clock) changes no length: durations come
// from the monotonic clock on both paths.
TEST_F(Acquisition, DecodesThroughAStepOfTheWallClock) {
    const Waveform frame = pulse_distance_frame(NEC_US, {0x96, 0x87, 0x04, 0xFB}, 32);
    const struct {
        int64_t step_us;
        int64_t at_us; // after the waveform's start
    } steps[] = {{1600, 30000}, {-1600, 30000},   {2400, 20000},
                 {-600, 50000}, {3601000, 15000}, {-86400000000, 40000}};
    for (const auto &s : steps) {
        for (const bool chardev : {false, true}) {
            const std::vector<std::string> settings = {
                "TAVI_SIM_EXPORTED=18", wave(frame),
                "TAVI_SIM_WALL_STEP_US=" + std::to_string(s.step_us),
                "TAVI_SIM_WALL_STEP_AT_US=" + std::to_string(WAVE_START_US + s.at_us)};
            std::vector<std::string> args = {"18", "255", "1"};
            if (chardev) {
                args.insert(args.begin(), CHARDEV);
                // The line is not free for the device while sysfs holds it.
                const std::vector<std::string> device(settings.begin() + 1, settings.end());
                EXPECT_EQ(run(args, device).out, "96 87 04 FB \n") << s.step_us << " chardev";
            } else {
                EXPECT_EQ(run(args, settings).out, "96 87 04 FB \n") << s.step_us << " sysfs";
            }
        }
    }
}

// ---------------------------------------------------------------- the sleeping wait

// A whole second of waiting on an idle line: one sample every
// LINE_WAIT_PERIOD_US where the priority is allowed, as many as the line
// gives where it is refused.
TEST_F(Acquisition, WaitSleepsBetweenSamplesWhereThePriorityIsAllowed) {
    if (!realtime_allowed(REALTIME_PRIORITY)) {
        GTEST_SKIP() << "this process may not give a child SCHED_FIFO " << REALTIME_PRIORITY;
    }
    ASSERT_EQ(run({"18", "255", "1"}, {"TAVI_SIM_EXPORTED=18"}).out, "00 \n");
    const End sleeping = end_of(log());
    ASSERT_EQ(run({"18", "255", "1"}, {"TAVI_SIM_EXPORTED=18"}, true).out, "00 \n");
    const End polling = end_of(log());
    const int64_t wait_us = sleeping.clock_us + WAVE_START_US;
    EXPECT_NEAR(static_cast<double>(sleeping.samples),
                static_cast<double>(wait_us / LINE_WAIT_PERIOD_US), 3.0);
    EXPECT_NEAR(static_cast<double>(polling.samples),
                static_cast<double>((polling.clock_us + WAVE_START_US) / SAMPLE_US), 3.0);
}

// ---------------------------------------------------------------- the budget

// Lines that keep the decoder busy for seconds: its busy real-time time
// stays within the budget, its samples after that come with pauses, so the
// receiver takes a bounded share of its core (here: the samples' cost over
// the time), and a frame that comes afterwards is still decoded.
TEST_F(Acquisition, KeepsBusyRealTimeWithinItsBudgetWhateverTheLineDoes) {
    if (!realtime_allowed(REALTIME_PRIORITY)) {
        GTEST_SKIP() << "this process may not give a child SCHED_FIFO " << REALTIME_PRIORITY;
    }
    constexpr uint32_t PATTERN_US = 4000000;
    // A failing NEC frame, as a beacon of another make repeats it.
    const Waveform beacon = pulse_distance_frame(NEC_US, {0x00, 0xFF, 0x5A, 0xA4}, 32);
    const struct {
        const char *name;
        Waveform pattern;
    } patterns[] = {
        {"held low", mark(PATTERN_US)},
        {"2 ms low, 2 ms high", repeated(sequence({mark(2000), space(2000)}), PATTERN_US / 4000)},
        {"10 ms low, 300 us high",
         repeated(sequence({mark(10000), space(300)}), PATTERN_US / 10300)},
        {"a beacon every 110 ms",
         repeated(
             sequence({beacon, space(110000 - static_cast<uint32_t>(wave_duration_us(beacon)))}),
             PATTERN_US / 110000)},
    };
    // Busy for the budget and its share of the rest, paced after that.
    constexpr double PATTERN_S = PATTERN_US / 1e6;
    const double busy_s =
        static_cast<double>(REALTIME_BURST_US) / 1e6 + PATTERN_S * REALTIME_SHARE_PERCENT / 100.0;
    const double share_bound =
        (busy_s + (PATTERN_S - busy_s) * SAMPLE_US / PACED_SAMPLE_PERIOD_US) / PATTERN_S;
    for (const auto &p : patterns) {
        const ProgramRun r = run({"18", "1"}, {"TAVI_SIM_EXPORTED=18",
                                               wave(sequence({p.pattern, space(30000), nec()}))});
        EXPECT_EQ(r.out, NEC_PRINTED) << p.name;
        const End e = end_of(log());
        const double share = static_cast<double>(e.samples * SAMPLE_US) /
                             static_cast<double>(e.clock_us + WAVE_START_US);
        EXPECT_LT(share, share_bound + 0.02) << p.name;
        EXPECT_GT(share, 0.0) << p.name;
    }
}

} // namespace
