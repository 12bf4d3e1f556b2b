// Flipper-style .ir files: a "Filetype: IR signals file" and "Version: 1"
// header, then signals, usually each after a "#" line. A signal is "name:",
// "type:" and, for a raw one, "frequency:" (Hz), "duty_cycle:" (0 to 1) and
// "data:" (durations in us, mark first); a parsed one has "protocol:",
// "address:" and "command:" instead, which the bench does not read.
#pragma once

#include "waveform.h"

#include <string>
#include <string_view>

// The signal called signal_name, or the first raw signal when that is empty.
bool parse_flipper_ir(std::string_view text, std::string_view name, const std::string &signal_name,
                      IrSignal &out, std::string &error);

// A whole .ir file with the one raw signal; the waveform begins with a mark,
// as "data:" does.
std::string write_flipper_ir(const std::string &signal_name, const Waveform &wave,
                             const Carrier &carrier);
