// The built tavirecv recording whole transmissions on the preloaded sysfs
// stand-in: --all, --raw and a protocol's name or raw as the value, their
// output as transmission text, their waits, what they pass over, every
// refusal and the limits.

#include "expected_lines.h"
#include "ir_frame.h"
#include "line_wait.h"
#include "run_program.h"
#include "scratch_files.h"
#include "standin_settings.h"
#include "tavisim.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Recordings : public ScratchFiles {
  protected:
    std::string wave(const Waveform &w) { return "TAVI_SIM_WAVE=" + write_wave(w); }

    // At normal priority unless a test asks for the real-time one: these runs
    // record for some 200 ms of virtual time each, and at real-time priority
    // they would crowd out the other tests' harnesses.
    ProgramRun run(const std::vector<std::string> &args,
                   const std::vector<std::string> &settings = {}, bool realtime = false) const {
        ProgramOptions o;
        o.refuse_realtime = !realtime;
        o.argv0 = "tavirecv";
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.env = settings;
        add_env_defaults(o, {"LD_PRELOAD=" TAVISIM_SYSFS_PATH,
                             "ASAN_OPTIONS=verify_asan_link_order=0", "TAVI_SIM_EXPORTED=18",
                             "TAVI_SIM_LOG=" + path("log"), "TAVI_SIM_MAX_SAMPLES=3000000"});
        return run_program(TAVIRECV_PATH, args, o);
    }
};

// A NEC code and its repeat codes, 40 and 96 ms apart, and a frame of no
// protocol, in lengths that a sample every 10 us shows exactly.
constexpr PulseDistanceTiming NEC_IN_TENS = {9000, 4500, 560, 560, 1690};
const Waveform FIRST = pulse_distance_frame(NEC_IN_TENS, {0x04, 0xFB, 0x08, 0xF7}, 32);
const Waveform REPEAT = sequence({mark(9000), space(2250), mark(560)});
const Waveform ODD = sequence({mark(3000), space(3000), mark(1000)});
const Waveform PRESS =
    sequence({FIRST, space(40000), REPEAT, space(96000), REPEAT, space(12000), ODD});
// What --all prints: the frames named where a protocol is sure, else raw.
const std::string PRESS_TEXT = "nec 04 FB 08 F7\n"
                               "gap 40000\n"
                               "nec-repeat\n"
                               "gap 96000\n"
                               "nec-repeat\n"
                               "gap 12000\n"
                               "raw +3000 -3000 +1000\n";

// What --raw prints: every frame's marks and spaces as they are.
std::string raw_text(const Waveform &wave) {
    std::string text = "raw";
    for (const WaveElement &e : wave) {
        if (!e.mark && e.us >= IR_FRAME_GAP_MIN_US) {
            text += "\ngap " + std::to_string(e.us) + "\nraw";
        } else {
            text += (e.mark ? " +" : " -") + std::to_string(e.us);
        }
    }
    return text + "\n";
}
const std::string PRESS_RAW_TEXT = raw_text(PRESS);

struct RecordingCase {
    const char *name;
    std::vector<std::string> args;
    Waveform played;
    std::vector<std::string> settings;
    Ending end;
};

void PrintTo(const RecordingCase &c, std::ostream *os) {
    *os << c.name;
}

class Ends : public Recordings, public testing::WithParamInterface<RecordingCase> {};

TEST_P(Ends, PrintsAndExitsAsExpected) {
    const RecordingCase &c = GetParam();
    std::vector<std::string> settings = c.settings;
    if (!c.played.empty()) {
        settings.push_back(wave(c.played));
    }
    const ProgramRun r = run(c.args, settings);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.end.out);
    EXPECT_EQ(r.err, c.end.err);
    EXPECT_EQ(r.status, c.end.status);
}

Ending prints(const std::string &out) {
    return {out, "", 0};
}

Ending refusal(const std::string &message) {
    return refused("9\n", message);
}

