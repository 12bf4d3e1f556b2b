/*
 * Turns RC5, RC5X, RC6 mode 0 and RC6 MCE frames into marks and spaces and back. In these biphase
 * codes a bit is two halves of opposite level, so a decoder first cuts the recorded durations into
 * halves (collect), then pairs them into bits (read_bits), and only then fills the frame. The
 * encoders go the other way through put_bits, leaving it to the sink to join equal neighbours. The
 * toggle functions read and change the toggle in a frame's bytes. The encoders test nothing, so a
 * frame should pass philips_check first.
 */
#include "philips.h"

#include <initializer_list>

namespace {

constexpr uint8_t RC5_BITS = 14;
constexpr uint8_t RC5_ADDRESS_BITS = 5;
constexpr uint8_t RC5_COMMAND_BITS = 6;
// For RC5, RC5X and RC6 an optional third byte holding 0 or 1; for RC6 MCE the third of four data
// bytes, whose top bit is the toggle.
constexpr uint8_t TOGGLE_BYTE = 2;
constexpr uint8_t MCE_TOGGLE_BIT = 0x80;

constexpr uint8_t RC6_LEADER_MARK_HALVES = 6;
constexpr uint8_t RC6_LEADER_SPACE_HALVES = 2;
constexpr uint8_t RC6_MODE_BITS = 3;
constexpr uint8_t RC6_MODE_0 = 0;
constexpr uint8_t RC6_MODE_6 = 6;
constexpr uint8_t RC6_MODE_0_BITS = 16;
constexpr uint8_t RC6_MCE_BITS = 32;
// Start bit, mode bits and the trailer's two double halves, in halves.
constexpr uint8_t RC6_HEADER_HALVES = 2 + 2 * RC6_MODE_BITS + 4;
constexpr uint8_t RC6_MAX_HALVES = RC6_HEADER_HALVES + 2 * RC6_MCE_BITS;

// A level lasts a whole number of halves: the nearest, at least one, and no
// more than a frame of the protocol can join (2 in RC5; 3 in RC6, where the
// trailer's double halves meet a neighbour's half).
constexpr uint8_t RC5_LONGEST_RUN = 2;
constexpr uint8_t RC6_LONGEST_RUN = 3;

// The halves of a frame, as levels: true for lit.
struct Halves {
    bool lit[RC6_MAX_HALVES + 1] = {};
    uint8_t count = 0;
    bool broken = false;
};

void add_level(Halves &h, bool mark, uint32_t us, uint32_t half, uint8_t longest_run) {
    // Rounds to the nearest half: 2.4 halves count as 2, 2.6 as 3, which RC5 refuses and RC6
    // takes. The last test below keeps the count within the array however many levels come.
    const uint32_t run = (us + half / 2) / half;
    if (us < half / 2 || run > longest_run || run > sizeof h.lit - h.count) {
        h.broken = true;
        return;
    }
    for (uint32_t i = 0; i < run; ++i) {
        h.lit[h.count++] = mark;
    }
}

// The frame's halves from `first` on; a dark last half (the frame's last
// bit ending dark) is not seen, and at most that one is added.
bool collect(Halves &h, const uint32_t *durations, uint16_t count, uint16_t first, uint32_t half,
             uint8_t longest_run, uint8_t wanted) {
    for (uint16_t i = first; i < count && !h.broken; ++i) {
        add_level(h, i % 2 == 0, durations[i], half, longest_run);
    }
    // Where 44 halves are wanted, 43 or 44 pass; 43 means a last bit that ended dark and ran into
    // the quiet.
    if (h.broken || h.count > wanted || h.count + 1 < wanted) {
        return false;
    }
    if (h.count < wanted) {
        h.lit[h.count++] = false;
    }
    return true;
}

// Bits from halves two at a time, most significant first; false where a
// bit's halves do not differ. `one_lit_first`: RC6's 1 starts lit, RC5's dark.
bool read_bits(const Halves &h, uint8_t at, uint8_t bits, bool one_lit_first, uint32_t &value) {
    value = 0;
    for (uint8_t i = 0; i < bits; ++i) {
        const bool first = h.lit[at + 2 * i];
        if (first == h.lit[at + 2 * i + 1]) {
            return false;
        }
        value = (value << 1) | (first == one_lit_first ? 1U : 0U);
    }
    return true;
}

bool decode_rc5(const uint32_t *durations, uint16_t count, IrCode &frame) {
    Halves h;
    // No recording shows it, as it joins the quiet before the frame; without it each pair would be
    // shifted by a half.
    h.lit[h.count++] = false; // the first start bit's dark half
    uint32_t bits = 0;
    if (!collect(h, durations, count, 0, RC5_HALF_BIT_US, RC5_LONGEST_RUN, 2 * RC5_BITS) ||
        !read_bits(h, 0, RC5_BITS, false, bits) || (bits >> (RC5_BITS - 1)) == 0) {
        return false;
    }
    // Bits from the top: start, second start, toggle, address (5), command (6). 0x3163 gives RC5,
    // address 5, command 35; with the second start bit clear, 0x2163, it is RC5X and the command
    // becomes 35 + 64 = 99.
    const bool second_start = ((bits >> (RC5_BITS - 2)) & 1U) != 0;
    frame.protocol = second_start ? IR_PROTOCOL_RC5 : IR_PROTOCOL_RC5X;
    frame.byte_count = 3;
    frame.bytes[0] = static_cast<uint8_t>((bits >> RC5_COMMAND_BITS) & 0x1F);
    frame.bytes[1] = static_cast<uint8_t>((bits & 0x3F) | (second_start ? 0 : RC5X_COMMAND_BIT));
    frame.bytes[2] = static_cast<uint8_t>((bits >> (RC5_ADDRESS_BITS + RC5_COMMAND_BITS)) & 1U);
    return true;
}

bool rc6_leader(const uint32_t *d, uint16_t count) {
    constexpr uint32_t mark = RC6_LEADER_MARK_HALVES * RC6_HALF_BIT_US;
    constexpr uint32_t space = RC6_LEADER_SPACE_HALVES * RC6_HALF_BIT_US;
    return count >= 3 && ir_within(d[0], mark - 2 * RC6_HALF_BIT_US, mark + 2 * RC6_HALF_BIT_US) &&
           ir_within(d[1], space - RC6_HALF_BIT_US / 2, space + RC6_HALF_BIT_US / 2);
}

// The trailer: two lit halves then two dark for 1, the other way for 0.
bool rc6_trailer(const Halves &h, uint8_t at, bool &toggle) {
    toggle = h.lit[at];
    return h.lit[at + 1] == toggle && h.lit[at + 2] != toggle && h.lit[at + 3] != toggle;
}

bool decode_rc6(const uint32_t *durations, uint16_t count, IrCode &frame) {
    if (!rc6_leader(durations, count)) {
        return false;
    }
    // The mode decides the length; read the halves once for each.
    for (const uint8_t data_bits : {RC6_MODE_0_BITS, RC6_MCE_BITS}) {
        Halves h;
        uint32_t start = 0;
        uint32_t mode = 0;
        uint32_t data = 0;
        bool toggle = false;
        // Index 2 skips the leader. From there the start bit lies at half 0, the mode at 2, the
        // trailer at 8 and the data at 12. The trailer needs its own reader, because its halves
        // are double and read_bits would find equal pairs.
        if (!collect(h, durations, count, 2, RC6_HALF_BIT_US, RC6_LONGEST_RUN,
                     static_cast<uint8_t>(RC6_HEADER_HALVES + 2 * data_bits)) ||
            !read_bits(h, 0, 1, true, start) || start != 1 ||
            !read_bits(h, 2, RC6_MODE_BITS, true, mode) || !rc6_trailer(h, 8, toggle) ||
            !read_bits(h, RC6_HEADER_HALVES, data_bits, true, data)) {
            continue;
        }
        if (data_bits == RC6_MODE_0_BITS && mode == RC6_MODE_0) {
            frame.protocol = IR_PROTOCOL_RC6;
            frame.byte_count = 3;
            frame.bytes[0] = static_cast<uint8_t>(data >> 8);
            frame.bytes[1] = static_cast<uint8_t>(data & 0xFF);
            frame.bytes[2] = toggle ? 1 : 0;
            return true;
        }
        // MCE frames carry their toggle in the data, so the trailer must be 0 here, as encode_rc6
        // sends it.
        if (data_bits == RC6_MCE_BITS && mode == RC6_MODE_6 && !toggle) {
            frame.protocol = IR_PROTOCOL_RC6_MCE;
            frame.byte_count = 4;
            for (uint8_t i = 0; i < 4; ++i) {
                frame.bytes[i] = static_cast<uint8_t>(data >> (24 - 8 * i));
            }
            return true;
        }
    }
    return false;
}

// Emits `bits` bits of `value`, most significant first, as halves of
// `half` each.
void put_bits(const IrSink &sink, uint32_t value, uint8_t bits, uint32_t half, bool one_lit_first) {
    for (uint8_t i = bits; i > 0; --i) {
        const bool one = ((value >> (i - 1)) & 1U) != 0;
        const bool first_lit = one == one_lit_first;
        // Equal levels that meet, as the dark halves between RC6's 1 and 0, reach the sink as two
        // calls and make one element.
        ir_put(sink, first_lit, half);
        ir_put(sink, !first_lit, half);
    }
}

void encode_rc5(const IrCode &frame, const IrSink &sink) {
    const bool extended = (frame.bytes[1] & RC5X_COMMAND_BIT) != 0;
    const uint8_t toggle = frame.byte_count > 2 ? frame.bytes[2] : 0;
    // Bit 12 carries command bit 6 inverted. Only the command is masked, so an address above 31 or
    // a toggle above 1 would run into the neighbouring field; philips_check rules both out.
    const uint32_t bits = (1U << 13) | ((extended ? 0U : 1U) << 12) | (uint32_t{toggle} << 11) |
                          (uint32_t{frame.bytes[0]} << RC5_COMMAND_BITS) | (frame.bytes[1] & 0x3FU);
    put_bits(sink, bits, RC5_BITS, RC5_HALF_BIT_US, false);
}

void encode_rc6(const IrCode &frame, const IrSink &sink) {
    const bool mce = frame.protocol == IR_PROTOCOL_RC6_MCE;
    const bool toggle = !mce && frame.byte_count > 2 && frame.bytes[2] != 0;
    ir_put(sink, true, RC6_LEADER_MARK_HALVES * RC6_HALF_BIT_US);
    ir_put(sink, false, RC6_LEADER_SPACE_HALVES * RC6_HALF_BIT_US);
    put_bits(sink, 1, 1, RC6_HALF_BIT_US, true);
    put_bits(sink, mce ? RC6_MODE_6 : RC6_MODE_0, RC6_MODE_BITS, RC6_HALF_BIT_US, true);
    // The trailer is one bit with halves of double length, in the same polarity as the rest.
    put_bits(sink, toggle ? 1 : 0, 1, 2 * RC6_HALF_BIT_US, true);
    if (mce) {
        const uint32_t data = (uint32_t{frame.bytes[0]} << 24) | (uint32_t{frame.bytes[1]} << 16) |
                              (uint32_t{frame.bytes[2]} << 8) | frame.bytes[3];
        put_bits(sink, data, RC6_MCE_BITS, RC6_HALF_BIT_US, true);
    } else {
        const uint32_t data = (uint32_t{frame.bytes[0]} << 8) | frame.bytes[1];
        put_bits(sink, data, RC6_MODE_0_BITS, RC6_HALF_BIT_US, true);
    }
}

} // namespace

