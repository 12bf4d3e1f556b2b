// Runs the built tavisend as a child, on the wiringPi stand-in (and the sysfs
// stand-in where a release must succeed or fail), and checks every stream
// byte for byte, the exit status, which library calls were made and the
// waveform that went out.

#include "expected_lines.h"
#include "ir_frame.h"
#include "program_info.h"
#include "record_reader.h"
#include "run_program.h"
#include "scratch_files.h"
#include "standin_settings.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const std::string TAVISEND = TAVISEND_PATH;
// Set when tavisend is linked against the system's wiringPi: the stand-in
// is then preloaded so that no test drives a real pin.
const std::string WIRINGPI_PRELOAD = TAVI_WIRINGPI_PRELOAD;
const std::string SYSFS_STANDIN = TAVISIM_SYSFS_PATH;

const std::string PIN_13 = "Pin = 33, Port(BCM) = 13 Port(wPi) = 23\n";

std::string usage(const std::string &name) {
    return "usage: " + name + " port mode data1 data2 ...\n";
}

// How the sysfs files behave for the run.
enum class Sysfs {
    UNTOUCHED,      // the run must not reach them
    UNEXPORT_FAILS, // the unexport file does not open
    STANDIN,        // the sysfs stand-in, release succeeds
};

// Which wiringPi calls the run makes.
enum class Library {
    UNTOUCHED,  // none at all
    SETUP_ONLY, // the set-up, which fails; no pin touched
    SENDS,      // set-up, then a transmission
};

struct CliCase {
    const char *name = "";
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
    Sysfs sysfs = Sysfs::UNTOUCHED;
    Library library = Library::UNTOUCHED;
    int wpi = -1;      // the output pin of the calls, when called
    std::string argv0; // the program name the child sees; its path when empty
    bool empty_argv0 = false;
    std::string released;              // the text written to the unexport file
    std::string exported;              // ports exported before the run
    std::vector<std::string> settings; // the wiringPi stand-in's, for the case
};

std::vector<std::string> numbered_data(int count) {
    std::vector<std::string> data;
    for (int i = 0; i < count; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(i & 0xFF));
        data.emplace_back(text);
    }
    return data;
}

std::vector<std::string> with_data(std::vector<std::string> head, int count) {
    for (auto &d : numbered_data(count)) {
        head.push_back(d);
    }
    return head;
}

class Tavisend : public ScratchFiles {
  protected:
    std::string calls_path() const { return path("calls"); }
    std::string trace_path() const { return path("trace"); }
    std::string sysfs_log_path() const { return path("sysfs.log"); }
    std::string record_path() const { return path("record"); }
    SwitchRecord record() const {
        SwitchRecord r;
        std::string error;
        EXPECT_TRUE(read_switch_record(record_path(), r, error)) << error;
        return r;
    }

    ProgramOptions options(Sysfs sysfs, bool merge = false,
                           const std::string &exported = "") const {
        ProgramOptions o;
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.unset.insert(o.unset.end(), std::begin(WIRINGPI_SIM_SETTINGS),
                       std::end(WIRINGPI_SIM_SETTINGS));
        o.unset.emplace_back("LD_PRELOAD");
        o.env = {"TAVI_SIM_CALLS=" + calls_path(), "TAVI_SIM_TRACE=" + trace_path(),
                 "TAVI_SIM_RECORD=" + record_path()};
        std::string preload = WIRINGPI_PRELOAD;
        if (sysfs != Sysfs::UNTOUCHED) {
            preload += (preload.empty() ? "" : ":") + SYSFS_STANDIN;
            o.env.push_back("TAVI_SIM_LOG=" + sysfs_log_path());
            if (!exported.empty()) {
                o.env.push_back("TAVI_SIM_EXPORTED=" + exported);
            }
            if (sysfs == Sysfs::UNEXPORT_FAILS) {
                o.env.push_back("TAVI_SIM_FAIL=unexport");
            }
        }
        if (!preload.empty()) {
            o.env.push_back("LD_PRELOAD=" + preload);
            o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        }
        o.merge_streams = merge;
        return o;
    }
};

class Outcomes : public Tavisend, public testing::WithParamInterface<CliCase> {
  protected:
    // The case's run; with merge, both streams down one pipe.
    ProgramRun run_case(bool merge) const {
        const CliCase &c = GetParam();
        ProgramOptions o = options(c.sysfs, merge, c.exported);
        o.argv0 = c.argv0;
        o.empty_argv0 = c.empty_argv0;
        o.env.insert(o.env.end(), c.settings.begin(), c.settings.end());
        return run_program(TAVISEND, c.args, o);
    }
};

