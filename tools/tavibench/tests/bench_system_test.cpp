// tavibench driving the real tavisend and tavirecv on the stand-ins: codes
// sent round the loop come back, broken frames are refused, and send,
// receive and plot pass on what the programs say.
#include "run_bench.h"
#include "scratch_files.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace {

// Standard output is piped back to the test unless a case asks for a full or a closed one.
ProgramRun bench(const std::vector<std::string> &args,
                 ChildStdout child_stdout = ChildStdout::PIPE) {
    return run_bench(args, child_stdout);
}

// Upper-case pairs with single blanks between them and none at the end, as the loop's report
// writes bytes, so that the two compare as text. No bytes give an empty string.
std::string hex(const std::vector<uint8_t> &bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X", b);
        text += (text.empty() ? "" : " ") + std::string(h);
    }
    return text;
}

// Splits the text of hex() at its blanks, so that the bytes on the command line and those expected
// in the report are spelled alike.
std::vector<std::string> hex_args(const std::vector<uint8_t> &bytes) {
    std::vector<std::string> args;
    std::istringstream in(hex(bytes));
    for (std::string a; in >> a;) {
        args.push_back(a);
    }
    return args;
}

// The value after "received: " in a loop's report, or "" when none.
std::string received(const std::string &report) {
    const std::string tag = "received: ";
    const size_t at = report.find(tag);
    if (at == std::string::npos) {
        return "";
    }
    // If no newline follows, end is npos, the count stays far too large and substr takes the rest
    // of the report.
    const size_t end = report.find('\n', at);
    return report.substr(at + tag.size(), end - at - tag.size());
}

// Random codes that the receiver's rules accept: bytes 0 and 1 not both 0;
// AEHA's check nibble, NEC's four bytes and complement; SIRC two bytes, a
// 15-bit frame.
std::vector<uint8_t> random_code(int mode, std::mt19937 &random) {
    // The low eight bits are taken straight from the generator, whose sequence the C++ standard
    // fixes; a distribution's results may differ between libraries and would change the codes.
    auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
    std::vector<uint8_t> code;
    // Draws again while both bytes would arrive as 0. For SIRC bit 7 of byte 0 is left out of the
    // test, as it is not sent: 80 00 would go out as 00 00 and is drawn again, while NEC keeps it.
    do {
        code = {byte(), byte()};
    } while ((code[0] & (mode == 2 ? 0x7F : 0xFF)) == 0 && code[1] == 0);
    if (mode == 0) {
        // The four nibbles of bytes 0 and 1 XORed together: for 12 34 that is 1 ^ 2 ^ 3 ^ 4 = 4,
        // the low nibble of the 04 in the fixed code 12 34 04 80.
        const uint8_t nibble = (code[0] ^ (code[0] >> 4) ^ code[1] ^ (code[1] >> 4)) & 0x0F;
        // The check covers the low nibble only, so the high one stays random.
        code.push_back(static_cast<uint8_t>((byte() & 0xF0) | nibble));
        // Up to five more bytes, which makes AEHA codes of three to eight bytes.
        for (size_t extra = random() % 6; extra > 0; --extra) {
            code.push_back(byte());
        }
    } else if (mode == 1) {
        const uint8_t b2 = byte();
        code.push_back(b2);
        code.push_back(static_cast<uint8_t>(~b2)); // and no more: NEC frames have 32 bits
    }
    return code;
}

