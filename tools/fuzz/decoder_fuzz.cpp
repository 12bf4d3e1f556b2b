// The frame decoder, in two parts chosen by the first input byte.
//
// Free waveforms (even first byte): ir_read on arbitrary waveforms through
// the sysfs stand-in linked into the process. The code buffer sits at the
// very end of an allocation of exactly its length, so that AddressSanitizer
// sees any access past it. Input: buffer length, mode, sampling period, the
// buffer's first content, line faults, then the waveform as 16-bit element
// lengths that alternate between mark and space, a mark first.
//
// Sent frames (odd first byte): random bytes of any format and any length up
// to and past the receiver's buffer, made into a waveform by the real
// encoder (tavisend's ir_send on a recording fake of wiringPi and the
// stand-in's demodulator), distorted only as far as the decoding windows
// take for sure, and played into the receiver's own main, which calls the
// decoder again and again from its wait loop over the one waveform. What it
// prints must be the code sent, or the time-out when the code is one that
// the receiver refuses by design; never any other code. With bit 1 of the
// first byte set, the waveform, without jitter, gets one glitch (a mark
// dropped, a short pulse or an extra bit mark put in, a short dropout inside
// a mark, the beam blocked for 0.6 to 4 ms, a burst soon after the frame):
// then the time-out is always allowed too, but still no other code.

#include "demodulator.h"
#include "fuzz_support.h"
#include "ir_decoder.h"
#include "ir_encoder.h"
#include "ir_format.h"
#include "ir_frame.h"
#include "line_sampling.h"
#include "sysfs_gpio.h"
#include "tavibench/waveform.h" // by its folder: the stand-in has a waveform.h too
#include "tavisim.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int tavirecv_entry(int argc, char **argv);

// The receiver's own buffers, defined in main.cpp.
extern char dir[];
extern char wipi[];

namespace {

std::string wave_path;

void remove_wave() {
    std::remove(wave_path.c_str());
}

void set_line(const std::string &wave, unsigned sample_us, unsigned wave_start_us,
              const std::vector<StandinSetting> &more) {
    write_file(wave_path, wave);
    std::vector<StandinSetting> settings = {
        {"TAVI_SIM_WAVE", wave_path},
        {"TAVI_SIM_WAVE_START_US", std::to_string(wave_start_us)},
        {"TAVI_SIM_SAMPLE_US", std::to_string(sample_us)},
        {"TAVI_SIM_EXPORTED", "17"},
    };
    settings.insert(settings.end(), more.begin(), more.end());
    reset_standin(settings);
}

// ---------------------------------------------------------------- free waveforms

constexpr size_t FREE_HEADER_BYTES = 7;
// Element lengths reach past the 15040 us limit of a level.
constexpr unsigned ELEMENT_LENGTH_MASK = 0x3FFF;
// Faults, byte 4.
constexpr uint8_t VANISH = 1;      // the port goes after byte 5 + 1 readings
constexpr uint8_t EMPTY_FIRST = 2; // the first byte 6 samples yield no text
constexpr uint8_t ODD_TEXT = 4;    // every sample yields a text of the table
const char *const VALUE_TEXTS[] = {"256\n", "-1\n", "1x", " 0", "\n", "2\n", "0", "+1"};

std::string waveform_of(const uint8_t *data, size_t size) {
    std::string text;
    bool mark = true;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const unsigned us = (data[i] | (data[i + 1] << 8)) & ELEMENT_LENGTH_MASK;
        text += std::string(mark ? "pulse " : "space ") + std::to_string(us) + "\n";
        mark = !mark;
    }
    return text;
}

bool is_failure_code(int32_t result) {
    return result >= IR_READ_NEC_CHECK && result <= IR_READ_NO_LEADER;
}

// Whole AEHA bytes (three or more, fewer than fill a 32-byte buffer, also
// for the other mode values), NEC's 32 bits, SIRC's 15 and 20 (counted 16
// and 21).
bool is_count_a_format_sends(int32_t result) {
    const bool whole_bytes = result >= 24 && result < 256 && result % 8 == 0;
    return whole_bytes || result == 16 || result == 21;
}