TEST_P(Outcomes, StreamsStatusAndLibraryCalls) {
    const CliCase &c = GetParam();
    const ProgramRun run = run_case(false);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);

    const bool called = access(calls_path().c_str(), F_OK) == 0;
    EXPECT_EQ(called, c.library != Library::UNTOUCHED) << "wiringPi called";
    if (called) {
        const std::string w = std::to_string(c.wpi);
        const std::string init = "wiringPiSetup\npinMode " + w + " 1\ndigitalWrite " + w + " 0\n";
        const std::string calls = read_file(calls_path());
        if (c.library == Library::SETUP_ONLY) {
            EXPECT_EQ(calls, "wiringPiSetup\n");
            EXPECT_EQ(read_file(trace_path()), "");
        } else {
            EXPECT_EQ(calls.substr(0, init.size()), init);
            EXPECT_GT(calls.size(), init.size());
        }
        // Every write goes to the output pin.
        for (size_t at = calls.find("digitalWrite "); at != std::string::npos;
             at = calls.find("digitalWrite ", at + 1)) {
            ASSERT_EQ(calls.compare(at, 13 + w.size() + 1, "digitalWrite " + w + " "), 0)
                << calls.substr(at, calls.find('\n', at) - at);
        }
    }
    if (!c.released.empty()) {
        EXPECT_NE(read_file(sysfs_log_path()).find("write /sys/class/gpio/unexport " + c.released),
                  std::string::npos);
    }
}

// Whatever goes to standard error comes before the final "9" line and after
// every line printed before it, also when both streams share one pipe.
TEST_P(Outcomes, MergedStreamsKeepTheirOrder) {
    const CliCase &c = GetParam();
    const ProgramRun run = run_case(true);
    std::string expected = c.out + c.err;
    if (c.status != 0) {
        ASSERT_EQ(c.out.substr(c.out.size() - 2), "9\n");
        expected = c.out.substr(0, c.out.size() - 2) + c.err + "9\n";
    }
    EXPECT_EQ(run.combined, expected);
}

CliCase outcome(const char *name, std::vector<std::string> args, std::string out, std::string err,
                int status) {
    CliCase c;
    c.name = name;
    c.args = std::move(args);
    c.out = std::move(out);
    c.err = std::move(err);
    c.status = status;
    return c;
}

CliCase usage_case(const char *name, std::vector<std::string> args, const std::string &argv0) {
    CliCase c = outcome(name, std::move(args), "9\n", usage(argv0), 255);
    c.argv0 = argv0;
    return c;
}

// Started with an empty argv[0]: the program's own name.
CliCase nameless_usage_case(const char *name, std::vector<std::string> args) {
    CliCase c = outcome(name, std::move(args), "9\n", usage("tavisend"), 255);
    c.empty_argv0 = true;
    return c;
}

// The help, but for the names of the protocols, which come from their table
// (checked on their own, below).
const std::string HELP_HEAD =
    usage(TAVISEND) + "       " + TAVISEND +
    " [options] port PROTOCOL [BYTE ...] [gap US] [PROTOCOL ...]\n" + "       " + TAVISEND +
    " [options] port [carrier HZ] [duty PERCENT] raw MARK SPACE ... MARK [gap US] [...]\n" +
    "       " + TAVISEND + " [options] --file FILE|- port\n" + "       " + TAVISEND +
    " [options] --stream port\n" + "       " + TAVISEND + " --file FILE --list\n" +
    "  port        BCM GPIO number of the output: 2, 3, 4, 7, 8, 9, 10, 11, 13, 14, 15, 17, 18, "
    "22, 23, 24, 25, 27\n"
    "  mode        0 AEHA, 1 NEC, 2 SIRC (sent three times); -1 releases the port instead of "
    "sending;\n"
    "              a word there starts a transmission (PROTOCOL, raw, carrier, duty, below)\n"
    "              or is refused as a mistyped one\n"
    "  data1 ...   2 to 32 arguments, one byte from each that starts with two hex digits; 2 to "
    "31 bytes\n"
    "  PROTOCOL    a frame, its bytes two hex digits each:";
const std::string HELP_TAIL =
    "  raw         a frame of marks and spaces in us, +N -N ..., mark first and last, each\n"
    "              mark one carrier cycle or longer\n"
    "  gap US      the dark time before the next frame; carrier HZ and duty PERCENT set the\n"
    "              raw frames after them; one protocol frame alone goes out by its protocol's\n"
    "              repeat rule, anything longer as written\n"
    "  -c, --carrier HZ    carrier of raw timings, 10000 to 500000 (default 38000)\n"
    "  -d, --duty PERCENT  lit share of each carrier cycle of raw timings, 1 to 99 (default 50)\n"
    "  -f, --file FILE     the transmission from FILE, - for standard input: transmission\n"
    "                      text, mode2, a +N -N list, Pronto hex, a Flipper .ir file or an\n"
    "                      IRDB CSV file\n"
    "  -s, --signal NAME   with --file: the .ir signal or IRDB row of that name (default: the\n"
    "                      first)\n"
    "  -l, --list          with --file: the names of its signals, one a line; no port\n"
    "  --stream            a transmission from each line of standard input, each a press of\n"
    "                      its own, until the input ends\n"
    "  --lirc DEVICE       sends through a kernel IR driver's LIRC device (/dev/lirc0:\n"
    "                      gpio-ir-tx, pwm-ir-tx), which makes the carrier, instead of\n"
    "                      wiringPi; the classic modes too\n"
    "  -h, --help          this text; --version: the version\n"
    "Options go anywhere before \"--\", which ends them.\n";
const std::string VERSION = "tavisend " TAVI_VERSION "\n" PROGRAM_LICENSE_LINE "\n";

