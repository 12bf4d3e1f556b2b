// tavirecv's command line with any argument vector, in-process: main.cpp is
// compiled with main renamed to tavirecv_entry and runs on the sysfs
// stand-in linked into the process. Two leading input bytes choose the
// stand-in's faults, its kernel layout and the pull utilities installed; a
// frame of the format that the arguments ask for is played on the line, so
// that every run ends. Whatever the arguments, the run must end with status 0
// or 255 and print only the documented lines; run again with standard output
// full, it must fail where it succeeded and fail alike where it failed. The
// real-time calls (a recording fake) must be used in pairs around decoding
// only. A --chardev among the options takes the line through the stand-in's
// character device instead, which needs no real-time calls. The recording
// modes (--all, --raw, a protocol's name or raw as the value) must print
// transmission text that reads back, or refuse as documented. --learn and
// --watch must refuse as documented; a run of them is the system tests'. Options count
// wherever they stand before "--"; a word as the value that names no
// protocol is refused as mistyped, and so is a word as the wait of --all
// and --raw.

#include "cli_number.h"
#include "fuzz_support.h"
#include "gpio_chardev.h"
#include "line_sampling.h"
#include "pin_map.h"
#include "program_info.h"
#include "realtime_fake.h"
#include "sysfs_gpio.h"
#include "tavisim.h"
#include "transmission_text.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int tavirecv_entry(int argc, char **argv);

// The receiver's own buffers, defined in main.cpp.
extern char dir[];
extern char wipi[];

namespace {

// ---------------------------------------------------------------- frames

struct Frame {
    std::string wave;
    std::string printed;  // what tavirecv prints for it
    std::string repeated; // the frame again and again, whenever the wait begins
};

std::string element(const char *kind, unsigned us) {
    return std::string(kind) + " " + std::to_string(us) + "\n";
}

// The set-up can take up to three pauses of 50 ms before the wait begins:
// the frames go on for a second. SIRC's come 45 ms apart, as remotes send
// them (a SIRC code counts when two in a row agree).
constexpr unsigned FRAME_PERIOD_US = 100000; // longer than any of the three frames
constexpr unsigned SIRC_PERIOD_US = 45000;
constexpr unsigned FRAMES_LAST_US = 1000000;

Frame repeat(Frame f, unsigned period_us = FRAME_PERIOD_US) {
    unsigned length = 0;
    for (size_t at = f.wave.find(' '); at != std::string::npos; at = f.wave.find(' ', at + 1)) {
        length += static_cast<unsigned>(std::stoul(f.wave.substr(at + 1)));
    }
    for (unsigned i = 0; i < FRAMES_LAST_US / period_us; ++i) {
        f.repeated += f.wave + element("space", period_us - length);
    }
    return f;
}

// Pulse distance: leader, a mark before each bit's space, a stop mark.
Frame pulse_distance(unsigned leader_mark, unsigned leader_space, unsigned t,
                     const std::string &bytes, const char *printed) {
    Frame f{element("pulse", leader_mark) + element("space", leader_space), printed, ""};
    for (unsigned char byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            f.wave += element("pulse", t) + element("space", ((byte >> bit) & 1) != 0 ? 3 * t : t);
        }
    }
    f.wave += element("pulse", t);
    return f;
}

// Pulse width: the 7-bit command of byte 0, then byte 1.
Frame sirc() {
    const unsigned t = 598;
    Frame f{element("pulse", 4 * t) + element("space", t), "01 05 \n", ""};
    const unsigned bits = 0x01 | (0x05 << 7);
    for (int bit = 0; bit < 15; ++bit) {
        f.wave += element("pulse", ((bits >> bit) & 1) != 0 ? 2 * t : t) + element("space", t);
    }
    return f;
}

const Frame &frame_for_mode(int32_t mode) {
    static const Frame AEHA =
        repeat(pulse_distance(3744, 1872, 468, std::string("\x12\x34\x04", 3), "12 34 04 \n"));
    static const Frame NEC = repeat(
        pulse_distance(8736, 4368, 546, std::string("\x00\xFF\x5A\xA5", 4), "00 FF 5A A5 \n"));
    static const Frame SIRC = repeat(sirc(), SIRC_PERIOD_US);
    return mode == 0 ? AEHA : mode == 1 ? NEC : SIRC;
}

// ---------------------------------------------------------------- scenario

