// tavisend: sends one infrared remote-control code on a GPIO output, or
// releases the port.
//
//   tavisend port mode data1 data2 ...   send a code (mode 0 AEHA, 1 NEC, 2 SIRC)
//   tavisend port -1                     release the port
//   tavisend [options] port PROTOCOL|raw ...
//                                        send a transmission given as text
//   tavisend [options] --file FILE port  send the transmission of a file
//   tavisend [options] --stream port     send each line of standard input
//   tavisend --file FILE --list          list the signals of a file
//   tavisend --help | -h | --version
// --lirc DEVICE sends through a kernel IR driver's LIRC
// device instead of wiringPi (lirc_output.h), in every mode but the release.
//
// Standard output carries the echo of what was understood and "9" when
// anything was refused; standard error carries the reason. A run succeeds
// only when its output reached standard output.

#include "cli_number.h"
#include "cli_options.h"
#include "cli_words.h"
#include "hex_digit.h"
#include "ir_encoder.h"
#include "ir_format.h"
#include "ir_forms.h"
#include "lirc_device.h"
#include "lirc_output.h"
#include "pin_map.h"
#include "program_info.h"
#include "realtime.h"
#include "run_end.h"
#include "signal_list.h"
#include "stream_mode.h"
#include "sysfs_gpio.h"
#include "transmission_file.h"
#include "transmission_sender.h"
#include "transmission_text.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr const char *OWN_NAME = "tavisend";
constexpr const char *USAGE = "usage: %s port mode data1 data2 ...\n";
constexpr const char *TRANSMISSION_USAGE =
    "usage: %s [options] port PROTOCOL|raw|carrier|duty ...\n"
    "       %s [options] --file FILE|- port\n";
constexpr const char *STREAM_USAGE = "usage: %s [options] --stream port\n";
constexpr const char *const MORE_USAGE[] = {
    "       %s [options] port PROTOCOL [BYTE ...] [gap US] [PROTOCOL ...]\n",
    "       %s [options] port [carrier HZ] [duty PERCENT] raw MARK SPACE ... MARK [gap US] [...]\n",
    "       %s [options] --file FILE|- port\n",
    "       %s [options] --stream port\n",
    "       %s --file FILE --list\n",
    nullptr,
};

// Arguments after the options: port and mode alone (release only), or
// port, mode and 2 to 32 data arguments.
constexpr int RELEASE_ONLY_ARGS = 2;
constexpr int MIN_SEND_ARGS = 4;
constexpr int MAX_SEND_ARGS = 34;
constexpr int FIRST_DATA_ARG = 2;
// The argument after the port: a mode, or the first of a transmission.
constexpr int MODE_ARG = 1;

constexpr CliOption OPTIONS[] = {
    {"carrier", 'c', true}, {"duty", 'd', true},  {"file", 'f', true}, {"signal", 's', true},
    {"stream", 0, false},   {"list", 'l', false}, HELP_OPTION,         VERSION_OPTION,
    {"lirc", 0, true},
};
enum : uint8_t {
    OPTION_CARRIER,
    OPTION_DUTY,
    OPTION_FILE,
    OPTION_SIGNAL,
    OPTION_STREAM,
    OPTION_LIST,
    // Before these, the options of a transmission.
    OPTION_HELP,
    OPTION_VERSION,
    // The LIRC device, which the classic command line takes too.
    OPTION_LIRC,
    OPTION_COUNT
};
static_assert(sizeof OPTIONS / sizeof OPTIONS[0] == OPTION_COUNT);

// The header map has no row for BCM 13; it lies on pin 33 of the 40-pin
// header, wiringPi 23.
constexpr int32_t EXTRA_PORT = 13;
constexpr int32_t EXTRA_PORT_PIN = 33;
constexpr int32_t EXTRA_PORT_WPI = 23;

// One slot of the code buffer is never filled.
constexpr uint8_t MAX_CODE_BYTES = IR_CODE_BUFFER_BYTES - 1;

constexpr int32_t MODE_MIN = IR_AEHA;
constexpr int32_t MODE_MAX = IR_SIRC;