CliCase refused(const char *name, std::vector<std::string> args, std::string out, std::string err,
                Sysfs sysfs = Sysfs::UNTOUCHED) {
    CliCase c = outcome(name, std::move(args), std::move(out), std::move(err), 255);
    c.sysfs = sysfs;
    return c;
}

CliCase sent(const char *name, std::vector<std::string> args, std::string out, int wpi) {
    CliCase c = outcome(name, std::move(args), std::move(out), "", 0);
    c.library = Library::SENDS;
    c.wpi = wpi;
    return c;
}

// The child starts without WIRINGPI_CODES (a stand-in setting, unset with
// the others), so the refusal shows that the program asks for the result;
// without it the library would end the process with status 1.
CliCase setup_fails(const char *name, std::vector<std::string> args, std::string out,
                    const std::string &result) {
    CliCase c =
        refused(name, std::move(args), std::move(out), "wiringPiSetup Error, " + result + "\n");
    c.library = Library::SETUP_ONLY;
    c.settings = {"TAVI_SIM_SETUP_RESULT=" + result};
    return c;
}

CliCase released(const char *name, std::vector<std::string> args, std::string out,
                 std::string written, std::string exported) {
    CliCase c = outcome(name, std::move(args), std::move(out), "", 0);
    c.sysfs = Sysfs::STANDIN;
    c.released = std::move(written);
    c.exported = std::move(exported);
    return c;
}

void PrintTo(const CliCase &c, std::ostream *os) {
    *os << c.name;
}

const CliCase OUTCOMES[] = {
    // The argument count comes first, before the port is looked at.
    usage_case("NoArguments", {}, "tavisend"),
    usage_case("PortOnly", {"18"}, "tavisend"),
    usage_case("TwoArgumentsModeZero", {"18", "0"}, "./bin/tavisend"),
    usage_case("TwoArgumentsModeWithoutDigits", {"5", "+"}, "tavisend"),
    usage_case("OneDataArgument", {"18", "0", "01"}, "tavisend"),
    usage_case("ThirtyThreeDataArguments", with_data({"18", "0"}, 33), "tavisend"),
    nameless_usage_case("EmptyProgramName", {}),
    nameless_usage_case("EmptyProgramNameOneArgument", {"18"}),

    // The version, alone or among other arguments (nothing else is done).
    outcome("Version", {"--version"}, VERSION, "", 0),
    outcome("VersionAmongOtherArguments", {"18", "0", "01", "--version", "02"}, VERSION, "", 0),

    // Release with two arguments: "unexport" comes before the port check.
    refused("ReleaseUnsupportedPort", {"5", "-1"}, "unexport\n9\n", "Unsupported Port Error, 5\n"),
    refused("ReleasePortMinusOne", {"-1", "-1"}, "unexport\n9\n", "Unsupported Port Error, -1\n"),
    refused("ReleasePortZero", {"0", "-1"}, "unexport\n9\n", "Unsupported Port Error, 0\n"),
    refused("ReleaseIoError", {"18", "-1"}, "unexport\n" + PIN_18 + "9\n", "IO Error\n",
            Sysfs::UNEXPORT_FAILS),
    refused("ReleasePort13IoError", {"13", "-1"}, "unexport\n" + PIN_13 + "9\n", "IO Error\n",
            Sysfs::UNEXPORT_FAILS),

    // With data arguments the port is refused whatever the mode.
    refused("UnsupportedPort", {"5", "0", "01", "80"}, "9\n", "Unsupported Port Error, 5\n"),
    refused("UnsupportedPortModeNotLookedAt", {"0", "7", "01", "80"}, "9\n",
            "Unsupported Port Error, 0\n"),
    refused("PortMinusOne", {"-1", "-1", "01", "80"}, "9\n", "Unsupported Port Error, -1\n"),
    refused("PortWithoutDigits", {"gpio18", "0", "01", "80"}, "9\n", "Unsupported Port Error, 0\n"),
    // 2^32 + 18 clamps instead of wrapping to 18.
    refused("PortBeyond32Bits", {"4294967314", "0", "01", "80"}, "9\n",
            "Unsupported Port Error, 2147483647\n"),
    refused("PortBelow32Bits", {"-4294967278", "0", "01", "80"}, "9\n",
            "Unsupported Port Error, -2147483648\n"),

    refused("ReleaseWithDataIoError", {"18", "-1", "01", "zz"}, PIN_18 + "9\n", "IO Error\n",
            Sysfs::UNEXPORT_FAILS),

    refused("ModeThree", {"18", "3", "01", "80"}, PIN_18 + "9\n", "Unsupported Value Error, 3\n"),
    refused("ModeMinusTwo", {"18", "-2", "01", "80"}, PIN_18 + "9\n",
            "Unsupported Value Error, -2\n"),
    refused("ModeOnPort13", {"13", "7", "01", "80"}, PIN_13 + "9\n",
            "Unsupported Value Error, 7\n"),
    // 2^32 - 1 and -(2^32 + 1) would wrap to -1, the release.
    refused("ModeBeyond32Bits", {"18", "4294967295", "01", "80"}, PIN_18 + "9\n",
            "Unsupported Value Error, 2147483647\n"),
    refused("ModeBelow32Bits", {"18", "-4294967297", "01", "80"}, PIN_18 + "9\n",
            "Unsupported Value Error, -2147483648\n"),

    sent("SendAeha", {"18", "0", "01", "80"}, PIN_18 + "mode = 0\ndata[2] = 01 80 \n", 1),
    sent("SendOnPort13", {"13", "1", "00", "FF", "5A", "A5"},
         PIN_13 + "mode = 1\ndata[4] = 00 FF 5A A5 \n", 23),
    sent("FirstSupportedRow", {"2", "2", "01", "02"},
         "Pin = 3, Port(BCM) = 2 Port(wPi) = 8\nmode = 2\ndata[2] = 01 02 \n", 8),
    sent("LastRow", {"7", "0", "01", "02"},
         "Pin = 26, Port(BCM) = 7 Port(wPi) = 11\nmode = 0\ndata[2] = 01 02 \n", 11),
    sent("NumbersWithBlanksSignsAndTails", {" 27", " +1xyz", "01", "02"},
         "Pin = 13, Port(BCM) = 27 Port(wPi) = 2\nmode = 1\ndata[2] = 01 02 \n", 2),
    // (A protocol's name there starts a transmission instead, and any other
    // word is refused: see transmission_test.cpp.)
    sent("ModeWithoutDigitsIsAeha", {"18", "+", "01", "02"},
         PIN_18 + "mode = 0\ndata[2] = 01 02 \n", 1),
    sent("EmptyModeIsAeha", {"18", "", "01", "02"}, PIN_18 + "mode = 0\ndata[2] = 01 02 \n", 1),
    // Two leading hex digits make a byte; anything after them is ignored.
    sent("DataArgumentForms", {"18", "0", "aB", "123", "0x12", "7", "g1", ""},
         PIN_18 + "mode = 0\ndata[2] = AB 12 \n", 1),
    sent("ThirtyTwoBytesKeepThirtyOne", with_data({"18", "0"}, 32),
         PIN_18 + "mode = 0\n" + data_line(numbered_data(31)), 1),
    // A code needs two bytes: fewer is refused after the echo, before wiringPi.
    refused("NoValidByte", {"18", "1", "zz", "g"}, PIN_18 + "mode = 1\ndata[0] = \n9\n",
            "Too Few Bytes Error, 0\n"),
    refused("OneValidByte", {"18", "2", "AB", "x"}, PIN_18 + "mode = 2\ndata[1] = AB \n9\n",
            "Too Few Bytes Error, 1\n"),
    refused("HexPrefixedBytes", {"18", "1", "0x12", "0x34"}, PIN_18 + "mode = 1\ndata[0] = \n9\n",
            "Too Few Bytes Error, 0\n"),

    // A failed set-up is refused before any pin is touched.
    setup_fails("SetupFails", {"18", "0", "01", "80"}, PIN_18 + "mode = 0\ndata[2] = 01 80 \n9\n",
                "-1"),
    setup_fails("SetupFailsOnPort13", {"13", "2", "15", "01"},
                PIN_13 + "mode = 2\ndata[2] = 15 01 \n9\n", "-2147483648"),

    released("Release", {"18", "-1"}, "unexport\n" + PIN_18 + "Disabled Port\n", "18\\n", "18"),
    // The kernel refuses a port that is not exported, on the write, which is
    // not checked.
    released("ReleaseNotExported", {"18", "-1"}, "unexport\n" + PIN_18 + "Disabled Port\n", "18\\n",
             ""),
    released("ReleasePort13WithData", {"13", "-1", "01", "zz"}, PIN_13 + "Disabled Port\n", "13\\n",
             "13"),
};

