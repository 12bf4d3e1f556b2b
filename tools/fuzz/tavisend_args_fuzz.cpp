// tavisend's command line with any argument vector, in-process: main.cpp is
// compiled with main renamed to tavisend_entry, the four wiringPi calls go
// to a recording fake that never waits, and the release goes to the sysfs
// stand-in. Whatever the arguments, the run must end with status 0 or 255
// and print only the documented lines, each consistent with the arguments:
// the classic ones (port, mode, data) and the transmissions (options
// anywhere before "--", a protocol's name or a keyword where the mode stood,
// whose echo must read back as transmission text; any other word there a
// mistyped name, refused); the pin switches at real-time priority
// (a recording fake of those calls) and the priority comes back. The first input byte chooses
// faults: the release failing, ports exported, the set-up failing, and standard output full, under
// which the same run must do the same and fail instead of succeeding.

#include "cli_number.h"
#include "fuzz_support.h"
#include "ir_encoder.h"
#include "pin_map.h"
#include "program_info.h"
#include "realtime_fake.h"
#include "sysfs_gpio.h"
#include "transmission_text.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

int tavisend_entry(int argc, char **argv);

// ---------------------------------------------------------------- wiringPi fake

namespace {

struct WiringPiRecord {
    int setups = 0;
    int calls = 0;
    // The first three calls, as ir_init makes them.
    std::vector<std::string> first_calls;
    int writes = 0;
    int writes_elsewhere = 0; // to a pin other than the one made an output
    int odd_delays = 0;       // of anything but a carrier half
    int writes_at_normal_priority = 0;
    int output_pin = -1;
};

WiringPiRecord record;
int setup_result = 0;

void note(const std::string &call) {
    if (record.first_calls.size() < 3) {
        record.first_calls.push_back(call);
    }
    ++record.calls;
}

} // namespace

extern "C" int wiringPiSetup(void) {
    ++record.setups;
    note("wiringPiSetup");
    return setup_result;
}

extern "C" void pinMode(int pin, int mode) {
    if (mode == 1) {
        record.output_pin = pin;
    }
    note("pinMode " + std::to_string(pin) + " " + std::to_string(mode));
}

extern "C" void digitalWrite(int pin, int value) {
    ++record.writes;
    if (!realtime_record.raised) {
        ++record.writes_at_normal_priority;
    }
    if (pin != record.output_pin) {
        ++record.writes_elsewhere;
    }
    if (record.first_calls.size() < 3) {
        note("digitalWrite " + std::to_string(pin) + " " + std::to_string(value));
    } else {
        ++record.calls;
    }
}

extern "C" void delayMicroseconds(unsigned int howLong) {
    if (howLong != 13) {
        ++record.odd_delays;
    }
    ++record.calls;
}

// ---------------------------------------------------------------- checks

namespace {

constexpr uint8_t SCENARIO_UNEXPORT_FAILS = 1;
constexpr uint8_t SCENARIO_EXPORTED = 2;
constexpr uint8_t SCENARIO_SETUP_FAILS = 4;
constexpr uint8_t SCENARIO_STDOUT_FULL = 8;
constexpr int FAILED_SETUP = -1;

std::vector<std::string> lines_of(const std::string &text, bool *ends_in_newline) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    *ends_in_newline = start == text.size();
    return lines;
}

std::string pin_line_for(int32_t port) {
    int32_t pin = bcm_to_pin(port);
    int32_t wpi = pin > 0 ? pin_to_wpi[pin - 1] : -1;
    if (pin < 0 && port == 13) {
        pin = 33;
        wpi = 23;
    }
    return "Pin = " + std::to_string(pin) + ", Port(BCM) = " + std::to_string(port) +
           " Port(wPi) = " + std::to_string(wpi);
}

int hex_value(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isdigit(u) != 0) {
        return c - '0';
    }
    if (std::isxdigit(u) != 0) {
        return std::tolower(u) - 'a' + 10;
    }
    return -1;
}

// The data line for the operands from `first` on: a byte for each one that
// starts with two hex digits, at most 31.
std::string data_line_for(const std::vector<std::string> &operands, size_t first, size_t *count) {
    std::vector<int> bytes;
    for (size_t i = first; i < operands.size(); ++i) {
        const std::string &a = operands[i];
        if (a.size() >= 2 && hex_value(a[0]) >= 0 && hex_value(a[1]) >= 0 && bytes.size() < 31) {
            bytes.push_back(hex_value(a[0]) * 16 + hex_value(a[1]));
        }
    }
    std::string line = "data[" + std::to_string(bytes.size()) + "] = ";
    static const char DIGITS[] = "0123456789ABCDEF";
    for (int b : bytes) {
        line += DIGITS[b >> 4];
        line += DIGITS[b & 15];
        line += ' ';
    }
    *count = bytes.size();
    return line;
}

