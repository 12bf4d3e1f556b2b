// The built tavirecv watching its line on the sysfs stand-in (--watch): a
// line for every press of the real captures played one after the other,
// held buttons as their repeats, the buttons of a .ir file by name, the
// end at a signal with status 0, the refusals, and the wait's priority and
// share of the core as in the other modes.

#include "captures.h"
#include "ir_frame.h"
#include "realtime.h"
#include "run_program.h"
#include "scheduling_skip.h"
#include "scratch_files.h"
#include "sent_waves.h"
#include "standin_settings.h"
#include "tavisim.h"
#include "transmission_text.h"
#include "transmissions.h"
#include "waves.h"

#include "line_wait.h"
#include "tavibench/wave_import.h"
#include "transmission_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string CAPTURES = TAVI_CAPTURES_FILE;
const Waveform RELEASE = space(300000);
constexpr int64_t SAMPLE_US = 10;
constexpr int64_t WAVE_START_US = 20000;

class Watching : public ScratchFiles {
  protected:
    // The settings given win over the fixture's.
    ProgramOptions options(const Waveform &played, const std::vector<std::string> &settings = {},
                           bool realtime = false) {
        ProgramOptions o = standin_options(settings, realtime);
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.argv0 = "tavirecv";
        // As long as the waveform and a second after it, unless a test says.
        const int64_t samples =
            (static_cast<int64_t>(wave_duration_us(played)) + 1'000'000 + WAVE_START_US) /
            SAMPLE_US;
        add_env_defaults(o, {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "TAVI_SIM_EXPORTED=18",
                             "TAVI_SIM_LOG=" + path("log"), "TAVI_SIM_LOG_CLOCK=1",
                             "TAVI_SIM_MAX_SAMPLES=" + std::to_string(samples)});
        if (!played.empty()) {
            o.env.push_back("TAVI_SIM_WAVE=" + write_wave(played));
        }
        return o;
    }

    // The lines printed while the waveform played; the run ends at the
    // stand-in's sample limit.
    std::vector<std::string> watch(const Waveform &played,
                                   const std::vector<std::string> &args = {}) {
        std::vector<std::string> all = {"--watch"};
        all.insert(all.end(), args.begin(), args.end());
        all.emplace_back("18");
        const ProgramRun r = run_program(TAVIRECV_PATH, all, options(played));
        EXPECT_EQ(r.status, 99) << r.err;
        return lines_of(r.out);
    }

    Waveform sent(const std::string &code) {
        return sent_waveform({"18", code}, path("sent.trace"));
    }
};

// ---------------------------------------------------------------- held buttons

// The lines with each gap to the nearest 100 us: the watch times the dark
// after a frame in parts, each within a sample.
std::vector<std::string> to_sample(std::vector<std::string> lines) {
    for (std::string &line : lines) {
        for (size_t at = line.find("gap "); at != std::string::npos;
             at = line.find("gap ", at + 4)) {
            const size_t end = line.find(' ', at + 4);
            const uint32_t us =
                static_cast<uint32_t>(std::stoul(line.substr(at + 4, end - at - 4)));
            line.replace(at + 4, end - at - 4, std::to_string((us + 50) / 100 * 100));
        }
    }
    return lines;
}

const Waveform NEC_REPEAT = sequence({mark(9000), space(2250), mark(560)});