INSTANTIATE_TEST_SUITE_P(Cases, Outcomes, testing::ValuesIn(OUTCOMES),
                         [](const testing::TestParamInfo<CliCase> &info) {
                             return info.param.name;
                         });

// Help, alone or among other arguments (then nothing else is done): the
// usage lines, a line for each argument and option, and the names of all
// the protocols, wrapped, in their table's order.
TEST_F(Tavisend, HelpListsArgumentsOptionsAndProtocols) {
    const std::vector<std::vector<std::string>> requests = {
        {"--help"}, {"-h"}, {"18", "-1", "--help"}, {"18", "raw", "+500", "-h", "-500"}};
    for (const std::vector<std::string> &args : requests) {
        const std::string arg = testing::PrintToString(args);
        const ProgramRun run = run_program(TAVISEND, args, options(Sysfs::UNTOUCHED));
        EXPECT_EQ(run.status, 0) << arg;
        EXPECT_EQ(run.err, "") << arg;
        ASSERT_EQ(run.out.compare(0, HELP_HEAD.size(), HELP_HEAD), 0) << run.out;
        const size_t tail = run.out.find("\n  raw ");
        ASSERT_NE(tail, std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(tail + 1), HELP_TAIL);
        std::istringstream names(run.out.substr(HELP_HEAD.size(), tail - HELP_HEAD.size()));
        for (uint8_t p = IR_RAW + 1; p < IR_PROTOCOL_COUNT; ++p) {
            std::string name;
            names >> name;
            EXPECT_EQ(name, ir_protocol_info(p).name);
        }
        std::string more;
        EXPECT_FALSE(names >> more) << more;
        size_t line_start = 0;
        for (size_t at = run.out.find('\n'); at != std::string::npos;
             line_start = at + 1, at = run.out.find('\n', line_start)) {
            if (run.out.compare(line_start, 7, "usage: ") != 0 &&
                run.out.compare(line_start, 9, "  port   ") != 0 &&
                run.out.compare(line_start, 7, "       ") != 0) {
                EXPECT_LT(at - line_start, 100U) << run.out.substr(line_start, at - line_start);
            }
        }
        EXPECT_EQ(access(calls_path().c_str(), F_OK), -1) << "wiringPi called";
    }
}