struct OutputPin {
    int32_t pin;
    int32_t wpi;
};

// False when the port is refused.
bool find_output_pin(int32_t port, OutputPin &out) {
    const int32_t pin = bcm_to_pin(port);
    if (pin != PORT_UNSUPPORTED) {
        out = {pin, pin_to_wpi[pin - 1]};
        return out.wpi >= 0;
    }
    if (port == EXTRA_PORT) {
        out = {EXTRA_PORT_PIN, EXTRA_PORT_WPI};
        return true;
    }
    return false;
}

bool is_output_port(int32_t port) {
    OutputPin ignored{};
    return find_output_pin(port, ignored);
}

// Help lines are wrapped before this column; the text of each argument's
// line starts at HELP_TEXT_COLUMN.
constexpr size_t HELP_WIDTH = 100;
constexpr int HELP_TEXT_COLUMN = 14;

// The protocols' names from their table, wrapped under the PROTOCOL line.
void print_protocol_names() {
    const char *lead = "  PROTOCOL    a frame, its bytes two hex digits each:";
    std::printf("%s", lead);
    size_t column = std::strlen(lead);
    for (uint8_t p = IR_RAW + 1; p < IR_PROTOCOL_COUNT; ++p) {
        const char *name = ir_protocol_info(p).name;
        if (column + 1 + std::strlen(name) >= HELP_WIDTH) {
            // Each name comes after a blank: the next line starts one early.
            std::printf("\n%*s", HELP_TEXT_COLUMN - 1, "");
            column = HELP_TEXT_COLUMN - 1;
        }
        std::printf(" %s", name);
        column += 1 + std::strlen(name);
    }
    std::printf(
        "\n"
        "  raw         a frame of marks and spaces in us, +N -N ..., mark first and last, each\n"
        "              mark one carrier cycle or longer\n"
        "  gap US      the dark time before the next frame; carrier HZ and duty PERCENT set the\n"
        "              raw frames after them; one protocol frame alone goes out by its protocol's\n"
        "              repeat rule, anything longer as written\n"
        "  -c, --carrier HZ    carrier of raw timings, 10000 to 500000 (default 38000)\n"
        "  -d, --duty PERCENT  lit share of each carrier cycle of raw timings, 1 to 99 "
        "(default 50)\n"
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
        "Options go anywhere before \"--\", which ends them.\n");
}

constexpr ProgramHelp HELP = {
    .usage = USAGE,
    .port_role = "output",
    .accepted = is_output_port,
    .other_arguments = "  mode        0 AEHA, 1 NEC, 2 SIRC (sent three times); -1 releases the "
                       "port instead of sending;\n"
                       "              a word there starts a transmission (PROTOCOL, raw, "
                       "carrier, duty, below)\n"
                       "              or is refused as a mistyped one\n"
                       "  data1 ...   2 to 32 arguments, one byte from each that starts with "
                       "two hex digits; 2 to 31 bytes\n",
    .more_usage = MORE_USAGE,
    .print_more = print_protocol_names,
};

// A release that finds no sysfs GPIO interface at all says so: off the
// board, or on a kernel without the sysfs export, there is no port to give
// back.
int refuse_release() {
    if (sysfs_gpio_unexport_missing()) {
        return refuse("IO Error, no " SYSFS_GPIO_UNEXPORT ": this system has no sysfs GPIO "
                      "interface, so there is no port to release\n");
    }
    return refuse("IO Error\n");
}

// A data argument gives a byte when its first two characters are hex
// digits; the rest of it is never looked at.
bool read_code_byte(const char *arg, uint8_t &byte) {
    const int32_t high = ahex2i(static_cast<unsigned char>(arg[0]));
    if (high < 0) {
        return false;
    }
    const int32_t low = ahex2i(static_cast<unsigned char>(arg[1]));
    if (low < 0) {
        return false;
    }
    byte = static_cast<uint8_t>(high * 16 + low);
    return true;
}

