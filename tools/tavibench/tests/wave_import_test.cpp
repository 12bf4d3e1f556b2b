#include "wave_import.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

namespace {

IrSignal parse_ok(const std::string &text, const std::string &signal = "") {
    IrSignal s;
    std::string error;
    EXPECT_TRUE(parse_signal(text, "w", signal, s, error)) << error;
    return s;
}

std::string parse_error(const std::string &text, const std::string &signal = "") {
    IrSignal s;
    std::string error;
    EXPECT_FALSE(parse_signal(text, "codes.txt", signal, s, error));
    return error;
}

void expect_wave(const Waveform &got, const Waveform &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].mark, want[i].mark) << i;
        EXPECT_EQ(got[i].us, want[i].us) << i;
    }
}

const Waveform LEADER_AND_BIT = {{true, 9000}, {false, 4500}, {true, 560}, {false, 1690}};

TEST(WaveImport, EveryFormGivesTheSameWaveform) {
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
    EXPECT_EQ(parse_error("space 16777215\ntimeout 130000\n"),
              "codes.txt: no pulse in it, only spaces");
}

// A NEC code as databases publish it, cut short: once the leader and one
// bit, then the repeat frame (a 9 ms mark, 2.25 ms of dark). 006D is a
// period of 109 ticks of 0.241246 us, 26.296 us: 38029 Hz.
TEST(WaveImport, ProntoTimesAreCarrierPeriodsOfTheFrequencyWord) {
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
name: Vol_up
type: parsed
protocol: NEC
address: 04 00 00 00
command: 02 00 00 00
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
)";

TEST(WaveImport, AnIrFileGivesTheSignalNamedOrItsFirstRawOne) {
    const IrSignal first = parse_ok(REMOTE_IR);
    EXPECT_EQ(first.name, "Power");
    expect_wave(first.wave, {{true, 9024}, {false, 4512}, {true, 564}, {false, 1692}, {true, 564}});
    EXPECT_EQ(first.carrier.hz, 38000u);
    EXPECT_DOUBLE_EQ(first.carrier.duty_cycle, 0.33);

    const IrSignal input = parse_ok(REMOTE_IR, "Input #2");
    expect_wave(input.wave, {{true, 2400}, {false, 600}, {true, 1200}, {false, 600}});
    EXPECT_EQ(input.carrier.hz, 36000u);
    EXPECT_DOUBLE_EQ(input.carrier.duty_cycle, 0.5);

    // An entry on its own, without the header, and without a duty cycle.
    const IrSignal bare = parse_ok("name: A\ntype: raw\nfrequency: 40000\ndata: 500 500 500\n");
    EXPECT_EQ(bare.carrier.hz, 40000u);
    EXPECT_EQ(bare.carrier.duty_cycle, 0);
}

