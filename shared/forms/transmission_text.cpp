#include "transmission_text.h"

#include "hex_digit.h"
#include "near_words.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <strings.h>

namespace {

// The longest protocol name or keyword: a longer token is neither.
constexpr size_t NAME_MAX_CHARS = 31;
constexpr uint32_t BYTE_DIGITS = 2;
constexpr uint32_t DECIMAL_BASE = 10;
constexpr uint32_t HEX_BASE = 16;
constexpr char MARK_SIGN = '+';
constexpr char SPACE_SIGN = '-';
constexpr char COMMENT_START = '#';

// Where a token stands, and the token itself as an error would show it.
struct TokenPlace {
    uint32_t line;
    uint32_t argument;
    char text[IR_TEXT_ERROR_TOKEN_CHARS + 4];
};

enum class Expect : uint8_t { ANY, GAP_VALUE, CARRIER_VALUE, DUTY_VALUE };
enum class OpenFrame : uint8_t { NONE, PROTOCOL, RAW };

struct Parser {
    IrTransmission *out;
    IrTextError *error;
    IrRawCarrier carrier; // for the next raw frame
    Expect expect;
    TokenPlace keyword; // the keyword whose value is due
    // The frame under way and where it began.
    OpenFrame open;
    TokenPlace frame_place;
    uint8_t protocol;
    uint8_t byte_count;
    uint8_t bytes[IR_FRAME_MAX_BYTES];
    uint16_t raw_count;
    IrRawCarrier frame_carrier;
    // The gap before the next frame: given, or what the last frame's
    // protocol leaves after it.
    bool gap_given;
    uint32_t gap_us;
    TokenPlace gap_place;
    uint32_t gap_after_last;
    bool failed;
};

// A raw frame's marks and spaces until the frame is complete; also the
// scratch space for the length of a frame. One parse at a time.
uint32_t staged[IR_TRANSMISSION_MAX_DURATIONS];

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

TokenPlace place_of(const char *token, size_t length, uint32_t line, uint32_t argument) {
    TokenPlace place{line, argument, {}};
    size_t i = 0;
    for (; i < length && i < IR_TEXT_ERROR_TOKEN_CHARS; ++i) {
        const auto c = static_cast<unsigned char>(token[i]);
        // A message is printed as it is: no control bytes in it.
        place.text[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (i < length) {
        std::memcpy(place.text + i, "...", 4);
    }
    return place;
}

[[gnu::format(printf, 3, 4)]] bool fail_at(Parser &p, const TokenPlace *place, const char *format,
                                           ...) {
    IrTextError &e = *p.error;
    e = IrTextError{};
    if (place != nullptr) {
        e.line = place->line;
        e.argument = place->argument;
        std::memcpy(e.token, place->text, sizeof e.token);
    } else {
        e.at_end = true;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(e.reason, sizeof e.reason, format, args);
    va_end(args);
    p.failed = true;
    return false;
}

bool same_word(const char *token, size_t length, const char *word) {
    return std::strlen(word) == length && strncasecmp(token, word, length) == 0;
}

constexpr const char *KEYWORDS[] = {IR_TEXT_RAW, IR_TEXT_GAP, IR_TEXT_CARRIER, IR_TEXT_DUTY};

bool is_keyword(const char *token, size_t length) {
    return std::ranges::any_of(KEYWORDS, [token, length](const char *keyword) {
        return same_word(token, length, keyword);
    });
}

bool read_byte(const char *token, size_t length, uint8_t &byte) {
    if (length != BYTE_DIGITS) {
        return false;
    }
    const int32_t high = ahex2i(static_cast<unsigned char>(token[0]));
    const int32_t low = ahex2i(static_cast<unsigned char>(token[1]));
    if (high < 0 || low < 0) {
        return false;
    }
    byte =
        static_cast<uint8_t>(static_cast<uint32_t>(high) * HEX_BASE + static_cast<uint32_t>(low));
    return true;
}

enum class Number : uint8_t { NOT_A_NUMBER, IN_RANGE, OUT_OF_RANGE };

// Decimal digits only, read without overflow: a value past `max` is out of
// range however many digits follow.
Number read_decimal(const char *digits, size_t length, uint32_t min, uint32_t max,
                    uint32_t &value) {
    if (length == 0) {
        return Number::NOT_A_NUMBER;
    }
    uint32_t v = 0;
    bool beyond = false;
    for (size_t i = 0; i < length; ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return Number::NOT_A_NUMBER;
        }
        const auto digit = static_cast<uint32_t>(digits[i] - '0');
        if (!beyond && v > (max - digit) / DECIMAL_BASE) {
            beyond = true;
        }
        if (!beyond) {
            v = v * DECIMAL_BASE + digit;
        }
    }
    if (beyond || v < min) {
        return Number::OUT_OF_RANGE;
    }
    value = v;
    return Number::IN_RANGE;
}

// The dark time after a frame that the text gives no gap for.
uint32_t default_gap_after(const IrTransmission &transmission, const IrFrame &frame) {
    const IrProtocolInfo &info = ir_protocol_info(frame.protocol);
    if (info.frame_period_us > 0) {
        uint16_t count = 0;
        if (ir_encode_frame(transmission, frame, staged, IR_TRANSMISSION_MAX_DURATIONS, count) ==
            IR_OK) {
            uint64_t length = 0;
            for (uint16_t i = 0; i < count; ++i) {
                length += staged[i];
            }
            if (length < info.frame_period_us) {
                return static_cast<uint32_t>(info.frame_period_us - length);
            }
        }
    }
    return info.repeat_gap_us > 0 ? info.repeat_gap_us : IR_TEXT_DEFAULT_GAP_US;
}

bool explain_status(Parser &p, uint8_t status) {
    const IrProtocolInfo &info = ir_protocol_info(p.protocol);
    const TokenPlace *at = &p.frame_place;
    switch (status) {
    case IR_BYTE_COUNT:
        if (info.max_bytes == 0) {
            return fail_at(p, at, "%s takes no bytes", info.name);
        }
        if (info.min_bytes == info.max_bytes) {
            return fail_at(p, at, "%s takes %u bytes", info.name, unsigned{info.min_bytes});
        }
        return fail_at(p, at, "%s takes %u to %u bytes", info.name, unsigned{info.min_bytes},
                       unsigned{info.max_bytes});
    case IR_BAD_PARAMETER:
        return fail_at(p, at, "bytes that %s cannot carry", info.name);
    case IR_TOO_MANY_FRAMES:
        return fail_at(p, at, "more than %u frames in one transmission",
                       unsigned{IR_TRANSMISSION_MAX_FRAMES});
    case IR_TOO_MANY_DURATIONS:
        return fail_at(p, at, "more than %u marks and spaces in one transmission",
                       unsigned{IR_TRANSMISSION_MAX_DURATIONS});
    default:
        return fail_at(p, at, "%s", ir_status_text(status));
    }
}

// Adds the frame under way to the transmission.
bool close_frame(Parser &p) {
    if (p.open == OpenFrame::NONE) {
        return true;
    }
    IrTransmission &out = *p.out;
    const uint32_t gap = out.frame_count == 0 ? 0 : p.gap_given ? p.gap_us : p.gap_after_last;
    uint8_t status = IR_OK;
    if (p.open == OpenFrame::PROTOCOL) {
        status = ir_add_protocol_frame(out, p.protocol, p.bytes, p.byte_count, gap);
    } else {
        if (p.raw_count == 0) {
            return fail_at(p, &p.frame_place, "no marks and spaces after it");
        }
        if (p.raw_count % 2 == 0) {
            return fail_at(p, &p.frame_place,
                           "its %u marks and spaces end with a space: a frame ends with a mark",
                           unsigned{p.raw_count});
        }
        status = ir_add_raw_frame(out, staged, p.raw_count, gap, p.frame_carrier.carrier_hz,
                                  p.frame_carrier.duty_percent);
    }
    if (status != IR_OK) {
        return explain_status(p, status);
    }
    p.open = OpenFrame::NONE;
    p.gap_given = false;
    p.gap_after_last = default_gap_after(out, out.frames[out.frame_count - 1]);
    return true;
}

bool open_frame(Parser &p, OpenFrame kind, uint8_t protocol, const TokenPlace &place) {
    if (!close_frame(p)) {
        return false;
    }
    p.open = kind;
    p.frame_place = place;
    p.protocol = protocol;
    p.byte_count = 0;
    p.raw_count = 0;
    p.frame_carrier = p.carrier;
    return true;
}

bool take_value(Parser &p, const char *token, size_t length) {
    uint32_t value = 0;
    const TokenPlace &keyword = p.keyword;
    switch (p.expect) {
    case Expect::GAP_VALUE:
        if (read_decimal(token, length, IR_DURATION_MIN_US, IR_DURATION_MAX_US, value) !=
            Number::IN_RANGE) {
            return fail_at(p, &keyword, "a gap of %" PRIu32 " to %" PRIu32 " us is due after it",
                           IR_DURATION_MIN_US, IR_DURATION_MAX_US);
        }
        p.gap_given = true;
        p.gap_us = value;
        break;
    case Expect::CARRIER_VALUE:
        if (read_decimal(token, length, IR_CARRIER_MIN_HZ, IR_CARRIER_MAX_HZ, value) !=
            Number::IN_RANGE) {
            return fail_at(p, &keyword,
                           "a carrier of %" PRIu32 " to %" PRIu32 " Hz is due after it",
                           IR_CARRIER_MIN_HZ, IR_CARRIER_MAX_HZ);
        }
        p.carrier.carrier_hz = value;
        break;
    case Expect::DUTY_VALUE:
        if (read_decimal(token, length, IR_DUTY_MIN_PERCENT, IR_DUTY_MAX_PERCENT, value) !=
            Number::IN_RANGE) {
            return fail_at(p, &keyword, "a duty cycle of %u to %u %% is due after it",
                           unsigned{IR_DUTY_MIN_PERCENT}, unsigned{IR_DUTY_MAX_PERCENT});
        }
        p.carrier.duty_percent = static_cast<uint8_t>(value);
        break;
    case Expect::ANY:
        break;
    }
    p.expect = Expect::ANY;
    return true;
}

// A mark or a space of the raw frame under way; false when the token is no
// duration at all (it may be a keyword).
enum class Duration : uint8_t { NOT_ONE, TAKEN, REFUSED };

Duration take_duration(Parser &p, const char *token, size_t length, const TokenPlace &place) {
    const bool signed_token = token[0] == MARK_SIGN || token[0] == SPACE_SIGN;
    const size_t skip = signed_token ? 1 : 0;
    uint32_t us = 0;
    switch (read_decimal(token + skip, length - skip, IR_DURATION_MIN_US, IR_DURATION_MAX_US, us)) {
    case Number::NOT_A_NUMBER:
        if (signed_token) {
            fail_at(p, &place, "not a duration in us");
            return Duration::REFUSED;
        }
        return Duration::NOT_ONE;
    case Number::OUT_OF_RANGE:
        fail_at(p, &place, "a mark or space of %" PRIu32 " to %" PRIu32 " us is due",
                IR_DURATION_MIN_US, IR_DURATION_MAX_US);
        return Duration::REFUSED;
    case Number::IN_RANGE:
        break;
    }
    const bool mark_due = p.raw_count % 2 == 0;
    if (signed_token && (token[0] == MARK_SIGN) != mark_due) {
        fail_at(p, &place, "a %s is due here: marks and spaces alternate from a mark",
                mark_due ? "mark (+N)" : "space (-N)");
        return Duration::REFUSED;
    }
    if (p.out->duration_count + p.raw_count >= IR_TRANSMISSION_MAX_DURATIONS) {
        fail_at(p, &place, "more than %u marks and spaces in one transmission",
                unsigned{IR_TRANSMISSION_MAX_DURATIONS});
        return Duration::REFUSED;
    }
    staged[p.raw_count++] = us;
    return Duration::TAKEN;
}

bool take_word(Parser &p, const char *token, size_t length, const TokenPlace &place) {
    if (same_word(token, length, IR_TEXT_RAW)) {
        return open_frame(p, OpenFrame::RAW, IR_RAW, place);
    }
    const bool gap = same_word(token, length, IR_TEXT_GAP);
    const bool carrier = same_word(token, length, IR_TEXT_CARRIER);
    const bool duty = same_word(token, length, IR_TEXT_DUTY);
    if (gap || carrier || duty) {
        if (!close_frame(p)) {
            return false;
        }
        if (gap && p.out->frame_count == 0) {
            return fail_at(p, &place, "a gap comes between two frames, not before the first");
        }
        if (gap && p.gap_given) {
            return fail_at(p, &place, "a second gap before the same frame");
        }
        if (gap) {
            p.gap_place = place;
        }
        p.keyword = place;
        p.expect = gap ? Expect::GAP_VALUE : carrier ? Expect::CARRIER_VALUE : Expect::DUTY_VALUE;
        return true;
    }
    uint8_t protocol = IR_RAW;
    if (length <= NAME_MAX_CHARS) {
        char name[NAME_MAX_CHARS + 1];
        std::memcpy(name, token, length);
        name[length] = '\0';
        if (ir_protocol_by_name(name, protocol) && protocol != IR_RAW) {
            return open_frame(p, OpenFrame::PROTOCOL, protocol, place);
        }
    }
    // A word near a name is most likely that name mistyped.
    char near[IR_TEXT_ERROR_REASON_CHARS / 2] = {};
    if (std::isalpha(static_cast<unsigned char>(token[0])) != 0) {
        ir_text_near_names(token, length, true, near, sizeof near);
    }
    const char *what = p.open == OpenFrame::PROTOCOL ? "a byte of two hex digits, "
                       : p.open == OpenFrame::RAW    ? "a duration in us, "
                                                     : "";
    if (near[0] != '\0') {
        return fail_at(p, &place, "not %sa protocol name or a keyword (%s?)", what, near);
    }
    if (p.open != OpenFrame::NONE) {
        return fail_at(p, &place, "not %sa protocol name or a keyword", what);
    }
    return fail_at(p, &place, "not a protocol name or a keyword (raw, gap, carrier, duty)");
}

bool take_token(Parser &p, const char *token, size_t length, uint32_t line, uint32_t argument) {
    const TokenPlace place = place_of(token, length, line, argument);
    if (p.expect != Expect::ANY) {
        return take_value(p, token, length);
    }
    if (p.open == OpenFrame::PROTOCOL) {
        uint8_t byte = 0;
        if (read_byte(token, length, byte)) {
            if (p.byte_count >= IR_FRAME_MAX_BYTES) {
                return fail_at(p, &place, "more than %u bytes in one frame",
                               unsigned{IR_FRAME_MAX_BYTES});
            }
            p.bytes[p.byte_count++] = byte;
            return true;
        }
    }
    if (p.open == OpenFrame::RAW) {
        switch (take_duration(p, token, length, place)) {
        case Duration::TAKEN:
            return true;
        case Duration::REFUSED:
            return false;
        case Duration::NOT_ONE:
            break;
        }
    }
    return take_word(p, token, length, place);
}

void start(Parser &p, IrTransmission &transmission, IrTextError &error, IrRawCarrier carrier) {
    p = Parser{};
    p.out = &transmission;
    p.error = &error;
    p.carrier = carrier;
    error = IrTextError{};
    ir_clear(transmission);
}

bool finish(Parser &p) {
    if (p.expect != Expect::ANY) {
        return fail_at(p, &p.keyword, "a number is due after it");
    }
    if (!close_frame(p)) {
        return false;
    }
    if (p.gap_given) {
        return fail_at(p, &p.gap_place, "a gap comes between two frames, not after the last");
    }
    if (p.out->frame_count == 0) {
        return fail_at(p, nullptr, "no frame");
    }
    return true;
}

// The tokens of one stretch of text; comments only where a file has them.
bool take_tokens(Parser &p, const char *text, size_t length, bool comments, uint32_t &line,
                 uint32_t argument) {
    size_t i = 0;
    while (i < length) {
        const char c = text[i];
        if (c == '\0') {
            const TokenPlace place = place_of("\\0", 2, line, argument);
            return fail_at(p, &place, "a NUL byte in the text");
        }
        if (is_blank(c)) {
            line += c == '\n' ? 1 : 0;
            ++i;
            continue;
        }
        if (comments && c == COMMENT_START) {
            while (i < length && text[i] != '\n') {
                ++i;
            }
            continue;
        }
        const size_t begin = i;
        while (i < length && !is_blank(text[i]) && text[i] != '\0') {
            ++i;
        }
        if (!take_token(p, text + begin, i - begin, line, argument)) {
            return false;
        }
    }
    return true;
}

// Each line of the text, or each part of its one line, ends with `end`.
void write_carrier_lines(const IrFrame &frame, IrRawCarrier &state, bool &known, const char *end,
                         FILE *out) {
    if (!known || frame.carrier_hz != state.carrier_hz) {
        std::fprintf(out, "%s %" PRIu32 "%s", IR_TEXT_CARRIER, frame.carrier_hz, end);
    }
    if (!known || frame.duty_percent != state.duty_percent) {
        std::fprintf(out, "%s %u%s", IR_TEXT_DUTY, unsigned{frame.duty_percent}, end);
    }
    state = {frame.carrier_hz, frame.duty_percent};
    known = true;
}

bool write_transmission(const IrTransmission &transmission, FILE *out, bool name_carrier,
                        const char *end, const char *last_end) {
    IrRawCarrier state;
    bool known = !name_carrier;
    for (uint8_t i = 0; i < transmission.frame_count; ++i) {
        const IrFrame &frame = transmission.frames[i];
        if (i > 0) {
            std::fprintf(out, "%s %" PRIu32 "%s", IR_TEXT_GAP, frame.gap_before_us, end);
        }
        if (frame.protocol == IR_RAW) {
            write_carrier_lines(frame, state, known, end, out);
        }
        ir_write_frame_text(transmission, frame, out);
        std::fputs(i + 1 < transmission.frame_count ? end : last_end, out);
    }
    return std::ferror(out) == 0;
}

} // namespace

bool ir_parse_transmission_text(const char *text, size_t length, IrTransmission &transmission,
                                IrTextError &error, IrRawCarrier raw_carrier) {
    Parser p;
    start(p, transmission, error, raw_carrier);
    uint32_t line = 1;
    return take_tokens(p, text, length, true, line, 0) && finish(p);
}

bool ir_parse_transmission_args(int count, const char *const *args, IrTransmission &transmission,
                                IrTextError &error, IrRawCarrier raw_carrier) {
    Parser p;
    start(p, transmission, error, raw_carrier);
    for (int i = 0; i < count; ++i) {
        uint32_t no_line = 0;
        if (!take_tokens(p, args[i], std::strlen(args[i]), false, no_line,
                         static_cast<uint32_t>(i))) {
            return false;
        }
    }
    return finish(p);
}

bool ir_text_starts_transmission(const char *arg) {
    while (is_blank(*arg)) {
        ++arg;
    }
    size_t length = 0;
    while (arg[length] != '\0' && !is_blank(arg[length])) {
        ++length;
    }
    if (length == 0 || length > NAME_MAX_CHARS) {
        return false;
    }
    char word[NAME_MAX_CHARS + 1];
    std::memcpy(word, arg, length);
    word[length] = '\0';
    uint8_t protocol = IR_RAW;
    return is_keyword(word, length) || ir_protocol_by_name(word, protocol);
}

void ir_text_near_names(const char *word, size_t length, bool keywords, char *out,
                        size_t capacity) {
    NearWords near;
    near_words_start(near, word, length);
    for (uint8_t p = 0; p < IR_PROTOCOL_COUNT; ++p) {
        near_words_offer(near, ir_protocol_info(p).name);
    }
    for (const char *keyword : KEYWORDS) {
        if (keywords && std::strcmp(keyword, IR_TEXT_RAW) != 0) {
            near_words_offer(near, keyword);
        }
    }
    near_words_text(near, out, capacity);
}

bool ir_write_frame_text(const IrTransmission &transmission, const IrFrame &frame, FILE *out) {
    if (frame.protocol == IR_RAW) {
        std::fputs(IR_TEXT_RAW, out);
        for (uint16_t i = 0; i < frame.duration_count; ++i) {
            const uint32_t us = transmission.durations[frame.first_duration + i];
            std::fprintf(out, " %c%" PRIu32, i % 2 == 0 ? MARK_SIGN : SPACE_SIGN, us);
        }
    } else {
        std::fputs(ir_protocol_info(frame.protocol).name, out);
        for (uint8_t i = 0; i < frame.byte_count; ++i) {
            std::fprintf(out, " %02X", unsigned{frame.bytes[i]});
        }
    }
    return std::ferror(out) == 0;
}

bool ir_write_transmission_text(const IrTransmission &transmission, FILE *out, bool name_carrier) {
    return write_transmission(transmission, out, name_carrier, "\n", "\n");
}

bool ir_write_transmission_line(const IrTransmission &transmission, FILE *out, bool name_carrier) {
    return write_transmission(transmission, out, name_carrier, " ", "");
}
