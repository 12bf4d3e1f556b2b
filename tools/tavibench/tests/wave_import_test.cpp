/*
 * Reads infrared codes from text in several forms and checks the waveform, the name and the
 * carrier they give, or the exact words of a refusal. parse_ok and parse_error wrap parse_signal
 * for the two outcomes, and expect_wave compares element by element. The forms share one expected
 * waveform, LEADER_AND_BIT, so that a difference between readers shows up as a failure of the form
 * named in the trace. The last test goes through load_waveform and real files in a scratch
 * directory.
 */
#include "wave_import.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

namespace {

// An empty signal name takes the first signal. The expectation is not fatal, so after a failed
// parse the caller compares whatever the signal holds by then.
IrSignal parse_ok(const std::string &text, const std::string &signal = "") {
    IrSignal s;
    std::string error;
    EXPECT_TRUE(parse_signal(text, "w", signal, s, error)) << error;
    return s;
}

// The source name codes.txt is what the expected messages begin with, so changing it here means
// changing them too.
std::string parse_error(const std::string &text, const std::string &signal = "") {
    IrSignal s;
    std::string error;
    EXPECT_FALSE(parse_signal(text, "codes.txt", signal, s, error));
    return error;
}

void expect_wave(const Waveform &got, const Waveform &want) {
    // A size mismatch leaves only this function, not the test that called it; it stops the loop
    // from indexing past the shorter waveform.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].mark, want[i].mark) << i;
        EXPECT_EQ(got[i].us, want[i].us) << i;
    }
}

const Waveform LEADER_AND_BIT = {{true, 9000}, {false, 4500}, {true, 560}, {false, 1690}};

TEST(WaveImport, EveryFormGivesTheSameWaveform) {
    // Neighbouring elements of one level add up: spaces of 4000 and 500 make 4500, and a space of
    // 1000 followed by a timeout of 690 makes 1690. A space or timeout before the first pulse,
    // such as 16777215 or 125000, is dropped. In unsigned lists the position alone decides,
    // starting with a mark.
    const struct {
        const char *form;
        const char *text;
    } cases[] = {
        {"trace", "pulse 9000\nspace 4500\npulse 560\nspace 1690\n"},
        {"trace with comments, blanks and CRLF", "# remote\r\n\r\npulse 9000\r\nspace 4500 \r\n"
                                                 "  pulse 560\nspace 1690"},
        {"trace repeating a level", "pulse 9000\nspace 4000\nspace 500\npulse 560\nspace 1690\n"},
        {"mode2 as it records", "space 16777215\npulse 9000\nspace 4500\npulse 560\n"
                                "timeout 1690\n"},
        {"mode2 starting with a timeout", "timeout 125000\npulse 9000\nspace 4500\npulse 560\n"
                                          "space 1000\ntimeout 690\n"},
        {"mode2 with ir-ctl's carrier line", "carrier 38000\npulse 9000\nspace 4500\npulse 560\n"
                                             "space 1690\n"},
        {"raw signed", "9000 -4500 560 -1690"},
        {"raw with plus signs", "+9000 -4500 +560 -1690\n"},
        {"raw unsigned", "9000 4500 560 1690"},
        {"raw over lines and commas", "9000, 4500,\n# the bit\n560,1690,\n"},
        {".ir raw signal", "Filetype: IR signals file\nVersion: 1\n#\nname: Power\ntype: raw\n"
                           "frequency: 38000\nduty_cycle: 0.330000\ndata: 9000 4500 560 1690\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        expect_wave(parse_ok(c.text).wave, LEADER_AND_BIT);
    }
}

TEST(WaveImport, Mode2IdleBeforeTheFirstPulseIsNoPartOfTheCode) {
    expect_wave(parse_ok("space 100\npulse 560\n").wave, {{true, 560}});
    // No single line is at fault when there are only spaces, so the message gives the file without
    // a line number.
    EXPECT_EQ(parse_error("space 16777215\ntimeout 130000\n"),
              "codes.txt: no pulse in it, only spaces");
}

// A NEC code as databases publish it, cut short: once the leader and one
// bit, then the repeat frame (a 9 ms mark, 2.25 ms of dark). 006D is a
// period of 109 ticks of 0.241246 us, 26.296 us: 38029 Hz.
TEST(WaveImport, ProntoTimesAreCarrierPeriodsOfTheFrequencyWord) {
    // The words 0002 and 0001 count burst pairs, two to send once and one to repeat, and the
    // reader joins both into six elements. Each time is the word times 26.296 us, rounded: 0157 is
    // 343 periods or 9019 us, 0016 is 22 periods or 579 us, and 0056 is 86 periods or 2261 us.
    const IrSignal s = parse_ok("0000 006D 0002 0001\n0157 00AC 0015 0016\n0157 0056\n");
    expect_wave(
        s.wave,
        {{true, 9019}, {false, 4523}, {true, 552}, {false, 579}, {true, 9019}, {false, 2261}});
    EXPECT_EQ(s.carrier.hz, 38029u);
    EXPECT_EQ(s.name, "");
    // Lower case, and a repeat sequence alone.
    const IrSignal repeat_only = parse_ok("0000 006d 0000 0001 0157 0056");
    expect_wave(repeat_only.wave, {{true, 9019}, {false, 2261}});
}

const char *const REMOTE_IR = R"(Filetype: IR signals file
Version: 1
# The remote of the living room
#
name: Power
type: raw
frequency: 38000
duty_cycle: 0.330000
data: 9024 4512 564 1692 564
#
name: Input #2
type: raw
frequency: 36000
duty_cycle: 0.5
data: 2400 600 1200 600
#
name: Vol_up
type: parsed
protocol: NoSuchProtocol
address: 04 00 00 00
command: 02 00 00 00
)";