void free_waveform(const uint8_t *data, size_t size) {
    if (size < FREE_HEADER_BYTES) {
        return;
    }
    const uint8_t length = data[0];
    const uint8_t mode = data[1];
    const unsigned sample_us = 8 + data[2] % 57;
    const uint8_t fill = data[3];
    const uint8_t faults = data[4];
    set_line(
        waveform_of(data + FREE_HEADER_BYTES, size - FREE_HEADER_BYTES), sample_us, 0,
        {
            {"TAVI_SIM_VANISH_AFTER", (faults & VANISH) != 0 ? std::to_string(data[5] + 1) : ""},
            {"TAVI_SIM_VALUE_EMPTY", (faults & EMPTY_FIRST) != 0 ? std::to_string(data[6]) : ""},
            {"TAVI_SIM_VALUE_TEXT", (faults & ODD_TEXT) != 0 ? VALUE_TEXTS[(faults >> 3) % 8] : ""},
        });
    std::strcpy(gpio, "/sys/class/gpio/gpio17/value");
    micros_time = {};
    micros_sec = 0;
    micros_prev = 0;
    fgpio = nullptr;

    // Exactly `length` bytes; a zero-length allocation has no byte at all.
    const std::unique_ptr<uint8_t[]> code(new uint8_t[length]);
    std::memset(code.get(), fill, length);
    const int32_t result = ir_read(code.get(), length, mode);

    const std::string what = "length " + std::to_string(length) + ", mode " + std::to_string(mode) +
                             ", result " + std::to_string(result);
    FUZZ_CHECK(is_failure_code(result) || is_count_a_format_sends(result), what);
    if (result > 0) {
        FUZZ_CHECK((result + 7) / 8 <= length, what);
    }
    if (length < 2) {
        FUZZ_CHECK(result == IR_READ_EMPTY && tavisim_sample_count() == 0, what);
    }
    // Only the format in effect has its check: AEHA by name or recognised,
    // NEC the same; a SIRC frame or another mode value has none.
    if (result == IR_READ_AEHA_CHECK) {
        FUZZ_CHECK(mode == 0 || mode == 255, what);
    }
    if (result == IR_READ_NEC_CHECK) {
        FUZZ_CHECK(mode == 1 || mode == 255, what);
    }
}

// ---------------------------------------------------------------- the encoder

// The fake wiringPi under ir_send: a virtual clock that delayMicroseconds
// advances, and the output pin's level fed to a receiver module's
// demodulator, which writes the waveform into memory.
struct Transmitter {
    uint64_t now_us = 0;
    Demodulator demod;
};
Transmitter tx;

} // namespace

extern "C" int wiringPiSetup(void) {
    return 0;
}

extern "C" void pinMode(int /*pin*/, int /*mode*/) {}

extern "C" void digitalWrite(int pin, int value) {
    if (pin == IR_OUT) {
        demod_level(tx.demod, tx.now_us, value != 0);
    }
}

extern "C" void delayMicroseconds(unsigned int howLong) {
    tx.now_us += howLong;
}

