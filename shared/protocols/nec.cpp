/*
 * Turns frames of the NEC family into marks and spaces, and recordings back into bytes. Sending
 * takes a table of exact lengths for pd_encode, receiving a table of accepted ranges for
 * pd_decode. NEC42 and RCA, whose fields do not lie in the frame's bytes as they are sent, go
 * through a separate bit string in air order; the others' bytes are that string already.
 * nec_decode tries the protocols in turn and takes the first that fits and passes its check.
 * nec_encode checks nothing itself, so a frame should pass nec_check first.
 */
#include "nec.h"

namespace {

// NEC's frame in units of T: a 16 T / 8 T leader, the bits, a stop mark.
constexpr PulseDistanceLengths timing_of(uint32_t unit) {
    return {NEC_LEADER_MARK_UNITS * unit, NEC_LEADER_SPACE_UNITS * unit, PD_BIT_MARK_UNITS * unit,
            PD_ZERO_SPACE_UNITS * unit,   PD_ONE_SPACE_UNITS * unit,     PD_STOP_MARK_UNITS * unit};
}

// In carrier cycles, unlike the tables below: the leader is 16 x 21 = 336 cycles and 8 x 21 = 168.
// It must only meet a sink that counts in cycles.
constexpr PulseDistanceLengths NEC_CLASSIC_TIMING = timing_of(NEC_UNIT_CYCLES);

// The published timings in microseconds.
constexpr PulseDistanceLengths NEC_TIMING = {9000,        4500, NEC_UNIT_US,
                                             NEC_UNIT_US, 1687, NEC_UNIT_US};
constexpr PulseDistanceLengths SAMSUNG32_TIMING = {4500,        4500, NEC_UNIT_US,
                                                   NEC_UNIT_US, 1687, NEC_UNIT_US};
constexpr PulseDistanceLengths JVC_TIMING = {8400,        4200, JVC_UNIT_US,
                                             JVC_UNIT_US, 1575, JVC_UNIT_US};
// The leader comes to 16 x 534 = 8544 us and 8 x 534 = 4272 us, both inside the ranges that NEC's
// rules accept.
constexpr PulseDistanceLengths PIONEER_TIMING = timing_of(PIONEER_UNIT_US);
// RCA: leader 8 units and 8, spaces of 2 units (0) and 4 (1).
constexpr PulseDistanceLengths RCA_TIMING = {8 * RCA_UNIT_US, 8 * RCA_UNIT_US, RCA_UNIT_US,
                                             2 * RCA_UNIT_US, 4 * RCA_UNIT_US, RCA_UNIT_US};
// The repeat code: the leader mark, a 2.25 ms space, a stop mark.
constexpr uint32_t NEC_REPEAT_SPACE_US = 2250;

constexpr uint16_t JVC_BITS = 16;
constexpr uint8_t SAMSUNG32_LEADER_MARK_UNITS = 8;

// NEC42's fields on the air, least significant bit first.
constexpr uint16_t NEC42_BITS = 42;
constexpr uint8_t NEC42_ADDRESS_HIGH_MAX = 0x1F; // the 5 bits above the low byte
// Serves as the frame's byte count (2 + 2 + 1 + 1) and as the size of the air string, where 42
// bits fill five bytes and two bits of the sixth.
constexpr uint8_t NEC42_BYTES = 6;

// RCA's fields on the air, most significant bit first: address, command,
// then both inverted.
constexpr uint16_t RCA_BITS = 24;
constexpr uint8_t RCA_ADDRESS_MAX = 0x0F;
// The machine's T is the leader space over 6 (667 us), so that its bit
// threshold of 2 T (1333 us) lies between RCA's 1 ms and 2 ms spaces, and
// the leader mark is 6 of it.
constexpr uint8_t RCA_LEADER_UNITS = 6;
// The longest space inside an RCA frame is its 4 ms leader space; frames of
// a press are some 7.4 ms apart, so less than NEC's quiet ends the frame.
constexpr uint32_t RCA_QUIET_US = 6000;

// Recorded frames, leaders within some 25 % of their own.
constexpr PulseDistanceRules NEC_FRAME_RULES = {
    .leader_mark_units = NEC_LEADER_MARK_UNITS,
    .leader_space_units = NEC_LEADER_SPACE_UNITS,
    .leader_mark_min_us = 7000,
    .leader_mark_max_us = 11000,
    .leader_space_min_us = 3400,
    .leader_space_max_us = 5600,
    .unit_us = 0,
    .min_bits = NEC_BITS,
    .max_bits = NEC_BITS,
    .bits_step = 1,
    .quiet_us = NEC_QUIET_US,
};
// The leader mark may last 5600 us at most and NEC's 7000 at least, so no recording suits both.
// RCA's range overlaps this one from 3400 to 5000 us; there the bit count, 32 against 24, decides.
constexpr PulseDistanceRules SAMSUNG32_RULES = {
    .leader_mark_units = SAMSUNG32_LEADER_MARK_UNITS,
    .leader_space_units = NEC_LEADER_SPACE_UNITS,
    .leader_mark_min_us = 3400,
    .leader_mark_max_us = 5600,
    .leader_space_min_us = 3400,
    .leader_space_max_us = 5600,
    .unit_us = 0,
    .min_bits = NEC_BITS,
    .max_bits = NEC_BITS,
    .bits_step = 1,
    .quiet_us = NEC_QUIET_US,
};
// NEC's, for another bit count.
constexpr PulseDistanceRules with_bits(PulseDistanceRules rules, uint16_t bits) {
    rules.min_bits = bits;
    rules.max_bits = bits;
    return rules;
}
constexpr PulseDistanceRules NEC42_RULES = with_bits(NEC_FRAME_RULES, NEC42_BITS);
constexpr PulseDistanceRules RCA_RULES = {.leader_mark_units = RCA_LEADER_UNITS,
                                          .leader_space_units = RCA_LEADER_UNITS,
                                          .leader_mark_min_us = 3000,
                                          .leader_mark_max_us = 5000,
                                          .leader_space_min_us = 3000,
                                          .leader_space_max_us = 5000,
                                          .unit_us = 0,
                                          .min_bits = RCA_BITS,
                                          .max_bits = RCA_BITS,
                                          .bits_step = 1,
                                          .quiet_us = RCA_QUIET_US};
// These leader ranges largely overlap NEC's, so it is the 16 bits that tell a JVC frame from NEC's
// 32 and NEC42's 42.
constexpr PulseDistanceRules JVC_RULES = {
    .leader_mark_units = NEC_LEADER_MARK_UNITS,
    .leader_space_units = NEC_LEADER_SPACE_UNITS,
    .leader_mark_min_us = 6500,
    .leader_mark_max_us = 10500,
    .leader_space_min_us = 3200,
    .leader_space_max_us = 5200,
    .unit_us = 0,
    .min_bits = JVC_BITS,
    .max_bits = JVC_BITS,
    .bits_step = 1,
    .quiet_us = NEC_QUIET_US,
};
// The repeat code's space and its one mark.
constexpr uint32_t NEC_REPEAT_SPACE_MIN_US = 1700;
// Below the 3400 us at which the range of a NEC frame's leader space begins, so a repeat code and
// a frame cannot be confused.
constexpr uint32_t NEC_REPEAT_SPACE_MAX_US = 2800;
constexpr uint32_t NEC_STOP_MARK_MIN_US = 200;
constexpr uint32_t NEC_STOP_MARK_MAX_US = 1100;

bool complement(uint8_t a, uint8_t b) {
    return (a ^ b) == 0xFF;
}

// `width` bits of `value` into an air-order bit string from bit `at`, and
// back; least or most significant bit first.
void put_field(uint8_t *air, uint16_t at, uint32_t value, uint8_t width, bool msb_first) {
    // Value bits above `width` are dropped, and air bits outside the field are kept. The value 3
    // in 4 bits at 0, most significant first, gives the air bits 0, 0, 1, 1, which ir_set_bit
    // stores as 0x0C.
    for (uint8_t i = 0; i < width; ++i) {
        const uint8_t bit = msb_first ? static_cast<uint8_t>(width - 1 - i) : i;
        ir_set_bit(air, static_cast<uint16_t>(at + i), ((value >> bit) & 1U) != 0);
    }
}

uint32_t field(const uint8_t *air, uint16_t at, uint8_t width, bool msb_first) {
    uint32_t value = 0;
    for (uint8_t i = 0; i < width; ++i) {
        const uint8_t bit = msb_first ? static_cast<uint8_t>(width - 1 - i) : i;
        value |= (ir_bit(air, static_cast<uint16_t>(at + i)) ? 1U : 0U) << bit;
    }
    return value;
}

uint32_t low_13(const uint8_t *bytes) {
    return bytes[0] | (uint32_t{bytes[1]} << 8);
}

// NEC42's bytes (address, the 13 bits after it, each as two bytes, command,
// its complement) on the air, and back.
void nec42_air(const uint8_t *bytes, uint8_t *air) {
    // On the air the address begins at bit 0, the second 13 bits at 13, the command at 26 and its
    // complement at 34. The width of 13 also cuts off what low_13 leaves above the field.
    put_field(air, 0, low_13(bytes), NEC42_ADDRESS_BITS, false);
    put_field(air, NEC42_ADDRESS_BITS, low_13(bytes + 2), NEC42_ADDRESS_BITS, false);
    put_field(air, 2 * NEC42_ADDRESS_BITS, bytes[4], 8, false);
    put_field(air, 2 * NEC42_ADDRESS_BITS + 8, bytes[5], 8, false);
}

// The fields are read 13 bits wide, so the high bytes cannot exceed 0x1F, and only the command's
// complement can still fail nec_check.
void nec42_bytes(const uint8_t *air, uint8_t *bytes) {
    const uint32_t address = field(air, 0, NEC42_ADDRESS_BITS, false);
    const uint32_t second = field(air, NEC42_ADDRESS_BITS, NEC42_ADDRESS_BITS, false);
    bytes[0] = static_cast<uint8_t>(address & 0xFF);
    bytes[1] = static_cast<uint8_t>(address >> 8);
    bytes[2] = static_cast<uint8_t>(second & 0xFF);
    bytes[3] = static_cast<uint8_t>(second >> 8);
    bytes[4] = static_cast<uint8_t>(field(air, 2 * NEC42_ADDRESS_BITS, 8, false));
    bytes[5] = static_cast<uint8_t>(field(air, 2 * NEC42_ADDRESS_BITS + 8, 8, false));
}

// RCA's address and command on the air, each followed later by its inverse.
void rca_air(const uint8_t *bytes, uint8_t *air) {
    constexpr uint8_t code_bits = RCA_ADDRESS_BITS + RCA_COMMAND_BITS;
    put_field(air, 0, bytes[0], RCA_ADDRESS_BITS, true);
    put_field(air, RCA_ADDRESS_BITS, bytes[1], RCA_COMMAND_BITS, true);
    // Address 5 and command 0x2A go out as 5, 0x2A, 0xA, 0xD5. The mask keeps the inverted address
    // within its 4 bits, since ~ works on a wider integer.
    put_field(air, code_bits, ~bytes[0] & RCA_ADDRESS_MAX, RCA_ADDRESS_BITS, true);
    put_field(air, code_bits + RCA_ADDRESS_BITS, ~bytes[1] & 0xFFU, RCA_COMMAND_BITS, true);
}

bool decode_rca(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us, IrCode &frame) {
    uint8_t air[RCA_BITS / 8] = {};
    uint16_t bits = 0;
    if (!pd_decode(RCA_RULES, durations, count, quiet_after_us, air, RCA_BITS, bits)) {
        return false;
    }
    constexpr uint8_t code_bits = RCA_ADDRESS_BITS + RCA_COMMAND_BITS;
    const uint32_t code = field(air, 0, code_bits, true);
    const uint32_t inverse = field(air, code_bits, code_bits, true);
    // For address 5 and command 0x2A, code is 0x52A and inverse 0xAD5; together they give 0xFFF,
    // all 12 bits set.
    if ((code ^ inverse) != (1U << code_bits) - 1) {
        return false; // the inverse is RCA's check
    }
    frame.protocol = IR_PROTOCOL_RCA;
    frame.byte_count = 2;
    frame.bytes[0] = static_cast<uint8_t>(code >> RCA_COMMAND_BITS);
    frame.bytes[1] = static_cast<uint8_t>(code & 0xFF);
    return true;
}

bool decode_nec42(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                  IrCode &frame) {
    uint8_t air[NEC42_BYTES] = {};
    uint16_t bits = 0;
    if (!pd_decode(NEC42_RULES, durations, count, quiet_after_us, air, NEC42_BITS, bits)) {
        return false;
    }
    frame.protocol = IR_PROTOCOL_NEC42;
    frame.byte_count = NEC42_BYTES;
    nec42_bytes(air, frame.bytes);
    // The frame is already filled in when this check fails, so a caller may use it only when the
    // result is true.
    return nec_check(IR_PROTOCOL_NEC42, frame.bytes, frame.byte_count) == IR_OK;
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
    // The tables passed here allow one length each, a multiple of 8, so the division loses
    // nothing: 32 bits make 4 bytes, JVC's 16 make 2.
    frame.byte_count = static_cast<uint8_t>(bits / 8);
    return nec_check(protocol, frame.bytes, frame.byte_count) == IR_OK;
}

} // namespace