// The options as the manual spells them, in the program's order.
const std::vector<OptionSpelling> &options() {
    static const std::vector<OptionSpelling> spellings = {
        {"--carrier", "-c", true}, {"--duty", "-d", true},        {"--file", "-f", true},
        {"--signal", "-s", true},  {"--stream", nullptr, false},  {"--list", "-l", false},
        {"--help", "-h", false},   {"--version", nullptr, false}, {"--lirc", nullptr, true}};
    return spellings;
}
enum { CARRIER, DUTY, FILE_OPTION, SIGNAL, STREAM, LIST, HELP, VERSION, LIRC };

struct Options {
    CommandLineReading reading;
    bool any = false; // of a transmission
    bool file = false;
    bool signal = false;
    bool stream = false;
    bool list = false;
};

Options options_of(const ArgumentVector &args) {
    Options o;
    o.reading = read_command_line(args, options());
    const std::vector<bool> &given = o.reading.given;
    o.any = given[CARRIER] || given[DUTY] || given[FILE_OPTION] || given[SIGNAL] || given[STREAM] ||
            given[LIST];
    o.file = given[FILE_OPTION];
    o.signal = given[SIGNAL];
    o.stream = given[STREAM];
    o.list = given[LIST];
    return o;
}

bool blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The first word of an argument, after any blanks.
std::string first_word(const std::string &arg) {
    size_t start = 0;
    while (start < arg.size() && blank(arg[start])) {
        ++start;
    }
    size_t end = start;
    while (end < arg.size() && !blank(arg[end])) {
        ++end;
    }
    return arg.substr(start, end - start);
}

// An argument whose first word is a protocol's name or a keyword, in any case.
bool starts_a_transmission(const std::string &arg) {
    const std::string word = first_word(arg);
    uint8_t protocol = 0;
    for (const char *keyword : {"raw", "gap", "carrier", "duty"}) {
        if (strcasecmp(word.c_str(), keyword) == 0) {
            return true;
        }
    }
    return ir_protocol_by_name(word.c_str(), protocol);
}

// A word: a letter first, after any blanks.
bool is_a_word(const std::string &arg) {
    const std::string word = first_word(arg);
    return !word.empty() && std::isalpha(static_cast<unsigned char>(word[0])) != 0;
}