namespace {

// The waveform that ir_send makes of the code, as a receiver module puts it out.
Waveform sent_waveform(const std::vector<uint8_t> &code, uint8_t format) {
    char *text = nullptr;
    size_t size = 0;
    tx = Transmitter{};
    tx.demod.out = open_memstream(&text, &size);
    if (tx.demod.out == nullptr) {
        fuzz_fail(__FILE__, __LINE__, "open_memstream failed");
    }
    ir_init();
    ir_send(code.data(), static_cast<uint8_t>(code.size()), format);
    demod_finish(tx.demod, tx.now_us);
    std::fclose(tx.demod.out);

    // "pulse N" and "space N" lines.
    constexpr size_t KIND_CHARS = 6;
    Waveform wave;
    for (const char *at = text; *at != '\0';) {
        char *end = nullptr;
        const uint64_t us = std::strtoull(at + KIND_CHARS, &end, 10);
        if (end == at + KIND_CHARS) {
            break;
        }
        wave_append(wave, std::strncmp(at, "pulse ", KIND_CHARS) == 0, static_cast<uint32_t>(us));
        at = *end == '\n' ? end + 1 : end;
    }
    std::free(text);
    return wave;
}

// ---------------------------------------------------------------- sent frames

constexpr size_t SENT_HEADER_BYTES = 5;
// Byte 0: the format (its low two bits, modulo 3), and two flags.
constexpr uint8_t RECOGNISE = 4;  // tavirecv recognises the format instead of being told
constexpr uint8_t MAKE_VALID = 8; // the bytes are made to pass their format's check
// Byte 1: the byte count, 2 and up. AEHA and NEC run past the 32-byte buffer,
// SIRC past the three bytes that it fills.
constexpr unsigned PULSE_DISTANCE_COUNTS = 35;
constexpr unsigned SIRC_COUNTS = 7;
// Byte 2: the sampling period, 10 to 56 us. Byte 3: the start, whose last
// digits are the phase at which the sampling meets the frame. Byte 4: the
// stretch, -80 to +120 us. Then the code bytes, then one byte of jitter per
// element, up to 8 % either way (none once the input runs out).
//
// Together these stay inside what the decoding windows take at any phase:
// the window model of tools/benchmarks/ guarantees every format with 8 % jitter
// and a stretch of -80..+120 us up to a period of 63 us.
constexpr unsigned SAMPLE_US_MIN = 10;
constexpr unsigned SAMPLE_US_SPAN = 47;
constexpr unsigned START_US_MIN = 1000;
constexpr int32_t STRETCH_US_MIN = -80;
constexpr int32_t STRETCH_US_SPAN = 201;
constexpr int64_t JITTER_PERCENT = 8;
constexpr int64_t JITTER_BYTE_MIDDLE = 128;

// A second boundary of the wall clock this long after the waveform ends
// tavirecv's wait of one second. Every decode attempt starts at a low sample
// and passes its leader before the waveform ends, so the wait is checked
// only once the last attempt is over and no later attempt restarts it: the
// program has made every attempt that it would make with any longer wait.
constexpr int64_t WAIT_ENDS_AFTER_WAVE_US = 1000;
constexpr int64_t CLOCK_BASE_US = 1767225600000000;
constexpr const char *TIMED_OUT = "00 \n";

uint8_t aeha_nibble(uint8_t byte0, uint8_t byte1) {
    return static_cast<uint8_t>((byte0 ^ (byte0 >> 4) ^ byte1 ^ (byte1 >> 4)) & 0x0F);
}

void make_valid(std::vector<uint8_t> &code, uint8_t format) {
    if (format == IR_AEHA && code.size() >= 3) {
        code[2] = static_cast<uint8_t>((code[2] & 0xF0) | aeha_nibble(code[0], code[1]));
    } else if (format == IR_NEC && code.size() >= 4) {
        code[3] = static_cast<uint8_t>(~code[2]);
    }
}

// What tavirecv prints for the code when every element lands in its window:
// its bytes when it takes the code, else its time-out. It takes only the
// counts a format sends (AEHA three bytes or more, NEC four, SIRC the two of
// a 15-bit frame) and refuses a frame that fills its buffer (32 bytes),
// bytes 0 and 1 both 0, and codes that fail their check. The buffer starts
// zeroed.
bool count_taken(size_t count, uint8_t format) {
    switch (format) {
    case IR_SIRC:
        return count == 2;
    case IR_NEC:
        return count == 4;
    default:
        return count >= 3 && count < IR_CODE_BUFFER_BYTES;
    }
}

std::string expected_output(const std::vector<uint8_t> &code, uint8_t format) {
    const size_t count = code.size();
    if (!count_taken(count, format)) {
        return TIMED_OUT;
    }
    std::vector<uint8_t> got(code);
    if (format == IR_SIRC) {
        got[0] &= 0x7F; // bit 7 is never sent
    }
    got.resize(IR_CODE_BUFFER_BYTES, 0);
    if (got[0] == 0 && got[1] == 0) {
        return TIMED_OUT;
    }
    if (format == IR_AEHA && (got[2] & 0x0F) != aeha_nibble(got[0], got[1])) {
        return TIMED_OUT;
    }
    if (format == IR_NEC && (got[2] ^ got[3]) != 0xFF) {
        return TIMED_OUT;
    }
    std::string line;
    for (size_t i = 0; i < count; ++i) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X ", got[i]);
        line += text;
    }
    return line + "\n";
}

std::string hex_of(const std::vector<uint8_t> &code) {
    std::string text;
    for (uint8_t b : code) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", b);
        text += part;
    }
    return text;
}

// Back to the state of a new process.
struct ReceiverState {
    std::string gpio, dir, wipi;
};
ReceiverState original;

