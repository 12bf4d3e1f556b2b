// Writing .ir files: a press as a parsed signal where one of Flipper's
// protocols carries it (the inverse of the reader's mapping) or raw, every
// signal of the database's own files written back line for line, a signal
// put into a file in place of its namesake or after the others with every
// other line kept, names that would not read back refused, and every signal
// of a file visited in order.
#include "ir_forms.h"
#include "ir_press.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Root of the tree of database files that the last test walks; the other tests bring their own
// text and do not need it.
const std::string IRDB = TAVI_FLIPPER_IRDB_DIR;

// The press to be written. Tests clear it and then add frames, and the order of the calls is the
// order of the frames.
IrTransmission press;
// Where the reader puts its result. In the tests that visit every signal it is the scratch
// transmission, so it holds one signal at a time and the next visit overwrites it.
IrTransmission read_back;
// The writer's output, shared by signal_text, put_signal and rewrite_signal. Each use overwrites
// the last, so signal.parsed has to be checked before another signal is written.
IrFlipperSignal signal;

// Writes a press and returns a copy of its lines, which later writes to the shared signal do not
// change. A carrier of 0 leaves the choice of frequency to the writer. A refusal is reported here
// but does not stop the calling test.
std::string signal_text(const char *name, const IrTransmission &t, uint32_t carrier = 0) {
    IrFormError error;
    EXPECT_TRUE(ir_flipper_signal(name, t, carrier, signal, error)) << error.reason;
    return {signal.text, signal.length};
}

// Appends a protocol frame to t. It returns void because ASSERT_EQ needs that; a failure therefore
// ends this helper and not the test that called it.
void add(IrTransmission &t, uint8_t protocol, std::vector<uint8_t> bytes, uint32_t gap = 0) {
    ASSERT_EQ(
        ir_add_protocol_frame(t, protocol, bytes.data(), static_cast<uint8_t>(bytes.size()), gap),
        IR_OK);
}

// A frame and the lines it must become. Kaseikyo shows how far the two can differ: of the bytes 02
// 20 80 00 3D BD, the third and the first two make the address 80 02 20 00, while 00 and 3D make
// the command 0x3D0, written D0 03. The last byte is the parity 80 ^ 00 ^ 3D = BD and is not
// written.
struct ParsedCase {
    // Also the source of the test's name, so two cases must still differ once their punctuation
    // has become underscores.
    const char *what;
    uint8_t protocol;
    std::vector<uint8_t> bytes;
    const char *fields; // the lines after "type: parsed", or "" for raw
};

// clang-format off
const ParsedCase PARSED[] = {
    {"NEC, 8-bit address",    IR_PROTOCOL_NEC,       {0x04, 0xFB, 0x08, 0xF7},
     "protocol: NEC\naddress: 04 00 00 00\ncommand: 08 00 00 00\n"},
    {"NEC, 16-bit address",   IR_PROTOCOL_NEC,       {0x00, 0xEF, 0x0B, 0xF4},
     "protocol: NECext\naddress: 00 EF 00 00\ncommand: 0B F4 00 00\n"},
    {"Samsung32",             IR_PROTOCOL_SAMSUNG32, {0x07, 0x07, 0x02, 0xFD},
     "protocol: Samsung32\naddress: 07 00 00 00\ncommand: 02 00 00 00\n"},
    {"SIRC 12",               IR_PROTOCOL_SIRC12,    {0x15, 0x01},
     "protocol: SIRC\naddress: 01 00 00 00\ncommand: 15 00 00 00\n"},
    {"SIRC 15",               IR_PROTOCOL_SIRC15,    {0x15, 0x97},
     "protocol: SIRC15\naddress: 97 00 00 00\ncommand: 15 00 00 00\n"},
    {"SIRC 20",               IR_PROTOCOL_SIRC20,    {0x2F, 0x3A, 0x07},
     "protocol: SIRC20\naddress: 3A 07 00 00\ncommand: 2F 00 00 00\n"},
    {"RC5, toggle aside",     IR_PROTOCOL_RC5,       {0x05, 0x35, 0x01},
     "protocol: RC5\naddress: 05 00 00 00\ncommand: 35 00 00 00\n"},
    {"RC6, toggle aside",     IR_PROTOCOL_RC6,       {0x04, 0x0C, 0x01},
     "protocol: RC6\naddress: 04 00 00 00\ncommand: 0C 00 00 00\n"},
    {"Kaseikyo",              IR_PROTOCOL_KASEIKYO,  {0x02, 0x20, 0x80, 0x00, 0x3D, 0xBD},
     "protocol: Kaseikyo\naddress: 80 02 20 00\ncommand: D0 03 00 00\n"},
    // Flipper's RC5X field: the command's 6 bits after its seventh.
    {"RC5X",                  IR_PROTOCOL_RC5X,      {0x08, 0x53, 0x00},
     "protocol: RC5X\naddress: 08 00 00 00\ncommand: 13 00 00 00\n"},
    {"NEC42",                 IR_PROTOCOL_NEC42,     {0x01, 0x00, 0xFE, 0x1F, 0x0C, 0xF3},
     "protocol: NEC42\naddress: 01 00 00 00\ncommand: 0C 00 00 00\n"},
    {"Pioneer",               IR_PROTOCOL_PIONEER,   {0xA3, 0x5C, 0x9E, 0x61},
     "protocol: Pioneer\naddress: A3 00 00 00\ncommand: 9E 00 00 00\n"},
    // Flipper reads RCA's fields the other way round.
    {"RCA",                   IR_PROTOCOL_RCA,       {0x0E, 0x01},
     "protocol: RCA\naddress: 07 00 00 00\ncommand: 80 00 00 00\n"},
    // No protocol of Flipper's carries these as they are: raw.
    {"AEHA",                  IR_PROTOCOL_AEHA,      {0x11, 0xDA, 0x27, 0x00}, ""},
    {"JVC",                   IR_PROTOCOL_JVC,       {0x03, 0x09}, ""},
    {"RC6 MCE",               IR_PROTOCOL_RC6_MCE,   {0x80, 0x0F, 0x04, 0x0C}, ""},
    {"NEC's repeat code",     IR_PROTOCOL_NEC_REPEAT, {}, ""},
};
// clang-format on

