/*
 * Turns a waveform into the text of a Pronto learned code. The carrier is first rounded to a whole
 * number of clock ticks, and the period that this gives is the unit for counting each element.
 * Elements go through periods_of one by one, and the first that does not fit ends the work with
 * its reason. text is assigned only once all checks have passed.
 */
#include "pronto.h"

#include "ir_frame.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t PRONTO_LEARNED = 0x0000;
constexpr double US_PER_S = 1e6;

std::string word_text(uint32_t word) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", word);
    return text;
}

std::string number_text(const char *format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// An element's length in whole carrier periods, or a refusal naming it.
bool periods_of(const WaveElement &e, size_t index, double period_us, uint32_t carrier_hz,
                uint32_t &periods, std::string &error) {
    const double exact = e.us / period_us;
    const std::string element = "element " + std::to_string(index + 1) + " (a " +
                                (e.mark ? "mark" : "space") + " of " + std::to_string(e.us) +
                                " us)";
    const std::string carrier = " at " + std::to_string(carrier_hz) + " Hz";
    // At exactly half a period lround rounds up to 1, so nothing that passes here becomes 0.
    if (exact < 0.5) {
        error = element + " is shorter than half a carrier period (" +
                number_text("%.1f", period_us / 2) + " us" + carrier +
                "): a Pronto code counts whole periods, at least one";
        return false;
    }
    if (std::lround(exact) > static_cast<long>(PRONTO_WORD_MAX)) {
        error = element + " is " + std::to_string(std::lround(exact)) +
                " carrier periods; a Pronto code counts at most 65535 (" +
                number_text("%.0f", PRONTO_WORD_MAX * period_us / 1000) + " ms" + carrier + ")";
        return false;
    }
    periods = static_cast<uint32_t>(std::lround(exact));
    return true;
}

} // namespace

bool write_pronto(const Waveform &wave, uint32_t carrier_hz, std::string &text,
                  std::string &error) {
    if (carrier_hz < IR_CARRIER_MIN_HZ || carrier_hz > IR_CARRIER_MAX_HZ) {
        error = "a carrier of " + std::to_string(carrier_hz) + " Hz, outside 10000 to 500000 Hz";
        return false;
    }
    // For 38000 Hz this is 1000000 / (38000 * 0.241246) = 109.08, so 109, written 006D.
    const auto frequency =
        static_cast<uint32_t>(std::lround(US_PER_S / (carrier_hz * PRONTO_CLOCK_TICK_US)));
    // The period that the code really states, not 1 / carrier_hz: 109 ticks are 26.296 us, so a
    // mark of 9000 us counts 342 periods.
    const double period_us = frequency * PRONTO_CLOCK_TICK_US;
    std::vector<uint32_t> times;
    for (size_t i = 0; i < wave.size(); ++i) {
        uint32_t periods = 0;
        if (!periods_of(wave[i], i, period_us, carrier_hz, periods, error)) {
            return false;
        }
        times.push_back(periods);
    }
    // Marks and spaces alternate from a mark on, so an odd count means that the last mark has no
    // off time; at 38000 Hz it gets 1521 periods.
    if (times.size() % 2 != 0) {
        times.push_back(static_cast<uint32_t>(std::lround(PRONTO_LEAD_OUT_US / period_us)));
    }
    if (times.size() / 2 > PRONTO_WORD_MAX) {
        error = "the waveform has " + std::to_string(times.size() / 2) +
                " burst pairs; a Pronto code counts at most " + std::to_string(PRONTO_WORD_MAX);
        return false;
    }
    // The third word counts pairs, not times, and the fourth says that no repeat sequence follows.
    text = word_text(PRONTO_LEARNED) + " " + word_text(frequency) + " " +
           word_text(static_cast<uint32_t>(times.size() / 2)) + " " + word_text(0);
    for (uint32_t t : times) {
        text += " " + word_text(t);
    }
    text += "\n";
    return true;
}
