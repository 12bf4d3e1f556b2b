#include "nec.h"

namespace {

constexpr PulseDistanceLengths NEC_CLASSIC_TIMING = {
    NEC_LEADER_MARK_UNITS * NEC_UNIT_CYCLES, NEC_LEADER_SPACE_UNITS *NEC_UNIT_CYCLES,
    PD_BIT_MARK_UNITS *NEC_UNIT_CYCLES,      PD_ZERO_SPACE_UNITS *NEC_UNIT_CYCLES,
    PD_ONE_SPACE_UNITS *NEC_UNIT_CYCLES,     PD_STOP_MARK_UNITS *NEC_UNIT_CYCLES};

// The published timings in microseconds.
constexpr PulseDistanceLengths NEC_TIMING = {9000,        4500, NEC_UNIT_US,
                                             NEC_UNIT_US, 1687, NEC_UNIT_US};
constexpr PulseDistanceLengths SAMSUNG32_TIMING = {4500,        4500, NEC_UNIT_US,
                                                   NEC_UNIT_US, 1687, NEC_UNIT_US};
constexpr PulseDistanceLengths JVC_TIMING = {8400,        4200, JVC_UNIT_US,
                                             JVC_UNIT_US, 1575, JVC_UNIT_US};
// The repeat code: the leader mark, a 2.25 ms space, a stop mark.
constexpr uint32_t NEC_REPEAT_SPACE_US = 2250;

constexpr uint16_t JVC_BITS = 16;
constexpr uint8_t SAMSUNG32_LEADER_MARK_UNITS = 8;

// Recorded frames, leaders within some 25 % of their own.
constexpr PulseDistanceRules NEC_RULES = {
    NEC_LEADER_MARK_UNITS,
    NEC_LEADER_SPACE_UNITS,
    7000,
    11000,
    3400,
    5600,
    0,
    NEC_BITS,
    NEC_BITS,
    1,
    NEC_QUIET_US,
};
constexpr PulseDistanceRules SAMSUNG32_RULES = {
    SAMSUNG32_LEADER_MARK_UNITS,
    NEC_LEADER_SPACE_UNITS,
    3400,
    5600,
    3400,
    5600,
    0,
    NEC_BITS,
    NEC_BITS,
    1,
    NEC_QUIET_US,
};
constexpr PulseDistanceRules JVC_RULES = {
    NEC_LEADER_MARK_UNITS,
    NEC_LEADER_SPACE_UNITS,
    6500,
    10500,
    3200,
    5200,
    0,
    JVC_BITS,
    JVC_BITS,
    1,
    NEC_QUIET_US,
};
// The repeat code's space and its one mark.
constexpr uint32_t NEC_REPEAT_SPACE_MIN_US = 1700;
constexpr uint32_t NEC_REPEAT_SPACE_MAX_US = 2800;
constexpr uint32_t NEC_STOP_MARK_MIN_US = 200;
constexpr uint32_t NEC_STOP_MARK_MAX_US = 1100;

bool complement(uint8_t a, uint8_t b) {
    return (a ^ b) == 0xFF;
}

bool is_repeat_code(const uint32_t *d, uint16_t count, uint32_t quiet_after_us) {
    return count == 3 &&
           ir_within(d[0], NEC_RULES.leader_mark_min_us, NEC_RULES.leader_mark_max_us) &&
           ir_within(d[1], NEC_REPEAT_SPACE_MIN_US, NEC_REPEAT_SPACE_MAX_US) &&
           ir_within(d[2], NEC_STOP_MARK_MIN_US, NEC_STOP_MARK_MAX_US) &&
           quiet_after_us >= NEC_QUIET_US;
}

bool decode_with(const PulseDistanceRules &rules, uint8_t protocol, const uint32_t *durations,
                 uint16_t count, uint32_t quiet_after_us, IrCode &frame) {
    uint16_t bits = 0;
    if (!pd_decode(rules, durations, count, quiet_after_us, frame.bytes, rules.max_bits, bits)) {
        return false;
    }
    frame.protocol = protocol;
    frame.byte_count = static_cast<uint8_t>(bits / 8);
    return nec_check(protocol, frame.bytes, frame.byte_count) == IR_OK;
}

} // namespace

const PulseDistanceRules NEC_CLASSIC_RULES = {
    NEC_LEADER_MARK_UNITS,
    NEC_LEADER_SPACE_UNITS,
    0,
    UINT32_MAX,
    0,
    UINT32_MAX,
    0,
    NEC_BITS,
    NEC_BITS,
    1,
    NEC_QUIET_US,
};

void nec_encode_classic(const uint8_t *code, uint8_t count, const IrSink &sink) {
    pd_encode(NEC_CLASSIC_TIMING, code, static_cast<uint16_t>(8 * count), sink);
}

uint8_t nec_check(uint8_t protocol, const uint8_t *bytes, uint8_t count) {
    // NEC and Samsung32 send the command's complement after it.
    if ((protocol == IR_PROTOCOL_NEC || protocol == IR_PROTOCOL_SAMSUNG32) && count == 4 &&
        !complement(bytes[2], bytes[3])) {
        return IR_BAD_PARAMETER;
    }
    return IR_OK;
}

bool nec_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us, IrCode &frame) {
    if (is_repeat_code(durations, count, quiet_after_us)) {
        frame.protocol = IR_PROTOCOL_NEC_REPEAT;
        frame.byte_count = 0;
        return true;
    }
    return decode_with(NEC_RULES, IR_PROTOCOL_NEC, durations, count, quiet_after_us, frame) ||
           decode_with(SAMSUNG32_RULES, IR_PROTOCOL_SAMSUNG32, durations, count, quiet_after_us,
                       frame) ||
           decode_with(JVC_RULES, IR_PROTOCOL_JVC, durations, count, quiet_after_us, frame);
}

uint8_t nec_encode(const IrCode &frame, const IrSink &sink) {
    switch (frame.protocol) {
    case IR_PROTOCOL_NEC_REPEAT:
        ir_put(sink, true, NEC_TIMING.leader_mark);
        ir_put(sink, false, NEC_REPEAT_SPACE_US);
        ir_put(sink, true, NEC_TIMING.stop_mark);
        return IR_OK;
    case IR_PROTOCOL_SAMSUNG32:
        pd_encode(SAMSUNG32_TIMING, frame.bytes, NEC_BITS, sink);
        return IR_OK;
    case IR_PROTOCOL_JVC:
        pd_encode(JVC_TIMING, frame.bytes, JVC_BITS, sink);
        return IR_OK;
    default:
        pd_encode(NEC_TIMING, frame.bytes, NEC_BITS, sink);
        return IR_OK;
    }
}
