#include "stream_mode.h"

#include "ir_encoder.h"
#include "lirc_output.h"
#include "realtime.h"
#include "run_end.h"
#include "transmission_sender.h"
#include "wiring_pi_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr char FRAME_SEPARATOR = ';';
constexpr long NS_PER_US = 1000;
constexpr char COMMENT_START = '#';

// Standard input, a line at a time. The buffer holds the line under way
// and what came after it.
struct Input {
    char buffer[STREAM_LINE_MAX_BYTES];
    size_t start = 0;
    size_t filled = 0;
    bool ended = false;
    uint32_t line_number = 0;
};

enum class LineRead : uint8_t { LINE, TOO_LONG, END };

Input input;
IrTransmission transmission;
// The first write to standard output that failed, which the end tells.
int32_t output_error = 0;

void flush_lines() {
    const int32_t error = flush_stdout();
    output_error = output_error != 0 ? output_error : error;
}

// More input after what the buffer holds; false at its end (or an error).
bool read_more(Input &in) {
    if (in.start > 0) {
        std::memmove(in.buffer, in.buffer + in.start, in.filled - in.start);
        in.filled -= in.start;
        in.start = 0;
    }
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, in.buffer + in.filled, sizeof in.buffer - in.filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            in.ended = true;
            return false;
        }
        in.filled += static_cast<size_t>(n);
        return true;
    }
}

// Passes over the rest of a line too long to hold, up to its line end.
void skip_to_line_end(Input &in) {
    for (;;) {
        const void *end = std::memchr(in.buffer + in.start, '\n', in.filled - in.start);
        if (end != nullptr) {
            in.start = static_cast<size_t>(static_cast<const char *>(end) - in.buffer) + 1;
            return;
        }
        in.start = in.filled;
        if (!read_more(in)) {
            return;
        }
    }
}

// The next line, without its line end, at `line` (inside the buffer, valid
// until the next call).
LineRead next_line(Input &in, char *&line, size_t &length) {
    for (;;) {
        const size_t held = in.filled - in.start;
        const void *end = std::memchr(in.buffer + in.start, '\n', held);
        if (end != nullptr) {
            line = in.buffer + in.start;
            length = static_cast<size_t>(static_cast<const char *>(end) - line);
            in.start += length + 1;
            ++in.line_number;
            return LineRead::LINE;
        }
        if (held == sizeof in.buffer) {
            ++in.line_number;
            skip_to_line_end(in);
            return LineRead::TOO_LONG;
        }
        if (in.ended || !read_more(in)) {
            if (in.filled == in.start) {
                return LineRead::END;
            }
            // A last line without its line end.
            line = in.buffer + in.start;
            length = in.filled - in.start;
            in.start = in.filled;
            ++in.line_number;
            return LineRead::LINE;
        }
    }
}

// ';' between frames reads as a blank, up to a comment. Whether anything but
// blanks and a comment is left.
bool prepare_line(char *line, size_t length) {
    bool words = false;
    for (size_t i = 0; i < length && line[i] != COMMENT_START; ++i) {
        if (line[i] == FRAME_SEPARATOR) {
            line[i] = ' ';
        }
        words = words || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r');
    }
    return words;
}

// A refused line: why on standard error, "9" in its place on standard output.
void refuse_line(uint32_t line_number, const char *why) {
    std::fprintf(stderr, "Transmission Error, line %u: %s\n", static_cast<unsigned>(line_number),
                 why);
    std::puts("9");
    flush_lines();
}

// Reads, checks and prepares the line's transmission; false when refused.
bool read_press(char *line, size_t length, uint32_t line_number, const IrRawCarrier &carrier,
                ToggleMemory &toggle, const char *lirc) {
    IrTextError error;
    if (!ir_parse_transmission_text(line, length, transmission, error, carrier)) {
        char why[IR_TEXT_ERROR_TOKEN_CHARS + IR_TEXT_ERROR_REASON_CHARS + 8];
        if (error.token[0] != '\0') {
            std::snprintf(why, sizeof why, "'%s': %s", error.token, error.reason);
        } else {
            std::snprintf(why, sizeof why, "%s", error.reason);
        }
        refuse_line(line_number, why);
        return false;
    }
    HoldBreach hold;
    if (char why[PRESS_REASON_CHARS];
        !prepare_press(transmission, toggle, hold, why, sizeof why) ||
        (lirc == nullptr && !carrier_may_send(hold, why, sizeof why))) {
        refuse_line(line_number, why);
        return false;
    }
    return true;
}

// wiringPi, or the LIRC device. 0, or main's result after the refusal.
int open_output(const char *lirc) {
    if (lirc != nullptr) {
        return open_lirc_output(lirc);
    }
    if (const int32_t setup = ir_init(); setup < 0) {
        return refuse("wiringPiSetup Error, %d\n", setup);
    }
    lock_memory();
    return 0;
}

// The press, then the dark after it that keeps it apart from the next for
// every receiver. 0, or main's result where the LIRC device failed.
int send_press(const char *lirc) {
    if (lirc != nullptr) {
        if (const int failed = lirc_send_transmission(transmission); failed != 0) {
            return failed;
        }
        const timespec dark = {0, static_cast<long>(STREAM_PRESS_GAP_US) * NS_PER_US};
        nanosleep(&dark, nullptr);
        return 0;
    }
    enter_realtime();
    send_transmission(transmission);
    leave_realtime();
    delayMicroseconds(STREAM_PRESS_GAP_US);
    return 0;
}

} // namespace

int run_stream(const IrRawCarrier &carrier, const char *lirc) {
    // As a new process finds them.
    input.start = 0;
    input.filled = 0;
    input.ended = false;
    input.line_number = 0;
    output_error = 0;
    // The pin line out before the pin is touched; a lost one is told at the end.
    flush_lines();
    if (const int refused = open_output(lirc); refused != 0) {
        return refused;
    }
    ToggleMemory toggle;
    uint32_t presses = 0;
    uint32_t refused = 0;
    char *line = nullptr;
    size_t length = 0;
    for (LineRead read = next_line(input, line, length); read != LineRead::END;
         read = next_line(input, line, length)) {
        if (read == LineRead::TOO_LONG) {
            ++presses;
            ++refused;
            char why[64];
            std::snprintf(why, sizeof why, "a line longer than %u characters",
                          unsigned{STREAM_LINE_MAX_BYTES});
            refuse_line(input.line_number, why);
            continue;
        }
        if (!prepare_line(line, length)) {
            continue;
        }
        ++presses;
        if (!read_press(line, length, input.line_number, carrier, toggle, lirc)) {
            ++refused;
            continue;
        }
        // What goes out, before it goes out.
        ir_write_transmission_line(transmission, stdout, true);
        std::putchar('\n');
        flush_lines();
        if (const int failed = send_press(lirc); failed != 0) {
            return failed;
        }
    }
    if (refused > 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "Stream Error, %u of %u transmissions refused\n",
                     static_cast<unsigned>(refused), static_cast<unsigned>(presses));
        return EXIT_REFUSED;
    }
    flush_lines();
    return finish_run(output_error, presses > refused ? " (codes sent)" : "");
}