// A run of a transmission's command line: the pin line, then an echo that
// reads back as transmission text, or a refusal.
void check_transmission_run(const ArgumentVector &args, uint8_t scenario, const CapturedRun &run,
                            const std::vector<std::string> &lines, const Options &o,
                            const std::string &what) {
    const std::string name =
        args.argc() > 0 && !args.arg(0).empty() ? args.arg(0) : std::string("tavisend");
    const std::vector<std::string> &operands = o.reading.operands;
    const size_t count = operands.size();
    if (o.list) {
        // The names of a file's signals, or a refusal; no port, no pin.
        const bool alone = o.file && count == 0 && !o.signal && !o.stream;
        FUZZ_CHECK(record.calls == 0, what);
        if (!alone) {
            FUZZ_CHECK(run.err == "usage: " + name + " --file FILE --list\n", what);
        } else {
            FUZZ_CHECK(run.status == 0 || run.err.rfind("File Error, ", 0) == 0 ||
                           run.err.rfind("Transmission Error, ", 0) == 0,
                       what);
        }
        return;
    }
    if (o.stream && (o.file || count != 1)) {
        FUZZ_CHECK(run.err == "usage: " + name + " [options] --stream port\n", what);
        FUZZ_CHECK(lines.size() == 1 && record.calls == 0, what);
        return;
    }
    if (run.err.rfind("usage: ", 0) == 0) {
        FUZZ_CHECK(run.err == "usage: " + name +
                                  " [options] port PROTOCOL|raw|carrier|duty ...\n"
                                  "       " +
                                  name + " [options] --file FILE|- port\n",
                   what);
        FUZZ_CHECK(count < 1 || (o.file && count != 1) || (!o.file && count < 2), what);
        FUZZ_CHECK(lines.size() == 1 && record.calls == 0, what);
        return;
    }
    if (run.err.rfind("Option Error, ", 0) == 0) {
        FUZZ_CHECK(lines.size() == 1 && record.calls == 0, what);
        FUZZ_CHECK(o.signal || run.err.find(" takes ") != std::string::npos, what);
        return;
    }
    const int32_t port = read_number(operands[0].c_str());
    if (run.err == "Unsupported Port Error, " + std::to_string(port) + "\n") {
        FUZZ_CHECK(bcm_to_pin(port) < 0 && port != 13, what);
        FUZZ_CHECK(lines.size() == 1 && record.calls == 0, what);
        return;
    }
    if (o.stream) {
        // Standard input ends at once: the pin set up, nothing sent.
        FUZZ_CHECK(lines[0] == pin_line_for(port), what);
        if ((scenario & SCENARIO_SETUP_FAILS) != 0) {
            FUZZ_CHECK(run.err == "wiringPiSetup Error, " + std::to_string(FAILED_SETUP) + "\n",
                       what);
            FUZZ_CHECK(lines.size() == 2 && record.setups == 1 && record.calls == 1, what);
            return;
        }
        FUZZ_CHECK(run.status == 0 && lines.size() == 1, what);
        FUZZ_CHECK(record.setups == 1 && record.calls == 3 && record.writes == 1, what);
        return;
    }
    FUZZ_CHECK(lines.size() >= 2 && lines[0] == pin_line_for(port), what);
    if (run.err.rfind("Transmission Error, ", 0) == 0 || run.err.rfind("File Error, ", 0) == 0) {
        FUZZ_CHECK(lines.size() == 2 && record.calls == 0, what);
        FUZZ_CHECK(o.file || run.err.rfind("File Error", 0) != 0, what);
        return;
    }
    // The echo: what goes out, as transmission text.
    const size_t echo_start = run.out.find('\n') + 1;
    const bool refused_after_echo = lines.back() == "9";
    const std::string echo =
        run.out.substr(echo_start, run.out.size() - echo_start - (refused_after_echo ? 2 : 0));
    static IrTransmission echoed;
    IrTextError error;
    FUZZ_CHECK(ir_parse_transmission_text(echo.data(), echo.size(), echoed, error),
               what + "\necho not read back: " + error.reason);
    if (refused_after_echo) {
        FUZZ_CHECK((scenario & SCENARIO_SETUP_FAILS) != 0, what);
        FUZZ_CHECK(run.err == "wiringPiSetup Error, " + std::to_string(FAILED_SETUP) + "\n", what);
        FUZZ_CHECK(record.setups == 1 && record.calls == 1, what);
        return;
    }
    FUZZ_CHECK(run.status == 0, what);
    const std::string wpi = std::to_string(IR_OUT);
    FUZZ_CHECK(record.setups == 1 && record.first_calls.size() == 3, what);
    FUZZ_CHECK(record.first_calls[0] == "wiringPiSetup" &&
                   record.first_calls[1] == "pinMode " + wpi + " 1" &&
                   record.first_calls[2] == "digitalWrite " + wpi + " 0",
               what);
    FUZZ_CHECK(record.writes_elsewhere == 0, what);
    // Every switch at real-time priority, which comes back after each long
    // dark stretch.
    FUZZ_CHECK(realtime_record.entries >= 1 && record.writes_at_normal_priority == 1, what);
    FUZZ_CHECK(record.calls > 3, what);
}

