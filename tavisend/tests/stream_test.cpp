// The built tavisend reading transmissions from a pipe (--stream): every
// line it can read goes out as a press of its own, apart from the others,
// and every other line is refused with its number while the stream goes
// on; the toggle of RC5 and RC6 frames alternates from press to press
// within a stream and between runs, kept only where it is safe to keep;
// and --list names a file's signals.

#include "expected_lines.h"
#include "ir_frame.h"
#include "scratch_files.h"
#include "stream_mode.h"
#include "tavisend_runs.h"
#include "transmission_decoder.h"
#include "transmission_text.h"
#include "transmissions.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The same text answers a missing port, extra words after the port and a --file source, so the
// refusal cases share it.
const std::string STREAM_USAGE = "usage: tavisend [options] --stream port\n";

// Runs the program in stream mode and turns the recorded trace back into presses, so a test can
// hold the echo on stdout against what really went out.
class Streams : public Transmissions {
  protected:
    // The input is written to a scratch file that becomes the program's stdin. The arguments
    // follow --stream, so a test that passes its own must name the port itself; the default is
    // port 18 alone.
    ProgramRun stream(const std::string &input, const std::vector<std::string> &args = {"18"},
                      const std::vector<std::string> &settings = {}) {
        ProgramOptions o = options(settings);
        o.stdin_file = write("input", input);
        std::vector<std::string> all = {"--stream"};
        all.insert(all.end(), args.begin(), args.end());
        return run_program(TAVISEND, all, o);
    }

    // The trace cut into presses at every dark stretch longer than any
    // press holds, each decoded as the receiver decodes a recording.
    std::vector<std::unique_ptr<IrTransmission>> presses(std::vector<uint32_t> &darks) {
        std::vector<std::unique_ptr<IrTransmission>> out;
        std::vector<uint32_t> press;
        // The caller's vector is emptied first, so afterwards it holds the darks of this trace
        // alone.
        darks.clear();
        // Decodes the durations gathered so far into a new entry of out, then empties press for
        // the next one. A failed decode is reported but keeps its entry, so later presses stay at
        // their places in the list.
        auto decode = [&] {
            out.push_back(std::make_unique<IrTransmission>());
            EXPECT_EQ(ir_decode_transmission(press.data(), static_cast<uint16_t>(press.size()),
                                             *out.back()),
                      IR_OK);
            press.clear();
        };
        // The whole stream's trace: longer than a waveform the bench reads.
        std::istringstream trace(read_file(trace_path()));
        std::string level;
        uint32_t us = 0;
        while (trace >> level >> us) {
            const bool mark = level == "pulse";
            // The cut is at half the required gap so that a gap kept too short, say three quarters
            // of it, still separates two presses and is recorded for the test to report, instead
            // of merging them. Half the gap must stay above the gaps inside a press, such as the
            // 40000 us one in PRESSES.
            if (!mark && us >= STREAM_PRESS_GAP_US / 2) {
                darks.push_back(us);
                // A short dark before the first mark is dropped, so a press begins with a mark and
                // its even indexes are marks, its odd ones spaces.
                decode();
            } else if (mark || !press.empty()) {
                press.push_back(us);
            }
        }
        // The last press has no long dark after it to end it, so it is decoded here. If the trace
        // did end in a long dark, press is already empty.
        if (!press.empty()) {
            // Starting with a mark and alternating, an even count ends in a space: 500 500 500
            // 9000 loses its 9000, leaving a press that ends in a mark.
            if (press.size() % 2 == 0) {
                press.pop_back();
            }
            decode();
        }
        return out;
    }
};

