// Pronto hex learned codes, as IR code databases publish them:
// "0000 FREQ ONCE REPEAT", then ONCE burst pairs and REPEAT burst pairs, each
// an on time and an off time. Every number is a four-digit hexadecimal word,
// every time a count of carrier periods, and FREQ the carrier period in ticks
// of the Pronto clock.
#include "form_scan.h"

#include <initializer_list>

namespace {

// One tick of the Pronto clock (4.145146 MHz), in picoseconds.
constexpr uint64_t PRONTO_TICK_PS = 241'246;
constexpr uint64_t PS_PER_US = 1'000'000;
constexpr uint64_t PS_PER_S = 1'000'000'000'000;
constexpr uint32_t PRONTO_LEARNED = 0x0000;
constexpr size_t PRONTO_HEADER_WORDS = 4;

// Filled in two steps: read_header stores the words and the lines they stood on, check_header adds
// carrier_hz. The burst pairs are read only after both, so period_ticks is then known not to be 0
// and once + repeat to be at least 1.
struct ProntoHeader {
    uint32_t words[PRONTO_HEADER_WORDS] = {};
    uint32_t line = 0;
    uint32_t frequency_line = 0;
    uint32_t period_ticks = 0; // the frequency word
    uint32_t carrier_hz = 0;
    uint32_t once = 0;
    uint32_t repeat = 0;
};

// A word is exactly two hexadecimal bytes, the high one first: "006D" gives 0x00 and 0x6D, so 109.
// The length is tested before the second half is addressed, and word keeps its old value on a
// refusal.
bool read_word(const IrSpan &token, uint32_t &word, IrFormError &error) {
    uint8_t high = 0;
    uint8_t low = 0;
    if (token.length != 4 || !ir_span_hex_byte({token.text, 2, token.line}, high) ||
        !ir_span_hex_byte({token.text + 2, 2, token.line}, low)) {
        ir_blame(error, token);
        return ir_refuse(error, "expected a four-digit hexadecimal word, found '%s'", error.token);
    }
    word = uint32_t{high} << 8 | low;
    return true;
}

// The four words may be spread over several lines, so the line of the type word and that of the
// frequency word are kept apart for the refusals of check_header.
bool read_header(IrWords &words, ProntoHeader &h, IrFormError &error) {
    IrSpan token;
    for (size_t i = 0; i < PRONTO_HEADER_WORDS; ++i) {
        if (!ir_next_word(words, token)) {
            // A failed ir_next_word leaves token as it was, so this is the line of the last word
            // found, or 0 if the text has no word.
            ir_blame_line(error, token.line);
            return ir_refuse(error,
                             "a Pronto code begins with four words (0000, frequency, once and "
                             "repeat pair counts), but there are %zu",
                             i);
        }
        if (!read_word(token, h.words[i], error)) {
            return false;
        }
        h.line = i == 0 ? token.line : h.line;
        h.frequency_line = i == 1 ? token.line : h.frequency_line;
    }
    h.period_ticks = h.words[1];
    h.once = h.words[2];
    h.repeat = h.words[3];
    return true;
}

// The carrier of the frequency word, in whole Hz.
uint32_t carrier_of(uint32_t period_ticks) {
    // The product is 64 bits wide, as PRONTO_TICK_PS is. Half a period is added before dividing,
    // to round to the nearest Hz: 006D is 109 ticks, 26,295,814 ps, which gives 38,029 Hz. A
    // period of 0 would divide by zero; check_header refuses it before calling.
    const uint64_t period_ps = period_ticks * PRONTO_TICK_PS;
    return static_cast<uint32_t>((PS_PER_S + period_ps / 2) / period_ps);
}

bool check_header(ProntoHeader &h, IrFormError &error) {
    ir_blame_line(error, h.line);
    if (h.words[0] != PRONTO_LEARNED) {
        return ir_refuse(error, "Pronto code type %04X: only learned codes (type 0000) are read",
                         static_cast<unsigned>(h.words[0]));
    }
    ir_blame_line(error, h.frequency_line);
    if (h.period_ticks == 0) {
        return ir_refuse(error, "the frequency word is 0000: no carrier has that");
    }
    h.carrier_hz = carrier_of(h.period_ticks);
    if (h.carrier_hz < IR_CARRIER_MIN_HZ || h.carrier_hz > IR_CARRIER_MAX_HZ) {
        return ir_refuse(
            error, "the frequency word %04X is a carrier of %u Hz, outside %u to %u Hz",
            static_cast<unsigned>(h.period_ticks), static_cast<unsigned>(h.carrier_hz),
            static_cast<unsigned>(IR_CARRIER_MIN_HZ), static_cast<unsigned>(IR_CARRIER_MAX_HZ));
    }
    // Each count comes from a four-digit word, so the sum is at most 131,070 and cannot wrap. One
    // of the two may be 0, but not both.
    if (h.once + h.repeat == 0) {
        ir_blame_line(error, h.line);
        return ir_refuse(error, "the header announces no burst pairs");
    }
    return true;
}

// One time of a burst pair, in whole microseconds.
bool read_time(const IrSpan &token, const ProntoHeader &h, uint32_t pair, bool on, uint32_t &us,
               IrFormError &error) {
    uint32_t periods = 0;
    if (!read_word(token, periods, error)) {
        return false;
    }
    const char *which = on ? "an on time" : "an off time";
    // Set before the checks below, so that either refusal names this token. A malformed word has
    // already been blamed by read_word.
    ir_blame(error, token);
    if (periods == 0) {
        return ir_refuse(error, "burst pair %u: %s of 0 carrier periods",
                         static_cast<unsigned>(pair), which);
    }
    // Widening the first factor makes the whole product 64 bits; even FFFF periods of FFFF ticks
    // come to about 1.04e15 ps. The time is worked out from the ticks and not from the rounded
    // carrier_hz, so it is rounded just once: 0156 (342 periods) at 006D is 8,993,168,388 ps,
    // hence 8993 us.
    const uint64_t ps = uint64_t{periods} * h.period_ticks * PRONTO_TICK_PS;
    const uint64_t rounded = (ps + PS_PER_US / 2) / PS_PER_US;
    if (rounded > IR_DURATION_MAX_US) {
        return ir_refuse(error, "burst pair %u: %s of %u carrier periods is longer than %u us",
                         static_cast<unsigned>(pair), which, static_cast<unsigned>(periods),
                         static_cast<unsigned>(IR_DURATION_MAX_US));
    }
    us = static_cast<uint32_t>(rounded);
    return true;
}

// The line blamed is that of the header, whose counts promise more than the text holds.
// words_after_header is what was found, against two words for each announced pair.
bool refuse_short(const ProntoHeader &h, uint32_t words_after_header, IrFormError &error) {
    ir_blame_line(error, h.line);
    return ir_refuse(error,
                     "the header announces %u burst pairs (once %04X, repeat %04X), that is %u "
                     "words after it, but there are %u",
                     static_cast<unsigned>(h.once + h.repeat), static_cast<unsigned>(h.once),
                     static_cast<unsigned>(h.repeat),
                     static_cast<unsigned>(2 * (h.once + h.repeat)),
                     static_cast<unsigned>(words_after_header));
}

// The pairs [first, first + count) of the code into frame.
bool read_pairs(IrWords &words, const ProntoHeader &h, uint32_t first, uint32_t count,
                IrRawFrame &frame, uint32_t &line, IrFormError &error) {
    for (uint32_t pair = first; pair < first + count; ++pair) {
        for (const bool on : {true, false}) {
            IrSpan token;
            if (!ir_next_word(words, token)) {
                // Every earlier pair gave two words, and a missing off time means that this pair's
                // on time was read too. pair counts on from the once sequence into the repeat
                // sequence: with once 2 and repeat 1, a missing last word gives 2 * 2 + 1 = 5 of
                // 6.
                return refuse_short(h, 2 * pair + (on ? 0 : 1), error);
            }
            uint32_t us = 0;
            if (!read_time(token, h, pair + 1, on, us, error) ||
                !ir_raw_add(frame, us, token, error)) {
                return false;
            }
            // Kept for ir_raw_finish, which has no token to blame and names the line of the last
            // time read.
            line = token.line;
        }
    }
    return true;
}

// True means that the text ends where the header says; a further word is refused, since it would
// belong to no announced pair.
bool refuse_extra(IrWords &words, const ProntoHeader &h, IrFormError &error) {
    IrSpan extra;
    if (!ir_next_word(words, extra)) {
        return true;
    }
    ir_blame(error, extra);
    return ir_refuse(error,
                     "unexpected '%s' after the %u burst pairs (once %04X, repeat %04X) that the "
                     "header announces",
                     error.token, static_cast<unsigned>(h.once + h.repeat),
                     static_cast<unsigned>(h.once), static_cast<unsigned>(h.repeat));
}

} // namespace

