// Waveforms for the sysfs stand-in, as "pulse N" / "space N" lines, and the
// frames of the three formats built from their bits, so that a test can bend
// one element of an otherwise nominal frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Waveform {
    std::string text;
    uint64_t duration_us = 0;

    Waveform &pulse(uint32_t us) {
        text += "pulse " + std::to_string(us) + "\n";
        duration_us += us;
        return *this;
    }
    Waveform &space(uint32_t us) {
        text += "space " + std::to_string(us) + "\n";
        duration_us += us;
        return *this;
    }
    Waveform &then(const Waveform &more) {
        text += more.text;
        duration_us += more.duration_us;
        return *this;
    }
};

// The first `bits` bits of `bytes`, least significant first. A SIRC frame
// sends only 7 bits of byte 0: sirc_bits() skips bit 7.
inline std::vector<bool> frame_bits(const std::vector<uint8_t> &bytes, size_t bits) {
    std::vector<bool> out;
    for (size_t i = 0; i < bits; ++i) {
        out.push_back(((bytes.at(i / 8) >> (i % 8)) & 1) != 0);
    }
    return out;
}

inline std::vector<bool> sirc_bits(const std::vector<uint8_t> &bytes, size_t bits) {
    std::vector<bool> out;
    for (size_t i = 0; i < bits; ++i) {
        const size_t at = i < 7 ? i : i + 1;
        out.push_back(((bytes.at(at / 8) >> (at % 8)) & 1) != 0);
    }
    return out;
}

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
    uint32_t space;
};
inline constexpr PulseWidthTiming SIRC_US = {2392, 598, 598, 1196, 598};

// Bit spaces of a pulse-distance frame; a test may change any of them.
inline std::vector<uint32_t> bit_spaces(const PulseDistanceTiming &t,
                                        const std::vector<bool> &bits) {
    std::vector<uint32_t> out;
    for (bool bit : bits) {
        out.push_back(bit ? t.one_space : t.zero_space);
    }
    return out;
}

// Leader, one mark before each space, the stop mark; the line stays high
// after it.
inline Waveform pulse_distance_frame(const PulseDistanceTiming &t,
                                     const std::vector<uint32_t> &spaces) {
    Waveform w;
    w.pulse(t.leader_mark).space(t.leader_space);
    for (uint32_t space : spaces) {
        w.pulse(t.mark).space(space);
    }
    w.pulse(t.mark);
    return w;
}

inline Waveform pulse_distance_frame(const PulseDistanceTiming &t,
                                     const std::vector<uint8_t> &bytes, size_t bits) {
    return pulse_distance_frame(t, bit_spaces(t, frame_bits(bytes, bits)));
}

inline std::vector<uint32_t> bit_marks(const PulseWidthTiming &t, const std::vector<bool> &bits) {
    std::vector<uint32_t> out;
    for (bool bit : bits) {
        out.push_back(bit ? t.one_mark : t.zero_mark);
    }
    return out;
}

// Leader, then each mark with the space after it; no stop mark.
inline Waveform pulse_width_frame(const PulseWidthTiming &t, const std::vector<uint32_t> &marks) {
    Waveform w;
    w.pulse(t.leader_mark).space(t.leader_space);
    for (uint32_t mark : marks) {
        w.pulse(mark).space(t.space);
    }
    return w;
}

inline Waveform sirc_frame(const std::vector<uint8_t> &bytes, size_t bits) {
    return pulse_width_frame(SIRC_US, bit_marks(SIRC_US, sirc_bits(bytes, bits)));
}
