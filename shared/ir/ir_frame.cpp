/*
 * Builds, decodes and encodes transmissions, the frames of one button press held in fixed buffers.
 * The protocol table gives each protocol's carrier, byte counts and repeat timing, and a family of
 * three functions does the work on its bytes. Decoding splits a recording at long spaces, offers
 * each piece to every family, drops names that no neighbour confirms, and then appends each piece
 * as a protocol frame or a raw one. Appending checks everything before it counts the frame, so a
 * refused frame leaves the counts as they were. Raw frames share one store of durations and refer
 * to it by index, so they mean something only together with their transmission.
 */
#include "ir_frame.h"

#include "aeha.h"
#include "ir_elements.h"
#include "nec.h"
#include "philips.h"
#include "sharp.h"
#include "sirc.h"

#include <cstddef>
#include <strings.h>

namespace {

constexpr uint32_t KHZ_36 = 36'000;
constexpr uint32_t KHZ_38 = 38'000;
constexpr uint32_t KHZ_40 = 40'000;

constexpr uint8_t SIRC_FRAMES = SIRC_FRAMES_PER_TRANSMISSION;
// Where frames follow one another without a gap written: NEC-like remotes
// repeat every 108 ms, RC5 every 64 bit times (113.778 ms), start to start.
constexpr uint32_t NEC_FRAME_PERIOD_US = 108'000;
constexpr uint32_t RC5_FRAME_PERIOD_US = 113'778;

// Indexed by the IrProtocol value, so the rows must stand in the order of the enum. A row left out
// would shift the ones after it and leave the last with a null name, which ir_protocol_by_name
// would hand to strcasecmp. The rows with more than one frame per send have a period, so their gap
// is worked out from the frame's length.
constexpr IrProtocolInfo PROTOCOLS[IR_PROTOCOL_COUNT] = {
    {"raw", IR_CARRIER_DEFAULT_HZ, IR_DUTY_DEFAULT_PERCENT, 0, 0, 1, 0, 0},
    {"aeha", KHZ_38, 50, 2, IR_FRAME_MAX_BYTES, 1, 0, 0},
    {"kaseikyo", 37'000, 50, 6, 6, 1, 0, 0},
    {"nec", KHZ_38, 50, 4, 4, 1, NEC_FRAME_PERIOD_US, 0},
    {"nec-repeat", KHZ_38, 50, 0, 0, 1, NEC_FRAME_PERIOD_US, 0},
    {"samsung32", KHZ_38, 50, 4, 4, 1, NEC_FRAME_PERIOD_US, 0},
    {"sirc", KHZ_38, 50, 2, 31, SIRC_FRAMES, SIRC_PERIOD_US, 0},
    {"sirc12", KHZ_40, 50, 2, 2, SIRC_FRAMES, SIRC_PERIOD_US, 0},
    {"sirc15", KHZ_40, 50, 2, 2, SIRC_FRAMES, SIRC_PERIOD_US, 0},
    {"sirc20", KHZ_40, 50, 3, 3, SIRC_FRAMES, SIRC_PERIOD_US, 0},
    {"rc5", KHZ_36, 50, 2, 3, 1, RC5_FRAME_PERIOD_US, 0},
    {"rc5x", KHZ_36, 50, 2, 3, 1, RC5_FRAME_PERIOD_US, 0},
    {"rc6", KHZ_36, 50, 2, 3, 1, 0, 0},
    {"rc6-mce", KHZ_36, 50, 4, 4, 1, 0, 0},
    {"jvc", KHZ_38, 50, 2, 2, 1, 0, 0},
    {"sharp", KHZ_38, 50, 2, 3, 2, SHARP_PAIR_PERIOD_US, 0},
    {"denon", KHZ_38, 50, 2, 3, 2, SHARP_PAIR_PERIOD_US, 0},
};

// Both ends are allowed: 1 us and 10,000,000 us pass, 0 does not.
bool duration_in_range(uint32_t us) {
    return us >= IR_DURATION_MIN_US && us <= IR_DURATION_MAX_US;
}

// A frame slot, or nullptr when the transmission holds as many as it can.
IrFrame *next_frame(IrTransmission &transmission) {
    // The frame is not counted here. The caller fills the slot and then raises frame_count, so
    // until then the slot is not part of the transmission.
    if (transmission.frame_count >= IR_TRANSMISSION_MAX_FRAMES) {
        return nullptr;
    }
    IrFrame &frame = transmission.frames[transmission.frame_count];
    // ir_clear resets only the counts, so a reused slot still holds an earlier frame. Without this
    // reset its bytes or duration range would show through in fields the caller does not set.
    frame = IrFrame{};
    return &frame;
}

} // namespace

namespace {

// A family's three parts for its protocols: the check of a frame's bytes,
// the encoder, and the decoder, which names the protocol it finds.
struct Family {
    uint8_t (*check)(uint8_t protocol, const uint8_t *bytes, uint8_t count);
    uint8_t (*encode)(const IrFrame &frame, const IrSink &sink);
    bool (*decode)(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                   IrFrame &frame);
};

constexpr Family AEHA_FAMILY = {aeha_check, aeha_encode, aeha_decode};
constexpr Family NEC_FAMILY = {nec_check, nec_encode, nec_decode};
constexpr Family SIRC_FAMILY = {sirc_check, sirc_encode, sirc_decode};
constexpr Family PHILIPS_FAMILY = {philips_check, philips_encode, philips_decode};
constexpr Family SHARP_FAMILY = {sharp_check, sharp_encode, sharp_decode};

// The families asked when decoding. The order does not change which frames get a name, since all
// are asked and a second taker spoils the result. A new family must be added here as well as in
// family_of, or its frames could be sent but would never be recognised.
constexpr const Family *DECODING_FAMILIES[] = {&NEC_FAMILY, &AEHA_FAMILY, &SIRC_FAMILY,
                                               &PHILIPS_FAMILY, &SHARP_FAMILY};

// Null for IR_RAW and for values outside the enum. Every other protocol needs a case here, because
// ir_add_protocol_frame uses the result without testing it.
const Family *family_of(uint8_t protocol) {
    switch (protocol) {
    case IR_PROTOCOL_AEHA:
    case IR_PROTOCOL_KASEIKYO:
        return &AEHA_FAMILY;
    case IR_PROTOCOL_NEC:
    case IR_PROTOCOL_NEC_REPEAT:
    case IR_PROTOCOL_SAMSUNG32:
    case IR_PROTOCOL_JVC:
        return &NEC_FAMILY;
    case IR_PROTOCOL_SIRC:
    case IR_PROTOCOL_SIRC12:
    case IR_PROTOCOL_SIRC15:
    case IR_PROTOCOL_SIRC20:
        return &SIRC_FAMILY;
    case IR_PROTOCOL_RC5:
    case IR_PROTOCOL_RC5X:
    case IR_PROTOCOL_RC6:
    case IR_PROTOCOL_RC6_MCE:
        return &PHILIPS_FAMILY;
    case IR_PROTOCOL_SHARP:
    case IR_PROTOCOL_DENON:
        return &SHARP_FAMILY;
    default:
        return nullptr;
    }
}

// Decodes a frame followed by `quiet_after_us` of dark: named only when
// exactly one family takes it.
bool decode_one(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                IrFrame &frame) {
    // Counting goes on after the first taker, since a second one makes the code ambiguous and the
    // frame is then kept raw. With two takers, frame holds the later candidate although the result
    // is false, so callers must look at the result before they read it.
    uint8_t takers = 0;
    for (const Family *family : DECODING_FAMILIES) {
        IrFrame candidate;
        if (family->decode(durations, count, quiet_after_us, candidate)) {
            ++takers;
            frame = candidate;
        }
    }
    return takers == 1;
}

// Compares only the protocol and the bytes in use. Gap, carrier and duty cycle are left out, so a
// repeat after a different pause still counts as the same code.
bool same_code(const IrFrame &a, const IrFrame &b) {
    if (a.protocol != b.protocol || a.byte_count != b.byte_count) {
        return false;
    }
    for (uint8_t i = 0; i < a.byte_count; ++i) {
        if (a.bytes[i] != b.bytes[i]) {
            return false;
        }
    }
    return true;
}

bool is_sirc(uint8_t protocol) {
    return protocol == IR_PROTOCOL_SIRC12 || protocol == IR_PROTOCOL_SIRC15 ||
           protocol == IR_PROTOCOL_SIRC20;
}

bool is_sharp(uint8_t protocol) {
    return protocol == IR_PROTOCOL_SHARP || protocol == IR_PROTOCOL_DENON;
}

bool needs_confirmation(uint8_t protocol) {
    return is_sirc(protocol) || is_sharp(protocol);
}

// Whether two neighbouring frames confirm each other: SIRC frames by being
// the same code, Sharp and Denon frames by being twins.
bool confirm(const IrFrame &a, const IrFrame &b) {
    // The first frame alone picks the test. same_code compares the protocols itself, but
    // sharp_twins can also be given a mixed pair, such as an NEC frame followed by a SIRC12 one.
    return is_sirc(a.protocol) ? same_code(a, b) : sharp_twins(a, b);
}

// Protocols without a check inside a frame stand only where a neighbour
// confirms them, as their remotes send them: one such frame alone may be
// another protocol's or a broken one.
void keep_confirmed(const IrFrame *decoded, const bool *named, bool *keep, uint8_t frames) {
    // Reads named and writes keep, so a frame dropped here can still confirm its neighbour and the
    // outcome does not depend on the direction of the loop. Of three equal SIRC12 frames the first
    // is kept by the one after it and the last by the one before it; a single one between two NEC
    // frames is not kept.
    for (uint8_t i = 0; i < frames; ++i) {
        keep[i] = named[i];
        if (named[i] && needs_confirmation(decoded[i].protocol)) {
            // The named test must come first: an unnamed neighbour's entry in decoded may be empty
            // or hold one of several rival candidates.
            const bool before = i > 0 && named[i - 1] && confirm(decoded[i - 1], decoded[i]);
            const bool after =
                i + 1 < frames && named[i + 1] && confirm(decoded[i], decoded[i + 1]);
            keep[i] = before || after;
        }
    }
}

// Meant for one encoded protocol frame. A full raw store of the longest durations, 4096 times 10
// s, would not fit in 32 bits.
uint32_t duration_total(const uint32_t *durations, uint16_t count) {
    uint32_t total = 0;
    for (uint16_t i = 0; i < count; ++i) {
        total += durations[i];
    }
    return total;
}

} // namespace

const IrProtocolInfo &ir_protocol_info(uint8_t protocol) {
    return protocol < IR_PROTOCOL_COUNT ? PROTOCOLS[protocol] : PROTOCOLS[IR_RAW];
}

// "raw" is found too and gives IR_RAW, which ir_add_protocol_frame refuses. On false, protocol is
// left untouched.
bool ir_protocol_by_name(const char *name, uint8_t &protocol) {
    for (uint8_t i = 0; i < IR_PROTOCOL_COUNT; ++i) {
        if (strcasecmp(name, PROTOCOLS[i].name) == 0) {
            protocol = i;
            return true;
        }
    }
    return false;
}

// The limits are written out in these texts, so a change to the duration, carrier or duty
// constants in ir_frame.h must be repeated here.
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

// Frames and durations keep their old contents; the counts alone say what is valid.
void ir_clear(IrTransmission &transmission) {
    transmission.frame_count = 0;
    transmission.duration_count = 0;
}

uint8_t ir_add_raw_frame(IrTransmission &transmission, const uint32_t *durations, uint16_t count,
                         uint32_t gap_before_us, uint32_t carrier_hz, uint8_t duty_percent) {
    // An odd count is what makes a list that starts with a mark also end with one. It also refuses
    // an empty frame, since 0 is even.
    if (count % 2 == 0) {
        return IR_RAW_SHAPE;
    }
    if (carrier_hz < IR_CARRIER_MIN_HZ || carrier_hz > IR_CARRIER_MAX_HZ) {
        return IR_CARRIER_OUT_OF_RANGE;
    }
    if (duty_percent < IR_DUTY_MIN_PERCENT || duty_percent > IR_DUTY_MAX_PERCENT) {
        return IR_DUTY_OUT_OF_RANGE;
    }
    // The first frame has nothing before it, so its gap is neither checked nor kept: it is stored
    // as 0 whatever the caller passes.
    if (transmission.frame_count > 0 && !duration_in_range(gap_before_us)) {
        return IR_DURATION_OUT_OF_RANGE;
    }
    for (uint16_t i = 0; i < count; ++i) {
        if (!duration_in_range(durations[i])) {
            return IR_DURATION_OUT_OF_RANGE;
        }
    }
    // The store is shared by all raw frames. With 4000 durations already held, a frame of 95 still
    // fits and one of 97 is refused.
    if (count > IR_TRANSMISSION_MAX_DURATIONS - transmission.duration_count) {
        return IR_TOO_MANY_DURATIONS;
    }
    IrFrame *frame = next_frame(transmission);
    if (frame == nullptr) {
        return IR_TOO_MANY_FRAMES;
    }
    frame->carrier_hz = carrier_hz;
    frame->duty_percent = duty_percent;
    // Must be taken before the copy below moves duration_count on. It is an index into this
    // transmission's store, so a raw frame copied into another transmission would point at that
    // one's durations.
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
    // Comes before the family's check, which thus sees only counts the protocol takes. As no
    // max_bytes exceeds IR_FRAME_MAX_BYTES, it also keeps the copy below inside the frame's bytes.
    if (count < info.min_bytes || count > info.max_bytes) {
        return IR_BYTE_COUNT;
    }
    if (const uint8_t checked = family_of(protocol)->check(protocol, bytes, count);
        checked != IR_OK) {
        return checked;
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

bool ir_decode_frame(const uint32_t *durations, uint16_t count, IrFrame &frame) {
    IrFrame decoded;
    // The confirmation test reads decoded, so it must come after decode_one has succeeded. frame
    // is written only on success.
    if (count % 2 == 0 || !decode_one(durations, count, IR_QUIET_FOREVER_US, decoded) ||
        needs_confirmation(decoded.protocol)) {
        return false;
    }
    frame = decoded;
    return true;
}

uint8_t ir_decode_transmission(const uint32_t *durations, uint16_t count,
                               IrTransmission &transmission) {
    ir_clear(transmission);
    if (count % 2 == 0) {
        return IR_RAW_SHAPE;
    }
    // Where each frame starts and how long it is, and what it decodes to.
    uint16_t firsts[IR_TRANSMISSION_MAX_FRAMES];
    uint16_t lengths[IR_TRANSMISSION_MAX_FRAMES];
    uint32_t gaps[IR_TRANSMISSION_MAX_FRAMES];
    IrFrame decoded[IR_TRANSMISSION_MAX_FRAMES];
    bool named[IR_TRANSMISSION_MAX_FRAMES];
    bool keep[IR_TRANSMISSION_MAX_FRAMES];
    uint8_t frames = 0;
    uint16_t first = 0;
    uint32_t gap_before_us = 0;
    // Odd indexes are spaces, and i reaches count, itself odd, to close the last frame; testing i
    // == count first avoids reading past the end. With 500, 7000, 600 the space of 7000 ends frame
    // 0 (first 0, length 1), and i = 3 ends frame 1 (first 2, length 1, gap 7000).
    for (uint16_t i = 1; i <= count; i += 2) {
        const bool frame_ends = i == count || durations[i] >= IR_FRAME_GAP_MIN_US;
        if (!frame_ends) {
            continue;
        }
        if (frames >= IR_TRANSMISSION_MAX_FRAMES) {
            return IR_TOO_MANY_FRAMES;
        }
        // The space that ends a frame serves twice: as the quiet its decoder is told of, and as
        // the gap before the next frame. After the last mark nothing was recorded, so the quiet
        // counts as endless.
        const uint32_t quiet_after = i < count ? durations[i] : IR_QUIET_FOREVER_US;
        firsts[frames] = first;
        lengths[frames] = static_cast<uint16_t>(i - first);
        gaps[frames] = gap_before_us;
        named[frames] =
            decode_one(&durations[first], lengths[frames], quiet_after, decoded[frames]);
        ++frames;
        if (i < count) {
            gap_before_us = durations[i];
            first = static_cast<uint16_t>(i + 1);
        }
    }
    // Needs all frames decoded first, since a frame may be confirmed by the one after it.
    keep_confirmed(decoded, named, keep, frames);
    for (uint8_t f = 0; f < frames; ++f) {
        // Ranges are checked only here, so a space above 10 s between frames fails the whole
        // decoding, with the frames before it already appended. The durations say nothing of the
        // carrier: a named frame gets its protocol's, a raw one the default.
        const uint8_t status =
            keep[f] ? ir_add_protocol_frame(transmission, decoded[f].protocol, decoded[f].bytes,
                                            decoded[f].byte_count, gaps[f])
                    : ir_add_raw_frame(transmission, &durations[firsts[f]], lengths[f], gaps[f],
                                       IR_CARRIER_DEFAULT_HZ, IR_DUTY_DEFAULT_PERCENT);
        if (status != IR_OK) {
            return status;
        }
    }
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
    const Family *family = family_of(frame.protocol);
    // Must come before the table is read: a protocol value beyond the enum has no family and would
    // index past the end of PROTOCOLS.
    if (family == nullptr) {
        return IR_UNKNOWN_PROTOCOL;
    }
    const IrProtocolInfo &info = PROTOCOLS[frame.protocol];
    // The same checks as on appending, repeated because a caller can fill an IrFrame without
    // ir_add_protocol_frame.
    if (frame.byte_count < info.min_bytes || frame.byte_count > info.max_bytes) {
        return IR_BYTE_COUNT;
    }
    if (const uint8_t checked = family->check(frame.protocol, frame.bytes, frame.byte_count);
        checked != IR_OK) {
        return checked;
    }
    IrDurations durations{out, capacity};
    const uint8_t status = family->encode(frame, ir_durations_sink(durations));
    // Overflow is reported ahead of the encoder's own status, and count stays 0, so a cut frame is
    // not taken for a whole one.
    if (durations.overflow) {
        return IR_TOO_MANY_DURATIONS;
    }
    count = durations.count;
    return status;
}

uint8_t ir_apply_repeat_rule(IrTransmission &transmission) {
    // Calling this twice does no harm: after the first call a repeated code has more than one
    // frame and is left alone.
    if (transmission.frame_count != 1 || transmission.frames[0].protocol == IR_RAW) {
        return IR_OK;
    }
    const IrFrame first = transmission.frames[0];
    const IrProtocolInfo &info = ir_protocol_info(first.protocol);
    if (info.frames_per_send <= 1) {
        return IR_OK;
    }
    // Takes 16 KB of stack, 4096 durations of 4 bytes, only to learn how long the frame lasts.
    uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS];
    uint16_t count = 0;
    if (const uint8_t status =
            ir_encode_frame(transmission, first, durations, IR_TRANSMISSION_MAX_DURATIONS, count);
        status != IR_OK) {
        return status;
    }
    const uint32_t length = duration_total(durations, count);
    uint32_t gap = info.repeat_gap_us;
    // With a period of 45 ms, a frame of 20 ms is followed by 25 ms of dark. One of 40 ms would
    // leave 5 ms, too short to end a frame, so it gets 6 ms and the next starts after 46 ms.
    // Adding to length before comparing keeps the unsigned subtraction from going below zero.
    if (info.frame_period_us > 0) {
        // Start to start; a frame longer than the period is followed by the
        // next after the shortest dark that still ends a frame.
        gap = length + IR_FRAME_GAP_MIN_US < info.frame_period_us ? info.frame_period_us - length
                                                                  : IR_FRAME_GAP_MIN_US;
    }
    // Starts at 1 because the frame already there is the first one sent. One gap serves all the
    // repeats, as SIRC frames repeat the same code and so last equally long, and Sharp and Denon
    // add just one frame.
    for (uint8_t i = 1; i < info.frames_per_send; ++i) {
        IrFrame next = first;
        if (is_sharp(first.protocol)) {
            sharp_second_frame(first, next);
        }
        if (const uint8_t status = ir_add_protocol_frame(transmission, next.protocol, next.bytes,
                                                         next.byte_count, gap);
            status != IR_OK) {
            return status;
        }
    }
    return IR_OK;
}
