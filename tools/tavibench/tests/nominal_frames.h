// Test fixture: the nominal waveform of a code as the transmitter lays it
// out, built from the frame constants, for the bench's own readers.
#pragma once

#include "ir_format.h"
#include "waveform.h"

#include <vector>

// Bytes are laid out as given, lowest bit first; nothing is added or complemented, so a caller
// passes NEC's inverted bytes itself. A mode other than SIRC and NEC gets AEHA timing.
inline Waveform nominal_frames(uint8_t mode, const std::vector<uint8_t> &bytes) {
    Waveform w;
    auto unit_us = [](uint32_t cycles) { return cycles * CARRIER_CYCLE_US; };
    if (mode == IR_SIRC) {
        const uint32_t t = unit_us(SIRC_UNIT_CYCLES);
        for (int frame = 0; frame < SIRC_FRAMES_PER_TRANSMISSION; ++frame) {
            // Counts the units used so far in this frame, leader included, because the length of a
            // SIRC frame depends on how many of its bits are one.
            uint32_t units = SIRC_LEADER_MARK_UNITS + SIRC_LEADER_SPACE_UNITS;
            wave_append(w, true, SIRC_LEADER_MARK_UNITS * t);
            wave_append(w, false, SIRC_LEADER_SPACE_UNITS * t);
            for (size_t i = 0; i < bytes.size(); ++i) {
                // The first byte carries the command and gives just its low SIRC_COMMAND_BITS
                // bits; later bytes give all eight.
                for (int bit = 0; bit < (i == 0 ? SIRC_COMMAND_BITS : 8); ++bit) {
                    const uint32_t mark =
                        (bytes[i] >> bit) & 1 ? SIRC_ONE_MARK_UNITS : SIRC_ZERO_MARK_UNITS;
                    wave_append(w, true, mark * t);
                    wave_append(w, false, SIRC_BIT_SPACE_UNITS * t);
                    units += mark + SIRC_BIT_SPACE_UNITS;
                }
            }
            // Pads the frame to the fixed period so that the next one starts on time; the test
            // also keeps the unsigned subtraction from wrapping.
            if (units < SIRC_FRAME_PERIOD_UNITS) {
                wave_append(w, false, (SIRC_FRAME_PERIOD_UNITS - units) * t);
            }
        }
        return w;
    }
    const bool nec = mode == IR_NEC;
    const uint32_t t = unit_us(nec ? NEC_UNIT_CYCLES : AEHA_UNIT_CYCLES);
    wave_append(w, true, (nec ? NEC_LEADER_MARK_UNITS : AEHA_LEADER_MARK_UNITS) * t);
    wave_append(w, false, (nec ? NEC_LEADER_SPACE_UNITS : AEHA_LEADER_SPACE_UNITS) * t);
    for (uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            wave_append(w, true, PD_BIT_MARK_UNITS * t);
            wave_append(w, false,
                        ((byte >> bit) & 1 ? PD_ONE_SPACE_UNITS : PD_ZERO_SPACE_UNITS) * t);
        }
    }
    // Closes the last bit's space, whose length carries the bit's value and can't be measured
    // without a following mark.
    wave_append(w, true, PD_STOP_MARK_UNITS * t);
    return w;
}