// Builds the command in the order loop reads it: options, then port 18, the mode and the bytes.
std::vector<std::string> loop_args(const std::vector<std::string> &options, int mode,
                                   const std::vector<uint8_t> &code) {
    std::vector<std::string> args = {"loop"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("18");
    args.push_back(std::to_string(mode));
    const std::vector<std::string> bytes = hex_args(code);
    args.insert(args.end(), bytes.begin(), bytes.end());
    return args;
}

TEST(BenchRoundTrip, RandomCodesComeBackAtTheSamplingAndJitterTheWindowsAllow) {
    // The fixed seed gives the same codes in each run of the test. All 72 combinations draw from
    // this one generator, so a value added to a list below changes the codes of the cases after
    // it. The --seed option is a separate matter: it picks the jitter.
    std::mt19937 random(2024);
    for (int mode : {0, 1, 2}) {
        for (const char *sample : {"1", "10", "40"}) {
            for (const char *jitter : {"0", "5", "10", "15"}) {
                for (int seed = 1; seed <= 2; ++seed) {
                    const std::vector<uint8_t> code = random_code(mode, random);
                    std::vector<uint8_t> back = code;
                    if (mode == 2) {
                        back[0] &= 0x7F; // bit 7 of byte 0 never goes on the air
                    }
                    const std::vector<std::string> args = loop_args(
                        {"--sample-us", sample, "--jitter", jitter, "--seed", std::to_string(seed)},
                        mode, code);
                    const ProgramRun run = bench(args);
                    // Puts the whole report beside a failed check, as the random code would
                    // otherwise be missing from the message.
                    SCOPED_TRACE(run.out + run.err);
                    EXPECT_EQ(run.status, 0);
                    EXPECT_EQ(received(run.out), hex(back));
                    EXPECT_NE(run.out.find("\nthe bytes came back\n"), std::string::npos);
                }
            }
        }
    }
}

TEST(BenchRoundTrip, FramesBrokenOnTheWayGiveTheTimeOut) {
    // Each distortion lies outside the decoding windows: spaces or marks
    // leave them, the frame ends early or fails its check, and the wait ends.
    const struct {
        int mode;
        std::vector<uint8_t> code;
        // A jitter case is stated for its own seed; another seed may distort the frame
        // differently. A stretch lengthens marks and shortens spaces: of AEHA's 468 us zero space
        // 400 leaves 68 us, of NEC's 546 us 450 leaves 96 us, and SIRC's 1196 us one mark grows by
        // 700 to 1896 us. Sampling every 600 us is coarser than the unit of each format (468, 546
        // and 598 us).
        std::vector<std::string> options;
    } cases[] = {
        {1, {0x00, 0xFF, 0x5A, 0xA5}, {"--jitter", "60", "--seed", "1"}},
        {1, {0x00, 0xFF, 0x5A, 0xA5}, {"--jitter", "60", "--seed", "7"}},
        {1, {0x04, 0xFB, 0x08, 0xF7}, {"--jitter", "80", "--seed", "3"}},
        {0, {0x12, 0x34, 0x04, 0x80}, {"--jitter", "80", "--seed", "1"}},
        {0, {0x12, 0x34, 0x04, 0x80}, {"--jitter", "80", "--seed", "12"}},
        {2, {0x15, 0x01}, {"--jitter", "80", "--seed", "1"}},
        // Zero spaces eaten by the module's stretch (AEHA T = 468, NEC 546 us).
        {0, {0x12, 0x34, 0x04, 0x80}, {"--stretch", "400"}},
        {1, {0x00, 0xFF, 0x5A, 0xA5}, {"--stretch", "450"}},
        // SIRC one marks stretched past the longest mark a bit may have.
        {2, {0x15, 0x01}, {"--stretch", "700"}},
        // Sampled too seldom to tell the bits apart.
        {0, {0x12, 0x34, 0x04, 0x80}, {"--sample-us", "600"}},
        {1, {0x00, 0xFF, 0x5A, 0xA5}, {"--sample-us", "600"}},
        {2, {0x15, 0x01}, {"--sample-us", "600"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> options = c.options;
        // Given outright because the expected message quotes the wait as 1 s.
        options.insert(options.end(), {"--wait", "1"});
        const ProgramRun run = bench(loop_args(options, c.mode, c.code));
        SCOPED_TRACE(run.out + run.err);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(received(run.out),
                  "nothing: tavirecv waited 1 s for a code it accepts and printed \"00 \"");
        // The newline right after "back" tells a time-out from a wrong code, where the line goes
        // on with ": different bytes arrived".
        EXPECT_NE(run.out.find("\nthe bytes did not come back\n"), std::string::npos);
    }
}

// What gets through heavy jitter: the code itself, the time-out, or other
// bytes, and these only where the format cannot tell: they still pass its
// check. SIRC has none, NEC guards bytes 2 and 3 only, AEHA with 4 bits.
TEST(BenchRoundTrip, WhatGetsThroughHeavyJitterStillPassesTheFormatsCheck) {
    const struct {
        int mode;
        std::vector<uint8_t> code;
    } codes[] = {{0, {0x12, 0x34, 0x04, 0x80}}, {1, {0x00, 0xFF, 0x5A, 0xA5}}, {2, {0x15, 0x01}}};
    for (const auto &c : codes) {
        for (const char *jitter : {"25", "40", "60"}) {
            for (int seed = 1; seed <= 8; ++seed) {
                const ProgramRun run = bench(loop_args(
                    {"--jitter", jitter, "--seed", std::to_string(seed)}, c.mode, c.code));
                SCOPED_TRACE(run.out + run.err);
                const std::string got = received(run.out);
                // The code itself and the time-out are both fair results and need no further
                // check. An empty answer, as when nothing was sent, is not skipped and fails
                // below.
                if (run.status == 0 || got.rfind("nothing: ", 0) == 0) {
                    continue;
                }
                EXPECT_EQ(run.status, 1);
                EXPECT_NE(run.out.find("different bytes arrived"), std::string::npos);
                std::vector<uint8_t> b;
                std::istringstream in(got);
                for (std::string h; in >> h;) {
                    // Base 16 has to be given, as the report writes bytes without a 0x prefix.
                    b.push_back(static_cast<uint8_t>(std::stoul(h, nullptr, 16)));
                }
                // An ASSERT, since the next lines index bytes 0 and 1. It ends the whole test, not
                // just this seed.
                ASSERT_GE(b.size(), 2u);
                EXPECT_FALSE(b[0] == 0 && b[1] == 0);
                // An answer of two bytes has no byte 2 to hold the check nibble, so there is
                // nothing to compare.
                if (c.mode == 0 && b.size() >= 3) {
                    EXPECT_EQ(b[2] & 0x0F, (b[0] ^ (b[0] >> 4) ^ b[1] ^ (b[1] >> 4)) & 0x0F);
                } else if (c.mode == 1) {
                    ASSERT_GE(b.size(), 4u);
                    // A byte XORed with its complement gives all ones: 5A ^ A5 = FF.
                    EXPECT_EQ(b[2] ^ b[3], 0xFF);
                } else if (c.mode == 2) {
                    // A 15-bit frame carries seven bits of byte 0, so the eighth can only read as
                    // 0.
                    EXPECT_EQ(b[0] & 0x80, 0);
                }
            }
        }
    }
}

TEST(BenchRoundTrip, NoOtherCodeComesBackFromTooSlowASampling) {
    // Sampled every 456 us, a 468 us 0 space of byte 3 reads two periods,
    // a 1 space at the unit that the leader space gives (1824 / 4), and the
    // code with that bit set reproduces the frame; once it came back as
    // 12 34 04 90. Samples that far apart are more than half the unit: the
    // receiver names nothing.
    const ProgramRun run = bench(loop_args({"--sample-us", "456"}, 0, {0x12, 0x34, 0x04, 0x80}));
    EXPECT_EQ(run.status, 1);
    // No --wait is given here, so the 1 s is the loop's own default.
    EXPECT_EQ(received(run.out),
              "nothing: tavirecv waited 1 s for a code it accepts and printed \"00 \"");
    EXPECT_NE(run.out.find("\nthe bytes did not come back\n"), std::string::npos);
}

TEST(BenchRoundTrip, SircComesBackWithBitSevenOfByteZeroClear) {
    const ProgramRun run = bench(loop_args({}, 2, {0x95, 0x01}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // 95 is 1001 0101, and without bit 7 it is 0001 0101, or 15. The verdict goes by the expected
    // bytes, not by those sent, so the run counts as a success. For 15 01, where the two agree,
    // the demo's report goes from "sent" straight to "received".
    EXPECT_EQ(run.out, "sent:     SIRC 95 01\n"
                       "expected: 15 01 (SIRC sends bits 0 to 6 of byte 0 only)\n"
                       "received: 15 01\n"
                       "the bytes came back\n");
}

TEST(BenchRoundTrip, TavisendRefusalsMeanNothingWasSent) {
    // Port 5 is refused outright. With xx as the second byte tavisend has already echoed one good
    // byte, and such a partial echo must not count as a code sent.
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"loop", "5", "1", "00", "FF"}, "9\nnothing was sent: tavisend ended with status 255\n"},
        {{"loop", "18", "1", "00", "xx"},
         "data[1] = 00 \n9\nnothing was sent: tavisend ended with status 255\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun run = bench(c.args);
        // The loop ends with its own status 1; tavisend's 255 appears only in the text.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

// The commands one by one, with a scratch directory for their files.
using BenchCommands = ScratchFiles;

TEST_F(BenchCommands, TheDemoSendsThreeCodesAndATransmissionGetsThemBackAndDrawsThem) {
    const std::string pictures = dir + "/pictures";
    const ProgramRun run = bench({"demo", "--svg", pictures});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Each entry spans neighbouring lines of the report, so a match also proves that the answer
    // stands directly under the code it belongs to.
    for (const char *line :
         {"sent:     AEHA 12 34 04 80\nreceived: 12 34 04 80\n",
          "sent:     NEC 04 FB 08 F7\nreceived: 04 FB 08 F7\n",
          "sent:     SIRC 15 01\nreceived: 15 01\n",
          "then tavirecv --all 18 1\nsent:     aeha 11 DA 27 00 C5 00 00 D7\n          gap "
          "29600\n          aeha 11 DA 27 00 42 49 05 A2\nreceived: aeha 11 DA 27 00 C5 00 00 D7\n",
          "\nthe frames and gaps came back\n",
          "\nall three codes and the transmission came back\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
    const std::string said = "\nthe frames as sent, drawn:\n  " + pictures + "/aeha.svg\n  " +
                             pictures + "/nec.svg\n  " + pictures + "/sirc.svg\n  " + pictures +
                             "/transmission.svg\n";
    // The list of pictures must be the last thing printed. The size is compared first because the
    // subtraction is unsigned and would wrap round for a shorter output.
    EXPECT_TRUE(run.out.size() >= said.size() &&
                run.out.compare(run.out.size() - said.size(), said.size(), said) == 0)
        << run.out;
    const struct {
        const char *file;
        const char *heading;
    } drawn[] = {{"aeha.svg", "AEHA, 32 bits: 12 34 04 80"},
                 {"nec.svg", "NEC, 32 bits: 04 FB 08 F7"},
                 {"sirc.svg", "SIRC, 15 bits: 15 01, 3 frames"},
                 {"transmission.svg", "AEHA, 64 bits: 11 DA 27 00 C5 00 00 D7 (check nibble "
                                      "holds), 2 frames"}};
    for (const auto &d : drawn) {
        const std::string svg = read_file(pictures + "/" + d.file);
        // Searching backwards from position 0 can match at the start only. An XML declaration is
        // valid nowhere else in a file.
        EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << d.file;
        EXPECT_NE(svg.find(d.heading), std::string::npos) << d.file;
    }
}

// A raw list as code databases hold them: a NEC remote's 9000/4500 leader,
// 560/560 and 560/1690 bits, byte by byte from bit 0.
std::string raw_nec(const std::vector<uint8_t> &bytes, bool signs) {
    // With signs, spaces are negative numbers; without them only the alternation tells marks from
    // spaces. The receiver has to get the same code from both.
    std::string text = signs ? "9000 -4500" : "9000 4500";
    for (uint8_t b : bytes) {
        text += "\n";
        // Bit 0 goes first: 20 has only bit 5 set, so it becomes five pairs of 560 560, one of 560
        // 1690 and two more of 560 560.
        for (int bit = 0; bit < 8; ++bit) {
            text += std::string(bit ? " " : "") + "560 " + (signs ? "-" : "") +
                    ((b >> bit) & 1 ? "1690" : "560");
        }
    }
    // The closing mark ends the last bit's space; without it that space would have no end to be
    // measured by.
    return text + "\n560\n";
}

TEST_F(BenchCommands, ARawNecListPlaysIntoTheReceiver) {
    // DF is the complement of 20 and EF that of 10; the receiver needs the second pair to agree.
    const std::vector<uint8_t> code = {0x20, 0xDF, 0x10, 0xEF};
    for (bool signs : {true, false}) {
        const std::string path = write("nec.raw", raw_nec(code, signs));
        // Without a mode, with mode 1 and with 255 the same bytes must come out, the last even
        // when sampled every 50 us.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"receive", path, "18"},
              {"receive", path, "18", "1", "1"},
              {"receive", "--sample-us", "50", path, "18", "255", "1"}}) {
            const ProgramRun run = bench(args);
            SCOPED_TRACE(run.err);
            EXPECT_EQ(run.status, 0);
            // The line is tavirecv's own, with the blank before the newline that the loop's report
            // leaves out.
            EXPECT_EQ(run.out, "20 DF 10 EF \n");
        }
    }
}

TEST_F(BenchCommands, ReceivePassesTavirecvsAnswersOn) {
    const std::string nec = write("nec.raw", raw_nec({0x00, 0xFF, 0x5A, 0xA5}, true));
    // One mark and one space of 560 us have neither leader nor bits, so no frame can come of them.
    const std::string junk = write("junk.trace", "pulse 560\nspace 560\n");
    // clang-format off
    const struct {
        std::vector<std::string> args;
        // The status of receive is tavirecv's own, so a time-out is 0 here where loop makes it 1.
        // The 4 is the bench's: without a wait time tavirecv goes on listening until the
        // simulator's sample limit stops it.
        int status;
        const char *out;
        const char *err;
    } cases[] = {
        {{"receive", nec, "5"}, 255, "9\n", "Unsupported Port Error, 5\n"},
        {{"receive", nec, "18", "3"}, 255, "9\n", "Unsupported Value Error, 3\n"},
        {{"receive", nec, "18", "-1"}, 0, "-1\n", ""},
        {{"receive", junk, "18", "255", "1"}, 0, "00 \n", ""},
        // A stretch that eats the zero spaces: the frame never decodes.
        {{"receive", "--stretch", "600", nec, "18", "1", "0"}, 0, "00 \n", ""},
        {{"receive", junk, "18"}, 4, "",
         "tavisim: sample limit reached\ntavibench receive: tavirecv was still waiting long "
         "after the waveform ended (no code that it accepts, and no wait time): stopped it; "
         "give it a wait time to get its \"00 \" instead\n"},
    };
    // clang-format on
    for (const auto &c : cases) {
        const ProgramRun run = bench(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[2];
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(BenchCommands, SendWritesTheWaveformAndPassesTavisendsOutputOn) {
    const std::string echo = "Pin = 12, Port(BCM) = 18 Port(wPi) = 1\nmode = 1\n"
                             "data[4] = 00 FF 5A A5 \n";
    const ProgramRun to_file =
        bench({"send", "-o", dir + "/nec.trace", "18", "1", "00", "FF", "5A", "A5"});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, echo);
    EXPECT_EQ(to_file.err, "");
    const std::string trace = read_file(dir + "/nec.trace");
    // The NEC leader is 16 and 8 units of 546 us (8736 and 4368); the first bit, bit 0 of 00, is a
    // mark and a space of one unit each.
    EXPECT_EQ(trace.rfind("pulse 8736\nspace 4368\npulse 546\nspace 546\n", 0), 0u) << trace;

    // With the waveform on standard output, tavisend's echo moves aside.
    const ProgramRun to_stdout = bench({"send", "18", "1", "00", "FF", "5A", "A5"});
    EXPECT_EQ(to_stdout.status, 0);
    // Only the waveform may reach standard output, byte for byte as in the file, or a program
    // reading it from a pipe would meet the echo.
    EXPECT_EQ(to_stdout.out, trace);
    EXPECT_EQ(to_stdout.err, echo);

    const ProgramRun refused = bench({"send", "-o", dir + "/none.trace", "5", "1", "00", "FF"});
    // send hands on tavisend's status, where loop would report 1.
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.out, "9\n");
    EXPECT_EQ(refused.err, "Unsupported Port Error, 5\n");

    // The release goes through the sysfs stand-in.
    const ProgramRun release = bench({"send", "-o", dir + "/release.trace", "18", "-1"});
    EXPECT_EQ(release.status, 0);
    EXPECT_EQ(release.out, "unexport\nPin = 12, Port(BCM) = 18 Port(wPi) = 1\nDisabled Port\n");
    // Releasing the port sends no code, so the waveform is empty.
    EXPECT_EQ(read_file(dir + "/release.trace"), "");
}

// What the bench or a program printed for the user must arrive: a full disk
// or a closed standard output is an error, status 3.
TEST_F(BenchCommands, OutputThatCannotBeWrittenFails) {
    const std::string nec = write("nec.raw", raw_nec({0x00, 0xFF, 0x5A, 0xA5}, true));
    const std::vector<std::string> code = {"18", "1", "00", "FF", "5A", "A5"};
    // Takes its list by value, so the code is added to a copy for each case.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), code.begin(), code.end());
        return args;
    };
    // Both destinations count: with -o the waveform reaches its file, yet the echo lost on a
    // closed standard output still makes send fail. FULL gives "No space left on device", CLOSED
    // "Bad file descriptor".
    const struct {
        std::vector<std::string> args;
        ChildStdout out;
        const char *says;
    } cases[] = {
        {with({"send"}), ChildStdout::FULL,
         "tavibench send: cannot write standard output: No space left on device\n"},
        {with({"send", "-o", dir + "/nec.trace"}), ChildStdout::CLOSED,
         "tavibench send: cannot write standard output: Bad file descriptor\n"},
        {with({"send", "-o", "/dev/full"}), ChildStdout::PIPE,
         "tavibench send: cannot write /dev/full: No space left on device\n"},
        {{"receive", nec, "18"},
         ChildStdout::FULL,
         "tavibench receive: cannot write standard output: No space left on device\n"},
        {{"receive", nec, "18"},
         ChildStdout::CLOSED,
         "tavibench receive: cannot write standard output: Bad file descriptor\n"},
        {with({"loop"}), ChildStdout::FULL,
         "tavibench: cannot write standard output: No space left on device\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        const ProgramRun run = bench(c.args, c.out);
        EXPECT_EQ(run.status, 3);
        const std::string says = c.says;
        // Only the end is compared, which leaves room for other messages before the bench's own.
        EXPECT_TRUE(run.err.size() >= says.size() &&
                    run.err.compare(run.err.size() - says.size(), says.size(), says) == 0)
            << run.err;
    }
}

TEST_F(BenchCommands, SendWritesEachFormAndEachPlaysBack) {
    for (const char *form : {"mode2", "pronto", "ir"}) {
        SCOPED_TRACE(form);
        for (const std::vector<std::string> &code :
             {std::vector<std::string>{"0", "12", "34", "04", "80"},
              {"1", "00", "FF", "5A", "A5"},
              {"2", "15", "01"}}) {
            // The three codes of a form share one file, each overwriting the last. After the loops
            // it holds the SIRC code, which the checks on code.ir and code.pronto rely on, so SIRC
            // must stay last in the list.
            const std::string path = dir + "/code." + form;
            std::vector<std::string> args = {"send", "--format", form, "-o", path, "18"};
            args.insert(args.end(), code.begin(), code.end());
            // Stops here on a failure, as receive would otherwise play back the file left by the
            // code before.
            ASSERT_EQ(bench(args).status, 0);
            const ProgramRun back = bench({"receive", path, "18", code[0], "1"});
            EXPECT_EQ(back.status, 0) << back.err;
            std::string bytes;
            // Starts at 1 because code[0] is the mode; each byte is followed by a blank, as
            // tavirecv prints it.
            for (size_t i = 1; i < code.size(); ++i) {
                bytes += code[i] + " ";
            }
            EXPECT_EQ(back.out, bytes + "\n");
        }
    }
    const std::string ir = read_file(dir + "/code.ir");
    // Without --name the name is made from the format and the bytes. The times are SIRC's leader
    // of 4 and 1 units of 598 us, then a one mark of 2 units, for bit 0 of 15.
    EXPECT_NE(ir.find("\nname: SIRC_15_01\ntype: raw\nfrequency: 38462\nduty_cycle: 0.500000\n"
                      "data: 2392 598 1196 598 "),
              std::string::npos)
        << ir;
    // 006C is 108 clock ticks, about 26 us for a carrier period. 0030 is 48 burst pairs, three
    // frames of a leader and 15 bits, and 0000 means no repeat. In periods of 26 us, 2392 us is 92
    // (005C), 598 us is 23 (0017) and 1196 us is 46 (002E).
    EXPECT_EQ(read_file(dir + "/code.pronto").rfind("0000 006C 0030 0000 005C 0017 002E ", 0), 0u);
    ASSERT_EQ(bench({"send", "--format", "ir", "--name", "Mute", "-o", dir + "/mute.ir", "18", "1",
                     "00", "FF", "5A", "A5"})
                  .status,
              0);
    EXPECT_NE(read_file(dir + "/mute.ir").find("\nname: Mute\n"), std::string::npos);
}

TEST_F(BenchCommands, SircIsSentThreeTimesAndDrawnSo) {
    const ProgramRun sent = bench({"send", "-o", dir + "/sirc.trace", "18", "2", "15", "01"});
    ASSERT_EQ(sent.status, 0);
    const std::string trace = read_file(dir + "/sirc.trace");
    size_t leaders = 0;
    // The leader mark is longer than a bit's, so it occurs once a frame. Stepping on by one after
    // a hit keeps find from returning the same place for ever, and the newline in the pattern
    // keeps out longer numbers.
    for (size_t at = 0; (at = trace.find("pulse 2392\n", at)) != std::string::npos; ++at) {
        ++leaders;
    }
    EXPECT_EQ(leaders, 3u);
    const ProgramRun plot = bench({"plot", dir + "/sirc.trace"});
    ASSERT_EQ(plot.status, 0);
    size_t frames = 0;
    // Counts the frames drawn, each with its own data-format attribute, apart from the heading,
    // which states the number in words.
    for (size_t at = 0; (at = plot.out.find("data-format=\"SIRC\"", at)) != std::string::npos;
         ++at) {
        ++frames;
    }
    EXPECT_EQ(frames, 3u);
    EXPECT_NE(plot.out.find("SIRC, 15 bits: 15 01, 3 frames"), std::string::npos);
}

TEST_F(BenchCommands, ProgramsGivenByPathAreTheOnesRun) {
    // Names both programs and the sysfs library outright, in place of those the bench would find
    // by itself.
    const ProgramRun run =
        bench({"loop", "--tavisend", TAVISEND_PATH, "--tavirecv", TAVIRECV_PATH, "--sysfs-standin",
               TAVISIM_SYSFS_PATH, "18", "1", "00", "FF", "5A", "A5"});
    EXPECT_EQ(run.status, 0) << run.err;
    // A program that is not tavisend leaves no echo to go by.
    const ProgramRun wrong =
        bench({"loop", "--tavisend", TAVIRECV_PATH, "18", "1", "00", "FF", "5A", "A5"});
    EXPECT_EQ(wrong.status, 1);
    // Only this part of the message is checked, as the rest depends on what tavirecv makes of
    // arguments meant for tavisend.
    EXPECT_NE(wrong.out.find("nothing was sent"), std::string::npos) << wrong.out;
}

} // namespace
