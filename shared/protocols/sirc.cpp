/*
 * Reads and writes SIRC frames, whose bits are told apart by the length of their marks. The
 * decoder is a state machine: sirc_start sets it up, then sirc_feed takes one level at a time,
 * alternating marks and spaces, until a long dark completes the frame or a level breaks it.
 * sirc_decode drives it over a whole recording. Both directions share one layout, in which bit 7
 * of byte 0 is skipped, so decoded bytes can be encoded again as they are.
 */
#include "sirc.h"

#include <climits>

namespace {

// LEADER_MARK must stay 0, the phase that a fresh SircDecoder holds. In OVER, whatever level comes
// next fails until sirc_start is called again.
enum Phase : uint8_t { LEADER_MARK, LEADER_SPACE, BIT_MARK, BIT_SPACE, OVER };

constexpr uint16_t SIRC_LEADER_UNITS = SIRC_LEADER_MARK_UNITS + SIRC_LEADER_SPACE_UNITS;
constexpr uint16_t SIRC_ZERO_BIT_UNITS = SIRC_ZERO_MARK_UNITS + SIRC_BIT_SPACE_UNITS;
constexpr uint16_t SIRC_ONE_BIT_UNITS = SIRC_ONE_MARK_UNITS + SIRC_BIT_SPACE_UNITS;

// The unit count holds the longest classic frame an 8-bit byte count allows:
// 255 bytes with every sent bit set.
static_assert(SIRC_LEADER_UNITS +
                  SIRC_ONE_BIT_UNITS * (SIRC_COMMAND_BITS + CHAR_BIT * (UINT8_MAX - 1)) <=
              UINT16_MAX);

// Where bit `bit` of a frame goes: the command fills bits 0 to 6 of byte 0,
// the rest fill the bytes after it.
uint16_t stored_bit(uint16_t bit) {
    // Bit 6 stays at 6, while bit 7, the first after the command, moves to 8, which is bit 0 of
    // byte 1.
    return bit < SIRC_COMMAND_BITS ? bit : static_cast<uint16_t>(bit + 1);
}

IrStep fail(SircDecoder &d) {
    d.phase = OVER;
    return IR_STEP_FAIL;
}

IrStep space(SircDecoder &d, uint32_t us) {
    if (ir_within(us, SIRC_SPACE_MIN_US, SIRC_SPACE_MAX_US)) {
        // The leader space seeds both extremes; left at 0, the shortest would make the first
        // spread check fail.
        if (d.phase == LEADER_SPACE) {
            d.shortest_space = us;
            d.longest_space = us;
        }
        d.shortest_space = us < d.shortest_space ? us : d.shortest_space;
        d.longest_space = us > d.longest_space ? us : d.longest_space;
        // Comparing the running extremes holds every pair of spaces within the limit, not just
        // neighbours: 450 us and later 801 us fail.
        if (d.longest_space - d.shortest_space > SIRC_SPACE_SPREAD_MAX_US) {
            return fail(d);
        }
        d.phase = BIT_MARK;
        return IR_STEP_MORE;
    }
    // Not a bit space: the frame has ended, if the line stays quiet.
    d.phase = OVER;
    // Shifting a 32-bit mask by 32 or more is undefined, so longer frames are ruled out first.
    const bool counted = d.bits < 32 && ((d.counts >> d.bits) & 1U) != 0;
    // A space of 1200 to 5999 us is too long for a bit and too short for the end, so it fails.
    return us >= SIRC_QUIET_US && counted ? IR_STEP_DONE : IR_STEP_FAIL;
}

IrStep bit_mark(SircDecoder &d, uint32_t us) {
    // The capacity is checked before anything is stored, so a surplus bit never writes past the
    // buffer.
    if (!ir_within(us, SIRC_MARK_MIN_US, SIRC_MARK_MAX_US) || d.bits >= d.capacity_bits) {
        return fail(d);
    }
    const uint16_t at = stored_bit(d.bits);
    // Each byte is cleared as its first bit arrives, so the caller's buffer may hold old data.
    // This also leaves bit 7 of byte 0 at 0.
    if (d.bits == 0 || at % 8 == 0) {
        d.bytes[at / 8] = 0;
    }
    ir_set_bit(d.bytes, at, us >= SIRC_ONE_MIN_US);
    ++d.bits;
    d.phase = BIT_SPACE;
    return IR_STEP_MORE;
}

uint16_t classic_bits(uint8_t count) {
    // Two bytes give 15 bits. The count must be at least 1: 0 would give -1, which the cast turns
    // into 65535.
    return static_cast<uint16_t>(SIRC_COMMAND_BITS + CHAR_BIT * (count - 1));
}

// Bit `bit` of the frame from bytes laid out as the decoder stores them.
bool frame_bit(const uint8_t *bytes, uint16_t bit) {
    return ir_bit(bytes, stored_bit(bit));
}

uint16_t bits_of(uint8_t protocol, uint8_t count) {
    switch (protocol) {
    case IR_PROTOCOL_SIRC12:
        return 12;
    case IR_PROTOCOL_SIRC15:
        return 15;
    case IR_PROTOCOL_SIRC20:
        return 20;
    default:
        // The classic form has no fixed length; its byte count decides.
        return classic_bits(count);
    }
}

} // namespace