uint8_t read_code_bytes(int args, char **arg, uint8_t *code) {
    uint8_t count = 0;
    for (int i = FIRST_DATA_ARG; i < args; ++i) {
        uint8_t byte = 0;
        if (read_code_byte(arg[i], byte) && count < MAX_CODE_BYTES) {
            code[count++] = byte;
        }
    }
    return count;
}

void print_code_bytes(const uint8_t *code, uint8_t count) {
    std::printf("data[%d] = ", count);
    for (uint8_t i = 0; i < count; ++i) {
        std::printf("%02X ", code[i]);
    }
    std::putchar('\n');
}

// The LIRC device that --lirc names; nullptr where none is named.
const char *named_lirc(const CliScan &scan) {
    return scan.given[OPTION_LIRC] ? scan.value[OPTION_LIRC] : nullptr;
}

// The LIRC device named with --lirc, or that of gpio-ir-tx where it holds
// the port (then wiringPi would drive the driver's pin behind its back);
// nullptr for wiringPi.
const char *lirc_output_for(const char *named, int32_t port) {
    static char held[LIRC_PATH_CAPACITY];
    if (named != nullptr) {
        return named;
    }
    return lirc_device_holding_port(port, GPIO_IR_TRANSMITTER_COMPATIBLE, held) ? held : nullptr;
}

// The classic frame through the LIRC device, as the software carrier would
// light it.
int send_code_over_lirc(const char *lirc, const uint8_t *code, uint8_t count, uint8_t mode,
                        int32_t echo_error);

// The classic command line, after the options (none, or the LIRC device
// alone): `arg` holds the `args` arguments from the port on.
int send_code(const char *program, int args, char **arg, const char *lirc) {
    if (args == RELEASE_ONLY_ARGS) {
        if (read_number(arg[MODE_ARG]) != MODE_RELEASE_PORT) {
            return refuse(USAGE, program);
        }
        std::puts("unexport");
    } else if (args < MIN_SEND_ARGS || args > MAX_SEND_ARGS) {
        return refuse(USAGE, program);
    }

    const int32_t port = read_number(arg[0]);
    OutputPin output{};
    if (!find_output_pin(port, output)) {
        return refuse("Unsupported Port Error, %d\n", port);
    }
    IR_OUT = output.wpi;
    std::printf("Pin = %d, Port(BCM) = %d Port(wPi) = %d\n", output.pin, port, output.wpi);

    const int32_t mode = read_number(arg[MODE_ARG]);
    if (mode == MODE_RELEASE_PORT) {
        if (!gpio_unexport(port)) {
            return refuse_release();
        }
        std::puts("Disabled Port");
        return finish_output(" (port released)");
    }
    if (mode < MODE_MIN || mode > MODE_MAX) {
        return refuse("Unsupported Value Error, %d\n", mode);
    }
    std::printf("mode = %d\n", mode);

    uint8_t code[IR_CODE_BUFFER_BYTES] = {};
    const uint8_t count = read_code_bytes(args, arg, code);
    print_code_bytes(code, count);
    if (count < IR_MIN_FRAME_BYTES) {
        return refuse("Too Few Bytes Error, %d\n", count);
    }
    // The echo is complete before the transmission starts; if it is lost,
    // the code still goes out and the run says so afterwards.
    const int32_t echo_error = flush_stdout();
    if (const char *device = lirc_output_for(lirc, port); device != nullptr) {
        return send_code_over_lirc(device, code, count, static_cast<uint8_t>(mode), echo_error);
    }

    if (const int32_t setup = ir_init(); setup < 0) {
        return refuse("wiringPiSetup Error, %d\n", setup);
    }
    // Every carrier half is timed in software: from the first switch of the
    // pin to the last, nothing but an interrupt may take the core. The pin
    // is low again when the priority drops.
    lock_memory();
    enter_realtime();
    ir_send(code, count, static_cast<uint8_t>(mode));
    leave_realtime();
    return finish_run(echo_error, " (code sent)");
}

// ---------------------------------------------------------------- transmissions