// Has external linkage through its extern declaration in the header; the constexpr twin is what
// with_bits needs to build NEC42_RULES at compile time.
const PulseDistanceRules NEC_RULES = NEC_FRAME_RULES;

void nec_encode_classic(const uint8_t *code, uint8_t count, const IrSink &sink) {
    pd_encode(NEC_CLASSIC_TIMING, code, static_cast<uint16_t>(8 * count), sink);
}

// Serves both directions: decoders reject with it, and a frame to be sent can be tested by it. The
// byte count is not judged here: NEC-like frames of another count pass unread, while RCA reads its
// first byte at once and so needs one.
uint8_t nec_check(uint8_t protocol, const uint8_t *bytes, uint8_t count) {
    switch (protocol) {
    case IR_PROTOCOL_NEC:
    case IR_PROTOCOL_SAMSUNG32:
    case IR_PROTOCOL_PIONEER:
        // They send the command's complement after it.
        return count == 4 && !complement(bytes[2], bytes[3]) ? IR_BAD_PARAMETER : IR_OK;
    case IR_PROTOCOL_NEC42:
        return count == NEC42_BYTES &&
                       (bytes[1] > NEC42_ADDRESS_HIGH_MAX || bytes[3] > NEC42_ADDRESS_HIGH_MAX ||
                        !complement(bytes[4], bytes[5]))
                   ? IR_BAD_PARAMETER
                   : IR_OK;
    case IR_PROTOCOL_RCA:
        return bytes[0] > RCA_ADDRESS_MAX ? IR_BAD_PARAMETER : IR_OK;
    default:
        return IR_OK;
    }
}