// The waveform that reaches a receiver, in microseconds: marks and spaces of
// whole carrier cycles of 26 us, data bits in air order.
std::string aeha_trace(const char *air_bits) {
    return wave_to_trace(pulse_distance_on_air(AEHA_US, air_bits));
}
std::string nec_trace(const char *air_bits) {
    return wave_to_trace(pulse_distance_on_air(NEC_US, air_bits));
}
std::string sirc_trace(const char *air_bits, uint32_t fill_units) {
    return wave_to_trace(sirc_on_air(air_bits, fill_units));
}

struct TraceCase {
    const char *name;
    std::vector<std::string> args;
    std::string trace;
};

void PrintTo(const TraceCase &c, std::ostream *os) {
    *os << c.name;
}

class Traces : public Tavisend, public testing::WithParamInterface<TraceCase> {};

TEST_P(Traces, MatchTheFrame) {
    const ProgramRun run = run_program(TAVISEND, GetParam().args, options(Sysfs::UNTOUCHED));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(trace_path()), GetParam().trace);
}

// clang-format off
const TraceCase TRACES[] = {
    {"Aeha",         {"18", "0", "01", "80"},             aeha_trace("10000000" "00000001")},
    {"Nec",          {"18", "1", "00", "ff", "5a", "a5"}, nec_trace("00000000" "11111111"
                                                                   "01011010" "10100101")},
    {"SircFilled",   {"13", "2", "00", "00"},             sirc_trace("0000000" "00000000", 41)},
    {"SircUnfilled", {"18", "2", "FF", "FF", "FF", "FF"}, sirc_trace("1111111" "11111111"
                                                                    "11111111" "11111111", 0)},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Codes, Traces, testing::ValuesIn(TRACES),
                         [](const testing::TestParamInfo<TraceCase> &info) {
                             return info.param.name;
                         });

// From kernel 6.6 on the header's lines are numbered from its chip's base:
// the release writes that number, whatever the kernel generation.
TEST_F(Tavisend, ReleasesTheLineOfThePortOnEveryLayout) {
    struct Case {
        const char *layout;
        const char *port;
        std::string pin;
        std::string line;
    };
    const Case cases[] = {{"legacy", "18", PIN_18, "18"},
                          {"pi0-3", "18", PIN_18, "530"},
                          {"pi4", "18", PIN_18, "530"},
                          {"pi5", "18", PIN_18, "589"},
                          {"pi5", "13", PIN_13, "584"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.port);
        ProgramOptions o = options(Sysfs::STANDIN, false, c.line);
        o.env.push_back(std::string("TAVI_SIM_LAYOUT=") + c.layout);
        const ProgramRun run = run_program(TAVISEND, {c.port, "-1"}, o);
        EXPECT_EQ(run.out, "unexport\n" + c.pin + "Disabled Port\n");
        EXPECT_EQ(read_file(sysfs_log_path()),
                  "write /sys/class/gpio/unexport " + c.line + "\\n\nsamples 0\n");
        std::remove(sysfs_log_path().c_str());
    }
}

// Bytes beyond the 31st are neither echoed nor sent: the frame has a
// leader, 31 x 8 bits and a stop mark.
TEST_F(Tavisend, SendsOnlyTheBytesKept) {
    const ProgramRun run =
        run_program(TAVISEND, with_data({"18", "1"}, 32), options(Sysfs::UNTOUCHED));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string trace = read_file(trace_path());
    size_t pulses = 0;
    for (size_t at = trace.find("pulse"); at != std::string::npos;
         at = trace.find("pulse", at + 1)) {
        ++pulses;
    }
    EXPECT_EQ(pulses, 1 + 31 * 8 + 1);
}