// The transmission being sent: too large for the stack.
IrTransmission transmission;

// Through the LIRC device: the kernel makes the carrier and times it all.
int send_over_lirc(const char *lirc, int32_t echo_error) {
    if (const int refused = open_lirc_output(lirc); refused != 0) {
        return refused;
    }
    if (const int refused = lirc_send_transmission(transmission); refused != 0) {
        return refused;
    }
    return finish_run(echo_error, " (code sent)");
}

int send_code_over_lirc(const char *lirc, const uint8_t *code, uint8_t count, uint8_t mode,
                        int32_t echo_error) {
    if (const uint8_t status = lirc_classic_transmission(code, count, mode, transmission);
        status != IR_OK) {
        return refuse("Transmission Error, %s\n", ir_status_text(status));
    }
    return send_over_lirc(lirc, echo_error);
}

// The carrier of raw timings from the options. 0, or the exit code after
// the refusal has been printed.
int raw_carrier_of(const CliScan &scan, IrRawCarrier &carrier) {
    uint32_t value = 0;
    if (scan.given[OPTION_CARRIER]) {
        if (!read_option_number(scan.value[OPTION_CARRIER], IR_CARRIER_MIN_HZ, IR_CARRIER_MAX_HZ,
                                value)) {
            return refuse("Option Error, --carrier takes %u to %u Hz, not \"%s\"\n",
                          unsigned{IR_CARRIER_MIN_HZ}, unsigned{IR_CARRIER_MAX_HZ},
                          scan.value[OPTION_CARRIER]);
        }
        carrier.carrier_hz = value;
    }
    if (scan.given[OPTION_DUTY]) {
        if (!read_option_number(scan.value[OPTION_DUTY], IR_DUTY_MIN_PERCENT, IR_DUTY_MAX_PERCENT,
                                value)) {
            return refuse("Option Error, --duty takes %u to %u %%, not \"%s\"\n",
                          unsigned{IR_DUTY_MIN_PERCENT}, unsigned{IR_DUTY_MAX_PERCENT},
                          scan.value[OPTION_DUTY]);
        }
        carrier.duty_percent = static_cast<uint8_t>(value);
    }
    return 0;
}

// The argument is named where the shell gave it, before the options were
// taken out of the command line.
int refuse_text(const IrTextError &error, const CliScan &scan, int first_argument) {
    if (error.at_end) {
        return refuse("Transmission Error, %s\n", error.reason);
    }
    const int given = cli_given_index(scan, first_argument + static_cast<int>(error.argument));
    return refuse("Transmission Error, argument %d \"%s\": %s\n", given, error.token, error.reason);
}

// The transmission of the file that --file names, in whatever form it is.
// 0, or the exit code after the refusal has been printed.
int read_file_transmission(const char *path, const char *signal, IrRawCarrier carrier) {
    TransmissionFile file;
    if (const int refused = read_transmission_file(path, file); refused != 0) {
        return refused;
    }
    IrFormRequest request;
    request.signal_name = signal;
    request.carrier_hz = carrier.carrier_hz;
    request.duty_percent = carrier.duty_percent;
    IrFormResult result;
    if (IrFormError error;
        !ir_read_form(file.text, file.length, request, transmission, result, error)) {
        return refuse_file_form(file, error);
    }
    return 0;
}