class Parsed : public testing::TestWithParam<ParsedCase> {};

// Checks the written text first, then reads it back and compares what both presses send. The
// second half covers the raw cases too, whose data values are not spelled out in the table.
TEST_P(Parsed, WhereFlipperCarriesTheCodeElseRaw) {
    const ParsedCase &c = GetParam();
    ir_clear(press);
    add(press, c.protocol, c.bytes);
    const std::string text = signal_text("Button", press);
    if (c.fields[0] == '\0') {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The frequency is left open because it differs from protocol to protocol.
        EXPECT_EQ(text.rfind("name: Button\ntype: raw\nfrequency: ", 0), 0U) << text;
        EXPECT_FALSE(signal.parsed);
    } else {
        // Compares the whole text, so a field too many or in another order fails as well.
        EXPECT_EQ(text, std::string("name: Button\ntype: parsed\n") + c.fields);
        EXPECT_TRUE(signal.parsed);
    }
    // Whatever it became, the file sends the same button.
    const std::string file = "Filetype: IR signals file\nVersion: 1\n#\n" + text;
    // Left at its defaults it asks for the first signal, the only one in this file.
    IrFormRequest request;
    IrFormResult result;
    IrFormError error;
    // Must stop the test on a refusal, because read_back is then unspecified and would be compared
    // below.
    ASSERT_TRUE(ir_read_form(file.data(), file.size(), request, read_back, result, error))
        << error.reason << "\n"
        << file;
    auto sent = std::make_unique<IrTransmission>();
    auto got = std::make_unique<IrTransmission>();
    // The frames themselves cannot be compared: a raw signal comes back as timings instead of a
    // protocol frame, and the RC5 press's third byte, its toggle, has no field in the file. So
    // both sides are brought to the core they send.
    ASSERT_EQ(ir_sent_press_core(press, *sent), IR_OK);
    ASSERT_EQ(ir_sent_press_core(read_back, *got), IR_OK);
    EXPECT_TRUE(ir_cores_alike(*sent, *got));
}

