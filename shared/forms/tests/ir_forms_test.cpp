// Reading the file forms of IR codes into transmissions: each form's frames,
// carriers and trailing dark, the refusals with their line and reason, the
// limits, and the file reader.
#include "ir_forms.h"

#include "heap_count.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

IrTransmission transmission;

struct Read {
    bool ok = false;
    IrFormResult result;
    std::string message; // "codes.txt:LINE: REASON" on a refusal
};

Read read_text(const std::string &text, const char *signal = nullptr, uint32_t carrier_hz = 38000,
               uint8_t duty = 50) {
    IrFormRequest request;
    request.signal_name = signal;
    request.carrier_hz = carrier_hz;
    request.duty_percent = duty;
    Read r;
    IrFormError error;
    r.ok = ir_read_form(text.data(), text.size(), request, transmission, r.result, error);
    if (!r.ok) {
        char message[512];
        ir_form_error_text(error, "codes.txt", message, sizeof message);
        r.message = message;
    }
    return r;
}

std::vector<uint32_t> frame_durations(size_t index) {
    const IrFrame &f = transmission.frames[index];
    return {transmission.durations + f.first_duration,
            transmission.durations + f.first_duration + f.duration_count};
}

const std::vector<uint32_t> LEADER_AND_BIT = {9000, 4500, 560};

TEST(IrForms, EveryFormOfTimingsGivesOneRawFrameAndTheDarkAfterIt) {
    const struct {
        const char *form;
        const char *text;
        uint8_t detected;
        uint32_t trailing_us;
    } cases[] = {
        {"mode2", "pulse 9000\nspace 4500\npulse 560\nspace 1690\n", IR_FORM_MODE2, 1690},
        {"mode2 with comments, blanks and CRLF",
         "# remote\r\n\r\npulse 9000\r\nspace 4500 \r\n  pulse 560 # the bit\n", IR_FORM_MODE2, 0},
        {"mode2 repeating a level", "pulse 9000\nspace 4000\nspace 500\npulse 560\n", IR_FORM_MODE2,
         0},
        {"mode2 as it records", "space 16777215\npulse 9000\nspace 4500\npulse 560\ntimeout 1690\n",
         IR_FORM_MODE2, 1690},
        {"mode2 ending in idle",
         "pulse 9000\nspace 4500\npulse 560\nspace 1000\ntimeout 16776215\n", IR_FORM_MODE2,
         16777215},
        {"list with signs", "+9000 -4500 +560 -1690", IR_FORM_LIST, 1690},
        {"list with minus signs", "9000 -4500 560", IR_FORM_LIST, 0},
        {"list unsigned", "9000 4500 560", IR_FORM_LIST, 0},
        {"list over lines and commas", "9000, 4500,\n# the bit\n560,1690,\n", IR_FORM_LIST, 1690},
        {"list as ir-ctl records it", "+9000 -4500 +560 # timeout 125000\n", IR_FORM_LIST, 0},
        {"list after a byte order mark",
         "\xEF\xBB\xBF"
         "9000 4500 560",
         IR_FORM_LIST, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(ir_detect_form(c.text, std::strlen(c.text)), c.detected);
        const Read r = read_text(c.text, nullptr, 36000, 33);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.result.form, c.detected);
        ASSERT_EQ(transmission.frame_count, 1);
        EXPECT_EQ(frame_durations(0), LEADER_AND_BIT);
        EXPECT_EQ(r.result.trailing_space_us, c.trailing_us);
        // No carrier in these forms: the one asked for.
        EXPECT_FALSE(r.result.carrier_given);
        EXPECT_EQ(transmission.frames[0].carrier_hz, 36000U);
        EXPECT_EQ(transmission.frames[0].duty_percent, 33);
    }
}

TEST(IrForms, Mode2WithItsCarrierLineAsIrCtlWritesIt) {
    const Read r = read_text("carrier 36000\npulse 889\nspace 889\npulse 1778\n");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.result.form, IR_FORM_MODE2);
    EXPECT_TRUE(r.result.carrier_given);
    EXPECT_FALSE(r.result.duty_given);
    EXPECT_EQ(transmission.frames[0].carrier_hz, 36000U);
    EXPECT_EQ(frame_durations(0), (std::vector<uint32_t>{889, 889, 1778}));
}