// The third byte is looked at only if present. RC5 and RC5X read the first two whatever the count,
// so those have to exist.
uint8_t philips_check(uint8_t protocol, const uint8_t *bytes, uint8_t count) {
    const bool toggle_bad = count > 2 && bytes[2] > 1;
    switch (protocol) {
    case IR_PROTOCOL_RC5:
        return bytes[0] > 0x1F || bytes[1] > 0x3F || toggle_bad ? IR_BAD_PARAMETER : IR_OK;
    case IR_PROTOCOL_RC5X:
        // Command bit 6 is what makes an RC5X frame: below 64 it is RC5's.
        return bytes[0] > 0x1F || bytes[1] < RC5X_COMMAND_BIT || bytes[1] > 0x7F || toggle_bad
                   ? IR_BAD_PARAMETER
                   : IR_OK;
    case IR_PROTOCOL_RC6:
        return toggle_bad ? IR_BAD_PARAMETER : IR_OK;
    default:
        return IR_OK;
    }
}

uint8_t philips_toggle(const IrCode &frame) {
    if (frame.byte_count <= TOGGLE_BYTE) {
        return 0;
    }
    const uint8_t byte = frame.bytes[TOGGLE_BYTE];
    if (frame.protocol == IR_PROTOCOL_RC6_MCE) {
        return (byte & MCE_TOGGLE_BIT) != 0 ? 1 : 0;
    }
    return byte;
}