// First input byte.
constexpr uint8_t EXPORTED = 1;
constexpr uint8_t EXPORT_FAILS = 2;
constexpr uint8_t DIRECTION_FAILS = 4;
constexpr uint8_t VALUE_FAILS = 8;
constexpr unsigned DIRECTION_AFTER_SHIFT = 4; // two bits: 0..3 refused attempts
constexpr uint8_t FIRST_READING_EMPTY = 64;
constexpr uint8_t PULL_COMMAND_FAILS = 128;
// Second input byte, bits 0-4: a fault that keeps the line from ever showing
// the frame, taken only when the arguments set a wait that ends the run, and
// its parameter.
constexpr unsigned LASTING_FAULT_MASK = 3;
constexpr unsigned LASTING_VANISH = 1;
constexpr unsigned LASTING_EMPTY = 2;
constexpr unsigned LASTING_TEXT = 3;
constexpr unsigned LASTING_PARAMETER_SHIFT = 2;
constexpr unsigned LASTING_PARAMETER_MASK = 7;
const char *const VALUE_TEXTS[] = {"x\n", "1x", "-1\n", "256\n", " 0", "\n", "2\n", "0"};
// Bits 5-6: the kernel layout. The base of the header's chip is what the
// line numbers must show.
constexpr unsigned LAYOUT_SHIFT = 5;
constexpr unsigned LAYOUT_MASK = 3;
struct Layout {
    const char *name;
    int32_t header_base;
    int header_chip; // its /dev/gpiochipN
};
constexpr Layout LAYOUTS[] = {
    {"legacy", 0, 0}, {"pi0-3", 512, 0}, {"pi4", 512, 0}, {"pi5", 571, 4}};
// Bit 7: no gpio utility; then pinctrl is there on the Pi 4 and Pi 5 layouts.
constexpr uint8_t NO_GPIO_UTILITY = 128;
// Longest wait, in seconds, under a lasting fault.
constexpr int32_t LASTING_FAULT_MAX_WAIT = 2;

std::string original_gpio;
std::string original_dir;
std::string original_wipi;
std::string wave_path;

void remove_wave() {
    std::remove(wave_path.c_str());
}

// Back to the state of a new process.
void reset_program() {
    std::strcpy(gpio, original_gpio.c_str());
    std::strcpy(dir, original_dir.c_str());
    std::strcpy(wipi, original_wipi.c_str());
    std::memset(buf, 0, sizeof buf);
    micros_time = {};
    micros_sec = 0;
    micros_prev = 0;
    fgpio = nullptr;
    line_source = LineSource::sysfs_value;
    realtime_record = RealtimeRecord{};
}

// ---------------------------------------------------------------- checks

// The options as the manual spells them, in the program's order.
const std::vector<OptionSpelling> &options() {
    static const std::vector<OptionSpelling> spellings = {
        {"--all", "-a", false},       {"--raw", "-r", false},  {"--chardev", nullptr, false},
        {"--lirc", nullptr, true},    {"--learn", "-l", true}, {"--carrier", "-c", true},
        {"--watch", "-w", false},     {"--names", "-n", true}, {"--help", "-h", false},
        {"--version", nullptr, false}};
    return spellings;
}
enum { ALL, RAW, CHARDEV, LIRC, LEARN, CARRIER, WATCH, NAMES, HELP, VERSION };

// What the options and the operands ask for, as the manual spells them.
struct Reading {
    CommandLineReading line;
    bool refused = false; // by the options: the message in refusal
    std::string refusal;
    bool all = false;
    bool raw = false;
    bool chardev = false;
    // The modes that learn into a file and watch until a signal, and their
    // options: no run for the fuzzer, once the options pass.
    bool learn = false;
    bool carrier = false;
    bool watch = false;
    bool names = false;
    int count = 0;      // operands, from the port on
    bool named = false; // the value is a protocol's name or raw
    bool named_raw = false;
    bool mistyped = false;     // the value is a word that names no protocol
    bool word_as_wait = false; // after --all or --raw
    int32_t mode = 255;
    int32_t wait = -1;
};

bool blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string trimmed(const std::string &text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && blank(text[start])) {
        ++start;
    }
    while (end > start && blank(text[end - 1])) {
        --end;
    }
    return text.substr(start, end - start);
}

