// The receiver's decoding, in three parts chosen by the first input byte.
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
//
// Transmissions (bit 2 of the first byte set): a press of any protocol of
// the table (a random code of it, made by the tests' random_code from four
// input bytes, laid out by its repeat rule and encoded by the protocols'
// own encoders) or a whole real capture (../shared/captures, where it is),
// with one distortion: a spike of 1 us up to two sampling periods, a
// dropout up to a whole mark, the receiver joining mid-press, a leader mark
// or space 30 % short to 30 % long, another press 0.5 to 2 ms after the
// first frame, the levels after the leaders at another unit, or instead
// RC5's bits at half bits of 480 to 560 us, which is no protocol's. Played
// into the receiver's main in a classic mode (0, 1, 2, 255), with the name
// of the protocol sent or of another, or with --all, on the value file or
// the character device. A code may come out only where, encoded by its
// protocol, it reproduces a frame that was sent as the encoder made it (or
// as the remote's recording holds it); everything else is raw or refused.
// Undistorted, sampled every 10 us, --all names what the one decoding names
// in process.

#include "captures.h"
#include "demodulator.h"
#include "fuzz_support.h"
#include "ir_decoder.h"
#include "ir_encoder.h"
#include "ir_format.h"
#include "ir_frame.h"
#include "line_sampling.h"
#include "philips.h"
#include "protocol_codes.h"
#include "protocol_table.h"
#include "sysfs_gpio.h"
#include "tavibench/waveform.h" // by its folder: the stand-in has a waveform.h too
#include "tavisim.h"
#include "transmission_decoder.h"
#include "transmission_text.h"
#include "waves.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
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
    // The caller's settings take the place of these (an empty value: unset).
    for (const StandinSetting &m : more) {
        const auto same =
            std::find_if(settings.begin(), settings.end(),
                         [&](const StandinSetting &s) { return std::strcmp(s.name, m.name) == 0; });
        if (same != settings.end()) {
            same->value = m.value;
        } else {
            settings.push_back(m);
        }
    }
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
    bool lit = true;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const unsigned us = (data[i] | (data[i + 1] << 8)) & ELEMENT_LENGTH_MASK;
        text += std::string(lit ? "pulse " : "space ") + std::to_string(us) + "\n";
        lit = !lit;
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
    // Set by main where it takes the character device, and never set back.
    line_source = LineSource::sysfs_value;
}

