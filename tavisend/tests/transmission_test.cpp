// The built tavisend sending transmissions on the wiringPi stand-in: the new
// command lines (options before the port, a protocol's name or raw where the
// mode stood, --file), their echo, every refusal with its message, the
// limits, the waveform that goes out at any carrier, and the stop-signal and
// priority rules of single codes.

#include "expected_lines.h"
#include "record_reader.h"
#include "run_program.h"
#include "scratch_files.h"
#include "standin_settings.h"
#include "tavisend_runs.h"
#include "waves.h"

#include "tavibench/wave_import.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct LineCase {
    const char *name;
    std::vector<std::string> args;
    std::string out;
    std::string err; // empty: sent
};

void PrintTo(const LineCase &c, std::ostream *os) {
    *os << c.name;
}

class CommandLines : public Transmissions, public testing::WithParamInterface<LineCase> {};

TEST_P(CommandLines, EchoOrRefusal) {
    const LineCase &c = GetParam();
    const ProgramRun r = run(c.args);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 255);
    EXPECT_EQ(library_called(), c.err.empty()) << "wiringPi is touched only to send";
}

std::string many_durations(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += " 500";
    }
    return text;
}

// clang-format off
const LineCase LINES[] = {
    {"Raw", {"18", "raw", "+9000", "-4500", "+560"},
     PIN_18 + DEFAULT_CARRIER + "raw +9000 -4500 +560\n", ""},
    {"RawInAnyCaseAndOneArgument", {"18", "RAW", "9000 4500 560"},
     PIN_18 + DEFAULT_CARRIER + "raw +9000 -4500 +560\n", ""},
    {"Frames", {"18", "raw", "+9000", "-4500", "+560", "gap", "40000", "raw", "+9000", "-2250",
                "+560"},
     PIN_18 + DEFAULT_CARRIER + "raw +9000 -4500 +560\ngap 40000\nraw +9000 -2250 +560\n", ""},
    {"CarrierOptions", {"--carrier", "36000", "-d", "33", "18", "raw", "500", "500", "500"},
     PIN_18 + "carrier 36000\nduty 33\nraw +500 -500 +500\n", ""},
    {"CarrierOptionsWithEquals", {"--carrier=56000", "--duty=25", "18", "raw", "500"},
     PIN_18 + "carrier 56000\nduty 25\nraw +500\n", ""},
    {"CarrierInTheText", {"18", "raw", "100", "carrier", "40000", "raw", "100"},
     PIN_18 + DEFAULT_CARRIER + "raw +100\ngap 40000\ncarrier 40000\nraw +100\n", ""},
    {"EndOfOptions", {"--", "18", "raw", "100"}, PIN_18 + DEFAULT_CARRIER + "raw +100\n", ""},
    // Options wherever they stand before "--".
    {"OptionsAfterThePort", {"18", "--carrier", "36000", "raw", "500", "-d=33"}, "9\n",
     "Option Error, -d=33 is not an option (--duty?)\n"},
    {"OptionsAmongTheText", {"18", "raw", "500", "--carrier", "36000", "500", "-d", "33", "500"},
     PIN_18 + "carrier 36000\nduty 33\nraw +500 -500 +500\n", ""},
    // The echo, pasted back, is read as it is from a file: its carrier and
    // duty lines first.
    {"EchoPastedBack", {"18", "carrier", "38000", "duty", "50", "raw", "+9000", "-4500", "+560"},
     PIN_18 + DEFAULT_CARRIER + "raw +9000 -4500 +560\n", ""},
    {"EchoInOneArgument", {"18", "carrier 36000\nduty 33\nraw +500 -500 +500\n"},
     PIN_18 + "carrier 36000\nduty 33\nraw +500 -500 +500\n", ""},
    {"DutyFirst", {"18", "DUTY", "25", "raw", "500"}, PIN_18 + "carrier 38000\nduty 25\nraw +500\n",
     ""},
    // Protocol frames, named in any case; one alone goes out by its
    // protocol's repeat rule (SIRC three times, 45 ms start to start),
    // anything longer as written.
    {"ProtocolFrame", {"18", "NEC", "04", "fb", "08", "F7"}, PIN_18 + "nec 04 FB 08 F7\n", ""},
    {"RepeatRule", {"18", "sirc12", "15", "01"},
     PIN_18 + "sirc12 15 01\ngap 25800\nsirc12 15 01\ngap 25800\nsirc12 15 01\n", ""},
    {"AsWritten", {"18", "sirc12", "15", "01", "gap", "30000", "sirc12", "15", "01"},
     PIN_18 + "sirc12 15 01\ngap 30000\nsirc12 15 01\n", ""},
    {"WithoutGaps", {"18", "sirc12 15 01 sirc12 15 01 raw 100"},
     PIN_18 + "sirc12 15 01\ngap 25800\nsirc12 15 01\ngap 25800\n" + DEFAULT_CARRIER +
         "raw +100\n", ""},

    // Refusals: the message, then 9; wiringPi untouched.
    {"SignOutOfTurn", {"18", "raw", "+9000", "+4500", "+560"}, PIN_18 + "9\n",
     "Transmission Error, argument 4 \"+4500\": a space (-N) is due here: marks and spaces "
     "alternate from a mark\n"},
    {"RawWithNothing", {"18", "raw"}, PIN_18 + "9\n",
     "Transmission Error, argument 2 \"raw\": no marks and spaces after it\n"},
    {"EndsWithASpace", {"18", "raw", "100", "100"}, PIN_18 + "9\n",
     "Transmission Error, argument 2 \"raw\": its 2 marks and spaces end with a space: a frame "
     "ends with a mark\n"},
    {"GapWithoutNumber", {"18", "raw", "1", "gap"}, PIN_18 + "9\n",
     "Transmission Error, argument 4 \"gap\": a number is due after it\n"},
    {"ArgumentNumbersCountOptions", {"-c", "40000", "18", "raw", "1", "x"}, PIN_18 + "9\n",
     "Transmission Error, argument 6 \"x\": not a duration in us, a protocol name or a keyword\n"},
    {"ArgumentNumbersWhereGivenAfterMovedOptions", {"18", "raw", "1000", "-c", "40000", "x"},
     PIN_18 + "9\n",
     "Transmission Error, argument 6 \"x\": not a duration in us, a protocol name or a keyword\n"},
    {"GapFirst", {"18", "gap", "100", "raw", "100"}, PIN_18 + "9\n",
     "Transmission Error, argument 2 \"gap\": a gap comes between two frames, not before the "
     "first\n"},
    // A word where the mode stands that names no protocol is a mistyped
    // name: refused with the nearest ones, before anything else.
    {"MistypedProtocol", {"17", "samsung", "07", "07", "02", "FD"}, "9\n",
     "Unsupported Protocol Error, samsung (samsung32?)\n"},
    {"MistypedNec", {"17", "necc", "04", "FB", "08", "F7"}, "9\n",
     "Unsupported Protocol Error, necc (nec?)\n"},
    {"MistypedSirc", {"17", "sony12", "15", "01"}, "9\n",
     "Unsupported Protocol Error, sony12 (sirc12?)\n"},
    {"MistypedRc6Mce", {"17", "rc6mce", "80", "0F", "04", "0C"}, "9\n",
     "Unsupported Protocol Error, rc6mce (rc6-mce?)\n"},
    {"MistypedKeyword", {"5", "carier", "36000", "raw", "100"}, "9\n",
     "Unsupported Protocol Error, carier (carrier?)\n"},
    {"WordNearNothing", {"17", "x", "01", "02"}, "9\n",
     "Unsupported Protocol Error, x (tavisend --help lists the protocols)\n"},
    {"MistypedInOneArgument", {"17", " samsung 07 07 02 FD"}, "9\n",
     "Unsupported Protocol Error, samsung 07 07 02 FD (samsung32?)\n"},
    {"MistypedReleaseLine", {"17", "release"}, "9\n",
     "Unsupported Protocol Error, release (tavisend --help lists the protocols)\n"},
    {"MistypedAfterAFrame", {"18", "nec", "04", "FB", "08", "F7", "nec-repaet"}, PIN_18 + "9\n",
     "Transmission Error, argument 7 \"nec-repaet\": not a byte of two hex digits, a protocol "
     "name or a keyword (nec-repeat?)\n"},
    // A mark shorter than one cycle of its carrier is refused, not rounded up.
    {"MarkShorterThanACycle", {"18", "raw", "+560", "-560", "+9"}, PIN_18 + "9\n",
     "Transmission Error, frame 1: mark 3 of 9 us is shorter than one cycle of its 38000 Hz "
     "carrier (26 us)\n"},
    {"MarkShorterThanASlowCycle", {"18", "carrier", "10000", "raw", "99", "gap", "1000", "raw",
                                   "100"}, PIN_18 + "9\n",
     "Transmission Error, frame 1: mark 1 of 99 us is shorter than one cycle of its 10000 Hz "
     "carrier (100 us)\n"},
    {"NumericModeAfterAnOption", {"-c", "36000", "18", "1", "00", "FF"}, PIN_18 + "9\n",
     "Transmission Error, argument 4 \"1\": not a protocol name or a keyword (raw, gap, carrier, "
     "duty)\n"},
    {"ByteCount", {"18", "nec", "04", "FB"}, PIN_18 + "9\n",
     "Transmission Error, argument 2 \"nec\": nec takes 4 bytes\n"},
    {"UnsupportedPort", {"5", "raw", "100"}, "9\n", "Unsupported Port Error, 5\n"},
    {"PortWithoutDigits", {"-c", "36000", "x", "raw", "100"}, "9\n",
     "Unsupported Port Error, 0\n"},
    {"OnlyThePort", {"-c", "36000", "18"}, "9\n", TRANSMISSION_USAGE},
    {"NoArgumentsAfterOptions", {"-d", "10"}, "9\n", TRANSMISSION_USAGE},
    {"FileAndMore", {"--file", "f", "18", "raw", "1"}, "9\n", TRANSMISSION_USAGE},
    {"SignalWithoutFile", {"--signal", "Power", "18", "raw", "1"}, "9\n",
     "Option Error, --signal names a signal of a file: --file is missing\n"},
    {"OptionWithoutValue", {"18", "raw", "100", "--carrier"}, "9\n",
     "Option Error, --carrier needs a value\n"},
    {"UnknownOption", {"--flie", "ac.txt", "17"}, "9\n",
     "Option Error, --flie is not an option (--file?)\n"},
    {"UnknownOptionAfterThePort", {"17", "raw", "100", "--Carrier=36000"}, "9\n",
     "Option Error, --Carrier=36000 is not an option (--carrier?)\n"},
    {"AfterTheEndOfOptions", {"18", "raw", "100", "--", "--carrier", "36000"}, PIN_18 + "9\n",
     "Transmission Error, argument 5 \"--carrier\": not a duration in us\n"},
    {"LastOptionWithoutValue", {"--carrier"}, "9\n", "Option Error, --carrier needs a value\n"},
    {"OptionTwice", {"-c", "36000", "--carrier=38000", "18", "raw", "1"}, "9\n",
     "Option Error, --carrier=38000 is given twice\n"},
    {"CarrierTooLow", {"--carrier", "9999", "18", "raw", "1"}, "9\n",
     "Option Error, --carrier takes 10000 to 500000 Hz, not \"9999\"\n"},
    {"CarrierNotANumber", {"--carrier", "38k", "18", "raw", "1"}, "9\n",
     "Option Error, --carrier takes 10000 to 500000 Hz, not \"38k\"\n"},
    {"DutyTooHigh", {"--duty=100", "18", "raw", "1"}, "9\n",
     "Option Error, --duty takes 1 to 99 %, not \"100\"\n"},

    // Limits: what fits goes out whole, more is refused naming the limit.
    {"TooManyDurations", {"18", "raw" + many_durations(4097)}, PIN_18 + "9\n",
     "Transmission Error, argument 2 \"500\": more than 4096 marks and spaces in one "
     "transmission\n"},
    // The core: no stretch of marks and spaces without a dark stretch of
    // 5 ms to sleep in holds it for more than 800 ms, and of any 900 ms at
    // least 100 ms are slept (the time before the send counts).
    {"HoldsTheCoreTooLong", {"18", "raw", "+400000", "-4999", "+400001"}, PIN_18 + "9\n",
     "Transmission Error, frame 1: 805000 us of marks and spaces without a dark stretch of 5000 "
     "us or more, longer than the 800000 us a send may hold the core\n"},
    {"ShortGapsJoinFrames", {"18", "raw", "+400000", "gap", "4999", "raw", "+400001"},
     PIN_18 + "9\n",
     "Transmission Error, frames 1 to 2: 805000 us of marks and spaces without a dark stretch "
     "of 5000 us or more, longer than the 800000 us a send may hold the core\n"},
    {"GivesTooLittleBack", {"18", "raw", "+700000", "gap", "50000", "raw", "+700000"},
     PIN_18 + "9\n",
     "Transmission Error, frame 2 ends with only 49000 us asleep in the 900000 us before, less "
     "than the 100000 us of every 900000 us a send gives the core back\n"},
    {"TooLong", {"18", "raw", "26", "gap", "10000000", "raw", "26", "gap", "10000000", "raw", "26",
                 "gap", "10000000", "raw", "26", "gap", "10000000", "raw", "26", "gap", "10000000",
                 "raw", "26", "gap", "10000000", "raw", "26"}, PIN_18 + "9\n",
     "Transmission Error, 60000182 us in all, more than the 60000000 us a transmission may "
     "last\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, CommandLines, testing::ValuesIn(LINES),
                         [](const auto &info) { return std::string(info.param.name); });

// The longest transmission that is sent goes out, all of it.
TEST_F(Transmissions, WhatFitsTheLimitsGoesOutWhole) {
    // Spaces long enough to sleep in, so that the core is given back.
    std::string durations = " 500";
    for (int i = 1; i < 4095; i += 2) {
        durations += " 5000 500";
    }
    std::vector<std::string> args = {"18", "raw" + durations};
    ProgramRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(trace().size(), 4095U);

    // Seven marks of one cycle and six gaps: 60 s in all.
    args = {"18", "raw", "26"};
    for (int i = 1; i < 6; ++i) {
        args.insert(args.end(), {"gap", "10000000", "raw", "26"});
    }
    args.insert(args.end(), {"gap", "9999818", "raw", "26"});
    r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wave_duration_us(trace()), 60'000'000U);
}

