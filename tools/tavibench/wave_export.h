// Writes a waveform in the forms that other IR tools read: mode2 text, a
// Pronto hex learned code and a Flipper-style .ir file with one raw
// signal. Each reads back through wave_import to the same waveform, Pronto
// to within half a carrier period per element and with a lead-out after a
// last mark (pronto.h).
#pragma once

#include "waveform.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class ExportForm { Mode2, Pronto, FlipperIr };

// "mode2", "pronto" or "ir".
bool export_form_named(std::string_view text, ExportForm &form);
inline constexpr const char *EXPORT_FORM_NAMES = "mode2, pronto or ir";

// What Pronto and .ir are given for a waveform whose carrier no file
// recorded (mode2 text, raw lists): the most common carrier, and the duty
// cycle that .ir files usually carry.
inline constexpr uint32_t EXPORT_DEFAULT_CARRIER_HZ = 38'000;
inline constexpr double EXPORT_DEFAULT_DUTY_CYCLE = 0.33;

// The signal's text in that form; a .ir file names the signal signal.name.
// A leading space is left out, as the import drops it; an empty waveform is
// an empty text in every form. False with a reason
// when the form cannot hold the waveform.
bool export_signal(const IrSignal &signal, ExportForm form, std::string &text, std::string &error);