// ---------------------------------------------------------------- glitches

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
        for (Span dark = e; dark.us > 0; dark = element_at(wave, dark.start + dark.us)) {
            if (!dark.mark && dark.us >= 3 * us) {
                const uint64_t from = dark.start + (dark.us - us) / 2;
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

// ---------------------------------------------------------------- transmissions, every mode

// The source of a transmission, byte 0 of the part.
constexpr uint8_t FROM_CAPTURE = 1;
constexpr size_t TRANSMISSION_HEADER_BYTES = 10;
constexpr size_t SEED_BYTES = 4;

// What the line shows, and what was sent: each frame as its protocol's
// encoder makes it (or as a remote recorded), undistorted. A code may come
// out only where, encoded, it reproduces one of these.
struct Scenario {
    Waveform wave;
    std::vector<size_t> frame_starts; // the index in `wave` of each frame's first mark
    std::vector<std::vector<uint32_t>> sent;
    std::string what;
};

std::vector<Capture> captures;

void add_frame(Scenario &s, const std::vector<uint32_t> &frame, uint32_t gap_before_us) {
    wave_append(s.wave, false, gap_before_us);
    s.frame_starts.push_back(s.wave.size());
    for (size_t i = 0; i < frame.size(); ++i) {
        wave_append(s.wave, i % 2 == 0, frame[i]);
    }
    s.sent.push_back(frame);
}

// A random code of the protocol, from four input bytes, as one press sends
// it; false for a protocol that random_code does not know.
bool add_press(Scenario &s, uint8_t protocol, const uint8_t *seed, uint32_t gap_before_us) {
    std::seed_seq seq(seed, seed + SEED_BYTES);
    std::mt19937 random(seq);
    const std::vector<uint8_t> bytes = random_code(protocol, random);
    auto t = std::make_unique<IrTransmission>();
    if (ir_add_protocol_frame(*t, protocol, bytes.data(), static_cast<uint8_t>(bytes.size()), 0) !=
            IR_OK ||
        ir_apply_repeat_rule(*t) != IR_OK) {
        return false;
    }
    const IrFrame &first = t->frames[0];
    s.what += code_text(first.protocol,
                        std::vector<uint8_t>(first.bytes, first.bytes + first.byte_count)) +
              " ";
    for (uint8_t f = 0; f < t->frame_count; ++f) {
        std::vector<uint32_t> frame(IR_TRANSMISSION_MAX_DURATIONS);
        uint16_t count = 0;
        if (ir_encode_frame(*t, t->frames[f], frame.data(), IR_TRANSMISSION_MAX_DURATIONS, count) !=
            IR_OK) {
            return false;
        }
        frame.resize(count);
        add_frame(s, frame, f == 0 ? gap_before_us : t->frames[f].gap_before_us);
    }
    return true;
}

// A capture's whole recording, its frames split where the receiver splits
// them.
void add_capture(Scenario &s, const Capture &c) {
    std::vector<uint32_t> d = c.full_us.empty() ? c.frame_us : c.full_us;
    if (d.size() % 2 == 0) {
        d.pop_back();
    }
    s.what += c.id + " ";
    std::vector<uint32_t> frame;
    uint32_t gap = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        if (i % 2 == 1 && d[i] >= IR_FRAME_GAP_MIN_US) {
            add_frame(s, frame, gap);
            frame.clear();
            gap = d[i];
        } else {
            frame.push_back(d[i]);
        }
    }
    add_frame(s, frame, gap);
}

// What a receiver between a remote and tavirecv may do to the line, and
// frames of no protocol.
enum Distortion : uint8_t {
    CLEAN,
    SPIKE,         // one level of 1 us up to two sampling periods, in a mark or a space
    DROPOUT,       // dark in a mark, up to the whole mark
    JOINED,        // the receiver starts to look mid-press
    LEADER,        // a frame's leader mark or space 30 % short to 30 % long
    TWO_FRAMES,    // another press of another code 0.5 to 2 ms after the first frame
    OTHER_UNIT,    // the levels after the leaders at 0.55 to 1.8 times
    BIPHASE_500US, // no protocol's: RC5's bits at half bits of 480 to 560 us
    DISTORTIONS
};

// Every element of frames from `first` of each on, scaled by percent / 100.
void scale_frames(Scenario &s, size_t first, uint32_t percent) {
    for (const size_t start : s.frame_starts) {
        for (size_t i = start + first; i < s.wave.size() && (s.wave[i].mark || i == start + first ||
                                                             s.wave[i].us < IR_FRAME_GAP_MIN_US);
             ++i) {
            s.wave[i].us = std::max<uint32_t>(1, s.wave[i].us * percent / 100);
        }
    }
}

// A distortion's parameters, bytes 5 to 9 of the part and the second seed.
struct How {
    uint8_t kind;
    uint32_t where; // a 16-bit fraction of the waveform
    uint8_t size;
    uint8_t other; // another protocol
    const uint8_t *second_seed;
    unsigned sample_us;
};

void spike(Scenario &s, const How &h, uint64_t at) {
    const uint64_t us = 1 + h.size % (2 * h.sample_us - 1);
    const Span e = element_at(s.wave, at);
    s.what += ", " + std::to_string(us) + " us spike at " + std::to_string(at) + " us";
    s.wave = painted(s.wave, at, us, !e.mark);
}

void dropout(Scenario &s, const How &h, uint64_t at) {
    const Span e = element_at(s.wave, at);
    const Span m = e.mark ? e : element_at(s.wave, e.start + e.us);
    const uint64_t us = 1 + uint64_t{m.us} * h.size / 256;
    const uint64_t from = m.start + (m.us - std::min<uint64_t>(us, m.us)) * (h.where & 0xFF) / 255;
    s.what += ", " + std::to_string(us) + " us dropout at " + std::to_string(from) + " us";
    s.wave = painted(s.wave, from, us, false);
}

// Joined inside a frame's leader mark, a receiver sees a shorter leader,
// which may be another protocol's whole (NEC's cut to Samsung32's 4.5 ms:
// the two differ in their leader marks alone): the join moves to the space
// after it. Short leaders are LEADER's.
void join(Scenario &s, uint64_t at) {
    uint64_t join_at = at;
    for (const size_t start : s.frame_starts) {
        const uint64_t from = element_start(s.wave, start);
        if (at >= from && at < from + s.wave[start].us) {
            join_at = from + s.wave[start].us;
        }
    }
    s.what += ", joined at " + std::to_string(join_at) + " us";
    s.wave = joined_at(s.wave, join_at);
}

void leader(Scenario &s, const How &h) {
    const uint32_t percent = 70 + h.size % 61;
    const bool every_frame = (h.where & 2) != 0;
    s.what += ", leader " + std::string((h.where & 1) != 0 ? "space" : "mark") + " at " +
              std::to_string(percent) + " %" + (every_frame ? " in every frame" : "");
    for (size_t f = 0; f < (every_frame ? s.frame_starts.size() : 1); ++f) {
        // A frame of one mark has no leader space.
        const size_t at = s.frame_starts[f] + (h.where & 1);
        if (at < s.wave.size()) {
            s.wave[at].us = std::max<uint32_t>(1, s.wave[at].us * percent / 100);
        }
    }
}

// The first frame alone, then another press.
void two_frames(Scenario &s, const How &h) {
    const uint8_t protocol = static_cast<uint8_t>(1 + h.other % (IR_PROTOCOL_COUNT - 1));
    const size_t second = s.frame_starts.size() > 1 ? s.frame_starts[1] - 1 : s.wave.size();
    s.wave.resize(second);
    s.frame_starts.resize(1);
    s.sent.resize(1);
    s.what += "then ";
    if (!add_press(s, protocol, h.second_seed, 500 + h.size * 6U)) {
        s.what += "(none)";
    }
}

void other_unit(Scenario &s, const How &h) {
    const uint32_t percent = 55 + h.size % 126;
    s.what += ", levels after the leader at " + std::to_string(percent) + " %";
    scale_frames(s, 2, percent);
}

// No code is sent: RC5's bits at another half bit, three frames 12.5 ms
// apart, as a lamp's remote sends them.
void biphase_500us(Scenario &s, const How &h) {
    const uint32_t half = 480 + h.size % 81;
    Scenario lamp;
    if (!add_press(lamp, IR_PROTOCOL_RC5, h.second_seed, 0)) {
        return;
    }
    s = Scenario{};
    s.what = "RC5's bits at " + std::to_string(half) + " us halves, three 12.5 ms apart";
    for (int i = 0; i < 3; ++i) {
        std::vector<uint32_t> frame = lamp.sent[0];
        for (uint32_t &us : frame) {
            us = us * half / RC5_HALF_BIT_US;
        }
        add_frame(s, frame, i == 0 ? 0 : 12500);
    }
    s.sent.clear();
}

void distort(Scenario &s, const How &h) {
    const uint64_t at = wave_duration_us(s.wave) * h.where / 65536;
    switch (h.kind) {
    case SPIKE:
        spike(s, h, at);
        return;
    case DROPOUT:
        dropout(s, h, at);
        return;
    case JOINED:
        join(s, at);
        return;
    case LEADER:
        leader(s, h);
        return;
    case TWO_FRAMES:
        two_frames(s, h);
        return;
    case OTHER_UNIT:
        other_unit(s, h);
        return;
    case BIPHASE_500US:
        biphase_500us(s, h);
        return;
    default:
        return;
    }
}

// The modes, byte 3 of the part: the classic values, the protocol sent by
// its name, another protocol's name (byte 9), --all; bit 7: on the
// character device.
constexpr uint8_t ON_CHARDEV = 0x80;
enum ModeKind : uint8_t {
    CLASSIC_AEHA,
    CLASSIC_NEC,
    CLASSIC_SIRC,
    CLASSIC_ANY,
    NAMED,
    OTHER_NAMED,
    ALL,
    MODE_KINDS
};
const char *const CLASSIC_VALUES[] = {"0", "1", "2", "255"};

// Whether the classic value takes a protocol's frames.
bool classic_takes(uint8_t mode, uint8_t protocol) {
    const bool aeha = protocol == IR_PROTOCOL_AEHA || protocol == IR_PROTOCOL_KASEIKYO;
    const bool nec = protocol == IR_PROTOCOL_NEC;
    const bool sirc = protocol == IR_PROTOCOL_SIRC15 || protocol == IR_PROTOCOL_SIRC20;
    return (mode == CLASSIC_AEHA && aeha) || (mode == CLASSIC_NEC && nec) ||
           (mode == CLASSIC_SIRC && sirc) || (mode == CLASSIC_ANY && (aeha || nec || sirc));
}

bool was_sent(const Scenario &s, const IrCode &code) {
    return std::any_of(s.sent.begin(), s.sent.end(), [&](const std::vector<uint32_t> &frame) {
        return ir_code_reproduces(code, frame.data(), static_cast<uint16_t>(frame.size()));
    });
}

// A classic line names a code that was sent: its bytes as a code of some
// protocol that the value takes.
void check_classic_line(const Scenario &s, uint8_t mode, const std::string &out,
                        const std::string &what) {
    if (out == TIMED_OUT) {
        return;
    }
    IrCode code;
    for (size_t at = 0; at + 3 <= out.size() && code.byte_count < IR_FRAME_MAX_BYTES; at += 3) {
        code.bytes[code.byte_count++] =
            static_cast<uint8_t>(std::strtoul(out.substr(at, 2).c_str(), nullptr, 16));
    }
    bool sent = false;
    for (uint8_t p = 1; p < IR_PROTOCOL_COUNT && !sent; ++p) {
        code.protocol = p;
        sent = classic_takes(mode, p) && was_sent(s, code);
    }
    FUZZ_CHECK(sent, what);
}

// Transmission text names only codes that were sent.
std::vector<IrCode> check_text(const Scenario &s, const std::string &out, const std::string &what) {
    std::vector<IrCode> named;
    if (out == TIMED_OUT) {
        return named;
    }
    auto t = std::make_unique<IrTransmission>();
    IrTextError error;
    FUZZ_CHECK(ir_parse_transmission_text(out.data(), out.size(), *t, error), what + error.reason);
    for (uint8_t f = 0; f < t->frame_count; ++f) {
        if (t->frames[f].protocol != IR_RAW) {
            FUZZ_CHECK(was_sent(s, t->frames[f]), what + "frame " + std::to_string(f + 1));
            named.push_back(t->frames[f]);
        }
    }
    return named;
}

// The codes that the one decoding names in the undistorted transmission.
std::vector<IrCode> named_in_process(const Scenario &s) {
    std::vector<uint32_t> recording;
    for (const WaveElement &e : s.wave) {
        if (!recording.empty() || e.mark) {
            recording.push_back(e.us);
        }
    }
    auto t = std::make_unique<IrTransmission>();
    std::vector<IrCode> named;
    if (ir_decode_transmission(recording.data(), static_cast<uint16_t>(recording.size()), *t) ==
        IR_OK) {
        for (uint8_t f = 0; f < t->frame_count; ++f) {
            if (t->frames[f].protocol != IR_RAW) {
                named.push_back(t->frames[f]);
            }
        }
    }
    return named;
}

void sent_transmission(const uint8_t *data, size_t size) {
    if (size < TRANSMISSION_HEADER_BYTES + 2 * SEED_BYTES) {
        return;
    }
    const uint8_t *h = data;
    const uint8_t *first_seed = data + TRANSMISSION_HEADER_BYTES;
    const uint8_t *second_seed = first_seed + SEED_BYTES;
    Scenario s;
    const bool from_capture = (h[0] & FROM_CAPTURE) != 0;
    if (from_capture) {
        if (captures.empty()) {
            return; // not beside the project
        }
        add_capture(s, captures[(h[1] | (h[2] << 8)) % captures.size()]);
    } else if (!add_press(s, static_cast<uint8_t>(1 + h[1] % (IR_PROTOCOL_COUNT - 1)), first_seed,
                          0)) {
        return;
    }
    const unsigned sample_us = h[4] < 128 ? 10 : 10 + h[4] % 41;
    const std::vector<IrCode> clean = named_in_process(s);
    const How how = {.kind = static_cast<uint8_t>(h[5] % DISTORTIONS),
                     .where = static_cast<uint32_t>(h[6] | (h[7] << 8)),
                     .size = h[8],
                     .other = h[9],
                     .second_seed = second_seed,
                     .sample_us = sample_us};
    distort(s, how);
    if (s.wave.empty()) {
        return;
    }

    const uint8_t mode = (h[3] & ~ON_CHARDEV) % MODE_KINDS;
    const bool chardev = (h[3] & ON_CHARDEV) != 0;
    // The protocol sent, or the one the capture's first frame is named.
    uint8_t sent_protocol = static_cast<uint8_t>(1 + h[1] % (IR_PROTOCOL_COUNT - 1));
    if (from_capture) {
        sent_protocol = clean.empty() ? static_cast<uint8_t>(IR_PROTOCOL_NEC) : clean[0].protocol;
    }
    std::vector<std::string> args = {"tavirecv"};
    if (chardev) {
        args.emplace_back("--chardev");
    }
    if (mode == ALL) {
        args.insert(args.end(), {"--all", "17", "1"});
    } else if (mode == NAMED || mode == OTHER_NAMED) {
        const uint8_t named = mode == NAMED
                                  ? sent_protocol
                                  : static_cast<uint8_t>(1 + h[9] % (IR_PROTOCOL_COUNT - 1));
        args.insert(args.end(), {"17", ir_protocol_info(named).name, "1"});
    } else {
        args.insert(args.end(), {"17", CLASSIC_VALUES[mode], "1"});
    }

    const int64_t to_boundary_us =
        START_US_MIN + static_cast<int64_t>(wave_duration_us(s.wave)) + WAIT_ENDS_AFTER_WAVE_US;
    std::vector<StandinSetting> more = {
        {"TAVI_SIM_CLOCK_US", std::to_string(CLOCK_BASE_US + 1000000 - to_boundary_us)}};
    if (chardev) {
        more.push_back({"TAVI_SIM_EXPORTED", ""});
    }
    set_line(wave_to_trace(s.wave), sample_us, START_US_MIN, more);
    reset_receiver();
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const CapturedRun run =
        capture_entry(tavirecv_entry, static_cast<int>(args.size()), argv.data());

    std::string what = s.what + ", sampled every " + std::to_string(sample_us) + " us, args";
    for (size_t i = 1; i < args.size(); ++i) {
        what += " " + args[i];
    }
    what += "\nprinted: " + run.out + "stderr: " + run.err;
    FUZZ_CHECK(run.status == 0 && run.err.empty(), what);
    if (mode < NAMED) {
        check_classic_line(s, mode, run.out, what);
        return;
    }
    const std::vector<IrCode> named = check_text(s, run.out, what);
    // Undistorted and sampled finely, the program names what the one
    // decoding names in process.
    if (mode == ALL && how.kind == CLEAN && !from_capture && sample_us == 10) {
        FUZZ_CHECK(named.size() == clean.size() &&
                       std::equal(named.begin(), named.end(), clean.begin(), ir_codes_equal),
                   what + "named in process: " + std::to_string(clean.size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
    original = {gpio, dir, wipi};
    std::string error;
    if (!load_captures(DECODER_FUZZ_CAPTURES, captures, error)) {
        captures.clear();
    }
    wave_path = scratch_file("decoder");
    std::atexit(remove_wave);
    return 0;
}

// The first byte's bit that chooses the third part.
constexpr uint8_t TRANSMISSIONS = 4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    if ((data[0] & TRANSMISSIONS) != 0) {
        sent_transmission(data + 1, size - 1);
    } else if ((data[0] & 1) != 0) {
        sent_frame(data + 1, size - 1, (data[0] & 2) != 0);
    } else {
        free_waveform(data + 1, size - 1);
    }
    return 0;
}