TEST_F(Watching, APressIsOneLineAndAHeldButtonItsRepeats) {
    const Waveform power = sent("nec 04 FB 08 F7");
    const Waveform sirc = sent("sirc12 15 01 sirc12 15 01 sirc12 15 01 sirc12 15 01 sirc12 15 01");
    // A new press flips the toggle; tavisend gives one press one toggle.
    const Waveform rc5_held = sequence(
        {sent("rc5 05 35 01 rc5 05 35 01 rc5 05 35 01"), space(89000), sent("rc5 05 35 00")});
    const Waveform ac = sent("aeha 11 DA 27 00 C5 00 00 D7 gap 29600 aeha 11 DA 27 00 42");
    const Waveform held = sequence(
        {power, space(40000), NEC_REPEAT, space(96000), NEC_REPEAT, space(96000), NEC_REPEAT});
    const Waveform pair =
        sent("nec 81 03 F0 0F gap 44000 nec 83 55 B3 4C gap 40000 nec 81 03 F0 0F "
             "gap 44000 nec 83 55 B3 4C gap 40000 nec 81 03 F0 0F");
    const Waveform odd = sequence({mark(2500), space(300), mark(6700), space(2300), mark(600)});
    const struct {
        const char *what;
        Waveform played;
        std::vector<std::string> lines;
    } cases[] = {
        {"a NEC press", power, {"nec 04 FB 08 F7"}},
        {"held for three repeat codes",
         held,
         {"nec 04 FB 08 F7", "nec 04 FB 08 F7 # repeat 1", "nec 04 FB 08 F7 # repeat 2",
          "nec 04 FB 08 F7 # repeat 3"}},
        {"SIRC's three frames are one press", sent("sirc12 15 01"), {"sirc12 15 01"}},
        {"SIRC held for five",
         sirc,
         {"sirc12 15 01", "sirc12 15 01 # repeat 1", "sirc12 15 01 # repeat 2"}},
        {"RC5 held, then pressed anew",
         rc5_held,
         {"rc5 05 35 01", "rc5 05 35 01 # repeat 1", "rc5 05 35 01 # repeat 2", "rc5 05 35 00"}},
        {"an air conditioner's two frames",
         ac,
         {"aeha 11 DA 27 00 C5 00 00 D7 gap 29600 aeha 11 DA 27 00 42"}},
        {"a pair of frames sent again",
         pair,
         {"nec 81 03 F0 0F gap 44000 nec 83 55 B3 4C",
          "nec 81 03 F0 0F gap 44000 nec 83 55 B3 4C # repeat 1",
          "nec 81 03 F0 0F gap 44000 nec 83 55 B3 4C # repeat 2"}},
        {"a frame broken amid the repeats",
         sequence({power, space(40000), NEC_REPEAT, space(96000), odd, space(96000), NEC_REPEAT}),
         {"nec 04 FB 08 F7", "nec 04 FB 08 F7 # repeat 1", "nec 04 FB 08 F7 # repeat 2"}},
        {"two presses of one button",
         sequence({power, RELEASE, power}),
         {"nec 04 FB 08 F7", "nec 04 FB 08 F7"}},
        {"noise and a line held low between",
         sequence({mark(100), RELEASE, mark(RECORD_MARK_MAX_US + 20000), RELEASE, power}),
         {"nec 04 FB 08 F7"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(to_sample(watch(sequence({c.played, RELEASE}))), to_sample(c.lines));
    }
}

// The character device and a kernel driver's LIRC device give the watch
// the same lines as the sysfs value file: one decoding behind every source.
TEST_F(Watching, WatchesEverySourceAlike) {
    const Waveform power = sent("nec 04 FB 08 F7");
    const Waveform played =
        sequence({power, space(40000), NEC_REPEAT, space(96000), NEC_REPEAT, RELEASE,
                  sent("rc5 05 35 01 rc5 05 35 01"), RELEASE, sent("sirc12 15 01"), RELEASE});
    const std::vector<std::string> lines = {
        "nec 04 FB 08 F7", "nec 04 FB 08 F7 # repeat 1", "nec 04 FB 08 F7 # repeat 2",
        "rc5 05 35 01",    "rc5 05 35 01 # repeat 1",    "sirc12 15 01"};
    const struct {
        const char *source;
        std::vector<std::string> args;
        std::vector<std::string> settings;
    } sources[] = {
        {"sysfs", {}, {}},
        // The line is not free for the device while sysfs holds it.
        {"character device", {"--chardev"}, {"TAVI_SIM_EXPORTED="}},
        {"LIRC device, samples at once",
         {"--lirc", "/dev/lirc0"},
         {"TAVI_SIM_EXPORTED=", "TAVI_SIM_LIRC=gpio-ir", "TAVI_SIM_LIRC_BATCH_US=0"}},
        {"LIRC device, the driver's batches",
         {"--lirc", "/dev/lirc0"},
         {"TAVI_SIM_EXPORTED=", "TAVI_SIM_LIRC=gpio-ir", "TAVI_SIM_LIRC_BATCH_US=15000"}},
    };
    for (const auto &s : sources) {
        SCOPED_TRACE(s.source);
        std::vector<std::string> args = s.args;
        args.insert(args.end(), {"--watch", "18"});
        const ProgramRun r = run_program(TAVIRECV_PATH, args, options(played, s.settings));
        EXPECT_EQ(r.status, 99) << r.err;
        EXPECT_EQ(to_sample(lines_of(r.out)), to_sample(lines));
    }
}

// Lines come while the button is held, not when it is let go: the run ends
// in the middle of a hold of some three seconds, with the press and the
// repeats so far printed.
TEST_F(Watching, PrintsAHeldButtonsRepeatsAsTheyCome) {
    Waveform held = sent("nec 04 FB 08 F7");
    held = sequence({held, space(40000), NEC_REPEAT});
    for (int i = 0; i < 30; ++i) {
        held = sequence({held, space(96000), NEC_REPEAT});
    }
    // A second and a half of virtual time, the wait's samples included.
    const ProgramRun r = run_program(TAVIRECV_PATH, {"--watch", "18"},
                                     options(held, {"TAVI_SIM_MAX_SAMPLES=150000"}));
    EXPECT_EQ(r.status, 99);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 10U) << r.out;
    EXPECT_LT(lines.size(), 31U);
    EXPECT_EQ(lines[0], "nec 04 FB 08 F7");
    for (size_t k = 1; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k], "nec 04 FB 08 F7 # repeat " + std::to_string(k));
    }
}