Waveform pairs(size_t count) {
    return repeated(sequence({mark(300), space(300)}), count);
}

Waveform frames(size_t count) {
    return repeated(sequence({mark(300), space(300), mark(300), space(7000)}), count);
}

const Waveform NONE;
// 20 NEC frames 40 ms apart, 1360 edges, and a stall in the second.
const Waveform LONG_PRESS = repeated(sequence({FIRST, space(40000)}), 20);
const std::string STALL_AT =
    "TAVI_SIM_EVENT_STALL_AT_US=" + std::to_string(TAVI_SIM_WAVE_START_US_DEFAULT + 150000);
const std::string STALL_FOR = "TAVI_SIM_EVENT_STALL_US=2000000";
const Waveform NOISE_THEN_PRESS = sequence({mark(100), space(300000), PRESS});
const Waveform HELD_THEN_PRESS = sequence({mark(150000), space(1000), PRESS});
// Lone pulses 7 ms apart, more of them than a transmission holds frames.
const Waveform PULSES_THEN_PRESS =
    sequence({repeated(sequence({mark(200), space(7000)}), 70), PRESS});

// clang-format off
const RecordingCase CASES[] = {
    {"All",            {"--all", "18"},            PRESS, {}, prints(PRESS_TEXT)},
    {"AllShort",       {"-a", "18", "1"},          PRESS, {}, prints(PRESS_TEXT)},
    // After "--" the classic one-frame mode.
    {"ClassicAfterEnd", {"--", "18", "255", "1"},  PRESS, {}, prints("04 FB 08 F7 \n")},
    {"Raw",            {"--raw", "18"},            PRESS, {}, prints(PRESS_RAW_TEXT)},
    {"RawWait",        {"-r", "18", "1"},          PRESS, {}, prints(PRESS_RAW_TEXT)},
    {"FirstFrameRaw",  {"18", "raw"},              PRESS, {}, prints(raw_text(FIRST))},
    {"FirstFrameRawAnyCase", {"18", "RAW", "1"},   PRESS, {}, prints(raw_text(FIRST))},
    {"FirstOfAProtocol", {"18", "nec-repeat"},     PRESS, {}, prints("nec-repeat\n")},
    {"FirstOfAProtocolAnyCase", {"18", "NEC", "1"}, PRESS, {}, prints("nec 04 FB 08 F7\n")},
    // A line low at the start is recorded before the wait is looked at,
    // from the first reading, one sample in.
    {"LowAtStartRecordsFirst", {"--raw", "18", "0"}, PRESS, {"TAVI_SIM_WAVE_START_US=0"},
     prints("raw +8990" + PRESS_RAW_TEXT.substr(9))},
    {"WaitOver",       {"--all", "18", "1"},       NONE, {}, TIMED_OUT},
    {"RawWaitOver",    {"--raw", "18", "0"},       NONE, {}, TIMED_OUT},
    {"NoWaitGoesOn",   {"--all", "18"},            NONE, {"TAVI_SIM_MAX_SAMPLES=2000"}, WAITS_ON},
    // The argument after the port is the wait, so -1 waits for ever here.
    {"NegativeWaitGoesOn", {"--all", "18", "-1"},  NONE, {"TAVI_SIM_MAX_SAMPLES=2000"}, WAITS_ON},
    // A value has no place here: a word where the wait stands is refused,
    // not read as a wait of 0 s.
    {"NameAsTheWaitRefused", {"--all", "18", "nec"}, NONE, {},
     refusal("Unsupported Wait Error, nec: after --all and --raw the argument after the port is "
             "the wait in seconds\n")},
    {"RawNameAsTheWaitRefused", {"18", "raw", "-r"}, NONE, {},
     refusal("Unsupported Wait Error, raw: after --all and --raw the argument after the port is "
             "the wait in seconds\n")},
    // Passed over in silence: a lone pulse, a line held low.
    {"NoiseFirst",     {"--all", "18", "2"}, NOISE_THEN_PRESS, {}, prints(PRESS_TEXT)},
    {"HeldLowFirst",   {"--all", "18", "2"}, HELD_THEN_PRESS,  {}, prints(PRESS_TEXT)},
    {"OnlyNoise",      {"--all", "18", "1"}, mark(100), {}, TIMED_OUT},
    {"PulsesFirst",    {"--all", "18", "2"}, PULSES_THEN_PRESS, {}, prints(PRESS_TEXT)},
    // A preamble (Hitachi's air conditioners: 29.8 ms lit, 49.3 ms dark)
    // is kept, as a frame of its own.
    {"PreambleKept",   {"--all", "18", "1"}, sequence({mark(29800), space(49300), FIRST}), {},
     prints("raw +29800\ngap 49300\nnec 04 FB 08 F7\n")},
    // On the GPIO character device: the kernel's edge times, exactly.
    {"AllOnTheDevice", {"--chardev", "--all", "18", "1"}, PRESS, {"TAVI_SIM_EXPORTED="},
     prints(PRESS_TEXT)},
    {"RawOnTheDevice", {"--raw", "--chardev", "18", "1"}, PRESS, {"TAVI_SIM_EXPORTED="},
     prints(PRESS_RAW_TEXT)},
    {"HeldLowOnTheDevice", {"--chardev", "-a", "18", "2"}, HELD_THEN_PRESS,
     {"TAVI_SIM_EXPORTED="}, prints(PRESS_TEXT)},
    // Held off the core for 2 s from the second frame of a long press: the
    // kernel's buffer of 1024 edges overflows and drops the oldest. The
    // press is refused whole, what was queued after the loss included, and
    // the wait goes on: to the next press, or to its end.
    {"LostEdgesRefuseThePress", {"--chardev", "--all", "18", "4"}, LONG_PRESS,
     {"TAVI_SIM_EXPORTED=", STALL_AT, STALL_FOR}, TIMED_OUT},
    {"LostEdgesThenAPress", {"--chardev", "--all", "18", "5"},
     sequence({LONG_PRESS, space(1000000), FIRST}), {"TAVI_SIM_EXPORTED=", STALL_AT, STALL_FOR},
     prints("nec 04 FB 08 F7\n")},
    {"DeviceTwice",    {"--chardev", "--chardev", "18"}, NONE, {},
     refusal("Option Error, --chardev is given twice\n")},

    // Refusals.
    {"BothModes",      {"--all", "--raw", "18"},   NONE, {},
     refusal("Option Error, --all and --raw exclude each other\n")},
    {"Twice",          {"-a", "--all", "18"},      NONE, {},
     refusal("Option Error, --all is given twice\n")},
    {"AllNoPort",      {"--all"},                  NONE, {},
     refusal("usage: tavirecv --all port [wait(sec.)]\n")},
    // A value before the wait, as the classic command line takes it.
    {"AllValueAndWait", {"--all", "18", "255", "1"}, NONE, {},
     refusal("usage: tavirecv --all port [wait(sec.)]\n")},
    {"RawThreeArgs",   {"--raw", "18", "255", "1"}, NONE, {},
     refusal("usage: tavirecv --raw port [wait(sec.)]\n")},
    {"AllPort",        {"--all", "5"},             NONE, {},
     refusal("Unsupported Port Error, 5\n")},
    {"AllIoError",     {"--all", "18"},            NONE,
     {"TAVI_SIM_EXPORTED=", "TAVI_SIM_FAIL=export"}, refusal("IO Error\n")},

    // Limits: held whole up to them, refused beyond.
    {"MostDurations",  {"--raw", "18", "1"},
     sequence({pairs(IR_TRANSMISSION_MAX_DURATIONS / 2 - 1), mark(300)}), {},
     prints("raw" + [] {
         std::string t;
         for (int i = 0; i < IR_TRANSMISSION_MAX_DURATIONS - 1; ++i) {
             t += i % 2 == 0 ? " +300" : " -300";
         }
         return t;
     }() + "\n")},
    // Beyond them, the transmission is passed over and the wait goes on:
    // the press after it is recorded, or the wait runs out.
    {"TooManyDurations", {"--all", "18", "1"},
     sequence({pairs(IR_TRANSMISSION_MAX_DURATIONS / 2), mark(300)}), {}, TIMED_OUT},
    {"TooManyFrames",  {"--all", "18", "1"}, frames(IR_TRANSMISSION_MAX_FRAMES + 1), {},
     TIMED_OUT},
    {"TooManyRawFrames", {"--raw", "18", "1"}, frames(IR_TRANSMISSION_MAX_FRAMES + 1), {},
     TIMED_OUT},
    {"PressAfterTooMany", {"--all", "18", "3"},
     sequence({pairs(IR_TRANSMISSION_MAX_DURATIONS / 2), mark(300), space(300000), PRESS}), {},
     prints(PRESS_TEXT)},
    // A noise burst that goes on into the press: all one transmission.
    {"PressInsideTooMany", {"--all", "18", "2"},
     sequence({pairs(IR_TRANSMISSION_MAX_DURATIONS / 2), mark(300), space(5000), PRESS}), {},
     TIMED_OUT},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Ends, testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// The output reads back as the same text in every form the receiver
// prints, and a run that records nothing it was asked for waits on.
TEST_F(Recordings, OneFrameOfAProtocolWaitsForIt) {
    // No frame of the ODD kind is any protocol's.
    const ProgramRun r = run({"18", "rc5", "1"}, {wave(ODD)});
    EXPECT_EQ(r.out, TIMED_OUT.out);
    EXPECT_EQ(r.status, 0);
}

// At real-time priority while a transmission is recorded, and only then.
TEST_F(Recordings, RecordsAtRealTimePriority) {
    if (!realtime_allowed(40)) {
        GTEST_SKIP() << "real-time priority not allowed here";
    }
    const std::string policy = path("policy");
    const ProgramRun r =
        run({"--all", "18", "1"}, {wave(PRESS), "TAVI_SIM_POLICY=" + policy}, true);
    ASSERT_EQ(r.out, PRESS_TEXT);
    const std::string record = read_file(policy);
    std::vector<std::string> policies;
    for (size_t at = 0; at < record.size();) {
        const size_t end = record.find('\n', at);
        policies.push_back(record.substr(record.find(' ', at) + 1, end - record.find(' ', at) - 1));
        at = end + 1;
    }
    const std::string own = own_policy_noted();
    EXPECT_EQ(policies, (std::vector<std::string>{own, "fifo 40", own})) << record;
}

// Where the wait sleeps between samples (real-time priority allowed), a
// frame begins unseen for up to one period; the first mark is timed from the
// middle of it, so that it comes out within half a period, whatever the
// phase of the wait's samples against the frame.
TEST_F(Recordings, TheFirstMarkWithinHalfTheSleepingWaitsPeriod) {
    if (!realtime_allowed(40)) {
        GTEST_SKIP() << "real-time priority not allowed here: the wait polls without pause";
    }
    constexpr int64_t SAMPLE_US = 10;
    for (int64_t phase = 0; phase < LINE_WAIT_PERIOD_US; phase += SAMPLE_US) {
        const ProgramRun r =
            run({"--raw", "18", "1"},
                {wave(ODD), "TAVI_SIM_WAVE_START_US=" + std::to_string(20000 + phase)}, true);
        ASSERT_EQ(r.out.compare(0, 5, "raw +"), 0) << r.out;
        const int64_t first_mark = std::stoll(r.out.substr(5));
        EXPECT_LE(std::abs(first_mark - 3000), LINE_WAIT_PERIOD_US / 2 + SAMPLE_US)
            << "phase " << phase << ": " << r.out;
    }
}

} // namespace