// Raw timings at the carriers remotes use: every mark and space within one
// carrier cycle, each mark whole cycles, and the trace of every form of the
// text the same.
TEST_F(Transmissions, RawTimingsComeOutWithinACycle) {
    const std::vector<uint32_t> durations = {9000, 4500, 560,  560, 560,  1690, 560, 1690, 562,
                                             560,  1000, 2000, 430, 1290, 430,  430, 3456};
    std::string text;
    for (size_t i = 0; i < durations.size(); ++i) {
        text += (i % 2 == 0 ? " +" : " -") + std::to_string(durations[i]);
    }
    const std::string file = write("frame.txt", "# a frame\nraw" + text + "\n");
    for (const uint32_t hz : {36'000U, 38'000U, 40'000U, 56'000U}) {
        const uint32_t period = (1'000'000 + hz / 2) / hz;
        const std::string carrier = "--carrier=" + std::to_string(hz);
        std::string first_trace;
        const std::vector<std::vector<std::string>> forms = {{carrier, "18", "raw" + text},
                                                             {carrier, "--file", file, "18"},
                                                             {carrier, "-f", "-", "18"}};
        for (const auto &args : forms) {
            SCOPED_TRACE(std::to_string(hz) + " Hz, " + args[1]);
            ProgramOptions o = options();
            o.stdin_file = file;
            const ProgramRun r = run_program(TAVISEND, args, o);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out,
                      PIN_18 + "carrier " + std::to_string(hz) + "\nduty 50\nraw" + text + "\n");
            const Waveform wave = trace();
            ASSERT_EQ(wave.size(), durations.size());
            for (size_t i = 0; i < durations.size(); ++i) {
                EXPECT_LE(std::abs(static_cast<double>(wave[i].us) - durations[i]), period)
                    << "element " << i;
                if (i % 2 == 0) {
                    EXPECT_EQ(wave[i].us % period, 0U) << "element " << i;
                }
            }
            const std::string this_trace = read_file(trace_path());
            if (first_trace.empty()) {
                first_trace = this_trace;
            }
            EXPECT_EQ(this_trace, first_trace) << "the same from every form";
        }
    }
}

