/*
 * Fills a transmission frame by frame and turns its frames back into marks and spaces. Both add
 * functions check their whole input before they take a slot and raise frame_count last, so a
 * refused frame leaves both counts unchanged. Raw frames point into the durations store that all
 * frames share, while protocol frames keep only their bytes and get timings when they are encoded.
 * The repeat rule comes after a lone protocol frame has been added, and appends the further ones
 * through the same checked path.
 */
#include "ir_frame.h"

#include "ir_elements.h"

#include <cstddef>

namespace {

bool duration_in_range(uint32_t us) {
    return us >= IR_DURATION_MIN_US && us <= IR_DURATION_MAX_US;
}

// A frame slot, or nullptr when the transmission holds as many as it can.
IrFrame *next_frame(IrTransmission &transmission) {
    // The slot is not counted yet; the caller raises frame_count once the frame is filled.
    // Resetting it matters because ir_clear leaves old frames in place, and a protocol frame would
    // otherwise keep the duration fields of an earlier raw one.
    if (transmission.frame_count >= IR_TRANSMISSION_MAX_FRAMES) {
        return nullptr;
    }
    IrFrame &frame = transmission.frames[transmission.frame_count];
    frame = IrFrame{};
    return &frame;
}

} // namespace

// The numbers in these texts repeat the limits in ir_frame.h and have to be changed along with
// them.
const char *ir_status_text(uint8_t status) {
    switch (status) {
    case IR_OK:
        return "ok";
    case IR_TOO_MANY_FRAMES:
        return "more frames than a transmission holds";
    case IR_TOO_MANY_DURATIONS:
        return "more marks and spaces than a transmission holds";
    case IR_DURATION_OUT_OF_RANGE:
        return "a duration outside 1 to 10000000 us";
    case IR_RAW_SHAPE:
        return "raw timings must begin and end with a mark";
    case IR_BYTE_COUNT:
        return "a byte count the protocol does not take";
    case IR_BAD_PARAMETER:
        return "a value the protocol cannot carry";
    case IR_CARRIER_OUT_OF_RANGE:
        return "a carrier outside 10000 to 500000 Hz";
    case IR_DUTY_OUT_OF_RANGE:
        return "a duty cycle outside 1 to 99 %";
    case IR_UNKNOWN_PROTOCOL:
        return "an unknown protocol";
    default:
        return "an unknown status";
    }
}

void ir_clear(IrTransmission &transmission) {
    transmission.frame_count = 0;
    transmission.duration_count = 0;
}

uint8_t ir_add_raw_frame(IrTransmission &transmission, const uint32_t *durations, uint16_t count,
                         uint32_t gap_before_us, uint32_t carrier_hz, uint8_t duty_percent) {
    // An even count would end on a space. This also refuses 0, so a stored raw frame has at least
    // one mark.
    if (count % 2 == 0) {
        return IR_RAW_SHAPE;
    }
    if (carrier_hz < IR_CARRIER_MIN_HZ || carrier_hz > IR_CARRIER_MAX_HZ) {
        return IR_CARRIER_OUT_OF_RANGE;
    }
    if (duty_percent < IR_DUTY_MIN_PERCENT || duty_percent > IR_DUTY_MAX_PERCENT) {
        return IR_DUTY_OUT_OF_RANGE;
    }
    // The first frame has no dark time before it: its gap is not checked here and is stored as 0
    // below, whatever the caller passed.
    if (transmission.frame_count > 0 && !duration_in_range(gap_before_us)) {
        return IR_DURATION_OUT_OF_RANGE;
    }
    for (uint16_t i = 0; i < count; ++i) {
        if (!duration_in_range(durations[i])) {
            return IR_DURATION_OUT_OF_RANGE;
        }
    }
    // Compares with the room that is left: with 4000 durations stored, 96 remain and a frame of 97
    // is refused whole.
    if (count > IR_TRANSMISSION_MAX_DURATIONS - transmission.duration_count) {
        return IR_TOO_MANY_DURATIONS;
    }
    IrFrame *frame = next_frame(transmission);
    if (frame == nullptr) {
        return IR_TOO_MANY_FRAMES;
    }
    frame->carrier_hz = carrier_hz;
    frame->duty_percent = duty_percent;
    // Must be read before the copy loop below, which moves duration_count on to the end of this
    // frame.
    frame->first_duration = transmission.duration_count;
    frame->duration_count = count;
    frame->gap_before_us = transmission.frame_count > 0 ? gap_before_us : 0;
    for (uint16_t i = 0; i < count; ++i) {
        transmission.durations[transmission.duration_count++] = durations[i];
    }
    ++transmission.frame_count;
    return IR_OK;
}