// Standard output closed or full: what the run did still happens, and the
// run says that its output was lost instead of succeeding.
TEST_F(Tavisend, LostOutputIsAFailure) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        Sysfs sysfs;
        const char *done; // what the message adds; nullptr: refused anyway
        std::string refusal;
    };
    // clang-format off
    const Case cases[] = {
        {"send", {"18", "0", "01", "80"}, Sysfs::UNTOUCHED, " (code sent)", ""},
        {"release", {"18", "-1"}, Sysfs::STANDIN, " (port released)", ""},
        {"help", {"--help"}, Sysfs::UNTOUCHED, "", ""},
        {"version", {"--version"}, Sysfs::UNTOUCHED, "", ""},
        {"refused", {"5", "0", "01", "80"}, Sysfs::UNTOUCHED, nullptr,
         "Unsupported Port Error, 5\n"},
        {"too_few_bytes", {"18", "0", "01", "x"}, Sysfs::UNTOUCHED, nullptr,
         "Too Few Bytes Error, 1\n"},
    };
    // clang-format on
    for (const auto &[target, reason] : {std::pair{ChildStdout::CLOSED, "Bad file descriptor"},
                                         std::pair{ChildStdout::FULL, "No space left on device"}}) {
        for (const Case &c : cases) {
            std::remove(trace_path().c_str());
            ProgramOptions o = options(c.sysfs);
            o.child_stdout = target;
            const ProgramRun run = run_program(TAVISEND, c.args, o);
            const std::string what = std::string(c.name) + ", " + reason;
            EXPECT_EQ(run.status, 255) << what;
            EXPECT_EQ(run.err, c.done == nullptr
                                   ? c.refusal
                                   : std::string("Output Error, ") + reason + c.done + "\n")
                << what;
            if (c.args.size() == 4 && c.done != nullptr) {
                EXPECT_EQ(read_file(trace_path()), aeha_trace("1000000000000001"))
                    << "the code went out: " << what;
            }
            if (c.sysfs == Sysfs::STANDIN) {
                EXPECT_NE(read_file(sysfs_log_path()).find("write /sys/class/gpio/unexport 18"),
                          std::string::npos)
                    << what;
                std::remove(sysfs_log_path().c_str());
            }
        }
    }
}

// ---------------------------------------------------------------- signals

size_t writes_in(const SwitchRecord &r) {
    size_t n = 0;
    for (const SwitchEntry &e : r.entries) {
        n += e.kind == SWITCH_WRITE ? 1 : 0;
    }
    return n;
}

// The entries written so far into a live record, from its header alone; 0
// while there is none.
uint64_t entries_so_far(const std::string &record_path) {
    SwitchRecordHeader header{};
    const int fd = open(record_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    const bool whole = pread(fd, &header, sizeof header, 0) == sizeof header;
    close(fd);
    return whole ? std::atomic_ref<uint64_t>(header.count).load(std::memory_order_acquire) : 0;
}

struct SignalCase {
    std::string setting; // TAVI_SIM_SIGNAL: a name, or a number
    int number;
};

// Every signal whose default action ends the process, but for the faults
// (SEGV, BUS, FPE, ILL) that the sanitizers' own handlers take.
std::vector<SignalCase> ending_signals() {
    std::vector<SignalCase> out = {
        {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT},     {"TRAP", SIGTRAP},
        {"ABRT", SIGABRT}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},     {"PIPE", SIGPIPE},
        {"ALRM", SIGALRM}, {"TERM", SIGTERM}, {"XCPU", SIGXCPU},     {"XFSZ", SIGXFSZ},
        {"PROF", SIGPROF}, {"IO", SIGIO},     {"VTALRM", SIGVTALRM}, {"SYS", SIGSYS},
    };
    out.push_back({std::to_string(SIGRTMIN), SIGRTMIN});
    // A user-mode emulator keeps the last real-time signals for itself and
    // cannot deliver them to the program it runs.
    if (!TAVI_TESTS_EMULATED) {
        out.push_back({std::to_string(SIGRTMAX), SIGRTMAX});
    }
    return out;
}

const std::vector<std::string> NEC_ARGS = {"18", "1", "00", "FF", "5A", "A5"};
const std::vector<std::string> SIRC_ARGS = {"18", "2", "81", "05"};
// NEC 00 FF 5A A5: 2541 cycles, writes 2 to 5083 after the set-up's write 1.
constexpr size_t NEC_WRITES = 1 + 2 * 2541;
// After a stop the pin stays dark at least this long before the start again.
constexpr uint64_t RESTART_GAP_NS = 150000000;

class Signals : public Tavisend {
  protected:
    void SetUp() override {
        Tavisend::SetUp();
        // Several of the signals dump core by default; not into the build.
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &core);
    }

    // The stand-in raises the signal itself, right after the write
    // numbered at_write (the first is the set-up's), lit or dark.
    ProgramOptions raising(const std::string &signal, uint64_t at_write) const {
        ProgramOptions o = options(Sysfs::UNTOUCHED);
        o.env.push_back("TAVI_SIM_SIGNAL=" + signal);
        o.env.push_back("TAVI_SIM_SIGNAL_AFTER=" + std::to_string(at_write));
        return o;
    }

    // Real time on the stand-in, the child at normal priority: at
    // SCHED_FIFO it would keep a test that shares its core from sending
    // anything until the send is over.
    ProgramOptions in_real_time() const {
        ProgramOptions o;
        o.unset.assign(std::begin(WIRINGPI_SIM_SETTINGS), std::end(WIRINGPI_SIM_SETTINGS));
        o.unset.emplace_back("LD_PRELOAD");
        o.env = {"TAVI_SIM_REALTIME=1", "TAVI_SIM_RECORD=" + record_path()};
        if (!WIRINGPI_PRELOAD.empty()) {
            o.env.push_back("LD_PRELOAD=" + WIRINGPI_PRELOAD);
            o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        }
        o.refuse_realtime = true;
        return o;
    }

    // The signal from outside once the record holds `entries`.
    ProgramOptions from_outside(int number, uint64_t entries) const {
        ProgramOptions o = in_real_time();
        o.signal = number;
        const std::string record = record_path();
        o.signal_when = [record, entries] { return entries_so_far(record) >= entries; };
        return o;
    }
};