// What the stream sends in turn: every kind of frame, several frames on one
// line with ';' between them, raw frames at their own carriers.
const char *const PRESSES[] = {
    "nec 04 FB 08 F7",
    "samsung32 07 07 02 FD",
    "sirc12 15 01",
    "aeha 11 DA 27 00 C5 00 00 D7; gap 29600; aeha 11 DA 27 00 42 49 05 A2",
    "kaseikyo 02 20 80 00 3D BD",
    "carrier 40000 raw +2400 -600 +1200 -600 +600",
    "jvc 03 09 # a comment after the frame",
    "nec 04 FB 08 F7 gap 40000 nec-repeat",
    "rc6-mce 80 0F 04 0C",
    "sharp 01 02 01",
};
constexpr size_t PRESS_KINDS = sizeof PRESSES / sizeof PRESSES[0];
constexpr size_t STREAM_LINES = 100;
// Well inside the stream, so that lines before and after the refusal are both checked. Its turn
// would have been PRESSES[7], which still goes out on nine other lines.
constexpr size_t MALFORMED_LINE = 57; // from 1

TEST_F(Streams, SendsEveryLineItCanReadAndRefusesTheOther) {
    std::string input;
    for (size_t i = 1; i <= STREAM_LINES; ++i) {
        input +=
            i == MALFORMED_LINE ? "nec 04 FB 08\n" : std::string(PRESSES[i % PRESS_KINDS]) + "\n";
    }
    const ProgramRun r = stream(input);
    ASSERT_FALSE(r.timed_out);
    // One refused line is enough for a failing exit status, although the other 99 were sent.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Transmission Error, line 57: 'nec': nec takes 4 bytes\n"
                     "Stream Error, 1 of 100 transmissions refused\n");
    // A line for each: what went out, or 9.
    const std::vector<std::string> out = lines_of(r.out);
    // One pin line comes first, then one line for each input line, so out[i] answers input line i
    // without an offset.
    ASSERT_EQ(out.size(), STREAM_LINES + 1);
    EXPECT_EQ(out[0] + "\n", PIN_18);
    EXPECT_EQ(out[MALFORMED_LINE], "9");

    std::vector<uint32_t> darks;
    const auto sent = presses(darks);
    // The loop below indexes sent without a check of its own, so a wrong count has to end the test
    // here.
    ASSERT_EQ(sent.size(), STREAM_LINES - 1);
    auto echoed = std::make_unique<IrTransmission>();
    size_t press = 0;
    for (size_t i = 1; i <= STREAM_LINES; ++i) {
        if (i == MALFORMED_LINE) {
            continue;
        }
        SCOPED_TRACE("line " + std::to_string(i) + ": " + out[i]);
        IrTextError error;
        // The echo, not the input, is parsed for the comparison: it states what the program claims
        // to have sent, and it must itself be text the parser takes.
        ASSERT_TRUE(ir_parse_transmission_text(out[i].data(), out[i].size(), *echoed, error))
            << error.reason;
        // Marks are whole carrier cycles; the receiver's side is exact.
        expect_alike(*sent[press++], *echoed, 26);
    }
    for (const uint32_t dark : darks) {
        EXPECT_GE(dark, STREAM_PRESS_GAP_US) << "presses kept apart";
    }
}

TEST_F(Streams, PassOverBlankAndCommentLinesAndGoOnAfterARefusal) {
    // Longer than the limit even without the word before it. The rest of such a line must be
    // skipped up to its end, or the leftover digits would be answered as a second line.
    const std::string too_long(STREAM_LINE_MAX_BYTES + 10, '1');
    const struct {
        const char *what;
        std::string input;
        std::string out; // after the pin line
        std::string err;
    } cases[] = {
        {"nothing at all", "", "", ""},
        {"blank lines, blanks and comments", "\n   \n# a comment\n;;\n\t\n", "", ""},
        {"CR LF lines, the last without its end", "jvc 03 09\r\nnec 04 FB 08 F7",
         "jvc 03 09\nnec 04 FB 08 F7\n", ""},
        {"a line too long, then a good one", "raw " + too_long + "\njvc 03 09\n", "9\njvc 03 09\n",
         "Transmission Error, line 1: a line longer than 65536 characters\n"
         "Stream Error, 1 of 2 transmissions refused\n"},
        {"a word of no frame", "jvc 03 09\n\nfoo 12\n", "jvc 03 09\n9\n",
         "Transmission Error, line 3: 'foo': not a protocol name or a keyword (raw, gap, "
         "carrier, duty)\nStream Error, 1 of 2 transmissions refused\n"},
        {"a NUL byte", std::string("jvc 03\0 09\n", 11), "9\n",
         "Transmission Error, line 1: '\\0': a NUL byte in the text\n"
         "Stream Error, 1 of 1 transmissions refused\n"},
        {"beyond the limits",
         "raw 100 gap 10000000 raw 100 gap 10000000 raw 100 gap 10000000 raw 100 "
         "gap 10000000 raw 100 gap 10000000 raw 100 gap 10000000 raw 100\n",
         "9\n",
         "Transmission Error, line 1: 60000700 us in all, more than the 60000000 us a "
         "transmission may last\nStream Error, 1 of 1 transmissions refused\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun r = stream(c.input);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.out, PIN_18 + c.out);
        EXPECT_EQ(r.err, c.err);
        // An input with nothing to send is a success: only a refusal makes the status 255.
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 255);
    }
}

