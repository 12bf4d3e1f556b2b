#include "protocol_table.h"

#include "aeha.h"
#include "nec.h"
#include "philips.h"
#include "sharp.h"
#include "sirc.h"

#include <algorithm>
#include <strings.h>

namespace {

constexpr uint32_t KHZ_36 = 36'000;
constexpr uint32_t KHZ_37 = 37'000;
constexpr uint32_t KHZ_38 = 38'000;
constexpr uint32_t KHZ_40 = 40'000;
constexpr uint32_t KHZ_56 = 56'000;
constexpr uint8_t HALF_LIT = 50;
constexpr uint64_t PERCENT = 100;

constexpr IrFamily AEHA_FAMILY = {
    .name = "aeha", .check = aeha_check, .encode = aeha_encode, .decode = aeha_decode};
constexpr IrFamily NEC_FAMILY = {
    .name = "nec", .check = nec_check, .encode = nec_encode, .decode = nec_decode};
constexpr IrFamily SIRC_FAMILY = {
    .name = "sirc", .check = sirc_check, .encode = sirc_encode, .decode = sirc_decode};
constexpr IrFamily PHILIPS_FAMILY = {
    .name = "philips", .check = philips_check, .encode = philips_encode, .decode = philips_decode};
constexpr IrFamily SHARP_FAMILY = {
    .name = "sharp", .check = sharp_check, .encode = sharp_encode, .decode = sharp_decode};

// Pulse distance: every element, the receiver's skew taken off, within a
// quarter of its length and a third of a unit (the jitter of real remotes).
// Bi-phase: a level within a tenth of its length and some 110 to 220 us, so
// that one half bit and two never meet.
// AEHA's unit as the decoder takes it from the leader: 300 to 600 us.
constexpr IrTolerance AEHA_TOLERANCE = {.unit_us = AEHA_UNIT_US,
                                        .unit_min_percent = 70,
                                        .unit_max_percent = 142,
                                        .element_percent = 25,
                                        .unit_share_percent = 35};
constexpr IrTolerance KASEIKYO_TOLERANCE = {.unit_us = KASEIKYO_UNIT_US,
                                            .unit_min_percent = 69,
                                            .unit_max_percent = 139,
                                            .element_percent = 25,
                                            .unit_share_percent = 35};
constexpr IrTolerance NEC_TOLERANCE = {.unit_us = NEC_UNIT_US,
                                       .unit_min_percent = 80,
                                       .unit_max_percent = 120,
                                       .element_percent = 25,
                                       .unit_share_percent = 35};
constexpr IrTolerance PIONEER_TOLERANCE = {.unit_us = PIONEER_UNIT_US,
                                           .unit_min_percent = 80,
                                           .unit_max_percent = 120,
                                           .element_percent = 25,
                                           .unit_share_percent = 35};
// RCA's 0 and 1 spaces are only 2 units apart: within 15 % of each and
// 0.35 of the unit, the skew taken off, they never meet.
constexpr IrTolerance RCA_TOLERANCE = {.unit_us = RCA_UNIT_US,
                                       .unit_min_percent = 80,
                                       .unit_max_percent = 120,
                                       .element_percent = 15,
                                       .unit_share_percent = 35};
constexpr IrTolerance JVC_TOLERANCE = {.unit_us = JVC_UNIT_US,
                                       .unit_min_percent = 80,
                                       .unit_max_percent = 120,
                                       .element_percent = 25,
                                       .unit_share_percent = 35};
// SIRC's bit lies in its mark: within 15 % of it and a fifth of T, the
// skew taken off, a 0 mark (up to 1.35 T) and a 1 mark (from 1.5 T) never
// meet, also where a scale and a skew both near their limits would move
// every mark across the 900 us line.
constexpr IrTolerance SIRC_TOLERANCE = {.unit_us = SIRC_UNIT_US,
                                        .unit_min_percent = 80,
                                        .unit_max_percent = 120,
                                        .element_percent = 15,
                                        .unit_share_percent = 20};
// Sharp's unit is short: half of it, for the 150 us that receivers add to
// its marks.
constexpr IrTolerance SHARP_TOLERANCE = {.unit_us = SHARP_UNIT_US,
                                         .unit_min_percent = 80,
                                         .unit_max_percent = 120,
                                         .element_percent = 25,
                                         .unit_share_percent = 50};
// RC5's first mark comes out of some receiver modules a third short.
constexpr IrTolerance RC5_TOLERANCE = {.unit_us = RC5_HALF_BIT_US,
                                       .unit_min_percent = 85,
                                       .unit_max_percent = 115,
                                       .element_percent = 10,
                                       .unit_share_percent = 25};
// RC6's trailer bit joins three halves: two halves (up to 1084 us) and
// three (from 1092 us) never meet.
constexpr IrTolerance RC6_TOLERANCE = {.unit_us = RC6_HALF_BIT_US,
                                       .unit_min_percent = 85,
                                       .unit_max_percent = 115,
                                       .element_percent = 10,
                                       .unit_share_percent = 24};

// Every family that names frames, each tried on every frame.
constexpr const IrFamily *DECODING_FAMILIES[] = {&NEC_FAMILY, &AEHA_FAMILY, &SIRC_FAMILY,
                                                 &PHILIPS_FAMILY, &SHARP_FAMILY};

constexpr IrProtocolInfo PROTOCOLS[IR_PROTOCOL_COUNT] = {
    {.protocol = IR_RAW,
     .name = "raw",
     .family = nullptr,
     .carrier_hz = KHZ_38,
     .duty_percent = HALF_LIT,
     .min_bytes = 0,
     .max_bytes = 0,
     .frames_per_send = 1,
     .frame_period_us = 0,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = {}},
    {.protocol = IR_PROTOCOL_AEHA,
     .name = "aeha",
     .family = &AEHA_FAMILY,
     .carrier_hz = KHZ_38,
     .duty_percent = HALF_LIT,
     .min_bytes = 2,
     .max_bytes = IR_FRAME_MAX_BYTES,
     .frames_per_send = 1,
     .frame_period_us = 0,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = AEHA_TOLERANCE},
    {.protocol = IR_PROTOCOL_KASEIKYO,
     .name = "kaseikyo",
     .family = &AEHA_FAMILY,
     .carrier_hz = KHZ_37,
     .duty_percent = HALF_LIT,
     .min_bytes = 6,
     .max_bytes = 6,
     .frames_per_send = 1,
     .frame_period_us = 0,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = KASEIKYO_TOLERANCE},
    {.protocol = IR_PROTOCOL_NEC,
     .name = "nec",
     .family = &NEC_FAMILY,
     .carrier_hz = KHZ_38,
     .duty_percent = HALF_LIT,
     .min_bytes = 4,
     .max_bytes = 4,
     .frames_per_send = 1,
     .frame_period_us = NEC_FRAME_PERIOD_US,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = NEC_TOLERANCE},
    {.protocol = IR_PROTOCOL_NEC_REPEAT,
     .name = "nec-repeat",
     .family = &NEC_FAMILY,
     .carrier_hz = KHZ_38,
     .duty_percent = HALF_LIT,
     .min_bytes = 0,
     .max_bytes = 0,
     .frames_per_send = 1,
     .frame_period_us = NEC_FRAME_PERIOD_US,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = NEC_TOLERANCE},
    {.protocol = IR_PROTOCOL_SAMSUNG32,
     .name = "samsung32",
     .family = &NEC_FAMILY,
     .carrier_hz = KHZ_38,
     .duty_percent = HALF_LIT,
     .min_bytes = 4,
     .max_bytes = 4,
     .frames_per_send = 1,
     .frame_period_us = NEC_FRAME_PERIOD_US,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = NEC_TOLERANCE},
    {.protocol = IR_PROTOCOL_SIRC,
     .name = "sirc",
     .family = &SIRC_FAMILY,
     .carrier_hz = KHZ_38,
     .duty_percent = HALF_LIT,
     .min_bytes = 2,
     .max_bytes = 31,
     .frames_per_send = SIRC_FRAMES_PER_TRANSMISSION,
     .frame_period_us = SIRC_PERIOD_US,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::SAME_CODE,
     .tolerance = SIRC_TOLERANCE},
    {.protocol = IR_PROTOCOL_SIRC12,
     .name = "sirc12",
     .family = &SIRC_FAMILY,
     .carrier_hz = KHZ_40,
     .duty_percent = HALF_LIT,
     .min_bytes = 2,
     .max_bytes = 2,
     .frames_per_send = SIRC_FRAMES_PER_TRANSMISSION,
     .frame_period_us = SIRC_PERIOD_US,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::SAME_CODE,
     .tolerance = SIRC_TOLERANCE},
    {.protocol = IR_PROTOCOL_SIRC15,
     .name = "sirc15",
     .family = &SIRC_FAMILY,
     .carrier_hz = KHZ_40,
     .duty_percent = HALF_LIT,
     .min_bytes = 2,
     .max_bytes = 2,
     .frames_per_send = SIRC_FRAMES_PER_TRANSMISSION,
     .frame_period_us = SIRC_PERIOD_US,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::SAME_CODE,
     .tolerance = SIRC_TOLERANCE},
    {.protocol = IR_PROTOCOL_SIRC20,
     .name = "sirc20",
     .family = &SIRC_FAMILY,
     .carrier_hz = KHZ_40,
     .duty_percent = HALF_LIT,
     .min_bytes = 3,
     .max_bytes = 3,
     .frames_per_send = SIRC_FRAMES_PER_TRANSMISSION,
     .frame_period_us = SIRC_PERIOD_US,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::SAME_CODE,
     .tolerance = SIRC_TOLERANCE},
    {.protocol = IR_PROTOCOL_RC5,
     .name = "rc5",
     .family = &PHILIPS_FAMILY,
     .carrier_hz = KHZ_36,
     .duty_percent = HALF_LIT,
     .min_bytes = 2,
     .max_bytes = 3,
     .frames_per_send = 1,
     .frame_period_us = RC5_FRAME_PERIOD_US,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = RC5_TOLERANCE},
    {.protocol = IR_PROTOCOL_RC5X,
     .name = "rc5x",
     .family = &PHILIPS_FAMILY,
     .carrier_hz = KHZ_36,
     .duty_percent = HALF_LIT,
     .min_bytes = 2,
     .max_bytes = 3,
     .frames_per_send = 1,
     .frame_period_us = RC5_FRAME_PERIOD_US,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = RC5_TOLERANCE},
    {.protocol = IR_PROTOCOL_RC6,
     .name = "rc6",
     .family = &PHILIPS_FAMILY,
     .carrier_hz = KHZ_36,
     .duty_percent = HALF_LIT,
     .min_bytes = 2,
     .max_bytes = 3,
     .frames_per_send = 1,
     .frame_period_us = 0,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = RC6_TOLERANCE},
    {.protocol = IR_PROTOCOL_RC6_MCE,
     .name = "rc6-mce",
     .family = &PHILIPS_FAMILY,
     .carrier_hz = KHZ_36,
     .duty_percent = HALF_LIT,
     .min_bytes = 4,
     .max_bytes = 4,
     .frames_per_send = 1,
     .frame_period_us = 0,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = RC6_TOLERANCE},
    {.protocol = IR_PROTOCOL_JVC,
     .name = "jvc",
     .family = &NEC_FAMILY,
     .carrier_hz = KHZ_38,
     .duty_percent = HALF_LIT,
     .min_bytes = 2,
     .max_bytes = 2,
     .frames_per_send = 1,
     .frame_period_us = 0,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = JVC_TOLERANCE},
    {.protocol = IR_PROTOCOL_SHARP,
     .name = "sharp",
     .family = &SHARP_FAMILY,
     .carrier_hz = KHZ_38,
     .duty_percent = HALF_LIT,
     .min_bytes = 2,
     .max_bytes = 3,
     .frames_per_send = 2,
     .frame_period_us = 0,
     .repeat_gap_us = SHARP_TWIN_SPACE_US,
     .confirmation = IrConfirmation::TWIN,
     .tolerance = SHARP_TOLERANCE},
    {.protocol = IR_PROTOCOL_DENON,
     .name = "denon",
     .family = &SHARP_FAMILY,
     .carrier_hz = KHZ_38,
     .duty_percent = HALF_LIT,
     .min_bytes = 2,
     .max_bytes = 3,
     .frames_per_send = 2,
     .frame_period_us = 0,
     .repeat_gap_us = SHARP_TWIN_SPACE_US,
     .confirmation = IrConfirmation::TWIN,
     .tolerance = SHARP_TOLERANCE},
    {.protocol = IR_PROTOCOL_NEC42,
     .name = "nec42",
     .family = &NEC_FAMILY,
     .carrier_hz = KHZ_38,
     .duty_percent = HALF_LIT,
     .min_bytes = 6,
     .max_bytes = 6,
     .frames_per_send = 1,
     .frame_period_us = NEC_FRAME_PERIOD_US,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = NEC_TOLERANCE},
    {.protocol = IR_PROTOCOL_PIONEER,
     .name = "pioneer",
     .family = &NEC_FAMILY,
     .carrier_hz = KHZ_40,
     .duty_percent = HALF_LIT,
     .min_bytes = 4,
     .max_bytes = 4,
     .frames_per_send = 1,
     .frame_period_us = 0,
     .repeat_gap_us = PIONEER_REPEAT_GAP_US,
     .confirmation = IrConfirmation::NONE,
     .tolerance = PIONEER_TOLERANCE},
    {.protocol = IR_PROTOCOL_RCA,
     .name = "rca",
     .family = &NEC_FAMILY,
     .carrier_hz = KHZ_56,
     .duty_percent = HALF_LIT,
     .min_bytes = 2,
     .max_bytes = 2,
     .frames_per_send = 1,
     .frame_period_us = RCA_FRAME_PERIOD_US,
     .repeat_gap_us = 0,
     .confirmation = IrConfirmation::NONE,
     .tolerance = RCA_TOLERANCE},
};

// Each entry stands at its protocol's number.
constexpr bool in_protocol_order() {
    for (uint8_t i = 0; i < IR_PROTOCOL_COUNT; ++i) {
        if (PROTOCOLS[i].protocol != i) {
            return false;
        }
    }
    return true;
}
static_assert(in_protocol_order());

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

uint8_t ir_code_check(uint8_t protocol, const uint8_t *bytes, uint8_t count) {
    if (protocol == IR_RAW || protocol >= IR_PROTOCOL_COUNT) {
        return IR_UNKNOWN_PROTOCOL;
    }
    const IrProtocolInfo &info = PROTOCOLS[protocol];
    if (count < info.min_bytes || count > info.max_bytes) {
        return IR_BYTE_COUNT;
    }
    return info.family->check(protocol, bytes, count);
}

uint8_t ir_code_encode(const IrCode &code, const IrSink &sink) {
    if (const uint8_t checked = ir_code_check(code.protocol, code.bytes, code.byte_count);
        checked != IR_OK) {
        return checked;
    }
    return PROTOCOLS[code.protocol].family->encode(code, sink);
}

namespace {

// A mark or space against its encoded length, on a scale of the frame's
// nominal length: d * nominal - e * measured (the error times nominal).
int64_t scaled_error(uint32_t recorded, uint32_t encoded, uint64_t measured, uint64_t nominal) {
    return static_cast<int64_t>(uint64_t{recorded} * nominal) -
           static_cast<int64_t>(uint64_t{encoded} * measured);
}

int64_t magnitude(int64_t value) {
    return value < 0 ? -value : value;
}

} // namespace

bool ir_code_reproduces(const IrCode &code, const uint32_t *durations, uint16_t count) {
    uint32_t encoded[IR_FRAME_MAX_DURATIONS];
    IrDurations sink_state{encoded, IR_FRAME_MAX_DURATIONS};
    if (code.protocol == IR_RAW || code.protocol >= IR_PROTOCOL_COUNT ||
        ir_code_encode(code, ir_durations_sink(sink_state)) != IR_OK || sink_state.overflow ||
        sink_state.count != count || count == 0) {
        return false;
    }
    const IrTolerance &t = PROTOCOLS[code.protocol].tolerance;
    uint64_t measured = 0;
    uint64_t nominal = 0;
    for (uint16_t i = 0; i < count; ++i) {
        measured += durations[i];
        nominal += encoded[i];
    }
    // The frame's scale, measured / nominal, within the unit window.
    if (measured * PERCENT < nominal * t.unit_min_percent ||
        measured * PERCENT > nominal * t.unit_max_percent) {
        return false;
    }
    // The receiver module's skew: its marks come out longer, its spaces
    // shorter, by one amount across the frame. The median of the errors of
    // the marks and spaces of up to two units (a space's counted the other
    // way; a leader's jitter would swamp it), times nominal, so that neither
    // a few levels far off (a mark read across a bit's line) nor a part of
    // the frame at another timing (another frame run into this one) moves
    // it; held to IR_SKEW_MAX_US and taken off every mark and space before
    // the tolerance applies.
    const uint64_t short_max = 2 * uint64_t{t.unit_us};
    int64_t skews[IR_FRAME_MAX_DURATIONS];
    uint16_t fitted = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (encoded[i] <= short_max) {
            const int64_t error = scaled_error(durations[i], encoded[i], measured, nominal);
            skews[fitted++] = i % 2 == 0 ? error : -error;
        }
    }
    int64_t skew = 0;
    if (fitted > 0) {
        std::nth_element(skews, skews + fitted / 2, skews + fitted);
        skew = skews[fitted / 2];
    }
    const int64_t skew_max = static_cast<int64_t>(nominal) * IR_SKEW_MAX_US;
    skew = std::clamp(skew, -skew_max, skew_max);
    const auto unit_at_scale = static_cast<int64_t>(uint64_t{t.unit_us} * measured);
    for (uint16_t i = 0; i < count; ++i) {
        const int64_t error = scaled_error(durations[i], encoded[i], measured, nominal);
        const int64_t residual = error - (i % 2 == 0 ? skew : -skew);
        const auto allowed =
            static_cast<int64_t>(uint64_t{encoded[i]} * measured * t.element_percent) +
            unit_at_scale * t.unit_share_percent;
        if (magnitude(residual) * static_cast<int64_t>(PERCENT) > allowed) {
            return false;
        }
    }
    // The skew lengthens a mark by as much as it shortens the space beside
    // it: a mark and its neighbour together keep their length, within the
    // element share of it and the unit share, as one level does. Two
    // neighbours short at once are no skew but a mark broken by a dropout,
    // its pieces each taken for a level (RC6's last mark as a 0 and a 1).
    for (uint16_t i = 0; i + 1 < count; ++i) {
        const int64_t error = scaled_error(durations[i], encoded[i], measured, nominal) +
                              scaled_error(durations[i + 1], encoded[i + 1], measured, nominal);
        const auto allowed = static_cast<int64_t>((uint64_t{encoded[i]} + encoded[i + 1]) *
                                                  measured * t.element_percent) +
                             unit_at_scale * t.unit_share_percent;
        if (magnitude(error) * static_cast<int64_t>(PERCENT) > allowed) {
            return false;
        }
    }
    return true;
}

