#include "pronto.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr size_t PRONTO_WORD_DIGITS = 4;
constexpr size_t PRONTO_HEADER_WORDS = 4;
constexpr uint32_t PRONTO_WORD_MAX = 0xFFFF;
constexpr uint32_t PRONTO_LEARNED = 0x0000;
constexpr double US_PER_S = 1e6;

bool read_word(std::string_view text, uint32_t &word) {
    if (text.size() != PRONTO_WORD_DIGITS) {
        return false;
    }
    word = 0;
    for (char c : text) {
        const int digit = hex_digit_value(c);
        if (digit < 0) {
            return false;
        }
        word = word * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

std::string word_text(uint32_t word) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", word);
    return text;
}

double carrier_period_us(uint32_t frequency_word) {
    return frequency_word * PRONTO_CLOCK_TICK_US;
}

// One time of a burst pair, in whole microseconds.
bool read_time(const Token &token, double period_us, size_t pair, const char *which,
               std::string_view name, uint32_t &us, std::string &error) {
    uint32_t periods = 0;
    if (!read_word(token.text, periods)) {
        error = where(name, token.line) + "expected a four-digit hexadecimal word, found '" +
                std::string(token.text) + "'";
        return false;
    }
    const std::string what = "burst pair " + std::to_string(pair) + ": " + which;
    if (periods == 0) {
        error = where(name, token.line) + what + " of 0 carrier periods";
        return false;
    }
    const double exact = periods * period_us;
    if (exact > WAVE_ELEMENT_MAX_US) {
        error = where(name, token.line) + what + " of " + std::to_string(periods) +
                " carrier periods is longer than " + std::to_string(WAVE_ELEMENT_MAX_US) + " us";
        return false;
    }
    us = static_cast<uint32_t>(std::lround(exact));
    return true;
}

uint32_t periods_of(uint32_t us, double period_us) {
    const long periods = std::lround(us / period_us);
    return periods < 1
               ? 1
               : (periods > static_cast<long>(PRONTO_WORD_MAX) ? PRONTO_WORD_MAX
                                                               : static_cast<uint32_t>(periods));
}

} // namespace

bool looks_like_pronto(const std::vector<Token> &tokens) {
    uint32_t word = 0;
    return tokens.size() >= 2 && read_word(tokens[0].text, word) &&
           read_word(tokens[1].text, word) && tokens[1].text[0] == '0';
}

bool parse_pronto(const std::vector<Token> &tokens, std::string_view name, IrSignal &out,
                  std::string &error) {
    uint32_t header[PRONTO_HEADER_WORDS] = {};
    for (size_t i = 0; i < PRONTO_HEADER_WORDS; ++i) {
        if (i >= tokens.size()) {
            error = where(name, tokens.back().line) +
                    "a Pronto code begins with four words (0000, frequency, once and repeat "
                    "pair counts), but there are " +
                    std::to_string(tokens.size());
            return false;
        }
        if (!read_word(tokens[i].text, header[i])) {
            error = where(name, tokens[i].line) +
                    "expected a four-digit hexadecimal word, found '" +
                    std::string(tokens[i].text) + "'";
            return false;
        }
    }
    const auto [type, frequency, once, repeat] = header;
    const size_t header_line = tokens[0].line;
    if (type != PRONTO_LEARNED) {
        error = where(name, header_line) + "Pronto code type " + word_text(type) +
                ": only learned codes (type 0000) are read";
        return false;
    }
    if (frequency == 0) {
        error = where(name, tokens[1].line) + "the frequency word is 0000: no carrier has that";
        return false;
    }
    const size_t pairs = size_t{once} + repeat;
    const std::string announced = std::to_string(pairs) + " burst pairs (once " + word_text(once) +
                                  ", repeat " + word_text(repeat) + ")";
    if (pairs == 0) {
        error = where(name, tokens[2].line) + "the header announces no burst pairs";
        return false;
    }
    const size_t words = tokens.size() - PRONTO_HEADER_WORDS;
    if (words < 2 * pairs) {
        error = where(name, header_line) + "the header announces " + announced + ", that is " +
                std::to_string(2 * pairs) + " words after it, but there are " +
                std::to_string(words);
        return false;
    }
    if (words > 2 * pairs) {
        const Token &extra = tokens[PRONTO_HEADER_WORDS + 2 * pairs];
        error = where(name, extra.line) + "unexpected '" + std::string(extra.text) +
                "' after the " + announced + " that the header announces";
        return false;
    }
    const double period_us = carrier_period_us(frequency);
    out = {};
    out.carrier.hz = static_cast<uint32_t>(std::lround(US_PER_S / period_us));
    for (size_t pair = 0; pair < pairs; ++pair) {
        const size_t at = PRONTO_HEADER_WORDS + 2 * pair;
        uint32_t on = 0;
        uint32_t off = 0;
        if (!read_time(tokens[at], period_us, pair + 1, "an on time", name, on, error) ||
            !read_time(tokens[at + 1], period_us, pair + 1, "an off time", name, off, error)) {
            return false;
        }
        wave_append(out.wave, true, on);
        wave_append(out.wave, false, off);
    }
    return true;
}

bool write_pronto(const Waveform &wave, uint32_t carrier_hz, std::string &text,
                  std::string &error) {
    const long word = std::lround(US_PER_S / (carrier_hz * PRONTO_CLOCK_TICK_US));
    const uint32_t frequency =
        word < 1 ? 1
                 : (word > static_cast<long>(PRONTO_WORD_MAX) ? PRONTO_WORD_MAX
                                                              : static_cast<uint32_t>(word));
    const double period_us = carrier_period_us(frequency);
    std::vector<uint32_t> times;
    for (const WaveElement &e : wave) {
        times.push_back(periods_of(e.us, period_us));
    }
    if (times.size() % 2 != 0) {
        times.push_back(periods_of(PRONTO_LEAD_OUT_US, period_us));
    }
    if (times.size() / 2 > PRONTO_WORD_MAX) {
        error = "the waveform has " + std::to_string(times.size() / 2) +
                " burst pairs; a Pronto code counts at most " + std::to_string(PRONTO_WORD_MAX);
        return false;
    }
    text = word_text(PRONTO_LEARNED) + " " + word_text(frequency) + " " +
           word_text(static_cast<uint32_t>(times.size() / 2)) + " " + word_text(0);
    for (uint32_t t : times) {
        text += " " + word_text(t);
    }
    text += "\n";
    return true;
}