// Test names may hold only letters, digits and underscores, so "NEC, 8-bit address" becomes
// NEC__8_bit_address.
INSTANTIATE_TEST_SUITE_P(Codes, Parsed, testing::ValuesIn(PARSED), [](const auto &info) {
    std::string name;
    for (const char c : std::string(info.param.what)) {
        // The cast matters where char is signed: isalnum is undefined for negative values other
        // than EOF.
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
});

TEST(FlipperWrite, APressOfSeveralFramesIsRawWithEveryFrameAndGap) {
    ir_clear(press);
    add(press, IR_PROTOCOL_KASEIKYO, {0x02, 0x20, 0x80, 0x00, 0x3D, 0xBD});
    // Mark, space, mark: an odd count, so the frame ends with a mark and nothing of it is dropped
    // as trailing dark.
    const uint32_t tail[] = {500, 1000, 500};
    // Its carrier of 38000 differs from the Kaseikyo frame's 37000, so the frequency line below
    // shows which frame the writer went by.
    ASSERT_EQ(ir_add_raw_frame(press, tail, 3, 20000, 38000, 50), IR_OK);
    // The protocol frame's carrier, unless one is given.
    const std::string text = signal_text("Two", press);
    EXPECT_EQ(text.rfind("name: Two\ntype: raw\nfrequency: 37000\nduty_cycle: 0.500000\ndata: ", 0),
              0U)
        << text;
    // The gap before the second frame becomes an ordinary space in the data, and the line ends
    // right after the last mark.
    EXPECT_NE(text.find(" 20000 500 1000 500\n"), std::string::npos) << text;
    // A carrier given by the caller wins over those of both frames.
    EXPECT_EQ(signal_text("Two", press, 40000).rfind("name: Two\ntype: raw\nfrequency: 40000\n", 0),
              0U);
    // Raw frames alone: their own carrier and duty cycle.
    ir_clear(press);
    // The duty cycle goes in as a percentage and comes out as a fraction with six decimals: 33
    // becomes 0.330000.
    ASSERT_EQ(ir_add_raw_frame(press, tail, 3, 0, 56000, 33), IR_OK);
    EXPECT_EQ(signal_text("Raw", press),
              "name: Raw\ntype: raw\nfrequency: 56000\nduty_cycle: 0.330000\ndata: 500 1000 500\n");
}

// The repeat codes and their gaps are not part of the press's core, so one NEC frame remains and
// fits a parsed signal. A repeat code alone, the last case of PARSED, has no such frame and goes
// out raw.
TEST(FlipperWrite, HeldRepeatsLeaveOneParsedFrame) {
    ir_clear(press);
    add(press, IR_PROTOCOL_NEC, {0x04, 0xFB, 0x08, 0xF7});
    add(press, IR_PROTOCOL_NEC_REPEAT, {}, 40000);
    add(press, IR_PROTOCOL_NEC_REPEAT, {}, 96000);
    EXPECT_EQ(signal_text("Held", press),
              "name: Held\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00\ncommand: 08 00 00 "
              "00\n");
}

TEST(FlipperWrite, NamesThatWouldNotReadBackAreRefused) {
    // The lengths stand on both sides of the limit, 63 and 64 characters. A '#' or ':' inside a
    // name is allowed, although both have a meaning elsewhere in the file; blanks at an end and
    // control characters, DEL among them, are not.
    const struct {
        std::string name;
        bool fits;
    } cases[] = {
        {"Power", true},       {"ez POWER OFF", true},
        {"Vol+ #2: up", true}, {std::string(IR_FORM_NAME_MAX, 'x'), true},
        {"", false},           {std::string(IR_FORM_NAME_MAX + 1, 'x'), false},
        {" Power", false},     {"Power\t", false},
        {"Po\nwer", false},    {"Po\x7Fwer", false},
    };
    // This press is known to have a parsed form, so the name is the only thing left to be refused.
    ir_clear(press);
    add(press, IR_PROTOCOL_NEC, {0x04, 0xFB, 0x08, 0xF7});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ir_flipper_name_fits(c.name.c_str()), c.fits);
        IrFormError error;
        // The writer has to agree with ir_flipper_name_fits on each name; if they parted, a caller
        // that asked first could still be refused.
        EXPECT_EQ(ir_flipper_signal(c.name.c_str(), press, 0, signal, error), c.fits);
    }
}

// ---------------------------------------------------------------- into a file

char out_text[IR_FORM_TEXT_MAX_BYTES];

// The outcome of one put, copied out of the shared buffers so that it survives the next.
struct Put {
    bool ok = false;
    bool replaced = false;
    std::string text;
    std::string reason;
};

