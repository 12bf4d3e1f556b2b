#include "transmission_sender.h"

#include "carrier.h"
#include "ir_encoder.h"
#include "stop_request.h"

#include <cinttypes>
#include <cstdio>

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

bool prepare_press(IrTransmission &transmission, ToggleMemory &toggle, char *why, size_t capacity) {
    if (const uint8_t status = ir_apply_repeat_rule(transmission); status != IR_OK) {
        std::snprintf(why, capacity, "%s", ir_status_text(status));
        return false;
    }
    const TransmissionCheck check = check_transmission(transmission);
    if (check.status != IR_OK) {
        std::snprintf(why, capacity, "frame %u: %s", check.frame + 1U,
                      ir_status_text(check.status));
        return false;
    }
    if (const ShortMark &mark = check.short_mark; mark.element != 0) {
        std::snprintf(
            why, capacity,
            "frame %u: mark %u of %" PRIu32 " us is shorter than one cycle of its %" PRIu32
            " Hz carrier (%" PRIu32 " us)",
            check.frame + 1U, unsigned{mark.element}, mark.us, mark.carrier_hz, mark.cycle_us);
        return false;
    }
    if (check.length_us > TRANSMISSION_MAX_US) {
        std::snprintf(why, capacity,
                      "%" PRIu64 " us in all, more than the %" PRIu64 " us a transmission may last",
                      check.length_us, TRANSMISSION_MAX_US);
        return false;
    }
    toggle_new_press(transmission, toggle);
    return true;
}

void send_transmission(const IrTransmission &transmission) {
    hold_stop_requests();
    do {
        (void)send_frames(transmission);
    } while (ir_start_over_after_stop());
    release_stop_requests();
}