void philips_set_toggle(IrCode &frame, uint8_t toggle) {
    if (frame.protocol == IR_PROTOCOL_RC6_MCE) {
        const uint8_t others = frame.bytes[TOGGLE_BYTE] & static_cast<uint8_t>(~MCE_TOGGLE_BIT);
        frame.bytes[TOGGLE_BYTE] = toggle != 0 ? others | MCE_TOGGLE_BIT : others;
        return;
    }
    // A two-byte frame stays as it is for toggle 0, which the encoders send anyway. Toggle 1 adds
    // the third byte; setting 0 later clears it but keeps three bytes.
    if (frame.byte_count > TOGGLE_BYTE || toggle != 0) {
        frame.bytes[TOGGLE_BYTE] = toggle != 0 ? 1 : 0;
        frame.byte_count = TOGGLE_BYTE + 1;
    }
}

bool philips_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                    IrCode &frame) {
    // A recording starts and ends with a mark, so a whole frame has an odd count; an even one, 0
    // included, is refused before an element is read.
    if (quiet_after_us < BIPHASE_QUIET_US || count % 2 == 0) {
        return false;
    }
    return decode_rc6(durations, count, frame) || decode_rc5(durations, count, frame);
}

// Whatever is not RC5 or RC5X goes to encode_rc6, which sends it as mode 0 unless it is MCE.
uint8_t philips_encode(const IrCode &frame, const IrSink &sink) {
    if (frame.protocol == IR_PROTOCOL_RC5 || frame.protocol == IR_PROTOCOL_RC5X) {
        encode_rc5(frame, sink);
    } else {
        encode_rc6(frame, sink);
    }
    return IR_OK;
}