// Puts ready-made lines into a file without going through the writer. The copy is unchecked, so
// signal_lines may be at most IR_FLIPPER_SIGNAL_MAX_BYTES long. The place is looked up by name,
// not by the "name:" line inside signal_lines: one case puts lines that say Power under the name
// Input, and they land at the end unchanged.
Put put_signal(const std::string &file, const char *name, const std::string &signal_lines) {
    std::memcpy(signal.text, signal_lines.data(), signal_lines.size());
    signal.length = signal_lines.size();
    Put p;
    // Starts at 0 so that the text is empty if a refusal leaves it unset.
    size_t length = 0;
    IrFormError error;
    p.ok = ir_flipper_put_signal(file.data(), file.size(), name, signal, out_text, sizeof out_text,
                                 length, p.replaced, error);
    p.text.assign(out_text, length);
    p.reason = error.reason;
    return p;
}

// Carries no "#" line, so the expected texts show where the put adds one of its own.
const std::string HEADER = "Filetype: IR signals file\nVersion: 1\n";
const std::string POWER = "name: Power\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00\n"
                          "command: 08 00 00 00\n";
const std::string MUTE = "name: Mute\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00\n"
                         "command: 09 00 00 00\n";
// Shares POWER's name but not its protocol, which makes a replacement visible in the result.
const std::string NEW = "name: Power\ntype: parsed\nprotocol: RC5\naddress: 05 00 00 00\n"
                        "command: 35 00 00 00\n";
// A raw signal taking the place of a parsed one, so that the old signal's fields must all go
// rather than be overwritten one by one.
const std::string NEW_MUTE = "name: Mute\ntype: raw\nfrequency: 38000\nduty_cycle: 0.500000\n"
                             "data: 500 500 500\n";