void sirc_start(SircDecoder &decoder, uint8_t *bytes, uint16_t capacity_bits, uint32_t counts,
                uint32_t leader_mark_min_us) {
    decoder = SircDecoder{};
    decoder.bytes = bytes;
    decoder.capacity_bits = capacity_bits;
    decoder.counts = counts;
    decoder.leader_mark_min_us = leader_mark_min_us;
}

IrStep sirc_feed(SircDecoder &d, bool mark, uint32_t us) {
    const bool mark_expected = d.phase == LEADER_MARK || d.phase == BIT_MARK;
    // Two marks or two spaces in a row end the attempt, so the caller must merge equal levels
    // before feeding them.
    if (d.phase == OVER || mark != mark_expected) {
        return fail(d);
    }
    switch (d.phase) {
    case LEADER_MARK:
        if (!ir_within(us, d.leader_mark_min_us, SIRC_LEADER_MARK_MAX_US)) {
            return fail(d);
        }
        d.phase = LEADER_SPACE;
        return IR_STEP_MORE;
    case BIT_MARK:
        return bit_mark(d, us);
    // Only the leader space and the bit spaces are left here.
    default:
        return space(d, us);
    }
}

uint16_t sirc_encode_frame(const uint8_t *bytes, uint16_t bits, uint32_t unit, const IrSink &sink) {
    ir_put(sink, true, SIRC_LEADER_MARK_UNITS * unit);
    ir_put(sink, false, SIRC_LEADER_SPACE_UNITS * unit);
    uint16_t units = SIRC_LEADER_UNITS;
    for (uint16_t bit = 0; bit < bits; ++bit) {
        const bool one = frame_bit(bytes, bit);
        ir_put(sink, true, (one ? SIRC_ONE_MARK_UNITS : SIRC_ZERO_MARK_UNITS) * unit);
        // The last bit gets its space too, and the returned length counts it: 12 bits with four 1s
        // make 5 + 4 x 3 + 8 x 2 = 33 units.
        ir_put(sink, false, SIRC_BIT_SPACE_UNITS * unit);
        units += one ? SIRC_ONE_BIT_UNITS : SIRC_ZERO_BIT_UNITS;
    }
    return units;
}

void sirc_encode_classic_frame(const uint8_t *code, uint8_t count, const IrSink &sink) {
    uint16_t units = sirc_encode_frame(code, classic_bits(count), SIRC_UNIT_CYCLES, sink);
    // Dark fill keeps leader starts one frame period apart; a longer frame
    // is followed by the next leader at once.
    while (units < SIRC_FRAME_PERIOD_UNITS) {
        ++units;
        ir_put(sink, false, SIRC_UNIT_CYCLES);
    }
}

uint8_t sirc_check(uint8_t protocol, const uint8_t *bytes, uint8_t count) {
    if (bytes[0] > 0x7F) {
        return IR_BAD_PARAMETER; // the command has 7 bits
    }
    if (protocol == IR_PROTOCOL_SIRC12 && bytes[1] > 0x1F) {
        return IR_BAD_PARAMETER; // the device has 5
    }
    if (protocol == IR_PROTOCOL_SIRC20 && bytes[2] > 0x1F) {
        return IR_BAD_PARAMETER; // device and extension have 13 together
    }
    return count > 0 ? IR_OK : IR_BYTE_COUNT;
}

bool sirc_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                 IrCode &frame) {
    SircDecoder decoder;
    uint8_t bytes[3] = {};
    // Three bytes less the skipped bit hold 23 bits. The leader must last at least 1800 us, just
    // above the longest bit mark, so a bit mark cannot pass for it.
    sirc_start(decoder, bytes, 8 * sizeof bytes - 1, SIRC_COUNTS_12_15_20, SIRC_MARK_MAX_US + 1);
    for (uint16_t i = 0; i < count; ++i) {
        // Even a completed frame is refused here, since more levels follow it in the recording.
        if (sirc_feed(decoder, i % 2 == 0, durations[i]) != IR_STEP_MORE) {
            return false;
        }
    }
    // The dark counts as the space after the last mark. An empty recording, or one that ends in a
    // space, fails because a mark is due.
    if (sirc_feed(decoder, false, quiet_after_us) != IR_STEP_DONE) {
        return false;
    }
    // The count mask lets only 12, 15 and 20 through, so the last case is 20.
    frame.protocol = decoder.bits == 12   ? IR_PROTOCOL_SIRC12
                     : decoder.bits == 15 ? IR_PROTOCOL_SIRC15
                                          : IR_PROTOCOL_SIRC20;
    frame.byte_count = decoder.bits == 20 ? 3 : 2;
    for (uint8_t i = 0; i < frame.byte_count; ++i) {
        frame.bytes[i] = bytes[i];
    }
    return true;
}

uint8_t sirc_encode(const IrCode &frame, const IrSink &sink) {
    // The unit is in microseconds here, and no dark fill follows, unlike the classic frame.
    sirc_encode_frame(frame.bytes, bits_of(frame.protocol, frame.byte_count), SIRC_UNIT_US, sink);
    return IR_OK;
}