TEST(WaveImport, ErrorsNameTheFileTheLineAndWhatWasExpected) {
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"", "codes.txt: no marks or spaces in it"},
        {"# only a comment\n\n", "codes.txt: no marks or spaces in it"},
        {"mark 560\n", "codes.txt:1: expected mode2 text (\"pulse N\", \"space N\"), a raw list of "
                       "durations, a Pronto code (0000 ...) or a .ir file (Filetype: ...), found "
                       "'mark'"},
        // mode2 text
        {"pulse 560\nspace\npulse 560\n", "codes.txt:2: missing duration after 'space'"},
        {"pulse 560\nspace 56O\n", "codes.txt:2: '56O' is not a whole number of microseconds"},
        {"pulse 560 560\n", "codes.txt:1: unexpected '560' after the duration"},
        {"pulse 560\n\n9000\n",
         "codes.txt:3: expected \"pulse N\", \"space N\" or \"timeout N\", found '9000'"},
        {"pulse 560\ncarrier 38000\n",
         "codes.txt:2: expected \"pulse N\", \"space N\" or \"timeout N\", found 'carrier'"},
        {"pulse 560\ntimeout\n", "codes.txt:2: missing duration after 'timeout'"},
        {"pulse 0\n", "codes.txt:1: a duration of 0 us is not a mark or a space"},
        {"pulse -560\n", "codes.txt:1: '-560' is not a whole number of microseconds"},
        {"space 60000001\n", "codes.txt:1: duration 60000001 is longer than 60000000 us"},
        {"space 99999999999999999999999\n",
         "codes.txt:1: duration 99999999999999999999999 is longer than 60000000 us"},
        // raw lists
        {"9000 -4500\n560 pulse\n",
         "codes.txt:2: expected a duration in microseconds, found 'pulse'"},
        {"-9000 4500\n",
         "codes.txt:1: element 1 (a mark) is negative: a raw list alternates mark and space, "
         "mark first"},
        {"9000 -4500 560 +560\n",
         "codes.txt:1: element 4 (a space) is positive: a raw list alternates mark and space, "
         "mark first"},
        {"9000 4500\n560 0\n", "codes.txt:2: element 4 (a space): a duration of 0 us is not a "
                               "mark or a space"},
        {"9000 4500 5x0\n", "codes.txt:1: element 3 (a mark): '5x0' is not a whole number of "
                            "microseconds"},
        {"9000 - 4500\n", "codes.txt:1: expected a duration in microseconds, found '-'"},
        // Pronto
        {"0000 006D\n", "codes.txt:1: a Pronto code begins with four words (0000, frequency, "
                        "once and repeat pair counts), but there are 2"},
        {"0000 006D 0001 00G0 0157 00AC",
         "codes.txt:1: expected a four-digit hexadecimal word, found '00G0'"},
        {"5000 0073 0000 0001 0000 0001",
         "codes.txt:1: Pronto code type 5000: only learned codes (type 0000) are read"},
        {"0100 006D 0000 0001 0157 00AC",
         "codes.txt:1: Pronto code type 0100: only learned codes (type 0000) are read"},
        {"0000 0000 0001 0000 0157 00AC",
         "codes.txt:1: the frequency word is 0000: no carrier has that"},
        {"0000 006D 0000 0000", "codes.txt:1: the header announces no burst pairs"},
        {"0000 006D 0002 0001\n0157 00AC 0015 0016\n0157\n",
         "codes.txt:1: the header announces 3 burst pairs (once 0002, repeat 0001), that is 6 "
         "words after it, but there are 5"},
        {"0000 006D 0001 0000\n0157 00AC\n0015 0016\n",
         "codes.txt:3: unexpected '0015' after the 1 burst pairs (once 0001, repeat 0000) that "
         "the header announces"},
        {"0000 006D 0002 0000\n0157 00AC\n0015 0000\n",
         "codes.txt:3: burst pair 2: an off time of 0 carrier periods"},
        {"0000 006D 0001 0000 157 00AC",
         "codes.txt:1: expected a four-digit hexadecimal word, found '157'"},
        {"0000 0FFF 0001 0000 FFFF 0001",
         "codes.txt:1: burst pair 1: an on time of 65535 carrier periods is longer than "
         "60000000 us"},
        // .ir files
        {"Filetype: Sub-GHz RAW File\n",
         "codes.txt:1: expected 'Filetype: IR signals file', found 'Filetype: Sub-GHz RAW File'"},
        {"Filetype: IR signals file\nVersion: 2\n",
         "codes.txt:2: expected 'Version: 1', found 'Version: 2'"},
        {"Filetype: IR signals file\nVersion: 1\ntype: raw\n",
         "codes.txt:3: expected 'name:' to begin a signal, found 'type:'"},
        {"name: A\ntype raw\n", "codes.txt:2: expected 'key: value', found 'type raw'"},
        {"name: A\nkind: raw\n", "codes.txt:2: expected name, type, frequency, duty_cycle, data, "
                                 "protocol, address or command, found 'kind:'"},
        {"name: A\ntype: raw\ndata: 1 2\ndata: 3 4\n",
         "codes.txt:4: a second 'data:' in signal 'A' (the first is on line 3)"},
        {"name: A\ntype: raw\nVersion: 1\n",
         "codes.txt:3: 'Version:' belongs to the header, before the first signal"},
        {"Filetype: IR signals file\nVersion: 1\n", "codes.txt: no signals in it"},
        {"name: A\ntype: parsed\nprotocol: NEC\nname: B\ntype: parsed\nprotocol: SIRC\n",
         "codes.txt: no raw signal in it, only parsed ones (A, B), which the bench does not read"},
        {"name: A\nfrequency: 38000\ndata: 1 2\n", "codes.txt:1: signal 'A' has no 'type:' line"},
        {"name: A\ntype: learned\n",
         "codes.txt:2: expected 'type: raw' or 'type: parsed', found 'type: learned'"},
        {"name: A\ntype: raw\ndata: 560 560\n", "codes.txt:1: signal 'A' has no 'frequency:' line"},
        {"name: A\ntype: raw\nfrequency: 38000\n", "codes.txt:1: signal 'A' has no 'data:' line"},
        {"name: A\ntype: raw\nfrequency: 38 kHz\ndata: 560\n",
         "codes.txt:3: expected a carrier frequency in Hz, a whole number, found '38 kHz'"},
        {"name: A\ntype: raw\nfrequency: 38000\nduty_cycle: 33%\ndata: 560\n",
         "codes.txt:4: expected a duty cycle above 0 and up to 1, found '33%'"},
        {"name: A\ntype: raw\nfrequency: 38000\ndata: 560 -560\n",
         "codes.txt:4: element 2 (a space): '-560' is not a whole number of microseconds"},
        {"name: A\ntype: raw\nfrequency: 38000\ndata:\n",
         "codes.txt:4: 'data:' holds no durations"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_error(c.text), c.error);
    }
}

TEST(WaveImport, ASignalIsChosenByNameOnlyInAnIrFile) {
    const struct {
        const char *text;
        const char *signal;
        const char *error;
    } cases[] = {
        {REMOTE_IR, "power",
         "codes.txt: no signal named 'power'; its signals: Vol_up, Power, Input #2"},
        {REMOTE_IR, "Vol_up",
         "codes.txt:6: signal 'Vol_up' is a parsed one (protocol NEC): only raw signals are read"},
        {"pulse 560\n", "Power",
         "codes.txt: no signal named 'Power': mode2 text holds one code without a name"},
        {"560 560 560\n", "Power",
         "codes.txt: no signal named 'Power': a raw list holds one code without a name"},
        {"0000 006D 0000 0001 0157 0056\n", "Power",
         "codes.txt: no signal named 'Power': a Pronto code holds one code without a name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal);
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
    EXPECT_FALSE(load_waveform(dir + "/missing", w, error));
    EXPECT_EQ(error, dir + "/missing: No such file or directory");
}

} // namespace