void reset_receiver() {
    std::strcpy(gpio, original.gpio.c_str());
    std::strcpy(dir, original.dir.c_str());
    std::strcpy(wipi, original.wipi.c_str());
    std::memset(buf, 0, sizeof buf);
    micros_time = {};
    micros_sec = 0;
    micros_prev = 0;
    fgpio = nullptr;
}

// ---------------------------------------------------------------- glitches

// The waveform with [from, from + length) made one level.
Waveform painted(const Waveform &wave, uint64_t from, uint64_t length, bool mark) {
    Waveform out;
    uint64_t at = 0;
    const uint64_t to = from + length;
    for (const WaveElement &e : wave) {
        const uint64_t end = at + e.us;
        const uint64_t before = std::min(end, std::max(at, from)) - at;
        const uint64_t after = end - std::max(at, std::min(end, to));
        wave_append(out, e.mark, static_cast<uint32_t>(before));
        wave_append(out, mark, static_cast<uint32_t>(e.us - before - after));
        wave_append(out, e.mark, static_cast<uint32_t>(after));
        at = end;
    }
    if (to > at) {
        wave_append(out, false, static_cast<uint32_t>(from > at ? from - at : 0));
        wave_append(out, mark, static_cast<uint32_t>(to - std::max(at, from)));
    }
    return out;
}

// Where the element that spans `at` starts, and its length.
struct Span {
    uint64_t start;
    uint32_t us;
    bool mark;
};
Span element_at(const Waveform &wave, uint64_t at) {
    uint64_t start = 0;
    for (const WaveElement &e : wave) {
        if (at < start + e.us) {
            return {start, e.us, e.mark};
        }
        start += e.us;
    }
    return {start, 0, false};
}

// The end of the first frame's last mark: the first space of 6 ms or more.
uint64_t first_frame_end(const Waveform &wave) {
    uint64_t at = 0;
    for (const WaveElement &e : wave) {
        if (!e.mark && e.us >= IR_FRAME_GAP_MIN_US) {
            return at;
        }
        at += e.us;
    }
    return at;
}

constexpr size_t GLITCH_BYTES = 4;
enum Glitch : uint8_t {
    DROPPED_MARK,
    SHORT_PULSE,    // 60 to 200 us of light in a space
    EXTRA_MARK,     // a bit's mark in a space
    SHORT_DROPOUT,  // 60 to 200 us of dark in a mark
    BLOCKED_BEAM,   // 0.6 to 4 ms of dark
    TRAILING_BURST, // 100 to 600 us of light 0.2 to 7.5 ms after the first frame
    GLITCH_KINDS
};
constexpr uint32_t BIT_MARK_US[] = {468, 546, 598};

// One glitch, from four input bytes: its kind, where in the waveform (a
// 16-bit fraction of its length) and how long.
Waveform glitched(const Waveform &wave, const uint8_t *g, uint8_t format, std::string &what) {
    const uint8_t kind = g[0] % GLITCH_KINDS;
    const uint64_t at = wave_duration_us(wave) * (g[1] | (g[2] << 8)) / 65536;
    const Span e = element_at(wave, at);
    const uint32_t short_us = 60 + g[3] % 141;
    switch (kind) {
    case DROPPED_MARK: {
        const Span m = e.mark ? e : element_at(wave, e.start + e.us);
        what = "mark at " + std::to_string(m.start) + " us dropped";
        return painted(wave, m.start, m.us, false);
    }
    case SHORT_PULSE:
        what = std::to_string(short_us) + " us pulse at " + std::to_string(at) + " us";
        return painted(wave, at, short_us, true);
    case EXTRA_MARK: {
        // A mark of its own, in the middle of the first space from `at` on
        // that holds it with a bit's length of dark either side (one that
        // joins a mark only makes that mark longer).
        const uint32_t us = BIT_MARK_US[format];
        for (Span space = e; space.us > 0; space = element_at(wave, space.start + space.us)) {
            if (!space.mark && space.us >= 3 * us) {
                const uint64_t from = space.start + (space.us - us) / 2;
                what = std::to_string(us) + " us mark at " + std::to_string(from) + " us";
                return painted(wave, from, us, true);
            }
        }
        what = "no space for an extra mark";
        return wave;
    }
    case SHORT_DROPOUT:
        what = std::to_string(short_us) + " us dropout at " + std::to_string(at) + " us";
        return painted(wave, at, short_us, false);
    case BLOCKED_BEAM: {
        const uint32_t us = 600 + g[3] * 3400U / 255;
        what = "beam blocked for " + std::to_string(us) + " us at " + std::to_string(at) + " us";
        return painted(wave, at, us, false);
    }
    default: {
        const uint64_t after = 200 + (g[1] | (g[2] << 8)) * 7300ULL / 65535;
        const uint32_t us = 100 + g[3] * 500U / 255;
        const uint64_t from = first_frame_end(wave) + after;
        what = std::to_string(us) + " us burst " + std::to_string(after) + " us after the frame";
        return painted(wave, from, us, true);
    }
    }
}

