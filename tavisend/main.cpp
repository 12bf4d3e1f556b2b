// tavisend: sends one infrared remote-control code on a GPIO output, or
// releases the port.
//
//   tavisend port mode data1 data2 ...   send a code (mode 0 AEHA, 1 NEC, 2 SIRC)
//   tavisend port -1                     release the port
//   tavisend --help | -h | --version
//
// Standard output carries the echo of what was understood and "9" when
// anything was refused; standard error carries the reason. A run succeeds
// only when its output reached standard output.

#include "cli_number.h"
#include "hex_digit.h"
#include "ir_encoder.h"
#include "ir_format.h"
#include "pin_map.h"
#include "program_info.h"
#include "realtime.h"
#include "run_end.h"
#include "sysfs_gpio.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr const char *OWN_NAME = "tavisend";
constexpr const char *USAGE = "usage: %s port mode data1 data2 ...\n";

// Arguments after the program name: port and mode alone (release only), or
// port, mode and 2 to 32 data arguments.
constexpr int RELEASE_ONLY_ARGS = 2;
constexpr int MIN_SEND_ARGS = 4;
constexpr int MAX_SEND_ARGS = 34;
constexpr int FIRST_DATA_ARG = 3;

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

constexpr ProgramHelp HELP = {
    .usage = USAGE,
    .port_role = "output",
    .accepted = is_output_port,
    .other_arguments = "  mode        0 AEHA, 1 NEC, 2 SIRC (sent three times); -1 releases the "
                       "port instead of sending\n"
                       "  data1 ...   2 to 32 arguments, one byte from each that starts with "
                       "two hex digits; 2 to 31 bytes\n",
};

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

uint8_t read_code_bytes(int argc, char **argv, uint8_t *code) {
    uint8_t count = 0;
    for (int i = FIRST_DATA_ARG; i < argc; ++i) {
        uint8_t byte = 0;
        if (read_code_byte(argv[i], byte) && count < MAX_CODE_BYTES) {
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

} // namespace

int main(int argc, char **argv) {
    if (int status = 0; answer_info_request(argc, argv, OWN_NAME, HELP, status)) {
        return status;
    }
    const char *program = shown_name(argc, argv, OWN_NAME);
    const int args = argc - 1;
    if (args == RELEASE_ONLY_ARGS) {
        if (read_number(argv[2]) != MODE_RELEASE_PORT) {
            return refuse(USAGE, program);
        }
        std::puts("unexport");
    } else if (args < MIN_SEND_ARGS || args > MAX_SEND_ARGS) {
        return refuse(USAGE, program);
    }

    const int32_t port = read_number(argv[1]);
    OutputPin output{};
    if (!find_output_pin(port, output)) {
        return refuse("Unsupported Port Error, %d\n", port);
    }
    IR_OUT = output.wpi;
    std::printf("Pin = %d, Port(BCM) = %d Port(wPi) = %d\n", output.pin, port, output.wpi);

    const int32_t mode = read_number(argv[2]);
    if (mode == MODE_RELEASE_PORT) {
        if (!gpio_unexport(port)) {
            return refuse("IO Error\n");
        }
        std::puts("Disabled Port");
        return finish_output(" (port released)");
    }
    if (mode < MODE_MIN || mode > MODE_MAX) {
        return refuse("Unsupported Value Error, %d\n", mode);
    }
    std::printf("mode = %d\n", mode);

    uint8_t code[IR_CODE_BUFFER_BYTES] = {};
    const uint8_t count = read_code_bytes(argc, argv, code);
    print_code_bytes(code, count);
    if (count < IR_MIN_FRAME_BYTES) {
        return refuse("Too Few Bytes Error, %d\n", count);
    }
    // The echo is complete before the transmission starts; if it is lost,
    // the code still goes out and the run says so afterwards.
    const int32_t echo_error = flush_stdout();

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