TEST(FlipperPut, TheSignalTakesItsNamesakesPlaceOrComesLast) {
    // Its separators are "# " with a blank at the end, unlike the bare "#" that a put adds.
    // Comments that were rewritten instead of kept would therefore show.
    const std::string remote = HEADER + "# \n# My TV, remote RC-1\n#\n" + POWER + "# \n" + MUTE;
    // Two cases end without a line feed: the missing one is added before the separator, and a
    // replaced last line gets its own from the new signal. In the CR LF file the kept lines stay
    // CR LF while the new signal's lines end in LF alone.
    const struct {
        const char *what;
        std::string file;
        const char *name;
        std::string signal;
        bool replaced;
        std::string expected;
    } cases[] = {
        {"a new file gets the header", "", "Power", POWER, false, HEADER + "#\n" + POWER},
        {"after the others", remote, "Input", NEW, false, remote + "#\n" + NEW},
        {"in the first one's place, comments kept", remote, "Power", NEW, true,
         HEADER + "# \n# My TV, remote RC-1\n#\n" + NEW + "# \n" + MUTE},
        {"the last one replaced", remote, "Mute", NEW_MUTE, true,
         HEADER + "# \n# My TV, remote RC-1\n#\n" + POWER + "# \n" + NEW_MUTE},
        {"after a last line without its line end",
         HEADER + "#\n" + POWER.substr(0, POWER.size() - 1), "Mute", MUTE, false,
         HEADER + "#\n" + POWER + "#\n" + MUTE},
        {"the last line without its line end replaced",
         HEADER + "#\n" + MUTE.substr(0, MUTE.size() - 1), "Mute", NEW_MUTE, true,
         HEADER + "#\n" + NEW_MUTE},
        {"only the first of two namesakes", HEADER + "#\n" + POWER + "#\n" + POWER, "Power", NEW,
         true, HEADER + "#\n" + NEW + "#\n" + POWER},
        {"a file of CR LF lines",
         "Filetype: IR signals file\r\nVersion: 1\r\n#\r\nname: Power\r\n"
         "type: raw\r\nfrequency: 38000\r\ndata: 1 2 3\r\n#\r\n",
         "Power", NEW, true, "Filetype: IR signals file\r\nVersion: 1\r\n#\r\n" + NEW + "#\r\n"},
        {"a header and no signals yet", HEADER, "Power", POWER, false, HEADER + "#\n" + POWER},
        {"a library file", "Filetype: IR library file\nVersion: 1\n", "Power", POWER, false,
         "Filetype: IR library file\nVersion: 1\n#\n" + POWER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Put p = put_signal(c.file, c.name, c.signal);
        ASSERT_TRUE(p.ok) << p.reason;
        EXPECT_EQ(p.replaced, c.replaced);
        EXPECT_EQ(p.text, c.expected);
    }
}

// Each text fails for a different cause: no header at all, its two lines in the wrong order, a
// version other than 1, and another kind of Flipper file.
TEST(FlipperPut, AFileThatIsNoIrFileIsLeftAlone) {
    for (const std::string &file :
         {std::string("nec 04 FB 08 F7\n"), std::string("Version: 1\nFiletype: IR signals file\n"),
          std::string("Filetype: IR signals file\nVersion: 2\n"),
          std::string("Filetype: Flipper SubGhz RAW File\nVersion: 1\n")}) {
        SCOPED_TRACE(file);
        const Put p = put_signal(file, "Power", POWER);
        EXPECT_FALSE(p.ok);
        EXPECT_NE(p.reason.find("not a .ir file"), std::string::npos) << p.reason;
    }
}

// ---------------------------------------------------------------- every signal

struct Visited {
    std::vector<std::string> names;
    std::vector<bool> readable;
    // The default is never reached, so every signal is visited.
    size_t stop_after = SIZE_MAX;
};

// Records the visit before deciding whether to go on, so a stop_after of 1 yields exactly one
// name. The names are copied into strings and so do not depend on the reader's buffer.
bool note_signal(void *context, const IrSignalRead &s) {
    auto &v = *static_cast<Visited *>(context);
    v.names.emplace_back(s.name);
    v.readable.push_back(s.readable);
    return v.names.size() < v.stop_after;
}

TEST(EverySignal, IsVisitedInOrderTheUnreadableOnesToo) {
    // The unreadable signal stands between two good ones, which shows that reading goes on past
    // it.
    const std::string file = HEADER + "#\n" + POWER +
                             "#\nname: Vol_up\ntype: parsed\nprotocol: Nokia32\naddress: 01 00 00 "
                             "00\ncommand: 0C 00 00 00\n#\n" +
                             MUTE;
    const std::string irdb = "functionname,protocol,device,subdevice,function\nPOWER,NEC1,4,-1,8\n"
                             "EJECT,Nokia32,1,2,3\n";
    // A name too long to read is visited cut to the most a name keeps.
    const std::string too_long(IR_FORM_NAME_MAX + 7, 'n');
    // 63 of the name's 70 characters. The visit gets this cut name but is marked unreadable.
    const std::string kept = too_long.substr(0, IR_FORM_NAME_MAX);
    const std::string long_named = HEADER + "#\nname: " + too_long +
                                   "\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00\ncommand: "
                                   "08 00 00 00\n#\n" +
                                   MUTE;
    const std::string long_row =
        "functionname,protocol,device,subdevice,function\n" + too_long + ",NEC1,4,-1,8\n";
    const struct {
        std::string text;
        size_t stop_after;
        std::vector<std::string> names;
        std::vector<bool> readable;
    } cases[] = {
        {file, SIZE_MAX, {"Power", "Vol_up", "Mute"}, {true, false, true}},
        {file, 1, {"Power"}, {true}},
        {irdb, SIZE_MAX, {"POWER", "EJECT"}, {true, false}},
        {long_named, SIZE_MAX, {kept, "Mute"}, {false, true}},
        {long_row, SIZE_MAX, {kept}, {false}},
    };
    for (const auto &c : cases) {
        Visited v;
        v.stop_after = c.stop_after;
        IrFormError error;
        // Success is expected for the early stop too: a visitor that returns false ends the
        // reading without making it an error.
        EXPECT_TRUE(ir_read_each_signal(c.text.data(), c.text.size(), IrFormRequest{}, read_back,
                                        note_signal, &v, error))
            << error.reason;
        EXPECT_EQ(v.names, c.names);
        EXPECT_EQ(v.readable, c.readable);
    }
    // Three refusals of the whole text: not such a file, a header with no signal after it, and a
    // signal with a misspelled field.
    for (const std::string &refused :
         {std::string("nec 04 FB 08 F7\n"), HEADER, HEADER + "#\nname: A\nfrequncy: 38000\n"}) {
        Visited v;
        IrFormError error;
        EXPECT_FALSE(ir_read_each_signal(refused.data(), refused.size(), IrFormRequest{}, read_back,
                                         note_signal, &v, error))
            << refused;
    }
}

// ---------------------------------------------------------------- the databases' own files

std::vector<std::string> ir_files(const std::string &dir) {
    // Collects the paths of the .ir files under dir, going down into its directories. The order is
    // whatever readdir gives.
    std::vector<std::string> files;
    DIR *d = opendir(dir.c_str());
    // Also the end of the recursion for plain files: opendir fails on a README as it does on a
    // missing directory, and both add nothing.
    if (d == nullptr) {
        return files;
    }
    for (const dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
        const std::string name = e->d_name;
        // Following these two entries would lead back into the same tree without end.
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = dir + "/" + name;
        // The length test comes first because size() - 3 would wrap around for a shorter name; it
        // also leaves out a file called just ".ir".
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ir") == 0) {
            files.push_back(path);
        } else {
            const std::vector<std::string> inner = ir_files(path);
            files.insert(files.end(), inner.begin(), inner.end());
        }
    }
    closedir(d);
    return files;
}