// A NEC code as databases publish it, cut short: once the leader and one
// bit, then the repeat frame (a 9 ms mark, 2.25 ms of dark). 006D is a
// period of 109 ticks of 0.241246 us, 26.296 us: 38029 Hz.
TEST(IrForms, ProntoGivesTheOnceAndTheRepeatSequenceAsFramesOnItsCarrier) {
    const Read r =
        read_text("0000 006D 0002 0001\n0157 00AC 0015 0016\n0157 0056\n", nullptr, 40000, 25);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.result.form, IR_FORM_PRONTO);
    ASSERT_EQ(transmission.frame_count, 2);
    EXPECT_EQ(frame_durations(0), (std::vector<uint32_t>{9019, 4523, 552}));
    EXPECT_EQ(transmission.frames[1].gap_before_us, 579U);
    EXPECT_EQ(frame_durations(1), (std::vector<uint32_t>{9019}));
    EXPECT_EQ(r.result.trailing_space_us, 2261U);
    EXPECT_TRUE(r.result.carrier_given);
    EXPECT_FALSE(r.result.duty_given);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(transmission.frames[i].carrier_hz, 38029U);
        EXPECT_EQ(transmission.frames[i].duty_percent, 25);
    }
    // Lower case, and either sequence alone.
    for (const char *text : {"0000 006d 0000 0001 0157 0056", "0000 006D 0001 0000 0157 0056"}) {
        SCOPED_TRACE(text);
        const Read alone = read_text(text);
        ASSERT_TRUE(alone.ok) << alone.message;
        ASSERT_EQ(transmission.frame_count, 1);
        EXPECT_EQ(frame_durations(0), (std::vector<uint32_t>{9019}));
        EXPECT_EQ(alone.result.trailing_space_us, 2261U);
    }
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

TEST(IrForms, AnIrFileGivesTheSignalNamedOrItsFirstWithItsCarrier) {
    const Read first = read_text(REMOTE_IR);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(first.result.form, IR_FORM_FLIPPER);
    EXPECT_STREQ(first.result.signal_name, "Power");
    EXPECT_EQ(frame_durations(0), (std::vector<uint32_t>{9024, 4512, 564, 1692, 564}));
    EXPECT_TRUE(first.result.carrier_given);
    EXPECT_TRUE(first.result.duty_given);
    EXPECT_EQ(transmission.frames[0].carrier_hz, 38000U);
    EXPECT_EQ(transmission.frames[0].duty_percent, 33);

    // A '#' in a value is part of it: only a line that begins with one is a
    // comment.
    const Read input = read_text(REMOTE_IR, "Input #2");
    ASSERT_TRUE(input.ok) << input.message;
    EXPECT_STREQ(input.result.signal_name, "Input #2");
    EXPECT_EQ(frame_durations(0), (std::vector<uint32_t>{2400, 600, 1200}));
    EXPECT_EQ(input.result.trailing_space_us, 600U);
    EXPECT_EQ(transmission.frames[0].carrier_hz, 36000U);
    EXPECT_EQ(transmission.frames[0].duty_percent, 50);

    // An entry on its own, without the header, and without a duty cycle.
    const Read bare =
        read_text("name: A\ntype: raw\nfrequency: 40000\ndata: 500 500 500\n", nullptr, 38000, 20);
    ASSERT_TRUE(bare.ok) << bare.message;
    EXPECT_FALSE(bare.result.duty_given);
    EXPECT_EQ(transmission.frames[0].carrier_hz, 40000U);
    EXPECT_EQ(transmission.frames[0].duty_percent, 20);
}

TEST(IrForms, ParsedSignalsAndIrdbRowsGoThroughTheProtocolMappings) {
    // Each number least significant byte first, as the .ir format writes it.
    EXPECT_EQ(read_text(REMOTE_IR, "Vol_up").message,
              "codes.txt:19: signal 'Vol_up' (NoSuchProtocol, address 00000004, command "
              "00000002): an unknown protocol");
    const char *const irdb = "functionname,protocol,device,subdevice,function\n"
                             "POWER,NoSuchProtocol,7,-1,2\n"
                             "\"VOL+\",NoSuchProtocol,7,-1,16\n";
    EXPECT_EQ(ir_detect_form(irdb, std::strlen(irdb)), IR_FORM_IRDB);
    EXPECT_EQ(read_text(irdb).message, "codes.txt:2: row 'POWER' (NoSuchProtocol, device 7, "
                                       "subdevice -1, function 2): an unknown protocol");
    EXPECT_EQ(read_text(irdb, "VOL+").message,
              "codes.txt:3: row 'VOL+' (NoSuchProtocol, device "
              "7, subdevice -1, function 16): an unknown protocol");
}