// A signal that ends the process, during a send, ends it at the end of the
// carrier cycle under way, with the pin dark, and then ends the process as
// that signal does.
TEST_F(Signals, EndingSignalsLeaveThePinDark) {
    struct Point {
        const std::vector<std::string> *args;
        uint64_t at_write;
    };
    // NEC: the first lit half and its cycle's end, a lit and a dark write
    // in the middle, the last cycle. SIRC: three frames of 1748 cycles;
    // write 4000 lies in the second.
    const Point every_point[] = {{&NEC_ARGS, 2},    {&NEC_ARGS, 3},    {&NEC_ARGS, 1010},
                                 {&NEC_ARGS, 1011}, {&NEC_ARGS, 5082}, {&SIRC_ARGS, 4000},
                                 {&SIRC_ARGS, 4001}};
    for (const SignalCase &signal : ending_signals()) {
        // Each signal takes the same road; the usual three at every point.
        const bool usual =
            signal.number == SIGTERM || signal.number == SIGINT || signal.number == SIGHUP;
        for (const Point &p : every_point) {
            if (!usual && p.at_write != 1010 && p.at_write != 4001) {
                continue;
            }
            const ProgramRun run =
                run_program(TAVISEND, *p.args, raising(signal.setting, p.at_write));
            const std::string what = "signal " + signal.setting + " after write " +
                                     std::to_string(p.at_write) + " in mode " + (*p.args)[1];
            EXPECT_EQ(run.status, 128 + signal.number) << what;
            const SwitchRecord r = record();
            const SignalMet met = signal_met(r);
            ASSERT_LT(met.at, r.entries.size()) << what;
            const SwitchEntry *last_write = last_write_of(r);
            ASSERT_NE(last_write, nullptr) << what;
            EXPECT_EQ(last_write->value, 0) << what << ": the pin is left lit";
            // The cycle under way ends, and nothing after it starts.
            EXPECT_LE(met.writes_after, 1U) << what;
            EXPECT_LE(last_write->time_ns, r.entries[met.at].time_ns + 13000) << what;
            EXPECT_NE(r.entries.back().kind, SWITCH_END) << what << ": ended normally";
        }
    }
}

// A stop (TSTP, TTIN, TTOU) is held like the others: the process stops
// with the pin dark. SIGSTOP cannot be held: it stops the process with the
// pin as it is, lit here. Either way, and after a bare SIGCONT too, the
// broken transmission is sent again from its start once the pin has been
// dark for the restart gap, and the run succeeds.
TEST_F(Signals, AStopBreaksTheTransmissionWhichStartsOverDark) {
    ASSERT_EQ(run_program(TAVISEND, NEC_ARGS, options(Sysfs::UNTOUCHED)).status, 0);
    const std::string whole = read_file(trace_path());
    const struct {
        const char *signal;
        uint64_t at_write; // 1010 lit, 1011 dark
        int stops;
        int lit_while_stopped;
    } cases[] = {
        {"TSTP", 1010, 1, 0}, {"TTIN", 1011, 1, 0}, {"TTOU", 1010, 1, 0},
        {"STOP", 1010, 1, 1}, {"CONT", 1010, 0, 0},
    };
    for (const auto &c : cases) {
        const std::string what =
            std::string(c.signal) + " after write " + std::to_string(c.at_write);
        ProgramOptions o = raising(c.signal, c.at_write);
        o.continue_stopped = true;
        std::vector<int> pin_while_stopped;
        o.when_stopped = [&] {
            SwitchRecord r;
            std::string error;
            ASSERT_TRUE(read_switch_record(record_path(), r, error)) << error;
            const SwitchEntry *last = last_write_of(r);
            pin_while_stopped.push_back(last == nullptr ? -1 : last->value);
        };
        const ProgramRun run = run_program(TAVISEND, NEC_ARGS, o);
        EXPECT_EQ(run.status, 0) << what << ": " << run.err;
        EXPECT_EQ(run.stops, c.stops) << what;
        EXPECT_EQ(pin_while_stopped,
                  std::vector<int>(static_cast<size_t>(c.stops), c.lit_while_stopped))
            << what;

        const SwitchRecord r = record();
        EXPECT_EQ(writes_in(r), c.at_write + 1 - c.at_write % 2 + NEC_WRITES - 1) << what;
        // The broken part ends the cycle under way; the new transmission
        // follows the gap and is whole.
        const std::string trace = read_file(trace_path());
        ASSERT_GT(trace.size(), whole.size()) << what;
        EXPECT_EQ(trace.substr(trace.size() - whole.size()), whole) << what;
        const std::string before = trace.substr(0, trace.size() - whole.size());
        const size_t gap_line = before.rfind("space ");
        ASSERT_NE(gap_line, std::string::npos) << what;
        EXPECT_GE(std::stoull(before.substr(gap_line + 6)), RESTART_GAP_NS / 1000) << what;
    }
}