TEST_F(Watching, NamesTheButtonsOfAFile) {
    const std::string remote =
        write("tv.ir", "Filetype: IR signals file\nVersion: 1\n#\nname: Power\ntype: parsed\n"
                       "protocol: NEC\naddress: 04 00 00 00\ncommand: 08 00 00 00\n#\n"
                       "name: Vol up\ntype: parsed\nprotocol: RC5\naddress: 05 00 00 00\n"
                       "command: 35 00 00 00\n#\nname: Sony\ntype: parsed\nprotocol: SIRC\n"
                       "address: 01 00 00 00\ncommand: 15 00 00 00\n#\nname: Odd\ntype: raw\n"
                       "frequency: 38000\ndata: 3000 3000 1000\n#\nname: Pioneer\ntype: parsed\n"
                       "protocol: Pioneer\naddress: 01 00 00 00\ncommand: 02 00 00 00\n");
    const Waveform played =
        sequence({sent("nec 04 FB 08 F7"), space(40000), NEC_REPEAT, RELEASE, sent("rc5 05 35 01"),
                  RELEASE, sent("sirc12 15 01"), RELEASE, mark(3050), space(2980), mark(1010),
                  RELEASE, sent("nec 04 FB 09 F6"), RELEASE});
    EXPECT_EQ(watch(played, {"--names", remote}),
              (std::vector<std::string>{"Power", "Power # repeat 1", "Vol up", "Sony", "Odd",
                                        "? nec 04 FB 09 F6"}));
}

TEST_F(Watching, EndsAtASignalWithStatusZero) {
    const Waveform power = sent("nec 04 FB 08 F7");
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(s);
        ProgramOptions o = options(sequence({power, RELEASE}), {"TAVI_SIM_MAX_SAMPLES=200000000"});
        o.signal = s;
        o.signal_after_seconds = 0.5;
        const ProgramRun r = run_program(TAVIRECV_PATH, {"--watch", "18"}, o);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "nec 04 FB 08 F7\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Watching, RefusesWhatItCannotWatch) {
    const std::string text = write("code.txt", "nec 04 FB 08 F7\n");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--watch"}, "usage: tavirecv --watch [--names FILE] port\n"},
        {{"--watch", "18", "10"}, "usage: tavirecv --watch [--names FILE] port\n"},
        {{"--watch", "--raw", "18"},
         "Option Error, --learn, --watch, --all and --raw exclude each other\n"},
        {{"--names", text, "18"}, "Option Error, --names goes with --watch\n"},
        {{"--watch", "--names", text, "18"},
         "File Error, " + text + ": no named signals: not a .ir file or an IRDB CSV file\n"},
        {{"--watch", "--names", path("none"), "18"},
         "File Error, " + path("none") + ": No such file or directory\n"},
        {{"-w", "5"}, "Unsupported Port Error, 5\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun r = run_program(TAVIRECV_PATH, c.args, options({}));
        EXPECT_EQ(r.out, "9\n");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 255);
    }
}

