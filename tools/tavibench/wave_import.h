// Reads the waveform files that users bring, told apart by their first
// words:
// - mode2 text as LIRC's mode2 writes it: "pulse N", "space N" and
//   "timeout N" lines (the stand-ins' trace format is the same text);
// - raw lists, the form of IR code databases: durations in us, mark first
//   and then alternating, signs optional ("9000 -4500 560 -560 ..." or
//   "9000 4500 560 560 ...");
// - Pronto hex learned codes ("0000 006D 0022 0002 ...");
// - Flipper-style .ir files, of which one raw signal is read.
#pragma once

#include "waveform.h"

#include <string>
#include <string_view>

// Parses text read from the file called name. signal_name picks a signal of
// a .ir file (empty: its first raw signal); the other forms hold one
// unnamed code, and a name given for them is refused. On failure returns
// false and sets error to "name:line: reason" (or "name: reason" when no
// line is to blame); out is then unspecified.
bool parse_signal(std::string_view text, std::string_view name, const std::string &signal_name,
                  IrSignal &out, std::string &error);

// Reads and parses a file; "-" reads standard input.
bool load_signal(const std::string &path, const std::string &signal_name, IrSignal &out,
                 std::string &error);

// The waveform alone, of the one code or the first raw signal.
bool parse_waveform(std::string_view text, std::string_view name, Waveform &out,
                    std::string &error);
bool load_waveform(const std::string &path, Waveform &out, std::string &error);
