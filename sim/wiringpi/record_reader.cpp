/*
 * Loads a switch record from disk and answers questions about it. read_switch_record fills a
 * SwitchRecord, which the other functions only read. record_trace replays its entries in file
 * order through a Demodulator, feeding it the output pin's levels at times that microseconds has
 * made relative to the record's start, and returns the lines it wrote.
 */
#include "record_reader.h"

#include "demodulator.h"
#include "wiring_pi_calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

constexpr uint64_t NS_PER_US = 1000;

// Rounds to nearest: 1499 ns after the start gives 1, 1500 gives 2. A time before the start gives
// 0, as the unsigned difference would wrap.
uint64_t microseconds(const SwitchRecord &record, uint64_t time_ns) {
    const uint64_t since_start = time_ns > record.start_ns ? time_ns - record.start_ns : 0;
    return (since_start + NS_PER_US / 2) / NS_PER_US;
}

} // namespace

bool read_switch_record(const std::string &path, SwitchRecord &record, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    SwitchRecordHeader header{};
    if (!in.read(reinterpret_cast<char *>(&header), sizeof header) ||
        std::memcmp(header.magic, SWITCH_RECORD_MAGIC, sizeof header.magic) != 0 ||
        header.entry_size != sizeof(SwitchEntry)) {
        error = path + ": not a switch record of this machine";
        return false;
    }
    // The checks up to here leave `record` untouched; a failure in the entries below leaves it
    // partly filled.
    if (header.count > header.capacity) {
        error = path + ": counts more entries than it has room for";
        return false;
    }
    record.realtime = (header.flags & SWITCH_RECORD_REALTIME) != 0;
    record.full = (header.flags & SWITCH_RECORD_FULL) != 0;
    record.start_ns = header.start_ns;
    record.entries.resize(header.count);
    // Reads the counted entries alone, so the unused room in a record cut by a kill is ignored.
    const auto bytes = static_cast<std::streamsize>(header.count * sizeof(SwitchEntry));
    if (!in.read(reinterpret_cast<char *>(record.entries.data()), bytes)) {
        error = path + ": ends inside its entries";
        return false;
    }
    return true;
}

// The pointer leads into record.entries and lasts only while that vector is unchanged.
const SwitchEntry *last_write_of(const SwitchRecord &record) {
    const SwitchEntry *last = nullptr;
    for (const SwitchEntry &e : record.entries) {
        last = e.kind == SWITCH_WRITE ? &e : last;
    }
    return last;
}

SignalMet signal_met(const SwitchRecord &record) {
    // Starting at the entry count keeps `i > met.at` false until a signal is found.
    SignalMet met{record.entries.size(), 0};
    for (size_t i = 0; i < record.entries.size(); ++i) {
        met.at = record.entries[i].kind == SWITCH_SIGNAL ? i : met.at;
        met.writes_after += i > met.at && record.entries[i].kind == SWITCH_WRITE ? 1 : 0;
    }
    return met;
}

std::string record_trace(const SwitchRecord &record) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (out == nullptr) {
        return {};
    }
    Demodulator d;
    d.out = out;
    // The pin last made an output is the LED's, as in the stand-in.
    int32_t output_pin = -1;
    uint64_t end_us = 0;
    for (const SwitchEntry &e : record.entries) {
        const uint64_t at = microseconds(record, e.time_ns);
        // Entries of every kind and pin move the end, so trailing dark time reaches the last one.
        end_us = at;
        if (e.kind == SWITCH_PIN_MODE) {
            if (e.value == WPI_PIN_MODE_OUTPUT) {
                output_pin = e.pin;
            } else if (e.pin == output_pin) {
                // A pin that stops being an output ends its lit stretch here.
                demod_level(d, at, false);
                output_pin = -1;
            }
        } else if (e.kind == SWITCH_WRITE && e.pin == output_pin) {
            demod_level(d, at, e.value != WPI_LEVEL_LOW);
        }
    }
    demod_finish(d, end_us);
    // Closing completes `text` and `size`, so it must precede their use; the buffer is then ours
    // to free.
    std::fclose(out);
    std::string trace(text, size);
    std::free(text);
    return trace;
}