// The wait sleeps between its samples where the priority is allowed, as
// the recording modes' does: an idle line's samples come one a wait period.
TEST_F(Watching, WaitsAsTheOtherModesWait) {
    SKIP_UNLESS_REALTIME_ALLOWED(REALTIME_PRIORITY);
    constexpr int64_t SAMPLES = 20000;
    const ProgramRun r =
        run_program(TAVIRECV_PATH, {"--watch", "18"},
                    options({}, {"TAVI_SIM_MAX_SAMPLES=" + std::to_string(SAMPLES)}, true));
    EXPECT_EQ(r.status, 99);
    const std::string log = read_file(path("log"));
    const size_t clock = log.rfind("clock ");
    ASSERT_NE(clock, std::string::npos) << log;
    const int64_t waited_us = std::stoll(log.substr(clock + 6)) + WAVE_START_US;
    EXPECT_NEAR(static_cast<double>(waited_us) / SAMPLES, LINE_WAIT_PERIOD_US, 2.0);
}

// ---------------------------------------------------------------- the captures

void parse(const std::string &text, IrTransmission &t) {
    IrTextError error;
    ASSERT_TRUE(ir_parse_transmission_text(text.data(), text.size(), t, error))
        << "[" << text << "] " << error.reason;
}

// The repeats that a recording shows beyond doubt: a frame followed by
// nothing but NEC's repeat codes, or by nothing but itself (SIRC's first
// three frames are one press); -1 for any other recording.
int plain_repeats(const IrTransmission &t) {
    const IrFrame &first = t.frames[0];
    int codes = 0;
    int same = 0;
    for (uint8_t i = 1; i < t.frame_count; ++i) {
        const IrFrame &f = t.frames[i];
        const bool alike = f.protocol == first.protocol && f.byte_count == first.byte_count &&
                           std::equal(f.bytes, f.bytes + f.byte_count, first.bytes);
        codes += f.protocol == IR_PROTOCOL_NEC_REPEAT ? 1 : 0;
        same += alike && f.protocol != IR_RAW ? 1 : 0;
    }
    const int others = t.frame_count - 1;
    if (first.protocol == IR_PROTOCOL_NEC && codes == others) {
        return codes;
    }
    if (first.protocol != IR_RAW && same == others) {
        return std::max(0, t.frame_count - ir_protocol_info(first.protocol).frames_per_send);
    }
    return -1;
}

// Each capture's whole recording, one after the other: a press line of its
// own that begins with the frame --all records first, then its repeats.
TEST_F(Watching, EveryCapturePlayedOneAfterAnotherIsALineOfItsOwn) {
    if (!std::ifstream(CAPTURES)) {
        GTEST_SKIP() << "no captures at " << CAPTURES;
    }
    std::vector<Capture> captures;
    std::string error;
    ASSERT_TRUE(load_captures(CAPTURES, captures, error)) << error;
    Waveform played;
    std::vector<std::string> recorded;
    for (const Capture &c : captures) {
        const Waveform press = capture_recording(c);
        played = sequence({played, press, RELEASE});
        const ProgramRun all = run_program(TAVIRECV_PATH, {"--all", "18", "1"},
                                           options(press, {"TAVI_SIM_MAX_SAMPLES=2000000"}));
        ASSERT_EQ(all.status, 0) << c.id << ": " << all.err;
        recorded.push_back(all.out);
    }
    // The lines in groups: a press and its repeats.
    std::vector<std::vector<std::string>> groups;
    for (const std::string &line : watch(played)) {
        if (line.find(" # repeat ") == std::string::npos) {
            groups.emplace_back();
        }
        ASSERT_FALSE(groups.empty()) << line;
        groups.back().push_back(line);
    }
    ASSERT_EQ(groups.size(), captures.size());
    auto all = std::make_unique<IrTransmission>();
    auto line = std::make_unique<IrTransmission>();
    for (size_t i = 0; i < captures.size(); ++i) {
        SCOPED_TRACE(captures[i].id + ": " + groups[i][0]);
        const std::vector<std::string> &g = groups[i];
        for (size_t k = 1; k < g.size(); ++k) {
            EXPECT_EQ(g[k], g[0] + " # repeat " + std::to_string(k));
        }
        parse(recorded[i], *all);
        parse(g[0], *line);
        ASSERT_GT(line->frame_count, 0);
        // Measured on another sample, within one.
        all->frame_count = 1;
        line->frame_count = 1;
        expect_alike(*line, *all, SAMPLE_US);
        parse(recorded[i], *all);
        if (const int repeats = plain_repeats(*all); repeats >= 0) {
            EXPECT_EQ(g.size() - 1, static_cast<size_t>(repeats)) << recorded[i];
        }
    }
}

} // namespace