// Writes before the time given: the whole transmission when a signal sent
// then came too late to meet it (a test process kept from running, under
// load, for the rest of the send).
size_t writes_before(const SwitchRecord &r, int64_t ns) {
    size_t n = 0;
    for (const SwitchEntry &e : r.entries) {
        n += e.kind == SWITCH_WRITE && static_cast<int64_t>(e.time_ns) < ns ? 1 : 0;
    }
    return n;
}

// SIRC 81 05, three frames of 1748 cycles: some 140 ms to meet.
constexpr size_t SIRC_WRITES = 1 + 2 * 3 * 1748;
// Where the signals go, in entries of the record (the set-up, the pin mode,
// then the writes): at the set-up's write, and in each of the three frames.
constexpr uint64_t OUTSIDE_POINTS[] = {3, 2000, 5500, 9000};

// From outside, at any moment, in real time: a signal that ends the process
// acts within the carrier cycle under way, with the pin dark.
TEST_F(Signals, EndingSignalsFromOutsideLeaveThePinDarkInRealTime) {
    size_t met = 0;
    size_t tried = 0;
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        for (const uint64_t entries : OUTSIDE_POINTS) {
            ++tried;
            const ProgramRun run = run_program(TAVISEND, SIRC_ARGS, from_outside(number, entries));
            const std::string what = "signal " + std::to_string(number) + " after " +
                                     std::to_string(entries) + " entries";
            const SwitchRecord r = record();
            std::remove(record_path().c_str());
            if (run.signalled_at_ns == 0 || writes_before(r, run.signalled_at_ns) == SIRC_WRITES) {
                continue; // the send was over
            }
            ++met;
            EXPECT_EQ(run.status, 128 + number) << what;
            EXPECT_TRUE(r.realtime);
            const SwitchEntry *last_write = last_write_of(r);
            ASSERT_NE(last_write, nullptr) << what;
            EXPECT_EQ(last_write->value, 0) << what << ": the pin is left lit";
            EXPECT_NE(r.entries.back().kind, SWITCH_END) << what << ": ended normally";
            // Counted in writes, not in time: however late the child runs
            // again, it ends the cycle under way (two writes at most) and
            // starts no other. One more for the moment the signal takes to
            // reach a child that runs on another core.
            EXPECT_LE(writes_in(r) - writes_before(r, run.signalled_at_ns), 3U) << what;
        }
    }
    EXPECT_GT(met, tried / 2) << "most sends were over before their signal";
}

// From outside in real time: a held stop leaves the pin dark for the whole
// stop; SIGSTOP leaves it as it was. Once continued, the transmission starts
// over after the gap, whole.
TEST_F(Signals, StopsFromOutsideStartTheTransmissionOverInRealTime) {
    size_t met = 0;
    size_t tried = 0;
    for (const int number : {SIGTSTP, SIGSTOP}) {
        for (const uint64_t entries : OUTSIDE_POINTS) {
            ++tried;
            ProgramOptions o = from_outside(number, entries);
            o.continue_stopped = true;
            int pin_while_stopped = -1;
            int64_t continued_at_ns = 0;
            o.when_stopped = [&] {
                SwitchRecord r;
                std::string error;
                ASSERT_TRUE(read_switch_record(record_path(), r, error)) << error;
                const SwitchEntry *last = last_write_of(r);
                pin_while_stopped = last == nullptr ? -1 : last->value;
                timespec t{};
                clock_gettime(CLOCK_MONOTONIC, &t);
                continued_at_ns = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
            };
            const ProgramRun run = run_program(TAVISEND, SIRC_ARGS, o);
            const std::string what = "signal " + std::to_string(number) + " after " +
                                     std::to_string(entries) + " entries";
            const SwitchRecord r = record();
            std::remove(record_path().c_str());
            if (run.signalled_at_ns == 0 || writes_before(r, run.signalled_at_ns) == SIRC_WRITES) {
                continue; // the send was over
            }
            ++met;
            EXPECT_EQ(run.status, 0) << what << ": " << run.err;
            ASSERT_EQ(run.stops, 1) << what;
            if (number == SIGTSTP) {
                EXPECT_EQ(pin_while_stopped, 0) << what << ": lit while stopped";
            }
            // The writes after the stop: the end of the cycle under way,
            // then after the gap the whole transmission again.
            std::vector<const SwitchEntry *> after;
            for (const SwitchEntry &e : r.entries) {
                if (e.kind == SWITCH_WRITE && static_cast<int64_t>(e.time_ns) > continued_at_ns) {
                    after.push_back(&e);
                }
            }
            ASSERT_GE(after.size(), SIRC_WRITES - 1) << what;
            const size_t restart = after.size() - (SIRC_WRITES - 1);
            EXPECT_LE(restart, 2U) << what << ": more than the cycle under way before the gap";
            if (restart > 0) {
                EXPECT_EQ(after[restart - 1]->value, 0) << what;
                EXPECT_GE(after[restart]->time_ns, after[restart - 1]->time_ns + RESTART_GAP_NS)
                    << what;
            }
            EXPECT_EQ(r.entries.back().kind, SWITCH_END) << what;
        }
    }
    EXPECT_GT(met, tried / 2) << "most sends were over before their signal";
}

} // namespace
