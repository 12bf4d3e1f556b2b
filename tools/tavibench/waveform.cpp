/*
 * Builds a waveform element by element and reads it back as a total or as text. The alternation of
 * levels rests on wave_append alone.
 */
#include "waveform.h"

void wave_append(Waveform &wave, bool mark, uint32_t us) {
    if (us == 0) {
        return;
    }
    if (!wave.empty() && wave.back().mark == mark) {
        // Added in 64 bits because a 32-bit sum could wrap; 40,000,000 and 30,000,000 join to the
        // cap of 60,000,000.
        const uint64_t joined = uint64_t{wave.back().us} + us;
        wave.back().us =
            joined > WAVE_ELEMENT_MAX_US ? WAVE_ELEMENT_MAX_US : static_cast<uint32_t>(joined);
        return;
    }
    wave.push_back({mark, us});
}

uint64_t wave_duration_us(const Waveform &wave) {
    uint64_t total = 0;
    for (const WaveElement &e : wave) {
        total += e.us;
    }
    return total;
}

std::string wave_to_trace(const Waveform &wave) {
    std::string text;
    for (const WaveElement &e : wave) {
        text += e.mark ? "pulse " : "space ";
        text += std::to_string(e.us);
        text += '\n';
    }
    return text;
}