// Each attempt starts from the same recording. A failed one may leave its protocol number in the
// frame, which the next that fits overwrites.
bool nec_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us, IrCode &frame) {
    if (is_repeat_code(durations, count, quiet_after_us)) {
        frame.protocol = IR_PROTOCOL_NEC_REPEAT;
        frame.byte_count = 0;
        return true;
    }
    return decode_with(NEC_RULES, IR_PROTOCOL_NEC, durations, count, quiet_after_us, frame) ||
           decode_with(SAMSUNG32_RULES, IR_PROTOCOL_SAMSUNG32, durations, count, quiet_after_us,
                       frame) ||
           decode_with(JVC_RULES, IR_PROTOCOL_JVC, durations, count, quiet_after_us, frame) ||
           decode_nec42(durations, count, quiet_after_us, frame) ||
           decode_rca(durations, count, quiet_after_us, frame);
}

// Bit counts come from the protocol and not from byte_count, so a short frame would send whatever
// its unused bytes hold.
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
    case IR_PROTOCOL_PIONEER:
        pd_encode(PIONEER_TIMING, frame.bytes, NEC_BITS, sink);
        return IR_OK;
    case IR_PROTOCOL_NEC42: {
        uint8_t air[NEC42_BYTES] = {};
        nec42_air(frame.bytes, air);
        pd_encode(NEC_TIMING, air, NEC42_BITS, sink);
        return IR_OK;
    }
    case IR_PROTOCOL_RCA: {
        uint8_t air[RCA_BITS / 8] = {};
        rca_air(frame.bytes, air);
        pd_encode(RCA_TIMING, air, RCA_BITS, sink);
        return IR_OK;
    }
    // Any protocol without a case of its own is sent as NEC.
    default:
        pd_encode(NEC_TIMING, frame.bytes, NEC_BITS, sink);
        return IR_OK;
    }
}
