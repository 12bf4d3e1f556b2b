// A demodulated infrared waveform as the bench handles it: alternating marks
// (carrier seen, the receiver module's output low) and spaces, in whole
// microseconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WaveElement {
    bool mark;
    uint32_t us;
};

using Waveform = std::vector<WaveElement>;

// The longest element the bench accepts: a minute, far beyond any frame, and
// small enough that sums over a waveform never come near 64-bit limits.
inline constexpr uint32_t WAVE_ELEMENT_MAX_US = 60'000'000;

// Appends an element, joining it to the last one when the level is the same
// and dropping it when it has no length, so a waveform always alternates.
void wave_append(Waveform &wave, bool mark, uint32_t us);

uint64_t wave_duration_us(const Waveform &wave);

// The trace format of the stand-ins: "pulse N" / "space N", one per line,
// which is mode2's text too.
std::string wave_to_trace(const Waveform &wave);

// The carrier under the marks, where a file's form records it (Pronto's
// frequency word, a .ir file's frequency and duty cycle); 0: not recorded.
struct Carrier {
    uint32_t hz = 0;
    double duty_cycle = 0;
};

// A code as the bench's files hold it.
struct IrSignal {
    std::string name; // a .ir file's name of the signal; empty where a form has none
    Waveform wave;
    Carrier carrier;
};