// The once sequence and the repeat sequence become a frame each, sent once:
// what one short press sends. The once sequence's last off time is the gap
// between them; the last off time of all is the dark after the code.
bool ir_read_pronto(const char *text, size_t length, const IrFormRequest &request,
                    IrTransmission &out, IrFormResult &result, IrFormError &error) {
    IrWords words = ir_words(text, length);
    ProntoHeader h;
    if (!read_header(words, h, error) || !check_header(h, error)) {
        return false;
    }
    IrRawFrame frame;
    uint32_t line = h.line;
    uint32_t gap_us = 0;
    ir_raw_start(frame, out);
    // With a once count of 0 this reads nothing, and the frame stays empty for the repeat pairs.
    if (!read_pairs(words, h, 0, h.once, frame, line, error)) {
        return false;
    }
    // Only a code with both sequences needs two frames. With one of them alone, the frame stays
    // open and is finished at the end with a gap of 0. The last space is taken here because
    // ir_raw_finish would drop it without handing back its length.
    if (h.once > 0 && h.repeat > 0) {
        gap_us = ir_raw_take_last_space(frame);
        if (!ir_raw_finish(frame, out, 0, h.carrier_hz, request.duty_percent, line, error)) {
            return false;
        }
        // Started again only after the once frame was added, because the room is worked out from
        // the durations that out holds at this moment.
        ir_raw_start(frame, out);
    }
    // Extra words are looked for before the last frame is added, so a code that is too long is
    // refused without adding it.
    if (!read_pairs(words, h, h.once, h.repeat, frame, line, error) ||
        !refuse_extra(words, h, error)) {
        return false;
    }
    result.carrier_given = true;
    // Has to come before ir_raw_finish for the same reason as the gap: the call takes the space
    // off the frame and returns its length.
    result.trailing_space_us = ir_raw_take_last_space(frame);
    return ir_raw_finish(frame, out, gap_us, h.carrier_hz, request.duty_percent, line, error);
}
