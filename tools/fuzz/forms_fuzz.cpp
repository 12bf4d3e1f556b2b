// The readers of the file forms over any text: no fault, a refusal that
// says where and why, or a transmission whose every frame keeps the limits;
// timings read back from a list of themselves as they were (a lone mark
// excepted: a list of one number is refused); and every transmission read,
// written as a .ir file's signal, reads back as the same button: a parsed
// signal as its code, a raw one as its marks and spaces.
//
// The input's first line, up to a newline, is the signal name asked for
// (empty: none); the rest is the text.

#include "fuzz_support.h"
#include "ir_forms.h"
#include "ir_press.h"

#include <cstring>
#include <string>

namespace {

IrTransmission transmission;
IrTransmission again;

void check_frames(const IrTransmission &t) {
    FUZZ_CHECK(t.frame_count >= 1 && t.frame_count <= IR_TRANSMISSION_MAX_FRAMES,
               std::to_string(t.frame_count) + " frames");
    FUZZ_CHECK(t.duration_count <= IR_TRANSMISSION_MAX_DURATIONS,
               std::to_string(t.duration_count) + " durations");
    for (uint8_t i = 0; i < t.frame_count; ++i) {
        const IrFrame &f = t.frames[i];
        FUZZ_CHECK(f.carrier_hz >= IR_CARRIER_MIN_HZ && f.carrier_hz <= IR_CARRIER_MAX_HZ,
                   "carrier " + std::to_string(f.carrier_hz));
        FUZZ_CHECK(f.duty_percent >= IR_DUTY_MIN_PERCENT && f.duty_percent <= IR_DUTY_MAX_PERCENT,
                   "duty " + std::to_string(f.duty_percent));
        if (f.protocol != IR_RAW) {
            continue;
        }
        FUZZ_CHECK(f.duration_count % 2 == 1, "a raw frame ending with a space");
        FUZZ_CHECK(f.first_duration + f.duration_count <= t.duration_count, "frame past the store");
        for (uint16_t k = 0; k < f.duration_count; ++k) {
            const uint32_t us = t.durations[f.first_duration + k];
            FUZZ_CHECK(us >= IR_DURATION_MIN_US && us <= IR_DURATION_MAX_US,
                       "duration " + std::to_string(us));
        }
    }
}

// One raw frame written as a list reads back to the same durations.
void check_list_round_trip(const IrTransmission &t, const IrFormResult &result) {
    if (t.frame_count != 1 || t.frames[0].protocol != IR_RAW) {
        return;
    }
    const IrFrame &f = t.frames[0];
    std::string list;
    for (uint16_t k = 0; k < f.duration_count; ++k) {
        list += (k % 2 == 0 ? "+" : "-") + std::to_string(t.durations[f.first_duration + k]) + " ";
    }
    if (result.trailing_space_us != 0) {
        list += "-" + std::to_string(result.trailing_space_us);
    }
    IrFormResult back;
    IrFormError error;
    IrFormRequest request;
    request.carrier_hz = f.carrier_hz;
    request.duty_percent = f.duty_percent;
    const bool read = ir_read_form(list.data(), list.size(), request, again, back, error);
    if (!read && result.trailing_space_us > IR_DURATION_MAX_US) {
        return; // mode2's idle time after a code is longer than a list may hold
    }
    // A list of one number is refused: no code, most likely a receiver's
    // failure line. mode2 says "pulse" in so many words.
    if (f.duration_count == 1 && result.trailing_space_us == 0) {
        FUZZ_CHECK(!read && std::strstr(error.reason, "only") == error.reason,
                   "a list of one number read as a code");
        return;
    }
    FUZZ_CHECK(read, std::string("the list of a frame refused: ") + error.reason);
    FUZZ_CHECK(again.frame_count == 1 && again.duration_count == f.duration_count &&
                   std::memcmp(again.durations, t.durations + f.first_duration,
                               f.duration_count * sizeof(uint32_t)) == 0,
               "the list of a frame read back otherwise");
    FUZZ_CHECK(back.trailing_space_us == result.trailing_space_us, "the dark after it changed");
}

IrTransmission core;
IrFlipperSignal signal;
char file[IR_FORM_TEXT_MAX_BYTES];
uint32_t flat[IR_TRANSMISSION_MAX_DURATIONS];

void check_ir_round_trip(const IrTransmission &t) {
    IrFormError error;
    uint16_t count = 0;
    const bool flat_fits = ir_flatten(t, flat, IR_TRANSMISSION_MAX_DURATIONS, count) == IR_OK;
    if (!ir_flipper_signal("Button", t, 0, signal, error)) {
        // Only a press too long for one line of marks and spaces.
        FUZZ_CHECK(!flat_fits || std::strstr(error.reason, "longer than") != nullptr,
                   std::string("a transmission not written: ") + error.reason);
        return;
    }
    size_t length = 0;
    bool replaced = false;
    FUZZ_CHECK(
        ir_flipper_put_signal("", 0, "Button", signal, file, sizeof file, length, replaced, error),
        std::string("a signal not put into a new file: ") + error.reason);
    IrFormRequest request;
    IrFormResult result;
    FUZZ_CHECK(ir_read_form(file, length, request, again, result, error),
               std::string("a written signal not read back: ") + error.reason + "\n" +
                   std::string(file, length));
    FUZZ_CHECK(again.frame_count == 1, "a written signal of several frames");
    const IrFrame &back = again.frames[0];
    if (signal.parsed) {
        FUZZ_CHECK(ir_press_core(t, core) == IR_OK && core.frame_count == 1 &&
                       ir_same_button_code(core.frames[0], back),
                   "a parsed signal read back as another code");
        return;
    }
    FUZZ_CHECK(flat_fits && back.protocol == IR_RAW && back.duration_count == count &&
                   std::memcmp(again.durations, flat, count * sizeof(uint32_t)) == 0,
               "a raw signal read back with other marks and spaces");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    const auto *newline = static_cast<const char *>(std::memchr(text, '\n', size));
    const size_t name_length = newline != nullptr ? static_cast<size_t>(newline - text) : 0;
    const std::string name(text, name_length);
    const size_t skipped = newline != nullptr ? name_length + 1 : 0;

    IrFormRequest request;
    request.signal_name = name.c_str();
    IrFormResult result;
    IrFormError error;
    const bool read =
        ir_read_form(text + skipped, size - skipped, request, transmission, result, error);
    FUZZ_CHECK(result.form == ir_detect_form(text + skipped, size - skipped) ||
                   result.form == IR_FORM_UNKNOWN,
               "the form read is not the one detected");
    if (!read) {
        FUZZ_CHECK(error.reason[0] != '\0', "a refusal without a reason");
        char message[512];
        const size_t length = ir_form_error_text(error, "input", message, sizeof message);
        FUZZ_CHECK(length == std::strlen(message), "the message's length");
        return 0;
    }
    check_frames(transmission);
    if (result.form == IR_FORM_MODE2 || result.form == IR_FORM_LIST) {
        check_list_round_trip(transmission, result);
    }
    check_ir_round_trip(transmission);
    return 0;
}
