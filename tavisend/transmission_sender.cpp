#include "transmission_sender.h"

#include "carrier.h"
#include "ir_encoder.h"
#include "stop_request.h"

namespace {

// One frame's marks and spaces at a time.
uint32_t frame_durations[IR_TRANSMISSION_MAX_DURATIONS];

uint8_t encode(const IrTransmission &transmission, const IrFrame &frame, uint16_t &count) {
    const uint8_t status =
        ir_encode_frame(transmission, frame, frame_durations, IR_TRANSMISSION_MAX_DURATIONS, count);
    if (status == IR_OK && count % 2 == 0) {
        return IR_RAW_SHAPE;
    }
    return status;
}

// The first mark of the encoded frame that is shorter than one cycle of
// the frame's carrier.
ShortMark first_short_mark(const IrFrame &frame, uint16_t count) {
    const uint32_t cycle_us =
        carrier_period_us(carrier_cycle(frame.carrier_hz, frame.duty_percent));
    for (uint16_t i = 0; i < count; i += 2) {
        if (frame_durations[i] < cycle_us) {
            return {static_cast<uint16_t>(i + 1), frame_durations[i], cycle_us, frame.carrier_hz};
        }
    }
    return {};
}

bool send_frames(const IrTransmission &transmission) {
    for (uint8_t i = 0; i < transmission.frame_count; ++i) {
        const IrFrame &frame = transmission.frames[i];
        const CarrierCycle cycle = carrier_cycle(frame.carrier_hz, frame.duty_percent);
        uint16_t count = 0;
        // Encoded before its gap, so that the gap ends where the frame starts.
        if (encode(transmission, frame, count) != IR_OK) {
            return false;
        }
        if (i > 0 && !carrier_dark(frame.gap_before_us, cycle)) {
            return false;
        }
        if (!carrier_send(frame_durations, count, cycle)) {
            return false;
        }
    }
    return true;
}

} // namespace

TransmissionCheck check_transmission(const IrTransmission &transmission) {
    TransmissionCheck check;
    for (; check.frame < transmission.frame_count; ++check.frame) {
        const IrFrame &frame = transmission.frames[check.frame];
        uint16_t count = 0;
        check.status = encode(transmission, frame, count);
        if (check.status != IR_OK) {
            return check;
        }
        if (check.short_mark.element == 0) {
            check.short_mark = first_short_mark(frame, count);
            if (check.short_mark.element != 0) {
                return check;
            }
        }
        check.length_us += frame.gap_before_us;
        for (uint16_t i = 0; i < count; ++i) {
            check.length_us += frame_durations[i];
        }
    }
    return check;
}

void send_transmission(const IrTransmission &transmission) {
    hold_stop_requests();
    do {
        (void)send_frames(transmission);
    } while (ir_start_over_after_stop());
    release_stop_requests();
}