void check_run(const ArgumentVector &args, uint8_t scenario, const CapturedRun &run) {
    const std::string what = args.describe() + "\nstdout: " + run.out + "\nstderr: " + run.err;
    FUZZ_CHECK(run.status == 0 || run.status == 255, what);
    FUZZ_CHECK((run.status == 0) == run.err.empty(), what);
    // Whatever happened, the priority came back.
    FUZZ_CHECK(!realtime_record.raised && realtime_record.nested == 0, what);
    FUZZ_CHECK(realtime_record.memory_locks <= 1, what);
    // Only a send raises it.
    FUZZ_CHECK(realtime_record.entries == 0 || record.setups == 1, what);

    bool complete = false;
    const std::vector<std::string> lines = lines_of(run.out, &complete);
    FUZZ_CHECK(complete && !lines.empty(), what);
    const std::string &last = lines.back();
    FUZZ_CHECK((run.status == 255) == (last == "9"), what);

    const std::string name =
        args.argc() > 0 && !args.arg(0).empty() ? args.arg(0) : std::string("tavisend");
    const std::string usage_line = "usage: " + name + " port mode data1 data2 ...";
    const Options o = options_of(args);
    if (o.reading.refused) {
        FUZZ_CHECK(is_option_refusal(o.reading, run.err, "tavisend", options()), what);
        FUZZ_CHECK(run.out == "9\n" && record.calls == 0, what);
        return;
    }
    // Help or the version, wherever it stands: nothing else is done.
    if (o.reading.given[HELP]) {
        // The name may hold newlines of its own: the lines after the usage
        // line are looked at in the text that follows it.
        FUZZ_CHECK(run.status == 0 && run.out.rfind(usage_line + "\n", 0) == 0, what);
        const std::string rest = run.out.substr(usage_line.size());
        for (const char *line :
             {"\n  port ", "\n  mode ", "\n  data1 ... ", "\n  PROTOCOL ", "\n  raw ",
              "\n  gap US ", "\n  -c, --carrier HZ ", "\n  -d, --duty PERCENT ",
              "\n  -f, --file FILE ", "\n  -s, --signal NAME ", "\n  -l, --list ", "\n  --stream ",
              "\n  -h, --help "}) {
            FUZZ_CHECK(rest.find(line) != std::string::npos, what + "\nno line" + line);
        }
        FUZZ_CHECK(record.calls == 0, what);
        return;
    }
    if (o.reading.given[VERSION]) {
        FUZZ_CHECK(run.status == 0 && run.out == "tavisend " TAVI_VERSION "\n" PROGRAM_LICENSE_LINE
                                                 "\n",
                   what);
        FUZZ_CHECK(record.calls == 0, what);
        return;
    }
    // From here on the operands are counted from the port.
    const std::vector<std::string> &operands = o.reading.operands;
    const int count = static_cast<int>(operands.size());
    const auto arg = [&](int i) -> const std::string & {
        return operands.at(static_cast<size_t>(i));
    };
    const bool transmission = count > 1 && starts_a_transmission(arg(1));
    if (count > 1 && !transmission && !o.file && is_a_word(arg(1))) {
        FUZZ_CHECK(run.err.rfind("Unsupported Protocol Error, ", 0) == 0, what);
        FUZZ_CHECK(run.out == "9\n" && record.calls == 0, what);
        return;
    }
    if (o.any || transmission) {
        check_transmission_run(args, scenario, run, lines, o, what);
        return;
    }
    FUZZ_CHECK(realtime_record.entries <= 1, what);
    if (run.err.rfind("usage: ", 0) == 0) {
        FUZZ_CHECK(run.err == usage_line + "\n", what);
        FUZZ_CHECK(lines.size() == 1, what);
        FUZZ_CHECK(!(count >= 4 && count <= 34), what);
        FUZZ_CHECK(count != 2 || read_number(arg(1).c_str()) != -1, what);
        FUZZ_CHECK(record.calls == 0, what);
        return;
    }
    // Past the count test: port and mode are there.
    FUZZ_CHECK(count == 2 || (count >= 4 && count <= 34), what);
    const int32_t port = read_number(arg(0).c_str());
    const int32_t mode = read_number(arg(1).c_str());
    size_t at = 0;
    if (count == 2) {
        FUZZ_CHECK(mode == -1 && lines[at] == "unexport", what);
        ++at;
    }
    if (run.err == "Unsupported Port Error, " + std::to_string(port) + "\n") {
        FUZZ_CHECK(bcm_to_pin(port) < 0 && port != 13, what);
        FUZZ_CHECK(lines.size() == at + 1, what);
        FUZZ_CHECK(record.calls == 0, what);
        return;
    }
    FUZZ_CHECK(at < lines.size() && lines[at] == pin_line_for(port), what);
    ++at;
    FUZZ_CHECK(at < lines.size(), what);
    if (mode == -1) {
        const bool released = (scenario & SCENARIO_UNEXPORT_FAILS) == 0;
        FUZZ_CHECK(lines[at] == (released ? "Disabled Port" : "9"), what);
        FUZZ_CHECK(run.err == (released ? "" : "IO Error\n"), what);
        FUZZ_CHECK(lines.size() == at + 1, what);
        FUZZ_CHECK(record.calls == 0, what);
        return;
    }
    if (mode < 0 || mode > 2) {
        FUZZ_CHECK(run.err == "Unsupported Value Error, " + std::to_string(mode) + "\n", what);
        FUZZ_CHECK(lines[at] == "9" && lines.size() == at + 1, what);
        FUZZ_CHECK(record.calls == 0, what);
        return;
    }
    FUZZ_CHECK(lines[at] == "mode = " + std::to_string(mode), what);
    ++at;
    size_t bytes = 0;
    FUZZ_CHECK(at < lines.size() && lines[at] == data_line_for(operands, 2, &bytes), what);
    ++at;
    // A code needs two bytes; fewer are refused before wiringPi is set up.
    if (bytes < 2) {
        FUZZ_CHECK(run.err == "Too Few Bytes Error, " + std::to_string(bytes) + "\n", what);
        FUZZ_CHECK(lines.size() == at + 1 && lines[at] == "9", what);
        FUZZ_CHECK(record.calls == 0, what);
        return;
    }
    if ((scenario & SCENARIO_SETUP_FAILS) != 0) {
        FUZZ_CHECK(run.err == "wiringPiSetup Error, " + std::to_string(FAILED_SETUP) + "\n", what);
        FUZZ_CHECK(lines.size() == at + 1 && lines[at] == "9", what);
        FUZZ_CHECK(record.setups == 1 && record.calls == 1, what);
        return;
    }
    FUZZ_CHECK(run.status == 0 && lines.size() == at, what);

    // Sent on the pin of the pin line: set-up, a low output, then cycles.
    const std::string wpi = std::to_string(IR_OUT);
    FUZZ_CHECK(record.setups == 1, what);
    FUZZ_CHECK(record.first_calls.size() == 3, what);
    FUZZ_CHECK(record.first_calls[0] == "wiringPiSetup" &&
                   record.first_calls[1] == "pinMode " + wpi + " 1" &&
                   record.first_calls[2] == "digitalWrite " + wpi + " 0",
               what);
    FUZZ_CHECK(record.writes_elsewhere == 0 && record.odd_delays == 0, what);
    // The pin switches at real-time priority, all but ir_init's low.
    FUZZ_CHECK(realtime_record.entries == 1 && record.writes_at_normal_priority == 1, what);
    FUZZ_CHECK(record.calls > 3, what);
}