// An option of one mode with another, or without its mode, as the program
// refuses it; "" for none.
std::string option_clash(const Reading &r) {
    if (r.all && r.raw) {
        return "--all and --raw exclude each other";
    }
    if ((r.learn || r.watch) && (r.all || r.raw || (r.learn && r.watch))) {
        return "--learn, --watch, --all and --raw exclude each other";
    }
    if (r.carrier && !r.learn) {
        return "--carrier goes with --learn";
    }
    if (r.names && !r.watch) {
        return "--names goes with --watch";
    }
    return "";
}

Reading reading_of(const ArgumentVector &args) {
    Reading r;
    r.line = read_command_line(args, options());
    if (r.line.refused) {
        return r;
    }
    r.all = r.line.given[ALL];
    r.raw = r.line.given[RAW];
    r.chardev = r.line.given[CHARDEV];
    r.learn = r.line.given[LEARN];
    r.carrier = r.line.given[CARRIER];
    r.watch = r.line.given[WATCH];
    r.names = r.line.given[NAMES];
    if (const std::string clash = option_clash(r);
        !clash.empty() && !r.line.given[HELP] && !r.line.given[VERSION]) {
        r.refused = true;
        r.refusal = "Option Error, " + clash + "\n";
        return r;
    }
    const std::vector<std::string> &operands = r.line.operands;
    r.count = static_cast<int>(operands.size());
    // --all and --raw take the wait right after the port, and no value.
    const bool recording_line = r.all || r.raw;
    if (!recording_line && r.count > 1) {
        const std::string value = trimmed(operands[1]);
        if (!value.empty() && std::isalpha(static_cast<unsigned char>(value[0])) != 0) {
            uint8_t protocol = 0;
            r.named = ir_protocol_by_name(value.c_str(), protocol);
            r.named_raw = r.named && protocol == IR_RAW;
            r.mistyped = !r.named;
        } else {
            r.mode = read_number(operands[1].c_str());
        }
    }
    const size_t wait_at = recording_line ? 1 : 2;
    if (recording_line && wait_at < operands.size()) {
        const std::string wait = trimmed(operands[wait_at]);
        r.word_as_wait = !wait.empty() && std::isalpha(static_cast<unsigned char>(wait[0])) != 0;
    }
    r.wait = wait_at < operands.size() ? read_number(operands[wait_at].c_str()) : -1;
    return r;
}

bool recording(const Reading &r) {
    return r.all || r.raw || r.named;
}

// What a recording mode printed: transmission text that reads back, the
// first frame alone where one was asked for.
void check_recorded(const Reading &r, const CapturedRun &run, const std::string &what) {
    static IrTransmission read_back;
    IrTextError error;
    FUZZ_CHECK(ir_parse_transmission_text(run.out.data(), run.out.size(), read_back, error),
               what + "\nnot read back: " + error.reason);
    if (r.named) {
        FUZZ_CHECK(read_back.frame_count == 1 && run.out.find('\n') == run.out.size() - 1, what);
        FUZZ_CHECK(!r.named_raw || read_back.frames[0].protocol == IR_RAW, what);
        return;
    }
    // The repeats of the frame from where the wait began (the set-up may
    // take a frame or two), each raw under --raw.
    constexpr unsigned MOST_FRAMES = FRAMES_LAST_US / SIRC_PERIOD_US;
    FUZZ_CHECK(read_back.frame_count >= 1 && read_back.frame_count <= MOST_FRAMES, what);
    for (uint8_t i = 0; r.raw && i < read_back.frame_count; ++i) {
        FUZZ_CHECK(read_back.frames[i].protocol == IR_RAW, what);
    }
    FUZZ_CHECK(realtime_record.entries > 0 || r.chardev, what);
}