namespace {

// A frame's length as the encoder lays it out, mark first and last, as
// IrDurations keeps it: a space counts once a mark follows it.
struct FrameLength {
    uint64_t total = 0;
    uint64_t pending_space = 0;
    bool marked = false;
};

void add_length(void *context, bool mark, uint32_t us) {
    auto &length = *static_cast<FrameLength *>(context);
    if (!mark) {
        length.pending_space += length.marked ? us : 0;
        return;
    }
    length.total += length.pending_space + us;
    length.pending_space = 0;
    length.marked = true;
}

} // namespace

uint8_t ir_code_length(const IrCode &code, uint64_t &length_us) {
    FrameLength length;
    const uint8_t status = ir_code_encode(code, IrSink{add_length, &length});
    length_us = length.total;
    return status;
}

uint32_t ir_code_unit_at_scale(const IrCode &code, const uint32_t *durations, uint16_t count) {
    uint64_t nominal = 0;
    if (ir_code_length(code, nominal) != IR_OK || nominal == 0) {
        return 0;
    }
    uint64_t measured = 0;
    for (uint16_t i = 0; i < count; ++i) {
        measured += durations[i];
    }
    const uint64_t unit = PROTOCOLS[code.protocol].tolerance.unit_us;
    return static_cast<uint32_t>(unit * measured / nominal);
}