TEST(IrForms, TransmissionTextGivesItsFramesAndGaps) {
    const char *const text = "# a held NEC button\nnec 04 FB 08 F7\ngap 40120\nnec-repeat\n"
                             "gap 96000\ncarrier 36000 duty 33 raw +9000 -4500 +560\n";
    EXPECT_EQ(ir_detect_form(text, std::strlen(text)), IR_FORM_TEXT);
    const Read r = read_text(text);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(transmission.frame_count, 3);
    EXPECT_EQ(transmission.frames[0].protocol, IR_PROTOCOL_NEC);
    EXPECT_EQ(transmission.frames[1].protocol, IR_PROTOCOL_NEC_REPEAT);
    EXPECT_EQ(transmission.frames[1].gap_before_us, 40120U);
    EXPECT_EQ(transmission.frames[2].gap_before_us, 96000U);
    EXPECT_EQ(frame_durations(2), LEADER_AND_BIT);
    EXPECT_EQ(transmission.frames[2].carrier_hz, 36000U);
    EXPECT_EQ(transmission.frames[2].duty_percent, 33);
    EXPECT_TRUE(r.result.carrier_given);
    // Raw frames without a carrier line take the one asked for; ir-ctl's
    // carrier line before pulses is mode2 text, before a frame text.
    const Read raw = read_text("carrier 40000\nraw 9000 4500 560", nullptr, 36000);
    ASSERT_TRUE(raw.ok) << raw.message;
    EXPECT_EQ(raw.result.form, IR_FORM_TEXT);
    EXPECT_EQ(transmission.frames[0].carrier_hz, 40000U);
    EXPECT_EQ(read_text("raw 9000 4500 560", nullptr, 36000).ok, true);
    EXPECT_EQ(transmission.frames[0].carrier_hz, 36000U);
    EXPECT_EQ(read_text("nec 04 FB\n08").message, "codes.txt:1: 'nec': nec takes 4 bytes");
}