void sent_frame(const uint8_t *data, size_t size, bool with_glitch) {
    if (size < SENT_HEADER_BYTES + (with_glitch ? GLITCH_BYTES : 0)) {
        return;
    }
    const uint8_t *glitch = data + SENT_HEADER_BYTES;
    const uint8_t format = (data[0] & 3) % 3;
    const bool recognise = (data[0] & RECOGNISE) != 0;
    const size_t count = 2 + data[1] % (format == IR_SIRC ? SIRC_COUNTS : PULSE_DISTANCE_COUNTS);
    const unsigned sample_us = SAMPLE_US_MIN + data[2] % SAMPLE_US_SPAN;
    const unsigned start_us = START_US_MIN + data[3];
    const int64_t stretch_us = STRETCH_US_MIN + data[4] % STRETCH_US_SPAN;
    size_t at = SENT_HEADER_BYTES + (with_glitch ? GLITCH_BYTES : 0);
    std::vector<uint8_t> code(count, 0);
    for (size_t i = 0; i < count && at < size; ++i) {
        code[i] = data[at++];
    }
    if ((data[0] & MAKE_VALID) != 0) {
        make_valid(code, format);
    }

    // Jitter (the sender's timing), then the stretch (the receiver module's).
    // A glitch comes on a frame without jitter, as the windows are sure to
    // take the glitch's neighbours only then.
    Waveform wave;
    for (const WaveElement &e : sent_waveform(code, format)) {
        int64_t us = e.us;
        if (at < size && !with_glitch) {
            us += e.us * (data[at++] - JITTER_BYTE_MIDDLE) * JITTER_PERCENT /
                  (JITTER_BYTE_MIDDLE * 100);
        }
        us += e.mark ? stretch_us : -stretch_us;
        wave_append(wave, e.mark, static_cast<uint32_t>(us));
    }
    std::string glitch_text;
    if (with_glitch) {
        wave = glitched(wave, glitch, format, glitch_text);
    }
    // The wait's second ends soon after the waveform: the clock starts that
    // far before a second boundary.
    const int64_t to_boundary_us =
        start_us + static_cast<int64_t>(wave_duration_us(wave)) + WAIT_ENDS_AFTER_WAVE_US;
    set_line(wave_to_trace(wave), sample_us, start_us,
             {{"TAVI_SIM_CLOCK_US", std::to_string(CLOCK_BASE_US + 1000000 - to_boundary_us)}});
    reset_receiver();

    std::string port = "17";
    std::string mode = recognise ? "255" : std::to_string(format);
    std::string wait = "1";
    std::string name = "tavirecv";
    char *argv[] = {name.data(), port.data(), mode.data(), wait.data(), nullptr};
    const CapturedRun run = capture_entry(tavirecv_entry, 4, argv);

    const std::string expected = expected_output(code, format);
    const std::string what = "format " + std::to_string(format) + (recognise ? " recognised" : "") +
                             ", " + std::to_string(count) + " bytes " + hex_of(code) +
                             ", sampled every " + std::to_string(sample_us) + " us, stretch " +
                             std::to_string(stretch_us) + " us" +
                             (with_glitch ? ", " + glitch_text : "") + "\nexpected: " + expected +
                             "printed: " + run.out + "stderr: " + run.err;
    FUZZ_CHECK(run.status == 0 && run.err.empty(), what);
    FUZZ_CHECK(run.out == expected || (with_glitch && run.out == TIMED_OUT), what);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
    original = {gpio, dir, wipi};
    wave_path = scratch_file("decoder");
    std::atexit(remove_wave);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    if ((data[0] & 1) != 0) {
        sent_frame(data + 1, size - 1, (data[0] & 2) != 0);
    } else {
        free_waveform(data + 1, size - 1);
    }
    return 0;
}