TEST_F(Streams, RefuseOtherArgumentsAndSourcesBeforeSending) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, STREAM_USAGE},
        {{"18", "nec", "04", "FB", "08", "F7"}, STREAM_USAGE},
        {{"--file", "codes.txt", "18"}, STREAM_USAGE},
        {{"5"}, "Unsupported Port Error, 5\n"},
        {{"--carrier", "5", "18"}, "Option Error, --carrier takes 10000 to 500000 Hz, not \"5\"\n"},
    };
    for (const auto &c : cases) {
        // The input line is a good one, so a refusal can come only from the arguments, and the
        // library must stay uncalled.
        const ProgramRun r = stream("nec 04 FB 08 F7\n", c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 255);
        EXPECT_FALSE(library_called());
    }
    // The carrier of raw frames from the options, as for one transmission.
    const ProgramRun r = stream("raw 500 500 500\n", {"--carrier", "36000", "18"});
    // The input has no signs and no carrier. The echo spells out both, with marks as + and spaces
    // as -, and shows the 36000 from the option.
    EXPECT_EQ(r.out, PIN_18 + "carrier 36000 duty 50 raw +500 -500 +500\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

// ---------------------------------------------------------------- the toggle

TEST_F(Streams, TheToggleAlternatesFromPressToPress) {
    // One toggle is shared by rc5, rc6 and rc5x. The presses go out with 0, 1, none for nec, 0, 1
    // and 0. So the 01 written for rc6 becomes 00, as the press before it with a toggle had 1, and
    // the 01 written for rc5x becomes 00 likewise.
    const ProgramRun r = stream("rc5 05 35\nrc5 05 35\nnec 04 FB 08 F7\nrc6 04 0C 01\n"
                                "rc5 05 35 gap 89000 rc5 05 35\nrc5x 05 55 01\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // A press without a toggle changes nothing; one held keeps its toggle
    // in every frame; a toggle written gives way to the alternation.
    EXPECT_EQ(r.out, PIN_18 + "rc5 05 35\nrc5 05 35 01\nnec 04 FB 08 F7\nrc6 04 0C 00\n"
                              "rc5 05 35 01 gap 89000 rc5 05 35 01\nrc5x 05 55 00\n");
}

// Adds a private runtime directory, in which the program can keep the toggle from one run to the
// next.
class Toggles : public Streams {
  protected:
    void SetUp() override {
        Streams::SetUp();
        runtime = path("runtime");
        // Mode 0700 matters: a directory its group may write in is one of the cases where no
        // toggle is kept.
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    }

    // One press, and what went out.
    std::string press(const std::string &code, const std::string &runtime_dir) {
        // The whole code is one argument, spaces included. The directory is set for each run, so a
        // test can move between places that keep the toggle and places that don't.
        const ProgramRun r = run({"18", code}, {"XDG_RUNTIME_DIR=" + runtime_dir});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out.substr(PIN_18.size());
    }

    std::string runtime;
};

TEST_F(Toggles, AlternateBetweenRunsInTheUsersRuntimeDirectory) {
    EXPECT_EQ(press("rc5 05 35", runtime), "rc5 05 35\n");
    EXPECT_EQ(press("rc5 05 35", runtime), "rc5 05 35 01\n");
    EXPECT_EQ(press("nec 04 FB 08 F7", runtime), "nec 04 FB 08 F7\n");
    EXPECT_EQ(press("rc6 04 0C", runtime), "rc6 04 0C\n");
    // The file holds the toggle last sent, not the next one: rc6 has just gone out with 0. The nec
    // press before it left the state alone.
    EXPECT_EQ(read_file(runtime + "/tavisend-toggle"), "0\n");
    // A stream goes on from the last run, and the next run from the stream.
    const ProgramRun r = stream("rc5 05 35\nrc5 05 35\n", {"18"}, {"XDG_RUNTIME_DIR=" + runtime});
    // The last run sent 0, so the stream sends 1 and then 0, and the single run after it sends 1
    // again.
    EXPECT_EQ(r.out, PIN_18 + "rc5 05 35 01\nrc5 05 35\n");
    EXPECT_EQ(press("rc5 05 35", runtime), "rc5 05 35 01\n");
    // A state that is no toggle is none.
    write("runtime/tavisend-toggle", "x\n");
    // With no readable state, the toggle as written goes out. Had the 1 of the press before still
    // counted, this one would have been turned to 00.
    EXPECT_EQ(press("rc5 05 35 01", runtime), "rc5 05 35 01\n");
}

TEST_F(Toggles, AreKeptNowhereAnotherUserCouldPlantAFile) {
    const std::string shared = path("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    // The mode given to mkdir is cut down by the umask, which commonly removes group write; chmod
    // sets 0770 exactly.
    ASSERT_EQ(chmod(shared.c_str(), 0770), 0);
    const std::string linked = path("linked");
    ASSERT_EQ(mkdir(linked.c_str(), 0700), 0);
    const std::string victim = write("victim", "keep me\n");
    // The directory itself is private here, so only the state file being a link can be the reason
    // for keeping nothing.
    ASSERT_EQ(symlink(victim.c_str(), (linked + "/tavisend-toggle").c_str()), 0);
    const std::string hard = path("hard");
    ASSERT_EQ(mkdir(hard.c_str(), 0700), 0);
    // A hard link looks like a regular file and gives itself away only by its link count, so a
    // check for symbolic links would not notice it.
    ASSERT_EQ(link(victim.c_str(), (hard + "/tavisend-toggle").c_str()), 0);
    const struct {
        const char *what;
        std::string dir;
    } cases[] = {
        {"a directory others may write in", shared}, {"the state file a symbolic link", linked},
        {"the state file with another link", hard},  {"a relative path", "runtime"},
        {"no such directory", path("none")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(press("rc5 05 35", c.dir), "rc5 05 35\n");
        // The second press is the proof: a toggle kept from the first would make it 'rc5 05 35
        // 01'.
        EXPECT_EQ(press("rc5 05 35", c.dir), "rc5 05 35\n") << "nothing kept";
    }
    // Neither link was written through: both lead to this file, and a saved toggle would have
    // replaced or changed its text.
    EXPECT_EQ(read_file(victim), "keep me\n");
    EXPECT_EQ(read_file(shared + "/tavisend-toggle"), "");
}

// ---------------------------------------------------------------- --list

TEST_F(Streams, ListNamesTheSignalsOfAFile) {
    // Three signals, the second in a protocol that cannot be sent. It is listed all the same, with
    // the reason on stderr and status 0. Its address bytes 01 00 00 00 are read lowest first, as
    // 00000001.
    const std::string ir = write("tv.ir", "Filetype: IR signals file\nVersion: 1\n#\nname: Power\n"
                                          "type: parsed\nprotocol: NEC\naddress: 04 00 00 00\n"
                                          "command: 08 00 00 00\n#\nname: ez POWER OFF\ntype: "
                                          "parsed\nprotocol: Nokia32\naddress: 01 00 00 00\n"
                                          "command: 0C 00 00 00\n#\nname: Mute\ntype: raw\n"
                                          "frequency: 38000\ndata: 500 500 500\n");
    const std::string csv = write("tv.csv", "functionname,protocol,device,subdevice,function\n"
                                            "POWER,NEC1,4,-1,8\nMUTE,NEC1,4,-1,9\n");
    const std::string text = write("code.txt", "nec 04 FB 08 F7\n");
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {{"--file", ir, "--list"},
         "Power\nez POWER OFF\nMute\n",
         "signal 'ez POWER OFF' cannot be sent: signal 'ez POWER OFF' (Nokia32, address 00000001, "
         "command 0000000C): an unknown protocol\n",
         0},
        {{"-l", "--file=" + csv}, "POWER\nMUTE\n", "", 0},
        {{"--list", "--file", text},
         "9\n",
         "Transmission Error, " + text + ": no named signals: not a .ir file or an IRDB CSV file\n",
         255},
        {{"--list", "--file", path("none")},
         "9\n",
         "File Error, " + path("none") + ": No such file or directory\n",
         255},
        {{"--list"}, "9\n", "usage: tavisend --file FILE --list\n", 255},
        {{"--list", "--file", ir, "18"}, "9\n", "usage: tavisend --file FILE --list\n", 255},
        {{"--list", "--file", ir, "--signal", "Power"},
         "9\n",
         "usage: tavisend --file FILE --list\n",
         255},
    };
    // Listing needs no port, so no pin line is printed and the library stays uncalled, in the
    // refused cases too.
    for (const auto &c : cases) {
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(library_called());
    }
}

} // namespace

// ---------------------------------------------------------------- through a LIRC device

// The stream through a kernel IR driver's LIRC device (the sysfs stand-in's
// /dev/lirc0): each press a write of its own at its carrier, the dark
// between presses slept, wiringPi never touched.
TEST_F(Streams, GoesThroughALircDeviceToo) {
    ProgramOptions o = options({"TAVI_SIM_LIRC=gpio-ir-tx", "TAVI_SIM_LIRC_TRACE=" + path("lirc")});
    std::string preload = TAVISIM_SYSFS_PATH;
    // Both libraries go into a single colon-separated LD_PRELOAD value. The second path may be
    // empty, and then no colon is added.
    if (!WIRINGPI_PRELOAD.empty()) {
        preload += ":" + WIRINGPI_PRELOAD;
    }
    o.env.push_back("LD_PRELOAD=" + preload);
    // AddressSanitizer expects its runtime to come first among the loaded libraries and stops the
    // program otherwise. The preloaded ones come before it, so that check is turned off.
    o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    // The refused line stands between two good ones: it must be answered with 9, yet leave neither
    // a write nor a gap of its own in the trace.
    o.stdin_file = write("input", "nec 04 FB 08 F7\nnec 04 FB\nrc5 05 35\n");
    const ProgramRun r = run_program(TAVISEND, {"--lirc", "/dev/lirc0", "--stream", "18"}, o);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.out, PIN_18 + "nec 04 FB 08 F7\n9\nrc5 05 35\n");
    EXPECT_FALSE(library_called());
    const std::vector<std::string> sent = lines_of(read_file(path("lirc")));
    ASSERT_FALSE(sent.empty());
    std::vector<std::string> carriers;
    std::vector<uint32_t> darks;
    for (size_t i = 0; i < sent.size(); ++i) {
        // Each write is headed by its carrier line, so counting these counts writes. A space line
        // right before one is the dark slept between two writes; a space inside a write is
        // followed by a pulse. The first line has none before it, hence the check on i.
        if (sent[i].rfind("# carrier ", 0) == 0) {
            carriers.push_back(sent[i]);
            if (i > 0 && sent[i - 1].rfind("space ", 0) == 0) {
                darks.push_back(static_cast<uint32_t>(std::stoul(sent[i - 1].substr(6))));
            }
        }
    }
    // Two writes for three lines, each at its protocol's carrier: nec at 38000 Hz and rc5 at 36000
    // Hz.
    EXPECT_EQ(carriers, (std::vector<std::string>{"# carrier 38000", "# carrier 36000"}));
    ASSERT_EQ(darks.size(), 1U);
    for (const uint32_t dark : darks) {
        EXPECT_GE(dark, STREAM_PRESS_GAP_US);
    }
}
