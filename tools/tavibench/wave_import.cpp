/*
 * Turns text or a file into an IrSignal in a chain. load_signal fetches the bytes, parse_signal
 * has ir_read_form fill a transmission, and transmission_wave makes that into marks and spaces;
 * the trailing space, name and carrier then come from the read result. The waveform-only functions
 * run the same chain and keep just the wave.
 */
#include "wave_import.h"

#include "ir_forms.h"
#include "transmission_wave.h"

#include <memory>
#include <vector>

namespace {

constexpr double PERCENT = 100;

std::string error_text(const IrFormError &error, std::string_view name) {
    // A string_view need not end in a null, so the name is copied to get a C string.
    const std::string source(name);
    std::vector<char> text(source.size() + sizeof error.reason + sizeof error.token + 32);
    ir_form_error_text(error, source.c_str(), text.data(), text.size());
    return text.data();
}

// The carrier that the file records: where it gave none, the bench leaves
// it unrecorded (0) rather than take the programs' default.
Carrier recorded_carrier(const IrTransmission &transmission, const IrFormResult &result) {
    Carrier carrier;
    // The frame count is checked before frames[0] is touched. A duty cycle counts only beside a
    // given carrier, and 33 percent becomes 0.33.
    if (result.carrier_given && transmission.frame_count > 0) {
        carrier.hz = transmission.frames[0].carrier_hz;
        if (result.duty_given) {
            carrier.duty_cycle = transmission.frames[0].duty_percent / PERCENT;
        }
    }
    return carrier;
}

} // namespace

bool parse_signal(std::string_view text, std::string_view name, const std::string &signal_name,
                  IrSignal &out, std::string &error) {
    out = {};
    const auto transmission = std::make_unique<IrTransmission>();
    IrFormRequest request;
    request.signal_name = signal_name.c_str();
    IrFormResult result;
    IrFormError form_error;
    if (!ir_read_form(text.data(), text.size(), request, *transmission, result, form_error)) {
        error = error_text(form_error, name);
        return false;
    }
    if (!transmission_wave(*transmission, out.wave, error)) {
        error = std::string(name) + ": " + error;
        return false;
    }
    // A wave that already ends in a space has this joined to it, 500 and 40000 giving 40500; a
    // trailing space of 0 adds nothing.
    wave_append(out.wave, false, result.trailing_space_us);
    out.name = result.signal_name;
    out.carrier = recorded_carrier(*transmission, result);
    return true;
}

bool load_signal(const std::string &path, const std::string &signal_name, IrSignal &out,
                 std::string &error) {
    std::vector<char> text(IR_FORM_TEXT_MAX_BYTES);
    size_t length = 0;
    IrFormError form_error;
    if (!ir_read_text_file(path.c_str(), text.data(), text.size(), length, form_error)) {
        error = error_text(form_error, path);
        return false;
    }
    // The conditional makes a temporary std::string that lives until parse_signal returns, so the
    // view of the name stays valid.
    return parse_signal({text.data(), length}, path == "-" ? "standard input" : path, signal_name,
                        out, error);
}

bool parse_waveform(std::string_view text, std::string_view name, Waveform &out,
                    std::string &error) {
    IrSignal signal;
    const bool ok = parse_signal(text, name, "", signal, error);
    // Moved on failure too, so the former contents of out are lost either way.
    out = std::move(signal.wave);
    return ok;
}

bool load_waveform(const std::string &path, Waveform &out, std::string &error) {
    IrSignal signal;
    const bool ok = load_signal(path, "", signal, error);
    out = std::move(signal.wave);
    return ok;
}
