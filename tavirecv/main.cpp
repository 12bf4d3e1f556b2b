// tavirecv: waits for one infrared code on a GPIO input and prints its bytes,
// or records whole transmissions (recording_modes.h).
//
//   tavirecv [--chardev] port [value [wait]]    one frame, value 0 AEHA, 1 NEC,
//                                               2 SIRC, 255 any; a protocol's
//                                               name or raw: one frame of it,
//                                               as transmission text
//   tavirecv [--chardev] --all port [wait]      the whole transmission as text
//   tavirecv [--chardev] --raw port [wait]      the same, every frame raw
//   tavirecv [--carrier HZ] --learn FILE port NAME...
//                                               a remote's buttons into a .ir file
//   tavirecv --watch [--names FILE] port        a line for every press
//   tavirecv port -1                            release the port
// --lirc DEVICE reads a kernel IR driver's LIRC device
// instead of the line (lirc_samples.h).

#include "cli_number.h"
#include "cli_options.h"
#include "cli_words.h"
#include "gpio_chardev.h"
#include "ir_decoder.h"
#include "ir_format.h"
#include "ir_frame.h"
#include "learn_mode.h"
#include "line_events.h"
#include "line_sampling.h"
#include "line_wait.h"
#include "lirc_device.h"
#include "lirc_samples.h"
#include "near_words.h"
#include "pin_map.h"
#include "program_info.h"
#include "realtime.h"
#include "recording_modes.h"
#include "run_end.h"
#include "sysfs_gpio.h"
#include "terminal_notes.h"
#include "transmission_text.h"
#include "watch_mode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// wiringPi's utility, which switches the pull resistors off where it is
// installed.
#define GPIO_UTILITY "/usr/bin/gpio"

namespace {

constexpr const char *OWN_NAME = "tavirecv";
constexpr const char *USAGE = "usage: %s port [[value] wait(sec.) ]\n";
constexpr const char *ALL_USAGE = "usage: %s --all port [wait(sec.)]\n";
constexpr const char *RAW_USAGE = "usage: %s --raw port [wait(sec.)]\n";
constexpr const char *WATCH_USAGE = "usage: %s --watch [--names FILE] port\n";
constexpr const char *LEARN_USAGE = "usage: %s [--carrier HZ] --learn FILE port NAME...\n";
// The help spells each mode out: a wait needs the value before it.
constexpr const char *HELP_USAGE = "usage: %s [--chardev] port [value [wait(sec.)]]\n";
constexpr const char *const MORE_USAGE[] = {
    "       %s [--chardev] --all port [wait(sec.)]\n",
    "       %s [--chardev] --raw port [wait(sec.)]\n",
    "       %s [--chardev] [--carrier HZ] --learn FILE port NAME...\n",
    "       %s [--chardev] --watch [--names FILE] port\n",
    "       %s port -1\n",
    nullptr,
};
constexpr const char *RELEASED_LINE = "-1";

constexpr int32_t NO_WAIT_LIMIT = -1;

// Arguments after the options: the port, then a value and a wait (the
// wait alone after --all and --raw).
constexpr int MIN_ARGS = 1;
constexpr int MAX_ARGS = 3;
constexpr int MAX_RECORDING_ARGS = 2;
constexpr int VALUE_ARG = 1;
constexpr int WAIT_ARG = 2;
constexpr int RECORDING_WAIT_ARG = 1;

constexpr CliOption OPTIONS[] = {
    {"all", 'a', false},  {"raw", 'r', false},    {"chardev", 0, false}, {"lirc", 0, true},
    {"learn", 'l', true}, {"carrier", 'c', true}, {"watch", 'w', false}, {"names", 'n', true},
    HELP_OPTION,          VERSION_OPTION,
};
enum : uint8_t {
    OPTION_ALL,
    OPTION_RAW,
    OPTION_CHARDEV,
    OPTION_LIRC,
    OPTION_LEARN,
    OPTION_CARRIER,
    OPTION_WATCH,
    OPTION_NAMES,
    OPTION_HELP,
    OPTION_VERSION,
    OPTION_COUNT
};
static_assert(sizeof OPTIONS / sizeof OPTIONS[0] == OPTION_COUNT);

// The kernel may create the direction file a moment after the export.
constexpr int DIRECTION_ATTEMPTS = 3;
constexpr useconds_t DIRECTION_RETRY_US = 50000;

// Templates with the placeholder "00"; the kept prefixes are rebuilt with
// the line number (paths) or the port (pull command) at start-up.
constexpr size_t DIR_PATH_CAPACITY = sizeof SYSFS_GPIO_PORT_PREFIX - 1 +
                                     SYSFS_GPIO_LINE_MAX_DIGITS + sizeof SYSFS_GPIO_DIRECTION_NAME;
constexpr int PULL_COMMAND_CAPACITY = 37;
constexpr size_t PATH_PREFIX_CHARS = sizeof SYSFS_GPIO_PORT_PREFIX - 1;
constexpr size_t PULL_COMMAND_PREFIX_CHARS = sizeof GPIO_UTILITY " -g mode " - 1;

// Raspberry Pi OS's utility, for a board without wiringPi's ("pn": no
// pull). It takes the same BCM number.
constexpr const char *PINCTRL_UTILITY = "/usr/bin/pinctrl";

} // namespace

