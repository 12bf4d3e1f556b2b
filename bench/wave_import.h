// Reads waveforms in the forms the bench plays: the stand-ins' trace format
// ("pulse N" / "space N" lines) and the plain raw lists of IR code databases,
// alternating mark and space durations in microseconds, mark first, signs
// optional ("9000 -4500 560 -560 ..." or "9000 4500 560 560 ...").
#pragma once

#include "waveform.h"

#include <string>
#include <string_view>

// Parses text read from the file called name. On failure returns false and
// sets error to "name:line: reason" (or "name: reason" when no line is to
// blame); out is then unspecified.
bool parse_waveform(std::string_view text, std::string_view name, Waveform &out,
                    std::string &error);

// Reads and parses a file; "-" reads standard input.
bool load_waveform(const std::string &path, Waveform &out, std::string &error);
