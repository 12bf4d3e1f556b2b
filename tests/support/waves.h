// The waveforms that tests play into the receiver or expect from the
// transmitter, in the bench's waveform type: single marks and spaces, runs
// of them, the trace file the stand-ins read and write, and the frames of
// the three formats built from their bits, nominal or with any bit bent.
#pragma once

// By its folder: sim/sysfs has a waveform.h of its own.
#include "tavibench/waveform.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

Waveform mark(uint32_t us);
Waveform space(uint32_t us);
// The parts one after the other; a level that goes on joins, as on the air.
Waveform sequence(std::initializer_list<Waveform> parts);
Waveform repeated(const Waveform &part, size_t times);

// The waveform with [from, from + length) one level throughout: a spike in a
// space, a dropout in a mark, the beam blocked; past the end, the waveform
// goes on dark until then.
Waveform painted(const Waveform &wave, uint64_t from, uint64_t length, bool mark);
// What a receiver that starts to look at `at` sees: the rest of the waveform,
// from the level under way then (a space under way is no part of it).
Waveform joined_at(const Waveform &wave, uint64_t at);
// Where element `index` begins, from the waveform's start.
uint64_t element_start(const Waveform &wave, size_t index);

// Writes the waveform as the stand-ins' "pulse N" / "space N" trace.
void write_trace(const std::string &path, const Waveform &wave);

// The first `bits` bits of `bytes`, least significant first. A SIRC frame
// sends only 7 bits of byte 0: sirc_bits() skips bit 7.
std::vector<bool> frame_bits(const std::vector<uint8_t> &bytes, size_t bits);
std::vector<bool> sirc_bits(const std::vector<uint8_t> &bytes, size_t bits);
// Bits written out in the order they go on the air: "10000000" "00000001".
std::vector<bool> air_bits(const char *ones_and_zeros);

// Nominal lengths on the air, in microseconds (26 us carrier cycles).
struct PulseDistanceTiming {
    uint32_t leader_mark;
    uint32_t leader_space;
    uint32_t mark;
    uint32_t zero_space;
    uint32_t one_space;
};
inline constexpr PulseDistanceTiming AEHA_US = {3744, 1872, 468, 468, 1404};
inline constexpr PulseDistanceTiming NEC_US = {8736, 4368, 546, 546, 1638};

struct PulseWidthTiming {
    uint32_t leader_mark;
    uint32_t leader_space;
    uint32_t zero_mark;
    uint32_t one_mark;
    uint32_t space; // also the unit T
};
inline constexpr PulseWidthTiming SIRC_US = {2392, 598, 598, 1196, 598};
// From one SIRC leader start to the next, in units T.
inline constexpr uint32_t SIRC_PERIOD_UNITS = 76;

// Bit spaces of a pulse-distance frame; a test may change any of them.
std::vector<uint32_t> bit_spaces(const PulseDistanceTiming &t, const std::vector<bool> &bits);
// Leader, one mark before each space, the stop mark; the line stays high
// after it.
Waveform pulse_distance_frame(const PulseDistanceTiming &t, const std::vector<uint32_t> &spaces);
Waveform pulse_distance_frame(const PulseDistanceTiming &t, const std::vector<uint8_t> &bytes,
                              size_t bits);
Waveform pulse_distance_on_air(const PulseDistanceTiming &t, const char *air);

// Bit marks of a pulse-width frame; a test may change any of them.
std::vector<uint32_t> bit_marks(const PulseWidthTiming &t, const std::vector<bool> &bits);
// Leader, then each mark with the space after it; no stop mark.
Waveform pulse_width_frame(const PulseWidthTiming &t, const std::vector<uint32_t> &marks);
Waveform sirc_frame(const std::vector<uint8_t> &bytes, size_t bits);
// A SIRC transmission from its bits on the air: three frames, each followed
// by fill_units T of dark.
Waveform sirc_on_air(const char *air, uint32_t fill_units);
// A press of a SIRC remote: the frame three times, one frame period (76 T)
// from leader to leader.
Waveform sirc_press(const Waveform &frame);

// The whole transmission as the transmitter lays out a code: every bit of
// every byte, and SIRC three times, each frame filled up to its period.
Waveform nominal_frames(uint8_t mode, const std::vector<uint8_t> &bytes);
