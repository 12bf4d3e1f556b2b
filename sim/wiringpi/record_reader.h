// Reads the wiringPi stand-in's switch record (switch_record.h) and turns
// it into the waveform that a receiver module would see, for the tests and
// for anyone who runs tavisend in the stand-in's real-time mode.
#pragma once

#include "switch_record.h"

#include <cstdint>
#include <string>
#include <vector>

struct SwitchRecord {
    bool realtime = false;
    bool full = false;     // the record ran out of room: its end is missing
    uint64_t start_ns = 0; // see SwitchRecordHeader
    std::vector<SwitchEntry> entries;
};

// False, with the reason in `error`, when the file cannot be read or is not
// a record. A record cut by a kill reads like any other; it has no END
// entry.
bool read_switch_record(const std::string &path, SwitchRecord &record, std::string &error);

// The last write to the pin in a record, or nullptr.
const SwitchEntry *last_write_of(const SwitchRecord &record);

// Where a signal met a send: the entry of the (last) signal, or the entry
// count when the record holds none, and the pin writes after it.
struct SignalMet {
    size_t at = 0;
    size_t writes_after = 0;
};
SignalMet signal_met(const SwitchRecord &record);

// The output pin's waveform as `pulse N` / `space N` lines, demodulated as
// TAVI_SIM_TRACE is in the virtual mode, times rounded to whole
// microseconds after the record's start. The waveform ends at the END entry
// or, without one, at the last entry.
std::string record_trace(const SwitchRecord &record);
