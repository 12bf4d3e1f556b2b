// Writing Flipper .ir files: a "Filetype: IR signals file" and "Version: 1"
// header, then the signal after a "#" line: "name:", "type: raw",
// "frequency:" (Hz), "duty_cycle:" (0 to 1) and "data:" (durations in us,
// mark first). The reader is the programs' own (shared/forms/form_flipper.cpp).
#pragma once

#include "waveform.h"

#include <string>

// A whole .ir file with the one raw signal; the waveform begins with a mark,
// as "data:" does.
std::string write_flipper_ir(const std::string &signal_name, const Waveform &wave,
                             const Carrier &carrier);