TEST(IrForms, RefusalsNameTheLineAndWhatWasExpected) {
    const struct {
        std::string text;
        const char *message;
    } cases[] = {
        {"", "codes.txt: no marks or spaces in it"},
        {"# only a comment\n\n", "codes.txt: no marks or spaces in it"},
        {"mark 560\n", "codes.txt:1: expected mode2 text, a list of durations, a Pronto code, a "
                       ".ir file, an IRDB CSV file or transmission text, found 'mark'"},
        {std::string("9000 4500\n\n\0 560", 16), "codes.txt:3: a NUL byte: this is no text"},
        // mode2 text
        {"pulse 560\nspace\npulse 560\n", "codes.txt:2: missing duration after 'space'"},
        {"pulse 560\nspace 56O\n", "codes.txt:2: '56O' is not a whole number of microseconds"},
        {"pulse 560 560\n", "codes.txt:1: unexpected '560' after the duration"},
        {"pulse 560\n\n9000\n", "codes.txt:3: expected \"pulse N\", \"space N\", \"timeout N\" or "
                                "\"carrier N\", found '9000'"},
        {"pulse 0\n", "codes.txt:1: a duration of 0 us is not a mark or a space"},
        {"pulse -560\n", "codes.txt:1: '-560' is not a whole number of microseconds"},
        {"space 16777216\npulse 5\n", "codes.txt:1: duration 16777216 is longer than 16777215 us"},
        {"pulse 5000000\npulse 5000001\n",
         "codes.txt:1: a mark of 10000001 us inside the code, longer than 10000000 us"},
        {"pulse 5\nspace 10000001\npulse 5\n",
         "codes.txt:2: a space of 10000001 us inside the code, longer than 10000000 us"},
        {"pulse 5\nspace 16777215\ntimeout 1\n",
         "codes.txt:2: 16777216 us of dark after the last pulse, more than 16777215 us"},
        {"space 16777215\ntimeout 130000\n", "codes.txt: no pulse in it, only spaces"},
        {"carrier 9999\npulse 5\n",
         "codes.txt:1: a carrier of 9999 Hz, outside 10000 to 500000 Hz"},
        {"carrier 38000\npulse 5\ncarrier 38000\n",
         "codes.txt:3: a second carrier line (the first is line 1): a recording has one"},
        // lists
        {"9000 -4500\n560 pulse\n",
         "codes.txt:2: expected a duration in microseconds, found 'pulse'"},
        {"-9000 4500\n", "codes.txt:1: element 1 (a mark) is negative: a list alternates mark and "
                         "space, mark first (+N a mark, -N a space)"},
        {"9000 -4500 560 +560\n", "codes.txt:1: element 4 (a space) is positive: a list "
                                  "alternates mark and space, mark first (+N a mark, -N a space)"},
        {"9000 4500\n560 0\n",
         "codes.txt:2: element 4 (a space): a duration of 0 us is not a mark or a space"},
        {"9000 4500 5x0\n",
         "codes.txt:1: element 3 (a mark): '5x0' is not a whole number of microseconds"},
        {"9000 - 4500\n", "codes.txt:1: expected a duration in microseconds, found '-'"},
        {"9000 4500 +\n", "codes.txt:1: expected a duration in microseconds, found '+'"},
        {"10000001 4500 560\n",
         "codes.txt:1: element 1 (a mark): duration 10000001 is longer than 10000000 us"},
        {"9000 99999999999999999999999\n", "codes.txt:1: element 2 (a space): duration "
                                           "99999999999999999999999 is longer than 10000000 us"},
        // Pronto
        {"0000 006D\n", "codes.txt:1: a Pronto code begins with four words (0000, frequency, "
                        "once and repeat pair counts), but there are 2"},
        {"0000 006D 0001 00G0 0157 00AC",
         "codes.txt:1: expected a four-digit hexadecimal word, found '00G0'"},
        {"5000 0073 0000 0001 0000 0001",
         "codes.txt:1: Pronto code type 5000: only learned codes (type 0000) are read"},
        {"0000 0000 0001 0000 0157 00AC",
         "codes.txt:1: the frequency word is 0000: no carrier has that"},
        {"0000 0FFF 0001 0000 0157 00AC", "codes.txt:1: the frequency word 0FFF is a carrier of "
                                          "1012 Hz, outside 10000 to 500000 Hz"},
        {"0000 0008 0001 0000 0157 00AC",
         "codes.txt:1: the frequency word 0008 is a carrier of 518143 Hz, outside 10000 to "
         "500000 Hz"},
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
        {"name: A\nfrequency: 38000\ndata: 1 2\n", "codes.txt:1: signal 'A' has no 'type:' line"},
        {"name: A\ntype: learned\n",
         "codes.txt:2: expected 'type: raw' or 'type: parsed', found 'type: learned'"},
        {"name: A\ntype: raw\ndata: 560 560\n", "codes.txt:1: signal 'A' has no 'frequency:' line"},
        {"name: A\ntype: raw\nfrequency: 38000\n", "codes.txt:1: signal 'A' has no 'data:' line"},
        {"name: A\ntype: raw\nfrequency: 38 kHz\ndata: 560\n",
         "codes.txt:3: expected a carrier frequency in Hz, a whole number, found '38 kHz'"},
        {"name: A\ntype: raw\nfrequency: 1\ndata: 560\n",
         "codes.txt:3: a frequency of 1 Hz, outside 10000 to 500000 Hz"},
        {"name: A\ntype: raw\nfrequency: 500001\ndata: 560\n",
         "codes.txt:3: a frequency of 500001 Hz, outside 10000 to 500000 Hz"},
        {"name: A\ntype: raw\nfrequency: 38000\nduty_cycle: 33%\ndata: 560\n",
         "codes.txt:4: expected a duty cycle above 0 and up to 1, found '33%'"},
        {"name: A\ntype: raw\nfrequency: 38000\nduty_cycle: 1.000000\ndata: 560\n",
         "codes.txt:4: a duty cycle of 1.000000 (100 %), outside 1 to 99 %"},
        {"name: A\ntype: raw\nfrequency: 38000\ndata: 560 -560\n",
         "codes.txt:4: element 2 (a space): '-560' is not a whole number of microseconds"},
        {"name: A\ntype: raw\nfrequency: 38000\ndata: 560 560 #560\n",
         "codes.txt:4: element 3 (a mark): '#560' is not a whole number of microseconds"},
        {"name: A\ntype: raw\nfrequency: 38000\ndata:\n",
         "codes.txt:4: 'data:' holds no durations"},
        {"name: A\ntype: parsed\nprotocol: NEC\ncommand: 02 00 00 00\n",
         "codes.txt:1: signal 'A' has no 'address:' line"},
        {"name: A\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00 00\ncommand: 02\n",
         "codes.txt:4: expected up to four hexadecimal bytes for 'address:', found '04 00 00 00 "
         "00'"},
        // IRDB files
        {"functionname,protocol,device,subdevice,function\n",
         "codes.txt: no rows in it, only the header"},
        {"functionname,protocol,device,subdevice,function\nPOWER,NEC1,7,2\n",
         "codes.txt:2: expected 5 fields (functionname,protocol,device,subdevice,function), "
         "found 4"},
        {"functionname,protocol,device,subdevice,function\nPOWER,NEC1,7,-1,2\nMUTE,NEC1,7,x,3\n",
         "codes.txt:3: expected a whole number for subdevice, found 'x'"},
        {"functionname,protocol,device,subdevice,function\nPOWER,NEC1,2147483648,-1,2\n",
         "codes.txt:2: expected a whole number for device, found '2147483648'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Read r = read_text(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(IrForms, ASignalIsChosenByNameOnlyInAnIrOrIrdbFile) {
    const char *const irdb = "functionname,protocol,device,subdevice,function\n"
                             "POWER,NEC1,7,-1,2\nMUTE,NEC1,7,-1,3\n";
    const struct {
        const char *text;
        const char *signal;
        const char *message;
    } cases[] = {
        {REMOTE_IR, "power",
         "codes.txt: no signal named 'power'; its signals: Power, Input #2, Vol_up"},
        {irdb, "Power",
         "codes.txt: no row with the functionname 'Power'; its functionnames: POWER, MUTE"},
        {"pulse 560\n", "Power",
         "codes.txt: no signal named 'Power': mode2 text holds one code without a name"},
        {"560 560 560\n", "Power",
         "codes.txt: no signal named 'Power': a list of durations holds one code without a name"},
        {"0000 006D 0000 0001 0157 0056\n", "Power",
         "codes.txt: no signal named 'Power': a Pronto code holds one code without a name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal);
        EXPECT_EQ(read_text(c.text, c.signal).message, c.message);
    }
}

// A list of count durations of 500 us.
std::string list_of(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += "500 ";
    }
    return text;
}

TEST(IrForms, LimitsAreStatedInTheRefusal) {
    // As many marks and spaces as a transmission holds, and the space after them.
    ASSERT_TRUE(read_text(list_of(IR_TRANSMISSION_MAX_DURATIONS - 1)).ok);
    EXPECT_TRUE(read_text(list_of(IR_TRANSMISSION_MAX_DURATIONS)).ok);
    EXPECT_EQ(read_text(list_of(IR_TRANSMISSION_MAX_DURATIONS + 1)).message,
              "codes.txt:1: more marks and spaces than a transmission holds");
    EXPECT_EQ(read_text(list_of(IR_TRANSMISSION_MAX_DURATIONS + 2)).message,
              "codes.txt:1: more than 4096 marks and spaces: a transmission holds no more");
    // Durations up to 10 s.
    EXPECT_TRUE(read_text("10000000 10000000 10000000").ok);
    // Text and lines.
    const std::string long_line = "9000 " + std::string(IR_FORM_LINE_MAX_BYTES, ' ') + "4500 560";
    EXPECT_EQ(read_text(long_line).message, "codes.txt:1: a line of " +
                                                std::to_string(long_line.size()) +
                                                " characters, more than 65536");
    std::string big;
    while (big.size() <= IR_FORM_TEXT_MAX_BYTES) {
        big += "# a comment line of a big file, then more of them\n";
    }
    EXPECT_EQ(read_text(big).message, "codes.txt: " + std::to_string(big.size()) +
                                          " bytes, more than the 1048576 that a text of IR codes "
                                          "may have");
    // The token at fault, cut.
    EXPECT_EQ(read_text("9000 " + std::string(100, 'x')).message,
              "codes.txt:1: expected a duration in microseconds, found "
              "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...'");
}

TEST(IrForms, ReadingAllocatesNothing) {
    if (!heap_counting_available()) {
        GTEST_SKIP() << "no heap counting here";
    }
    const char *const texts[] = {
        "space 1000\npulse 9000\nspace 4500\npulse 560\ntimeout 125000\n",
        "+9000 -4500 +560",
        "0000 006D 0002 0001 0157 00AC 0015 0016 0157 0056",
        REMOTE_IR,
        "functionname,protocol,device,subdevice,function\nPOWER,NEC1,7,-1,2\n",
        "pulse 560 560\n",
    };
    for (const char *text : texts) {
        IrFormResult result;
        IrFormError error;
        const long before = heap_allocation_count();
        ir_read_form(text, std::strlen(text), IrFormRequest{}, transmission, result, error);
        char message[256];
        ir_form_error_text(error, "codes.txt", message, sizeof message);
        EXPECT_EQ(heap_allocation_count(), before) << text;
    }
}

// Reading files, in a scratch directory of the test's own.
class IrTextFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ir_forms_test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::remove((dir + "/codes.txt").c_str());
        rmdir(dir.c_str());
    }
    std::string write(const std::string &text) const {
        const std::string path = dir + "/codes.txt";
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    std::string dir;
    char buffer[64] = {};
    size_t length = 0;
    IrFormError error;
};

TEST_F(IrTextFile, ReadsWholeFilesAndRefusesBiggerOnesAndMissingOnes) {
    const std::string path = write("9000 4500 560\n");
    ASSERT_TRUE(ir_read_text_file(path.c_str(), buffer, sizeof buffer, length, error));
    EXPECT_EQ(std::string(buffer, length), "9000 4500 560\n");

    const std::string full = write(std::string(sizeof buffer, '5'));
    EXPECT_TRUE(ir_read_text_file(full.c_str(), buffer, sizeof buffer, length, error));
    EXPECT_EQ(length, sizeof buffer);
    const std::string over = write(std::string(sizeof buffer + 1, '5'));
    EXPECT_FALSE(ir_read_text_file(over.c_str(), buffer, sizeof buffer, length, error));
    EXPECT_STREQ(error.reason, "more than 64 bytes: longer than any text of IR codes read");

    EXPECT_FALSE(ir_read_text_file((dir + "/none").c_str(), buffer, sizeof buffer, length, error));
    EXPECT_STREQ(error.reason, "No such file or directory");
    EXPECT_FALSE(ir_read_text_file(dir.c_str(), buffer, sizeof buffer, length, error));
    EXPECT_STREQ(error.reason, "Is a directory");
}

TEST_F(IrTextFile, ADashReadsStandardInput) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int saved_stdin = dup(STDIN_FILENO);
    ASSERT_EQ(::write(pipe_fds[1], "pulse 560\n", 10), 10);
    close(pipe_fds[1]);
    dup2(pipe_fds[0], STDIN_FILENO);
    close(pipe_fds[0]);
    const bool ok = ir_read_text_file("-", buffer, sizeof buffer, length, error);
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    ASSERT_TRUE(ok) << error.reason;
    EXPECT_EQ(std::string(buffer, length), "pulse 560\n");
}

TEST(IrFormErrorText, SaysSourceLineAndReasonInOneLineCutToItsBuffer) {
    IrFormError error;
    error.line = 12;
    std::snprintf(error.reason, sizeof error.reason, "a reason");
    char out[64];
    EXPECT_EQ(ir_form_error_text(error, "remote.ir", out, sizeof out), 22U);
    EXPECT_STREQ(out, "remote.ir:12: a reason");
    error.line = 0;
    ir_form_error_text(error, "standard input", out, sizeof out);
    EXPECT_STREQ(out, "standard input: a reason");
    char small[8];
    EXPECT_EQ(ir_form_error_text(error, "standard input", small, sizeof small), 7U);
    EXPECT_STREQ(small, "standar");
}

} // namespace