IrVerdict ir_code_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                         IrCode &code) {
    uint8_t takers = 0;
    uint8_t reproduced = 0;
    IrCode checked_out;
    for (const IrFamily *family : DECODING_FAMILIES) {
        IrCode candidate;
        if (!family->decode(durations, count, quiet_after_us, candidate)) {
            if (candidate.protocol != IR_RAW) {
                checked_out = candidate;
            }
            continue;
        }
        ++takers;
        if (ir_code_reproduces(candidate, durations, count)) {
            ++reproduced;
            code = candidate;
        }
    }
    if (reproduced == 1) {
        return IrVerdict::NAMED;
    }
    code = IrCode{};
    if (reproduced > 1) {
        return IrVerdict::AMBIGUOUS;
    }
    if (takers > 0) {
        return IrVerdict::NOT_REPRODUCED;
    }
    if (checked_out.protocol != IR_RAW) {
        code = checked_out;
        return IrVerdict::CHECK_FAILED;
    }
    return IrVerdict::UNKNOWN;
}

bool ir_codes_equal(const IrCode &a, const IrCode &b) {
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

bool ir_codes_confirm(const IrCode &a, const IrCode &b) {
    switch (ir_protocol_info(a.protocol).confirmation) {
    case IrConfirmation::SAME_CODE:
        return ir_codes_equal(a, b);
    case IrConfirmation::TWIN:
        return sharp_twins(a, b);
    default:
        return true;
    }
}

void ir_code_of_send(const IrCode &first, uint8_t index, IrCode &code) {
    code = first;
    if (index % 2 == 1 && ir_protocol_info(first.protocol).confirmation == IrConfirmation::TWIN) {
        sharp_second_frame(first, code);
    }
}

bool ir_code_has_toggle(const IrCode &code) {
    return ir_protocol_info(code.protocol).family == &PHILIPS_FAMILY;
}

uint8_t ir_code_toggle(const IrCode &code) {
    return ir_code_has_toggle(code) ? philips_toggle(code) : 0;
}

void ir_code_set_toggle(IrCode &code, uint8_t toggle) {
    if (ir_code_has_toggle(code)) {
        philips_set_toggle(code, toggle);
    }
}
