// Reads the waveform files that users bring, in every form that the
// programs read (shared/forms/ir_forms.h: mode2 text, lists of durations,
// Pronto hex, .ir files, IRDB CSV rows, transmission text), through the
// programs' own readers: the frames one after another as one waveform, with
// the dark that the file gives after the last mark.
#pragma once

#include "waveform.h"

#include <string>
#include <string_view>

// Parses text read from the file called name. signal_name picks a signal of
// a .ir file or a row of an IRDB file (empty: the first); the other forms
// hold one unnamed code, and a name given for them is refused. On failure
// returns false and sets error to "name:line: reason" (or "name: reason"
// when no line is to blame); out is then unspecified.
bool parse_signal(std::string_view text, std::string_view name, const std::string &signal_name,
                  IrSignal &out, std::string &error);

// Reads and parses a file; "-" reads standard input.
bool load_signal(const std::string &path, const std::string &signal_name, IrSignal &out,
                 std::string &error);

// The waveform alone, of the one code or the first signal.
bool parse_waveform(std::string_view text, std::string_view name, Waveform &out,
                    std::string &error);
bool load_waveform(const std::string &path, Waveform &out, std::string &error);