TEST(WaveImport, AnIrFileGivesTheSignalNamedOrItsFirstWithItsCarrier) {
    // Asking for no name gives Power, and the unknown protocol of Vol_up further down does not get
    // in the way.
    const IrSignal first = parse_ok(REMOTE_IR);
    EXPECT_EQ(first.name, "Power");
    expect_wave(first.wave, {{true, 9024}, {false, 4512}, {true, 564}, {false, 1692}, {true, 564}});
    EXPECT_EQ(first.carrier.hz, 38000u);
    EXPECT_DOUBLE_EQ(first.carrier.duty_cycle, 0.33);

    const IrSignal input = parse_ok(REMOTE_IR, "Input #2");
    expect_wave(input.wave, {{true, 2400}, {false, 600}, {true, 1200}, {false, 600}});
    EXPECT_EQ(input.carrier.hz, 36000u);
    EXPECT_DOUBLE_EQ(input.carrier.duty_cycle, 0.5);

    // Without a duty cycle, the carrier alone is recorded.
    const IrSignal bare = parse_ok("name: A\ntype: raw\nfrequency: 40000\ndata: 500 500 500\n");
    EXPECT_EQ(bare.carrier.hz, 40000u);
    // Zero stands for a duty cycle that was not recorded; export_signal replaces it with its
    // default.
    EXPECT_EQ(bare.carrier.duty_cycle, 0);
}

// The programs' readers refuse; the bench names the file it read.
TEST(WaveImport, RefusalsNameTheFileAndTheLine) {
    // The second text ends in a capital letter O, not a zero. The word 0FFF is 4095 ticks or about
    // 988 us, hence 1012 Hz. The address bytes 04 00 00 00 are reported as 00000004, lowest byte
    // first, and "power" shows that names are matched by case.
    const struct {
        const char *text;
        const char *signal;
        const char *error;
    } cases[] = {
        {"", "", "codes.txt: no marks or spaces in it"},
        {"pulse 560\nspace 56O\n", "", "codes.txt:2: '56O' is not a whole number of microseconds"},
        {"0000 0FFF 0001 0000 0157 00AC", "",
         "codes.txt:1: the frequency word 0FFF is a carrier of 1012 Hz, outside 10000 to 500000 "
         "Hz"},
        {REMOTE_IR, "Vol_up",
         "codes.txt:19: signal 'Vol_up' (NoSuchProtocol, address 00000004, command 00000002): an "
         "unknown protocol"},
        {REMOTE_IR, "power",
         "codes.txt: no signal named 'power'; its signals: Power, Input #2, Vol_up"},
        {"560 560 560\n", "Power",
         "codes.txt: no signal named 'Power': a list of durations holds one code without a name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(parse_error(c.text, c.signal), c.error);
    }
}

// Loading a file, in a scratch directory.
using WaveLoad = ScratchFiles;

TEST_F(WaveLoad, RefusalsNameTheFileAndTheLine) {
    const std::string path = write("nec.raw", "9000 -4500\n560 -560\nbad\n");
    Waveform w;
    std::string error;
    EXPECT_FALSE(load_waveform(path, w, error));
    EXPECT_EQ(error, path + ":3: expected a duration in microseconds, found 'bad'");
    // The same error string is used again and compared whole, so a loader that appended to it
    // instead of replacing it would fail here.
    EXPECT_FALSE(load_waveform(dir + "/missing", w, error));
    EXPECT_EQ(error, dir + "/missing: No such file or directory");
}

} // namespace