// Frames and gaps: each gap as given, each frame at its own carrier.
TEST_F(Transmissions, FramesGoOutWithTheirGapsAndCarriers) {
    const ProgramRun r = run({"18", "raw", "+2000", "-1000", "+500", "gap", "25000", "carrier",
                              "56000", "raw", "+1800", "gap", "700", "raw", "+54"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Waveform wave = trace();
    const Waveform expected = sequence(
        {mark(2002), space(998), mark(494), space(25000), mark(1800), space(700), mark(54)});
    EXPECT_EQ(wave_to_trace(wave), wave_to_trace(expected));
}

// From a file or standard input, with comments; a refusal names the file,
// the line and the token.
TEST_F(Transmissions, ReadsFilesAndNamesTheirFaults) {
    const std::string good = write("good.txt", "raw 9000 4500 560 # NEC's leader\ngap 40000\n"
                                               "raw 9000 2250 560\n");
    const std::string echo =
        PIN_18 + DEFAULT_CARRIER + "raw +9000 -4500 +560\ngap 40000\nraw +9000 -2250 +560\n";
    EXPECT_EQ(run({"--file", good, "18"}).out, echo);
    EXPECT_EQ(run({"--file=" + good, "18"}).out, echo);
    ProgramOptions o = options();
    o.stdin_file = good;
    EXPECT_EQ(run_program(TAVISEND, {"-f", "-", "18"}, o).out, echo);
    std::remove(calls_path().c_str());

    const std::string bad = write("bad.txt", "raw 9000 4500 560\n\ngap 40000 raw 9000 x\n");
    ProgramRun r = run({"-f", bad, "18"});
    EXPECT_EQ(r.out, PIN_18 + "9\n");
    EXPECT_EQ(r.err, "Transmission Error, " + bad +
                         ":3: 'x': not a duration in us, a protocol name or a keyword\n");
    o.stdin_file = bad;
    r = run_program(TAVISEND, {"-f", "-", "18"}, o);
    EXPECT_EQ(r.err, "Transmission Error, standard input:3: 'x': not a duration in us, a "
                     "protocol name or a keyword\n");

    const std::string empty = write("empty.txt", "# nothing\n");
    EXPECT_EQ(run({"-f", empty, "18"}).err,
              "Transmission Error, " + empty + ": no marks or spaces in it\n");
    r = run({"-f", path("missing"), "18"});
    EXPECT_EQ(r.out, PIN_18 + "9\n");
    EXPECT_EQ(r.err, "File Error, " + path("missing") + ": No such file or directory\n");
    EXPECT_EQ(run({"-f", dir, "18"}).err, "File Error, " + dir + ": Is a directory\n");
    const std::string large = write("large.txt", std::string((1 << 20) + 1, ' '));
    EXPECT_EQ(run({"-f", large, "18"}).err,
              "File Error, " + large +
                  ": more than 1048576 bytes: longer than any text of IR codes read\n");
    EXPECT_FALSE(library_called());
}

// Raw timings in every form the files come in, at the carriers remotes use:
// each mark and space within one cycle of the carrier that the form brings
// (a Pronto code, a .ir signal, a mode2 carrier line) or --carrier gives.
TEST_F(Transmissions, EveryFormOfRawTimingsComesOutWithinACycle) {
    const std::vector<uint32_t> durations = {9000, 4500, 560, 560,  560,  1690, 560,
                                             1690, 560,  560, 3000, 2000, 430};
    std::string list;
    std::string mode2;
    std::string flipper_data;
    for (size_t i = 0; i < durations.size(); ++i) {
        list += (i % 2 == 0 ? " +" : " -") + std::to_string(durations[i]);
        mode2 += (i % 2 == 0 ? "pulse " : "space ") + std::to_string(durations[i]) + "\n";
        flipper_data += " " + std::to_string(durations[i]);
    }
    for (const uint32_t hz : {36'000U, 38'000U, 40'000U, 56'000U}) {
        // Pronto counts in cycles of its own carrier, whose frequency word
        // is 1000000 / (hz * 0.241246) rounded.
        const auto word = static_cast<uint32_t>(1e6 / (hz * 0.241246) + 0.5);
        const double pronto_hz = 1e6 / (word * 0.241246);
        char head[32];
        std::snprintf(head, sizeof head, "0000 %04X %04X 0000", word,
                      static_cast<unsigned>((durations.size() + 1) / 2));
        std::string pronto = head;
        std::vector<uint32_t> pronto_us;
        for (size_t i = 0; i <= durations.size(); ++i) {
            const uint32_t d = i < durations.size() ? durations[i] : 20000; // the last off time
            const auto cycles = static_cast<uint32_t>(d * pronto_hz / 1e6 + 0.5);
            std::snprintf(head, sizeof head, " %04X", cycles);
            pronto += head;
            pronto_us.push_back(static_cast<uint32_t>(cycles * 1e6 / pronto_hz + 0.5));
        }
        const std::string f = std::to_string(hz);
        struct Form {
            const char *name;
            std::string file;
            std::vector<std::string> options;
            const std::vector<uint32_t> *expected;
        };
        const Form forms[] = {
            {"mode2", "carrier " + f + "\n" + mode2, {}, &durations},
            {"list", list + "\n", {"--carrier", f}, &durations},
            {"pronto", pronto + "\n", {}, &pronto_us},
            {"flipper",
             "Filetype: IR signals file\nVersion: 1\n#\nname: Other\ntype: raw\nfrequency: "
             "10000\nduty_cycle: 0.5\ndata: 100\n#\nname: Power\ntype: raw\nfrequency: " +
                 f + "\nduty_cycle: 0.330000\ndata:" + flipper_data + "\n",
             {"--signal", "Power"},
             &durations},
            {"text", "carrier " + f + "\nraw" + list + "\n", {}, &durations},
        };
        for (const Form &form : forms) {
            SCOPED_TRACE(f + " Hz, " + form.name);
            std::vector<std::string> args = form.options;
            args.insert(args.end(), {"--file", write(form.name, form.file), "18"});
            const ProgramRun r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            // The carrier the echo names is the one sent.
            const size_t at = r.out.find("carrier ");
            ASSERT_NE(at, std::string::npos) << r.out;
            const uint32_t carrier = static_cast<uint32_t>(std::stoul(r.out.substr(at + 8)));
            EXPECT_LE(std::abs(static_cast<double>(carrier) - hz), hz / 200.0) << r.out;
            const uint32_t period = (1'000'000 + carrier / 2) / carrier;
            const Waveform wave = trace();
            ASSERT_EQ(wave.size(), durations.size());
            for (size_t i = 0; i < durations.size(); ++i) {
                EXPECT_LE(std::abs(static_cast<double>(wave[i].us) - (*form.expected)[i]), period)
                    << "element " << i;
            }
        }
    }
}

// A failed set-up of wiringPi is refused after the echo, with no pin touched.
TEST_F(Transmissions, FailedSetUpTouchesNoPin) {
    const ProgramRun r = run({"18", "raw", "100"}, {"TAVI_SIM_SETUP_RESULT=-1"});
    EXPECT_EQ(r.out, PIN_18 + DEFAULT_CARRIER + "raw +100\n9\n");
    EXPECT_EQ(r.err, "wiringPiSetup Error, -1\n");
    EXPECT_EQ(read_file(calls_path()), "wiringPiSetup\n");
}

// A stop request during a transmission ends it at the end of the carrier
// cycle under way, in a mark, a space or a gap, and the process then ends
// by that signal with the pin dark.
TEST_F(Transmissions, StopRequestsLeaveThePinDark) {
    // 38 kHz: the first mark is 77 cycles, writes 2 to 155; its space 39
    // cycles; the second frame starts after a gap of which the last 2 ms
    // are cycles.
    const std::vector<std::string> args = {"18",  "raw",   "+2000", "-1000", "+2000",
                                           "gap", "30000", "raw",   "+2000"};
    for (const auto &[name, number] :
         {std::pair{"TERM", SIGTERM}, std::pair{"INT", SIGINT}, std::pair{"HUP", SIGHUP}}) {
        for (const int at : {2, 3, 100, 155, 156, 200, 311, 312, 385, 400}) {
            const std::string what =
                std::string("SIG") + name + " after write " + std::to_string(at);
            const ProgramRun r = run(args, {std::string("TAVI_SIM_SIGNAL=") + name,
                                            "TAVI_SIM_SIGNAL_AFTER=" + std::to_string(at)});
            EXPECT_EQ(r.status, 128 + number) << what;
            SwitchRecord record;
            std::string error;
            ASSERT_TRUE(read_switch_record(record_path(), record, error)) << error;
            const SignalMet met = signal_met(record);
            ASSERT_LT(met.at, record.entries.size()) << what;
            const SwitchEntry *last = last_write_of(record);
            ASSERT_NE(last, nullptr) << what;
            EXPECT_EQ(last->value, 0) << what << ": the pin is left lit";
            EXPECT_LE(met.writes_after, 1U) << what;
            std::remove(record_path().c_str());
        }
    }
}

// A stop (Ctrl-Z) is held till the pin is dark, as for a single code; once
// continued, the whole transmission goes out again from its start after
// a dark gap, and the run succeeds.
TEST_F(Transmissions, AStopStartsTheTransmissionOverDark) {
    const std::vector<std::string> args = {"18",  "raw",   "+2000", "-1000", "+2000",
                                           "gap", "30000", "raw",   "+2000"};
    ASSERT_EQ(run(args).status, 0);
    const std::string whole = read_file(trace_path());
    for (const int at : {100, 200, 385, 400}) {
        const std::string what = "TSTP after write " + std::to_string(at);
        ProgramOptions o =
            options({"TAVI_SIM_SIGNAL=TSTP", "TAVI_SIM_SIGNAL_AFTER=" + std::to_string(at)});
        o.continue_stopped = true;
        const ProgramRun r = run_program(TAVISEND, args, o);
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(r.stops, 1) << what;
        const std::string trace = read_file(trace_path());
        ASSERT_GT(trace.size(), whole.size()) << what;
        EXPECT_EQ(trace.substr(trace.size() - whole.size()), whole) << what;
        const std::string before = trace.substr(0, trace.size() - whole.size());
        const size_t gap_line = before.rfind("space ");
        ASSERT_NE(gap_line, std::string::npos) << what;
        EXPECT_GE(std::stoull(before.substr(gap_line + 6)), 150000U) << what;
    }
}

struct DarkCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> settings;
    bool stops;
    // The sleeps, in us, when the case knows them all.
    std::vector<int32_t> sleeps;
};

// The program sleeps only with the pin dark: through a gap, a long space, a
// classic code's give-back of the core and the dark after a stop; and while
// it is stopped the pin is dark too. Gaps and long spaces are slept all but
// their last 1 ms; the classic codes sleep only to give the core back.
TEST_F(Transmissions, ThePinIsDarkWheneverItSleepsOrIsStopped) {
    const std::vector<std::string> sirc_31_bytes = {
        "18", "2",  "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF",
        "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF",
        "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF", "FF"};
    const std::vector<std::string> press = {"18",    "raw", "+9000", "-4500", "+560", "gap",
                                            "40000", "raw", "+9000", "-2250", "+560", "-6000",
                                            "+560",  "gap", "4999",  "raw",   "+560"};
    const DarkCase cases[] = {
        // The space after a mark of 22 cycles (572 us for 560) is that much
        // shorter.
        {"gaps and long spaces", press, {}, false, {39'000, 4988}},
        {"a classic code", {"18", "1", "00", "FF", "5A", "A5"}, {}, false, {}},
        // 446 ms a frame: before the second and the third, the core is
        // given back for 100 ms.
        {"a classic SIRC code of 31 bytes", sirc_31_bytes, {}, false, {100'000, 100'000}},
        {"a stop in a mark",
         press,
         {"TAVI_SIM_SIGNAL=TSTP", "TAVI_SIM_SIGNAL_AFTER=100"},
         true,
         {}},
        // Write 1083 is the first frame's last: the gap is due next.
        {"a stop as a frame ends",
         press,
         {"TAVI_SIM_SIGNAL=TSTP", "TAVI_SIM_SIGNAL_AFTER=1083"},
         true,
         {}},
    };
    const auto pin_dark = [this](const char *when) {
        SwitchRecord record;
        std::string error;
        ASSERT_TRUE(read_switch_record(record_path(), record, error)) << error;
        const SwitchEntry *last = last_write_of(record);
        ASSERT_NE(last, nullptr) << when;
        EXPECT_EQ(last->value, 0) << when;
    };
    for (const DarkCase &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramOptions o = options(c.settings);
        // The record alone: the text records of some 200000 calls take long.
        std::erase_if(o.env, [](const std::string &e) {
            return e.starts_with("TAVI_SIM_CALLS=") || e.starts_with("TAVI_SIM_TRACE=");
        });
        o.continue_stopped = c.stops;
        o.when_stopped = [&] { pin_dark("while stopped"); };
        const ProgramRun r = run_program(TAVISEND, c.args, o);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.stops, c.stops ? 1 : 0);
        SwitchRecord record;
        std::string error;
        ASSERT_TRUE(read_switch_record(record_path(), record, error)) << error;
        int32_t level = 0;
        std::vector<int32_t> sleeps;
        for (const SwitchEntry &e : record.entries) {
            if (e.kind == SWITCH_WRITE) {
                level = e.value;
            } else if (e.kind == SWITCH_SLEEP) {
                EXPECT_EQ(level, 0) << "asleep lit at " << e.time_ns << " ns";
                sleeps.push_back(e.value);
            }
        }
        if (!c.stops) {
            EXPECT_EQ(sleeps, c.sleeps);
        }
    }
}

// At real-time priority from the first switch of the pin to the last, as a
// single code: every write, those after a long gap slept through included.
TEST_F(Transmissions, SwitchesThePinAtRealTimePriority) {
    if (!realtime_allowed(40)) {
        GTEST_SKIP() << "real-time priority not allowed here";
    }
    const std::string policy = path("policy");
    const ProgramRun r = run({"18", "raw", "+560", "-560", "+560", "gap", "50000", "raw", "+560"},
                             {"TAVI_SIM_POLICY=" + policy}, true);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string record = read_file(policy);
    // The set-up's write at normal priority, then every switch at FIFO 40,
    // and the policy back at the end.
    const std::string own = own_policy_noted();
    EXPECT_EQ(record.substr(0, record.find('\n')).substr(record.find(' ') + 1), own);
    EXPECT_NE(record.find(" fifo 40\n"), std::string::npos) << record;
    EXPECT_EQ(record.substr(record.rfind("exit")), "exit " + own + "\n") << record;
    size_t lines = 0;
    for (const char c : record) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, 3U) << "no write at normal priority after the first: " << record;
}

} // namespace