uint8_t ir_add_protocol_frame(IrTransmission &transmission, uint8_t protocol, const uint8_t *bytes,
                              uint8_t count, uint32_t gap_before_us) {
    // Comes first because the protocol number is used for the table lookup and the count for the
    // copy into the frame's bytes; both rely on having been accepted here.
    if (const uint8_t checked = ir_code_check(protocol, bytes, count); checked != IR_OK) {
        return checked;
    }
    const IrProtocolInfo &info = ir_protocol_info(protocol);
    if (transmission.frame_count > 0 && !duration_in_range(gap_before_us)) {
        return IR_DURATION_OUT_OF_RANGE;
    }
    IrFrame *frame = next_frame(transmission);
    if (frame == nullptr) {
        return IR_TOO_MANY_FRAMES;
    }
    frame->protocol = protocol;
    frame->byte_count = count;
    for (uint8_t i = 0; i < count; ++i) {
        frame->bytes[i] = bytes[i];
    }
    frame->carrier_hz = info.carrier_hz;
    frame->duty_percent = info.duty_percent;
    frame->gap_before_us = transmission.frame_count > 0 ? gap_before_us : 0;
    ++transmission.frame_count;
    return IR_OK;
}

uint8_t ir_encode_frame(const IrTransmission &transmission, const IrFrame &frame, uint32_t *out,
                        uint16_t capacity, uint16_t &count) {
    count = 0;
    if (frame.protocol == IR_RAW) {
        if (frame.duration_count > capacity) {
            return IR_TOO_MANY_DURATIONS;
        }
        for (uint16_t i = 0; i < frame.duration_count; ++i) {
            out[i] = transmission.durations[frame.first_duration + i];
        }
        count = frame.duration_count;
        return IR_OK;
    }
    IrDurations durations{out, capacity};
    const uint8_t status = ir_code_encode(frame, ir_durations_sink(durations));
    // Tested before the encoder's own status, so a full buffer is reported as too many durations
    // whatever the encoder returned. The caller's count then stays 0.
    if (durations.overflow) {
        return IR_TOO_MANY_DURATIONS;
    }
    count = durations.count;
    return status;
}

uint8_t ir_apply_repeat_rule(IrTransmission &transmission) {
    // More than one frame is taken as a complete sequence. For this reason a second call adds
    // nothing to a transmission that the first call has extended.
    if (transmission.frame_count != 1 || transmission.frames[0].protocol == IR_RAW) {
        return IR_OK;
    }
    const IrFrame first = transmission.frames[0];
    const IrProtocolInfo &info = ir_protocol_info(first.protocol);
    if (info.frames_per_send <= 1) {
        return IR_OK;
    }
    uint64_t length = 0;
    if (const uint8_t status = ir_code_length(first, length); status != IR_OK) {
        return status;
    }
    uint32_t gap = info.repeat_gap_us;
    if (info.frame_period_us > 0) {
        // Start to start; a frame longer than the period is followed by the
        // next after the shortest dark that still ends a frame.
        gap = length + IR_FRAME_GAP_MIN_US < info.frame_period_us
                  ? static_cast<uint32_t>(info.frame_period_us - length)
                  : IR_FRAME_GAP_MIN_US;
    }
    // Starts at 1 because the frame already present is the first send. Each code is derived from
    // that first frame and the send's index, which lets a later frame differ from it.
    for (uint8_t i = 1; i < info.frames_per_send; ++i) {
        IrCode next;
        ir_code_of_send(first, i, next);
        if (const uint8_t status = ir_add_protocol_frame(transmission, next.protocol, next.bytes,
                                                         next.byte_count, gap);
            status != IR_OK) {
            return status;
        }
    }
    return IR_OK;
}
