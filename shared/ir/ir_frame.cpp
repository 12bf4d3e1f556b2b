#include "ir_frame.h"

#include <cstddef>
#include <strings.h>

namespace {

constexpr uint32_t KHZ_36 = 36'000;
constexpr uint32_t KHZ_38 = 38'000;
constexpr uint32_t KHZ_40 = 40'000;

// SIRC frames start 45 ms apart; the classic format counts 76 of its units.
constexpr uint32_t SIRC_PERIOD_US = 45'000;
constexpr uint32_t SIRC_CLASSIC_PERIOD_US = 45'448;
constexpr uint8_t SIRC_FRAMES = 3;

constexpr IrProtocolInfo PROTOCOLS[IR_PROTOCOL_COUNT] = {
    {"raw", IR_CARRIER_DEFAULT_HZ, IR_DUTY_DEFAULT_PERCENT, 0, 0, 1, 0, 0},
    {"aeha", KHZ_38, 50, 2, IR_FRAME_MAX_BYTES, 1, 0, 0},
    {"kaseikyo", 37'000, 50, 6, 6, 1, 0, 0},
    {"nec", KHZ_38, 50, 4, 4, 1, 0, 0},
    {"nec-repeat", KHZ_38, 50, 0, 0, 1, 0, 0},
    {"samsung32", KHZ_38, 50, 4, 4, 1, 0, 0},
    {"sirc", KHZ_38, 50, 2, 31, SIRC_FRAMES, SIRC_CLASSIC_PERIOD_US, 0},
    {"sirc12", KHZ_40, 50, 2, 2, SIRC_FRAMES, SIRC_PERIOD_US, 0},
    {"sirc15", KHZ_40, 50, 2, 2, SIRC_FRAMES, SIRC_PERIOD_US, 0},
    {"sirc20", KHZ_40, 50, 3, 3, SIRC_FRAMES, SIRC_PERIOD_US, 0},
    {"rc5", KHZ_36, 50, 2, 3, 1, 0, 0},
    {"rc5x", KHZ_36, 50, 2, 3, 1, 0, 0},
    {"rc6", KHZ_36, 50, 2, 3, 1, 0, 0},
    {"rc6-mce", KHZ_36, 50, 4, 4, 1, 0, 0},
    {"jvc", KHZ_38, 50, 2, 2, 1, 0, 0},
    {"sharp", KHZ_38, 50, 2, 2, 1, 0, 0},
    {"denon", KHZ_38, 50, 2, 2, 1, 0, 0},
};

bool duration_in_range(uint32_t us) {
    return us >= IR_DURATION_MIN_US && us <= IR_DURATION_MAX_US;
}

// A frame slot, or nullptr when the transmission holds as many as it can.
IrFrame *next_frame(IrTransmission &transmission) {
    if (transmission.frame_count >= IR_TRANSMISSION_MAX_FRAMES) {
        return nullptr;
    }
    IrFrame &frame = transmission.frames[transmission.frame_count];
    frame = IrFrame{};
    return &frame;
}

} // namespace

const IrProtocolInfo &ir_protocol_info(uint8_t protocol) {
    return protocol < IR_PROTOCOL_COUNT ? PROTOCOLS[protocol] : PROTOCOLS[IR_RAW];
}

bool ir_protocol_by_name(const char *name, uint8_t &protocol) {
    for (uint8_t i = 0; i < IR_PROTOCOL_COUNT; ++i) {
        if (strcasecmp(name, PROTOCOLS[i].name) == 0) {
            protocol = i;
            return true;
        }
    }
    return false;
}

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
    if (count % 2 == 0) {
        return IR_RAW_SHAPE;
    }
    if (carrier_hz < IR_CARRIER_MIN_HZ || carrier_hz > IR_CARRIER_MAX_HZ) {
        return IR_CARRIER_OUT_OF_RANGE;
    }
    if (duty_percent < IR_DUTY_MIN_PERCENT || duty_percent > IR_DUTY_MAX_PERCENT) {
        return IR_DUTY_OUT_OF_RANGE;
    }
    if (transmission.frame_count > 0 && !duration_in_range(gap_before_us)) {
        return IR_DURATION_OUT_OF_RANGE;
    }
    for (uint16_t i = 0; i < count; ++i) {
        if (!duration_in_range(durations[i])) {
            return IR_DURATION_OUT_OF_RANGE;
        }
    }
    if (count > IR_TRANSMISSION_MAX_DURATIONS - transmission.duration_count) {
        return IR_TOO_MANY_DURATIONS;
    }
    IrFrame *frame = next_frame(transmission);
    if (frame == nullptr) {
        return IR_TOO_MANY_FRAMES;
    }
    frame->carrier_hz = carrier_hz;
    frame->duty_percent = duty_percent;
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
    if (protocol == IR_RAW || protocol >= IR_PROTOCOL_COUNT) {
        return IR_UNKNOWN_PROTOCOL;
    }
    const IrProtocolInfo &info = PROTOCOLS[protocol];
    if (count < info.min_bytes || count > info.max_bytes) {
        return IR_BYTE_COUNT;
    }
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

bool ir_decode_frame(const uint32_t * /*durations*/, uint16_t /*count*/, IrFrame & /*frame*/) {
    return false; // no protocol decoder yet: every frame stays raw
}

uint8_t ir_decode_transmission(const uint32_t *durations, uint16_t count,
                               IrTransmission &transmission) {
    ir_clear(transmission);
    if (count % 2 == 0) {
        return IR_RAW_SHAPE;
    }
    uint32_t gap_before_us = 0;
    uint16_t first = 0;
    for (uint16_t i = 1; i <= count; i += 2) {
        const bool frame_ends = i == count || durations[i] >= IR_FRAME_GAP_MIN_US;
        if (!frame_ends) {
            continue;
        }
        const uint16_t length = static_cast<uint16_t>(i - first);
        IrFrame decoded;
        uint8_t status = IR_OK;
        if (ir_decode_frame(&durations[first], length, decoded)) {
            status = ir_add_protocol_frame(transmission, decoded.protocol, decoded.bytes,
                                           decoded.byte_count, gap_before_us);
        } else {
            status = ir_add_raw_frame(transmission, &durations[first], length, gap_before_us,
                                      IR_CARRIER_DEFAULT_HZ, IR_DUTY_DEFAULT_PERCENT);
        }
        if (status != IR_OK) {
            return status;
        }
        if (i < count) {
            gap_before_us = durations[i];
            first = static_cast<uint16_t>(i + 1);
        }
    }
    return IR_OK;
}

uint8_t ir_encode_frame(const IrTransmission &transmission, const IrFrame &frame, uint32_t *out,
                        uint16_t capacity, uint16_t &count) {
    count = 0;
    if (frame.protocol != IR_RAW) {
        return IR_UNKNOWN_PROTOCOL; // no protocol encoder yet
    }
    if (frame.duration_count > capacity) {
        return IR_TOO_MANY_DURATIONS;
    }
    for (uint16_t i = 0; i < frame.duration_count; ++i) {
        out[i] = transmission.durations[frame.first_duration + i];
    }
    count = frame.duration_count;
    return IR_OK;
}

uint8_t ir_apply_repeat_rule(IrTransmission & /*transmission*/) {
    return IR_OK; // every protocol frame goes out once until the encoders come
}

uint8_t ir_add_flipper_frame(IrTransmission & /*transmission*/, const char * /*protocol*/,
                             uint32_t /*address*/, uint32_t /*command*/,
                             uint32_t /*gap_before_us*/) {
    return IR_UNKNOWN_PROTOCOL;
}

uint8_t ir_add_irdb_frames(IrTransmission & /*transmission*/, const char * /*protocol*/,
                           int32_t /*device*/, int32_t /*subdevice*/, int32_t /*function*/,
                           uint32_t /*gap_before_us*/) {
    return IR_UNKNOWN_PROTOCOL;
}