char dir[DIR_PATH_CAPACITY] = SYSFS_GPIO_PORT_PREFIX "00" SYSFS_GPIO_DIRECTION_NAME;
// The pull command. The prefix ends in a blank and the format adds one: the
// shell takes the two as one separator.
char wipi[PULL_COMMAND_CAPACITY] = GPIO_UTILITY " -g mode 00 up/down/tri";

namespace {

// Rewrites `text` as `format` applied to its first `prefix_chars` characters
// (the pull command's prefix is the longest) and the number. snprintf keeps
// the result inside the buffer, and each buffer holds it whole: the paths
// for any line number, the pull command for every port of the pin map.
void rebuild(char *text, size_t capacity, size_t prefix_chars, const char *format, int32_t number) {
    char prefix[PULL_COMMAND_PREFIX_CHARS + 1];
    std::memcpy(prefix, text, prefix_chars);
    prefix[prefix_chars] = '\0';
    std::snprintf(text, capacity, format, prefix, number);
}

// The paths name the line, the pull command the port.
void build_paths(int32_t line, int32_t port) {
    rebuild(gpio, sizeof gpio, PATH_PREFIX_CHARS, "%s%d" SYSFS_GPIO_VALUE_NAME, line);
    rebuild(dir, sizeof dir, PATH_PREFIX_CHARS, "%s%d" SYSFS_GPIO_DIRECTION_NAME, line);
    rebuild(wipi, sizeof wipi, PULL_COMMAND_PREFIX_CHARS, "%s %d tri", port);
}

bool is_port(int32_t port) {
    return bcm_to_pin(port) != PORT_UNSUPPORTED;
}

constexpr ProgramHelp HELP = {
    .usage = HELP_USAGE,
    .port_role = "input",
    .accepted = is_port,
    .other_arguments =
        "  value       0 AEHA, 1 NEC, 2 SIRC only; 255 (the default) recognises the format;\n"
        "              a protocol's name (as tavisend --help lists them) or raw: one frame\n"
        "              of it, printed as transmission text; any other word is refused;\n"
        "              -1 releases the port\n"
        "  wait(sec.)  after a value, never in its place (tavirecv 18 255 30; a lone 30 is\n"
        "              a value): gives up after this many seconds and prints \"00 \"; none\n"
        "              or negative: waits for ever\n"
        "  -a, --all   the whole transmission, every frame of one press, as transmission text;\n"
        "              each frame named by its protocol where one is sure, else raw; the wait\n"
        "              right after the port\n"
        "  -r, --raw   the whole transmission, every frame raw: the marks and spaces measured\n"
        "  --chardev   reads the line through the GPIO character device, as it does where the\n"
        "              kernel has no sysfs export file\n"
        "  --lirc DEVICE  reads the pulses and spaces that a kernel IR driver timed from its\n"
        "              LIRC device (/dev/lirc0), as it does where gpio-ir-recv holds the port\n"
        "  -l, --learn FILE  learns a remote's buttons into the Flipper .ir file FILE, each\n"
        "              pressed twice: the NAMEs after the port, or, at a terminal, names asked\n"
        "  -c, --carrier HZ  with --learn: the carrier of raw signals whose frames give none\n"
        "  -w, --watch keeps receiving: a line for each press, a held button's repeats marked\n"
        "              \"# repeat N\"; ends at SIGINT, SIGTERM or SIGHUP\n"
        "  -n, --names FILE  with --watch: the name of the button of the .ir file FILE\n"
        "  -h, --help  this text; --version: the version\n"
        "Options go anywhere before \"--\", which ends them.\n",
    .more_usage = MORE_USAGE,
};

// A release that finds no sysfs GPIO interface at all says why: on such a
// kernel the receiver used the character device, which holds no line once
// the program has ended. Whether the file is there is asked apart: the
// opening for writing would create it, which sysfs refuses with EACCES.
int refuse_release() {
    if (sysfs_gpio_unexport_missing()) {
        return refuse("IO Error, no " SYSFS_GPIO_UNEXPORT ": this kernel has no sysfs GPIO "
                      "export, and the character device keeps no line after a run\n");
    }
    return refuse("IO Error\n");
}

bool is_receive_mode(int32_t value) {
    return value == IR_AEHA || value == IR_NEC || value == IR_SIRC || value == IR_AUTO;
}

// Opens the value file into fgpio, exporting the line and making it an
// input first when the file does not open. Returns 0, or the exit code after
// the refusal has been printed.
int open_value_file(int32_t line) {
    fgpio = std::fopen(gpio, SYSFS_GPIO_READ_MODE);
    if (fgpio != nullptr) {
        return 0; // exported and prepared already
    }
    fgpio = std::fopen(SYSFS_GPIO_EXPORT, SYSFS_GPIO_WRITE_MODE);
    if (fgpio == nullptr) {
        return refuse("IO Error\n");
    }
    std::fprintf(fgpio, SYSFS_GPIO_PORT_FORMAT, line);
    std::fclose(fgpio);

    for (int attempt = 0; attempt < DIRECTION_ATTEMPTS; ++attempt) {
        fgpio = std::fopen(dir, SYSFS_GPIO_WRITE_MODE);
        if (fgpio != nullptr) {
            break;
        }
        usleep(DIRECTION_RETRY_US);
    }
    if (fgpio == nullptr) {
        return refuse("IO Error %s\n", dir);
    }
    std::fputs(SYSFS_GPIO_DIRECTION_IN, fgpio);
    std::fclose(fgpio);

    fgpio = std::fopen(gpio, SYSFS_GPIO_READ_MODE);
    if (fgpio == nullptr) {
        return refuse("IO Error %s\n", gpio);
    }
    return 0;
}

// Runs the pull command through the shell, or the pinctrl one where the gpio
// utility is not installed, or nothing where neither is: the shell would only
// complain on standard error. The result does not matter.
void switch_pull_off(int32_t port) {
    if (access(GPIO_UTILITY, X_OK) != 0) {
        if (access(PINCTRL_UTILITY, X_OK) != 0) {
            return;
        }
        std::snprintf(wipi, sizeof wipi, "%s set %d pn", PINCTRL_UTILITY, port);
    }
    std::system(wipi);
}

// The first line state, from the value file left open; closes it. A file
// that yields no text reads like an unreadable one: not low.
int32_t first_reading() {
    char text[SAMPLE_TEXT_CAPACITY];
    int32_t state = LEVEL_UNREADABLE;
    if (std::fgets(text, sizeof text, fgpio) != nullptr) {
        state = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    }
    std::fclose(fgpio);
    fgpio = nullptr;
    return state;
}

// The LIRC device where one is named or where gpio-ir-recv holds the port
// (then neither sysfs nor the character device can have the line); the line
// through the character device where asked or where the kernel has no
// export file, else through sysfs (its number into *sysfs_line); its first
// state into *line_state. Returns 0, or the exit code after the refusal has
// been printed.
int open_line(int32_t port, const char *lirc, bool chardev, int32_t *line_state,
              int32_t *sysfs_line) {
    char held[LIRC_PATH_CAPACITY];
    if (lirc == nullptr && !chardev &&
        lirc_device_holding_port(port, GPIO_IR_RECEIVER_COMPATIBLE, held)) {
        lirc = held;
    }
    if (lirc != nullptr) {
        const int refused = open_lirc_input(lirc);
        *line_state = lirc_level();
        return refused;
    }
    if (chardev || !sysfs_gpio_export_exists()) {
        const int refused = open_line_events(port);
        *line_state = events_level();
        return refused;
    }
    const int32_t line = gpio_line(port);
    *sysfs_line = line;
    build_paths(line, port);
    if (const int refused = open_value_file(line); refused != 0) {
        return refused;
    }
    // While the value file is open, as the utility has always found it.
    switch_pull_off(port);
    *line_state = first_reading();
    if (*line_state == LEVEL_LOW) {
        line_level_seen_late(0); // the frame's first level is timed from this reading
    }
    return 0;
}

int print_code(const uint8_t *code, int32_t bit_count) {
    const int32_t byte_count = (bit_count + 7) / 8;
    for (int32_t i = 0; i < byte_count; ++i) {
        std::printf("%02X ", code[i]);
    }
    std::printf("\n");
    return finish_output("");
}

// What the command line asks for.
struct Request {
    int32_t port = 0;
    bool chardev = false;
    const char *lirc = nullptr; // the LIRC device to read, if any
    bool recording = false;     // any but the classic one-frame mode
    RecordingRequest recording_request;
    uint8_t mode = IR_AUTO; // the classic mode
    int32_t wait = NO_WAIT_LIMIT;
    bool learning = false;
    LearnRequest learn;
    bool watching = false;
    WatchRequest watch;
};

// The value argument: a classic mode, a protocol's name, or the release.
// False when the run ends here (the port released, or the value refused),
// with main's result in `result`.
bool read_value(const char *arg, int32_t port, Request &request, int &result) {
    // A word is a protocol's name, the whole argument, or a mistake.
    if (is_word(arg)) {
        uint8_t protocol = IR_RAW;
        if (!protocol_named(arg, protocol)) {
            result = refuse_unknown_protocol(arg, false);
            return false;
        }
        request.recording = true;
        request.recording_request = {RecordingKind::ONE_FRAME, protocol};
        return true;
    }
    const int32_t value = read_number(arg);
    if (value == MODE_RELEASE_PORT) {
        if (!gpio_unexport(port)) {
            result = refuse_release();
            return false;
        }
        std::puts(RELEASED_LINE);
        result = finish_output("");
        return false;
    }
    if (!is_receive_mode(value)) {
        result = refuse("Unsupported Value Error, %d\n", value);
        note_value_refused(value);
        return false;
    }
    request.mode = static_cast<uint8_t>(value);
    return true;
}

// After --all and --raw the argument after the port is the wait: a word
// there is most likely a value put where these modes take none, and would
// read as a wait of 0 s.
int refuse_word_as_wait(const char *arg) {
    char shown[PRINTABLE_WORD_SHOWN_CHARS + 1];
    printable_word(arg, std::strlen(arg), shown, sizeof shown);
    return refuse("Unsupported Wait Error, %s: after --all and --raw the argument after the port "
                  "is the wait in seconds\n",
                  shown);
}

// An option of one mode given with another, or without its mode: the
// refusal's words, or null.
const char *option_clash(const CliScan &scan) {
    const bool learn = scan.given[OPTION_LEARN];
    const bool watch = scan.given[OPTION_WATCH];
    const bool all = scan.given[OPTION_ALL];
    const bool raw = scan.given[OPTION_RAW];
    if (all && raw) {
        return "--all and --raw exclude each other";
    }
    if ((learn || watch) && (all || raw || (learn && watch))) {
        return "--learn, --watch, --all and --raw exclude each other";
    }
    if (scan.given[OPTION_CARRIER] && !learn) {
        return "--carrier goes with --learn";
    }
    if (scan.given[OPTION_NAMES] && !watch) {
        return "--names goes with --watch";
    }
    return nullptr;
}

// --learn and --watch, after the options: the port, then the names to
// learn. False when the run ends here, with main's result in `result`.
bool read_remote_mode(const CliScan &scan, const char *program, int args, char **arg,
                      Request &request, int &result) {
    const bool learn = scan.given[OPTION_LEARN];
    if (args < 1 || (!learn && args > 1)) {
        result = refuse(learn ? LEARN_USAGE : WATCH_USAGE, program);
        return false;
    }
    request.port = read_number(arg[0]);
    if (bcm_to_pin(request.port) == PORT_UNSUPPORTED) {
        result = refuse("Unsupported Port Error, %d\n", request.port);
        return false;
    }
    if (!learn) {
        request.watching = true;
        request.watch = {scan.value[OPTION_NAMES], request.port};
        return prepare_watch(request.watch, result);
    }
    uint32_t carrier = 0;
    if (scan.given[OPTION_CARRIER] &&
        !read_option_number(scan.value[OPTION_CARRIER], IR_CARRIER_MIN_HZ, IR_CARRIER_MAX_HZ,
                            carrier)) {
        result = refuse("Option Error, --carrier takes %u to %u Hz, not \"%s\"\n",
                        unsigned{IR_CARRIER_MIN_HZ}, unsigned{IR_CARRIER_MAX_HZ},
                        scan.value[OPTION_CARRIER]);
        return false;
    }
    request.learning = true;
    request.learn = {scan.value[OPTION_LEARN], arg + 1, args - 1, carrier, request.port};
    return check_learn_request(request.learn, result);
}

// The command line, options first. False when the run ends here (help,
// version, a refusal, the release), with main's result in `result`.
bool read_command_line(int argc, char **argv, Request &request, int &result) {
    const char *program = shown_name(argc, argv, OWN_NAME);
    CliScan scan;
    if (const uint8_t status = cli_scan_options(argc, argv, OPTIONS, OPTION_COUNT, scan);
        status != CLI_SCAN_OK) {
        char problem[CLI_PROBLEM_MAX];
        cli_scan_problem(status, scan, OPTIONS, OPTION_COUNT, OWN_NAME, problem, sizeof problem);
        result = refuse("Option Error, %s\n", problem);
        return false;
    }
    if (answer_info_request(scan, OPTION_HELP, OPTION_VERSION, program, OWN_NAME, HELP, result)) {
        return false;
    }
    const bool all = scan.given[OPTION_ALL];
    const bool raw = scan.given[OPTION_RAW];
    if (const char *clash = option_clash(scan); clash != nullptr) {
        result = refuse("Option Error, %s\n", clash);
        return false;
    }
    request.chardev = scan.given[OPTION_CHARDEV];
    if (request.chardev && scan.given[OPTION_LIRC]) {
        result = refuse("Option Error, --chardev and --lirc exclude each other\n");
        return false;
    }
    request.lirc = scan.given[OPTION_LIRC] ? scan.value[OPTION_LIRC] : nullptr;
    const int args = argc - scan.first_operand;
    char **arg = argv + scan.first_operand;
    if (scan.given[OPTION_LEARN] || scan.given[OPTION_WATCH]) {
        return read_remote_mode(scan, program, args, arg, request, result);
    }
    request.recording = all || raw;
    if (args < MIN_ARGS || args > (request.recording ? MAX_RECORDING_ARGS : MAX_ARGS)) {
        result = refuse(all ? ALL_USAGE : raw ? RAW_USAGE : USAGE, program);
        return false;
    }
    request.port = read_number(arg[0]);
    if (bcm_to_pin(request.port) == PORT_UNSUPPORTED) {
        result = refuse("Unsupported Port Error, %d\n", request.port);
        return false;
    }
    // --all and --raw take the wait right after the port; the value (and
    // with it the release) belongs to the classic command line alone.
    const bool classic_line = !request.recording;
    request.recording_request.kind = raw ? RecordingKind::RAW : RecordingKind::ALL;
    if (classic_line && args > VALUE_ARG &&
        !read_value(arg[VALUE_ARG], request.port, request, result)) {
        return false;
    }
    const int wait_arg = classic_line ? WAIT_ARG : RECORDING_WAIT_ARG;
    if (!classic_line && args > wait_arg && is_word(arg[wait_arg])) {
        result = refuse_word_as_wait(arg[wait_arg]);
        return false;
    }
    request.wait = args > wait_arg ? read_number(arg[wait_arg]) : NO_WAIT_LIMIT;
    return true;
}

// The classic mode: frames decoded one at a time until one passes.
int receive(uint8_t mode, int32_t wait, int32_t line_state) {
    const int64_t time_limit = wait_time_limit_us(wait);
    uint8_t code[IR_CODE_BUFFER_BYTES] = {};
    lock_memory();
    for (;;) {
        if (wait_for_low(&line_state, wait >= 0, time_limit) == LineWaitEnd::timed_out) {
            return report_wait_over();
        }
        // A frame is timed from the sample that saw it begin; one whose
        // edges went missing is refused whatever it decoded to.
        begin_frame_timing();
        int32_t result = ir_read(code, IR_CODE_BUFFER_BYTES, mode);
        const bool edges_whole = end_frame_timing();
        if (!edges_whole && result > 0) {
            result = IR_READ_BAD_FRAME;
        }
        if (result > 0) {
            end_line_wait();
            notes_end();
            return print_code(code, result);
        }
        // Said, on a terminal, once the frame's timing is over.
        IrReadRefusal why = ir_read_refusal();
        if (!edges_whole) {
            why.reason = IrRefusal::LOST_EDGES;
        }
        note_frame_refused(why);
        line_state = result;
    }
}

} // namespace

int main(int argc, char **argv) {
    notes_start();
    Request request;
    if (int result = 0; !read_command_line(argc, argv, request, result)) {
        return result;
    }
    int32_t line_state = LEVEL_UNREADABLE;
    int32_t sysfs_line = -1;
    if (const int refused =
            open_line(request.port, request.lirc, request.chardev, &line_state, &sysfs_line);
        refused != 0) {
        return refused;
    }
    if (request.learning) {
        return run_learn_mode(request.learn, line_state);
    }
    if (request.watching) {
        return run_watch_mode(request.watch, line_state);
    }
    if (request.recording) {
        note_waiting_for_recording(request.port, sysfs_line, request.recording_request,
                                   request.wait);
        return run_recording_mode(request.recording_request, request.wait, line_state);
    }
    note_waiting_for_frame(request.port, sysfs_line, request.mode, request.wait);
    return receive(request.mode, request.wait, line_state);
}
