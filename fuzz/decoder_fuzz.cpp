// The frame decoder fed arbitrary waveforms through the sysfs stand-in
// linked into the process. The code buffer sits at the very end of an
// allocation of exactly its length, so that AddressSanitizer sees any access
// past it. Input: buffer length, mode, sampling period, the buffer's first
// content, line faults, then the waveform as 16-bit element lengths that
// alternate between mark and space, a mark first.

#include "fuzz_support.h"
#include "ir_decoder.h"
#include "line_sampling.h"
#include "sysfs_gpio.h"
#include "tavisim.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t HEADER_BYTES = 7;
// Element lengths reach past the 15040 us limit of a level.
constexpr unsigned ELEMENT_LENGTH_MASK = 0x3FFF;
// Faults, byte 4.
constexpr uint8_t VANISH = 1;      // the port goes after byte 5 + 1 readings
constexpr uint8_t EMPTY_FIRST = 2; // the first byte 6 samples yield no text
constexpr uint8_t ODD_TEXT = 4;    // every sample yields a text of the table
const char *const VALUE_TEXTS[] = {"256\n", "-1\n", "1x", " 0", "\n", "2\n", "0", "+1"};

std::string wave_path;

void remove_wave() {
    std::remove(wave_path.c_str());
}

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
    wave_path = scratch_file("decoder");
    std::atexit(remove_wave);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < HEADER_BYTES) {
        return 0;
    }
    const uint8_t length = data[0];
    const uint8_t mode = data[1];
    const unsigned sample_us = 8 + data[2] % 57;
    const uint8_t fill = data[3];
    const uint8_t faults = data[4];
    write_file(wave_path, waveform_of(data + HEADER_BYTES, size - HEADER_BYTES));
    reset_standin({
        {"TAVI_SIM_WAVE", wave_path},
        {"TAVI_SIM_WAVE_START_US", "0"},
        {"TAVI_SIM_SAMPLE_US", std::to_string(sample_us)},
        {"TAVI_SIM_EXPORTED", "17"},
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
    FUZZ_CHECK(is_failure_code(result) || (result >= IR_READ_MIN_BITS && result <= 255), what);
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
    return 0;
}