void check_run(const ArgumentVector &args, const Reading &reading, const Frame &frame,
               const Layout &layout, bool exported, const CapturedRun &run) {
    const std::string what = args.describe() + "\nstdout: " + run.out + "\nstderr: " + run.err;
    const int32_t mode = reading.mode;
    const bool wait_set = reading.wait >= 0;
    FUZZ_CHECK(run.status == 0 || run.status == 255, what);
    FUZZ_CHECK((run.status == 0) == run.err.empty(), what);
    FUZZ_CHECK((run.status == 255) == (run.out == "9\n"), what);
    // Raised only for decoding, which needs the memory locked first, and
    // never left raised.
    FUZZ_CHECK(!realtime_record.raised && realtime_record.nested == 0, what);
    FUZZ_CHECK(realtime_record.memory_locks <= 1, what);
    FUZZ_CHECK(realtime_record.entries == 0 || realtime_record.memory_locks == 1, what);
    FUZZ_CHECK(run.out != frame.printed || realtime_record.entries > 0 || reading.chardev, what);
    const std::string name =
        args.argc() > 0 && !args.arg(0).empty() ? args.arg(0) : std::string("tavirecv");
    const std::string usage_line = "usage: " + name + " port [[value] wait(sec.) ]\n";
    if (reading.line.refused) {
        FUZZ_CHECK(is_option_refusal(reading.line, run.err, "tavirecv", options()), what);
        return;
    }
    // Help or the version, wherever it stands: nothing else is done.
    if (reading.line.given[HELP]) {
        const std::string help_line = "usage: " + name + " [--chardev] port [value [wait(sec.)]]\n";
        FUZZ_CHECK(run.status == 0 && run.out.rfind(help_line, 0) == 0, what);
        for (const char *line :
             {"\n  port ", "\n  value ", "\n  wait(sec.) ", "\n  -a, --all ", "\n  -r, --raw ",
              "\n  --chardev ", "\n  -l, --learn FILE ", "\n  -w, --watch ", "\n  -h, --help "}) {
            FUZZ_CHECK(run.out.find(line) != std::string::npos, what + "\nno line" + line);
        }
        return;
    }
    if (reading.line.given[VERSION]) {
        FUZZ_CHECK(run.status == 0 && run.out == "tavirecv " TAVI_VERSION "\n" PROGRAM_LICENSE_LINE
                                                 "\n",
                   what);
        return;
    }
    if (reading.refused) {
        FUZZ_CHECK(run.err == reading.refusal, what);
        return;
    }
    if (run.status == 0) {
        if (run.out == "00 \n") {
            FUZZ_CHECK(wait_set, what);
        } else if (run.out == "-1\n") {
            FUZZ_CHECK(mode == -1 && !reading.all && !reading.raw && !reading.named, what);
        } else if (recording(reading)) {
            check_recorded(reading, run, what);
        } else {
            FUZZ_CHECK(run.out == frame.printed, what);
        }
        return;
    }
    const int count = reading.count;
    const std::string usage = reading.all   ? "usage: " + name + " --all port [wait(sec.)]\n"
                              : reading.raw ? "usage: " + name + " --raw port [wait(sec.)]\n"
                                            : usage_line;
    if (count < 1 || count > (reading.all || reading.raw ? 2 : 3)) {
        FUZZ_CHECK(run.err == usage, what);
        return;
    }
    const int32_t port = read_number(reading.line.operands[0].c_str());
    if (bcm_to_pin(port) < 0) {
        FUZZ_CHECK(run.err == "Unsupported Port Error, " + std::to_string(port) + "\n", what);
        return;
    }
    if (reading.mistyped) {
        FUZZ_CHECK(run.err.rfind("Unsupported Protocol Error, ", 0) == 0, what);
        return;
    }
    if (reading.word_as_wait) {
        FUZZ_CHECK(run.err.rfind("Unsupported Wait Error, ", 0) == 0, what);
        return;
    }
    const bool value_refused = !reading.all && !reading.raw &&
                               run.err == "Unsupported Value Error, " + std::to_string(mode) + "\n";
    if (reading.chardev && (mode != -1 || reading.all || reading.raw || reading.named)) {
        // The line is busy only while sysfs holds it.
        const std::string busy = std::string("IO Error " GPIO_CHIP_PREFIX) +
                                 std::to_string(layout.header_chip) + " line " +
                                 std::to_string(port) + ": Device or resource busy\n";
        FUZZ_CHECK(value_refused || (exported && (port == 18 || port == 27) && run.err == busy),
                   what);
        return;
    }
    const std::string port_dir = "/sys/class/gpio/gpio" + std::to_string(layout.header_base + port);
    FUZZ_CHECK(value_refused || run.err == "IO Error\n" ||
                   run.err == "IO Error " + port_dir + "/direction\n" ||
                   run.err == "IO Error " + port_dir + "/value\n",
               what);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
    original_gpio = gpio;
    original_dir = dir;
    original_wipi = wipi;
    wave_path = scratch_file("recv-args");
    std::atexit(remove_wave);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t scenario = size > 0 ? data[0] : 0;
    const uint8_t lasting = size > 1 ? data[1] : 0;
    const size_t head = size > 1 ? 2 : size;
    ArgumentVector args(data + head, size - head);

    // What the arguments ask for, as far as the stand-in must know.
    const Reading reading = reading_of(args);
    // A run that would write a file of the fuzzer's choosing, watch the
    // line until a signal, or open a device of its choosing, is the system
    // tests' to make.
    const bool informed = reading.line.given[HELP] || reading.line.given[VERSION];
    if (!reading.line.refused && !reading.refused && !informed &&
        (reading.learn || reading.watch || reading.line.given[LIRC])) {
        return 0;
    }
    const int32_t wait = reading.wait;
    // A frame of a protocol may never come: such a run must have a short wait.
    if (reading.named && !reading.named_raw && !(wait >= 0 && wait <= LASTING_FAULT_MAX_WAIT)) {
        return 0;
    }
    const int32_t mode = reading.mode;
    const Frame &frame = frame_for_mode(mode);
    write_file(wave_path, frame.repeated);

    const unsigned fault =
        wait >= 0 && wait <= LASTING_FAULT_MAX_WAIT ? lasting & LASTING_FAULT_MASK : 0;
    const unsigned parameter = (lasting >> LASTING_PARAMETER_SHIFT) & LASTING_PARAMETER_MASK;
    const unsigned layout_index = (lasting >> LAYOUT_SHIFT) & LAYOUT_MASK;
    const Layout &layout = LAYOUTS[layout_index];
    const std::string exported =
        std::to_string(layout.header_base + 18) + "," + std::to_string(layout.header_base + 27);
    const char *tools = (lasting & NO_GPIO_UTILITY) == 0 ? ""
                        : layout_index >= 2              ? "pinctrl"
                                                         : "none";
    std::string fail;
    for (const auto &[flag, file] :
         {std::pair{EXPORT_FAILS, "export"}, std::pair{DIRECTION_FAILS, "direction"},
          std::pair{VALUE_FAILS, "value"}}) {
        if ((scenario & flag) != 0) {
            fail += (fail.empty() ? "" : ",") + std::string(file);
        }
    }
    reset_standin({
        {"TAVI_SIM_WAVE", wave_path},
        {"TAVI_SIM_WAVE_START_US", "2000"},
        // Coarse samples keep a lasting fault's wait of seconds short.
        {"TAVI_SIM_SAMPLE_US", fault != 0 ? "1000" : "50"},
        {"TAVI_SIM_LAYOUT", layout.name},
        {"TAVI_SIM_TOOLS", tools},
        {"TAVI_SIM_EXPORTED", (scenario & EXPORTED) != 0 ? exported : ""},
        {"TAVI_SIM_FAIL", fail},
        {"TAVI_SIM_DIRECTION_AFTER", std::to_string((scenario >> DIRECTION_AFTER_SHIFT) & 3)},
        {"TAVI_SIM_VALUE_EMPTY", fault == LASTING_EMPTY                  ? "all"
                                 : (scenario & FIRST_READING_EMPTY) != 0 ? "1"
                                                                         : ""},
        {"TAVI_SIM_VANISH_AFTER", fault == LASTING_VANISH ? std::to_string(parameter + 1) : ""},
        {"TAVI_SIM_VALUE_TEXT", fault == LASTING_TEXT ? VALUE_TEXTS[parameter % 8] : ""},
        {"TAVI_SIM_SYSTEM_STATUS", (scenario & PULL_COMMAND_FAILS) != 0 ? "32512" : ""},
        // A run that does not end is a finding, not a hang.
        {"TAVI_SIM_MAX_SAMPLES", "5000000"},
    });
    reset_program();
    const CapturedRun run = capture_entry(tavirecv_entry, args.argc(), args.argv());
    check_run(args, reading, frame, layout, (scenario & EXPORTED) != 0, run);
    tavisim_reset();
    reset_program();
    const CapturedRun full = capture_entry(tavirecv_entry, args.argc(), args.argv(), true);
    const std::string what = args.describe() + "\nstderr: " + full.err;
    FUZZ_CHECK(full.status == 255, what);
    FUZZ_CHECK(full.err == (run.status == 0 ? "Output Error, No space left on device\n" : run.err),
               what);
    return 0;
}