// With standard output full, the run does what it did before, and every
// success becomes status 255 with the reason, and what was done all the same.
void check_full_stdout_run(const ArgumentVector &args, const CapturedRun &normal,
                           const WiringPiRecord &normal_record, const CapturedRun &run) {
    const std::string what = args.describe() + "\nstderr: " + run.err;
    FUZZ_CHECK(run.status == 255 && run.out.empty(), what);
    FUZZ_CHECK(record.calls == normal_record.calls && record.writes == normal_record.writes, what);
    if (normal.status != 0) {
        FUZZ_CHECK(run.err == normal.err, what);
        return;
    }
    const bool released = normal.out.size() >= 14 &&
                          normal.out.compare(normal.out.size() - 14, 14, "Disabled Port\n") == 0;
    // A stream of nothing sent nothing.
    const bool stream = options_of(args).stream;
    const char *done = released                       ? " (port released)"
                       : record.setups > 0 && !stream ? " (code sent)"
                                                      : "";
    FUZZ_CHECK(run.err == std::string("Output Error, No space left on device") + done + "\n", what);
}

void reset_run(uint8_t scenario) {
    reset_standin({{"TAVI_SIM_FAIL", (scenario & SCENARIO_UNEXPORT_FAILS) != 0 ? "unexport" : ""},
                   {"TAVI_SIM_EXPORTED", (scenario & SCENARIO_EXPORTED) != 0 ? "18,13" : ""}});
    record = WiringPiRecord{};
    realtime_record = RealtimeRecord{};
    setup_result = (scenario & SCENARIO_SETUP_FAILS) != 0 ? FAILED_SETUP : 0;
    // As a new process would find them.
    IR_OUT = 0;
    fgpio = nullptr;
}

// A --file that names something that may never end (a terminal, a pipe, a
// device): not a run to make here.
bool reads_a_file_that_may_block(const ArgumentVector &args) {
    for (int i = 1; i < args.argc(); ++i) {
        const std::string &a = args.arg(i);
        std::string path;
        if ((a == "--file" || a == "-f") && i + 1 < args.argc()) {
            path = args.arg(i + 1);
        } else if (a.rfind("--file=", 0) == 0) {
            path = a.substr(7);
        }
        struct stat st {};
        if (!path.empty() && path != "-" && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
            !S_ISDIR(st.st_mode)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Standard input ends at once: "--file -" reads nothing.
extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
    if (std::freopen("/dev/null", "r", stdin) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t scenario = size > 0 ? data[0] : 0;
    ArgumentVector args(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
    // Nor one that sends through a device of the fuzzer's choosing: the
    // system tests' and the real kernel's.
    if (reads_a_file_that_may_block(args) || options_of(args).reading.given[LIRC]) {
        return 0;
    }
    reset_run(scenario);
    const CapturedRun run = capture_entry(tavisend_entry, args.argc(), args.argv());
    check_run(args, scenario, run);
    if ((scenario & SCENARIO_STDOUT_FULL) != 0) {
        const WiringPiRecord normal_record = record;
        reset_run(scenario);
        const CapturedRun full = capture_entry(tavisend_entry, args.argc(), args.argv(), true);
        check_full_stdout_run(args, run, normal_record, full);
    }
    return 0;
}