// The lines of each signal as the file has them: from "name:" to its last
// field, the comments between signals left out.
std::vector<std::string> signal_blocks(const std::string &text) {
    // Splits the text on its own, without the reader under test, so the two can be checked against
    // each other. The first line left after header and comments must be a "name:" line, since
    // back() needs a block to append to.
    std::vector<std::string> blocks;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The writer ends lines with LF alone, so CR LF files are brought to the same form before
        // comparing.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#' || line.rfind("Filetype:", 0) == 0 ||
            line.rfind("Version:", 0) == 0) {
            continue;
        }
        if (line.rfind("name:", 0) == 0) {
            blocks.emplace_back();
        }
        blocks.back() += line + "\n";
    }
    return blocks;
}

// Carries the file's blocks through the visits. The index moves with every signal, compared only
// with those written anew. The blocks are borrowed and must outlive the reading.
struct Rewrite {
    const std::vector<std::string> *blocks;
    size_t index = 0;
    size_t compared = 0;
};

// Each signal the programs can send, written anew, is the file's own lines.
bool rewrite_signal(void *context, const IrSignalRead &s) {
    auto &r = *static_cast<Rewrite *>(context);
    // Advances before the readable check: an unreadable signal has a block too, and skipping it
    // would pair every later signal with the wrong lines.
    const std::string &original = (*r.blocks)[r.index++];
    if (!s.readable) {
        return true;
    }
    SCOPED_TRACE(original);
    IrFormError error;
    // A carrier of 0 keeps the frequency that was read from the file, which the comparison needs.
    EXPECT_TRUE(ir_flipper_signal(s.name, *s.transmission, 0, signal, error)) << error.reason;
    // The databases write a duty cycle of 0.33 in two ways.
    std::string expected = original;
    // The line feed in the pattern keeps it from matching a duty cycle already written 0.330000.
    // The 17 characters replaced are the whole pattern.
    if (const size_t at = expected.find("duty_cycle: 0.33\n"); at != std::string::npos) {
        expected.replace(at, 17, "duty_cycle: 0.330000\n");
    }
    // The dark after the last mark is no part of a transmission: a data
    // line that ends with a space is written without it.
    if (const size_t data = expected.find("data:"); data != std::string::npos) {
        // Counts to the end of the block, which relies on data: being its last field; 5 is the
        // length of "data:".
        std::istringstream values(expected.substr(data + 5));
        size_t count = 0;
        for (std::string v; values >> v;) {
            ++count;
        }
        // Values alternate from a mark, so an even count ends with a space. "data: 500 1000 500
        // 20000" has four and is cut at its last blank to "data: 500 1000 500"; the line feed goes
        // with the cut and is put back.
        if (count % 2 == 0) {
            expected.erase(expected.rfind(' '), std::string::npos).append("\n");
        }
    }
    EXPECT_EQ(std::string(signal.text, signal.length), expected);
    ++r.compared;
    return true;
}

// Runs each database file through reader and writer and expects its own lines back, after the two
// allowances made in rewrite_signal.
TEST(DatabaseFiles, EverySignalWrittenAnewIsTheFilesOwnLines) {
    const std::vector<std::string> files = ir_files(IRDB);
    if (files.empty()) {
        // Without the database there is nothing to check, so the test reports itself skipped
        // instead of passed.
        GTEST_SKIP() << "no Flipper-IRDB files at " << IRDB;
    }
    size_t compared = 0;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::vector<std::string> blocks = signal_blocks(text);
        Rewrite r{&blocks};
        IrFormError error;
        ASSERT_TRUE(ir_read_each_signal(text.data(), text.size(), IrFormRequest{}, read_back,
                                        rewrite_signal, &r, error))
            << error.reason;
        // The reader must have visited as many signals as the independent split found, so none was
        // passed over.
        EXPECT_EQ(r.index, blocks.size());
        compared += r.compared;
    }
    // Guards against an empty success: if every signal were unreadable, no comparison would have
    // failed either.
    EXPECT_GT(compared, 0U);
}

} // namespace