// Every other command line: options, a port and a transmission, given after
// the port or in a file. `first` is the argv index of the port.
int send_transmission_of(const char *program, const CliScan &scan, int argc, char **argv) {
    const int first = scan.first_operand;
    const int args = argc - first;
    const bool from_file = scan.given[OPTION_FILE];
    const bool stream = scan.given[OPTION_STREAM];
    if (scan.given[OPTION_LIST]) {
        const bool alone = from_file && args == 0 && !scan.given[OPTION_SIGNAL] && !stream &&
                           !scan.given[OPTION_LIRC];
        return list_signals(program, alone ? scan.value[OPTION_FILE] : nullptr);
    }
    if (stream && (from_file || args != 1)) {
        return refuse(STREAM_USAGE, program);
    }
    if (args < 1 || (from_file && args != 1) || (!from_file && !stream && args < 2)) {
        return refuse(TRANSMISSION_USAGE, program, program);
    }
    if (scan.given[OPTION_SIGNAL] && !from_file) {
        return refuse("Option Error, --signal names a signal of a file: --file is missing\n");
    }
    IrRawCarrier carrier;
    if (const int refused = raw_carrier_of(scan, carrier); refused != 0) {
        return refused;
    }
    const int32_t port = read_number(argv[first]);
    OutputPin output{};
    if (!find_output_pin(port, output)) {
        return refuse("Unsupported Port Error, %d\n", port);
    }
    IR_OUT = output.wpi;
    std::printf("Pin = %d, Port(BCM) = %d Port(wPi) = %d\n", output.pin, port, output.wpi);

    if (stream) {
        return run_stream(carrier, lirc_output_for(named_lirc(scan), port));
    }
    if (from_file) {
        if (const int refused =
                read_file_transmission(scan.value[OPTION_FILE], scan.value[OPTION_SIGNAL], carrier);
            refused != 0) {
            return refused;
        }
    } else {
        IrTextError error;
        const int text_first = first + MODE_ARG;
        if (!ir_parse_transmission_args(argc - text_first, argv + text_first, transmission, error,
                                        carrier)) {
            return refuse_text(error, scan, text_first);
        }
    }
    ToggleMemory toggle;
    HoldBreach hold;
    if (char why[PRESS_REASON_CHARS]; !prepare_press(transmission, toggle, hold, why, sizeof why)) {
        return refuse("Transmission Error, %s\n", why);
    }
    const char *device = lirc_output_for(named_lirc(scan), port);
    if (char why[PRESS_REASON_CHARS];
        device == nullptr && !carrier_may_send(hold, why, sizeof why)) {
        return refuse("Transmission Error, %s\n", why);
    }
    // What goes out, carriers named, before it goes out.
    ir_write_transmission_text(transmission, stdout, true);
    const int32_t echo_error = flush_stdout();
    if (device != nullptr) {
        return send_over_lirc(device, echo_error);
    }

    if (const int32_t setup = ir_init(); setup < 0) {
        return refuse("wiringPiSetup Error, %d\n", setup);
    }
    lock_memory();
    enter_realtime();
    send_transmission(transmission);
    leave_realtime();
    return finish_run(echo_error, " (code sent)");
}

bool any_transmission_option_given(const CliScan &scan) {
    return std::any_of(scan.given, scan.given + OPTION_HELP, [](bool given) { return given; });
}

} // namespace

int main(int argc, char **argv) {
    const char *program = shown_name(argc, argv, OWN_NAME);
    CliScan scan;
    if (const uint8_t status = cli_scan_options(argc, argv, OPTIONS, OPTION_COUNT, scan);
        status != CLI_SCAN_OK) {
        char problem[CLI_PROBLEM_MAX];
        cli_scan_problem(status, scan, OPTIONS, OPTION_COUNT, OWN_NAME, problem, sizeof problem);
        return refuse("Option Error, %s\n", problem);
    }
    if (int status = 0;
        answer_info_request(scan, OPTION_HELP, OPTION_VERSION, program, OWN_NAME, HELP, status)) {
        return status;
    }
    const int first = scan.first_operand;
    const int args = argc - first;
    const char *mode = args > MODE_ARG ? argv[first + MODE_ARG] : nullptr;
    // Where the mode stood, a protocol's name or a keyword starts a
    // transmission, and any other word is a mistyped one, not mode 0.
    const bool transmission = mode != nullptr && ir_text_starts_transmission(mode);
    if (mode != nullptr && !transmission && !scan.given[OPTION_FILE] && is_word(mode)) {
        return refuse_unknown_protocol(mode, true);
    }
    // So does any option.
    if (any_transmission_option_given(scan) || transmission) {
        return send_transmission_of(program, scan, argc, argv);
    }
    return send_code(program, args, argv + first, named_lirc(scan));
}
