/*
 * Picks an export form by name and writes a signal in it, after dropping the leading space and
 * filling in missing carrier values on copies, so the caller's signal stays unchanged.
 */
#include "wave_export.h"

#include "flipper_ir.h"
#include "pronto.h"

bool export_form_named(std::string_view text, ExportForm &form) {
    if (text == "mode2") {
        form = ExportForm::Mode2;
    } else if (text == "pronto") {
        form = ExportForm::Pronto;
    } else if (text == "ir") {
        form = ExportForm::FlipperIr;
    } else {
        return false;
    }
    return true;
}

bool export_signal(const IrSignal &signal, ExportForm form, std::string &text, std::string &error) {
    text.clear();
    // What comes before the first mark is no part of the code, and no form
    // but mode2 text could hold it.
    Waveform wave = signal.wave;
    if (!wave.empty() && !wave.front().mark) {
        wave.erase(wave.begin());
    }
    // A lone space has become empty by now, and the result is success with empty text.
    if (wave.empty()) {
        return true;
    }
    Carrier carrier = signal.carrier;
    if (carrier.hz == 0) {
        carrier.hz = EXPORT_DEFAULT_CARRIER_HZ;
    }
    // Tested apart from the frequency: a recorded 40000 Hz without a duty cycle keeps its
    // frequency.
    if (carrier.duty_cycle == 0) {
        carrier.duty_cycle = EXPORT_DEFAULT_DUTY_CYCLE;
    }
    switch (form) {
    case ExportForm::Mode2:
        text = wave_to_trace(wave);
        return true;
    case ExportForm::Pronto:
        return write_pronto(wave, carrier.hz, text, error);
    case ExportForm::FlipperIr:
        text = write_flipper_ir(signal.name, wave, carrier);
        return true;
    }
    return true;
}
