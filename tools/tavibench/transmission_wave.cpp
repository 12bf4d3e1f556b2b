/*
 * Encodes each frame into a shared buffer and appends its gap and then its durations to the
 * waveform, stopping at the first frame that fails to encode.
 */
#include "transmission_wave.h"

#include <vector>

bool transmission_wave(const IrTransmission &transmission, Waveform &wave, std::string &error) {
    std::vector<uint32_t> durations(IR_TRANSMISSION_MAX_DURATIONS);
    for (uint8_t i = 0; i < transmission.frame_count; ++i) {
        const IrFrame &frame = transmission.frames[i];
        uint16_t count = 0;
        const uint8_t status = ir_encode_frame(transmission, frame, durations.data(),
                                               IR_TRANSMISSION_MAX_DURATIONS, count);
        if (status != IR_OK) {
            error = "frame " + std::to_string(i + 1) + " (" +
                    ir_protocol_info(frame.protocol).name + "): " + ir_status_text(status);
            return false;
        }
        // Appended only after encoding succeeds, so a failing frame adds nothing, though earlier
        // frames stay in wave.
        wave_append(wave, false, frame.gap_before_us);
        for (uint16_t k = 0; k < count; ++k) {
            wave_append(wave, k % 2 == 0, durations[k]);
        }
    }
    return true;
}
