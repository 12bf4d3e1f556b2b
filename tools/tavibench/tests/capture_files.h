// Test fixture: a real capture written as the IR tools that users have
// write it, so that the bench's import can be tried on real codes in every
// form. Written here independently of the bench's own export.
#pragma once

#include "captures.h"

#include <cmath>
#include <cstdio>
#include <string>

// The carrier a capture is written with: its own, or the common 38 kHz for
// the records that do not say.
inline uint32_t capture_carrier_hz(const Capture &c) {
    return c.carrier_hz != 0 ? c.carrier_hz : 38000;
}

// What mode2 prints around a recording: the long space since whatever came
// before (LIRC's largest value), and the timeout after the last pulse.
inline constexpr uint32_t MODE2_FIRST_SPACE_US = 16777215;
inline constexpr uint32_t MODE2_TIMEOUT_US = 125000;

inline std::string capture_as_mode2(const Capture &c) {
    std::string text = "space " + std::to_string(MODE2_FIRST_SPACE_US) + "\n";
    for (size_t i = 0; i < c.frame_us.size(); ++i) {
        text += (i % 2 == 0 ? "pulse " : "space ") + std::to_string(c.frame_us[i]) + "\n";
    }
    return text + "timeout " + std::to_string(MODE2_TIMEOUT_US) + "\n";
}

// "+9000 -4500 +560 ..." with signs, or the plain list.
inline std::string capture_as_raw(const Capture &c, bool signs) {
    std::string text;
    for (size_t i = 0; i < c.frame_us.size(); ++i) {
        const char *sign = !signs ? "" : (i % 2 == 0 ? "+" : "-");
        text += (i == 0 ? "" : " ") + std::string(sign) + std::to_string(c.frame_us[i]);
    }
    return text + "\n";
}

// One tick of the Pronto clock, in us.
inline constexpr double PRONTO_TICK_US = 0.241246;
// The off time that closes a capture ending with a mark, in carrier periods.
inline constexpr unsigned PRONTO_CLOSING_OFF_PERIODS = 0x0800;

inline double pronto_period_us(const Capture &c) {
    return std::lround(1e6 / (capture_carrier_hz(c) * PRONTO_TICK_US)) * PRONTO_TICK_US;
}

// A learned code: "0000 FREQ ONCE 0000", all of the frame once, times in
// whole carrier periods, eight pairs a line.
inline std::string capture_as_pronto(const Capture &c) {
    const double period = pronto_period_us(c);
    const size_t pairs = (c.frame_us.size() + 1) / 2;
    char word[24];
    auto hex = [&](long value) {
        std::snprintf(word, sizeof word, "%04lX", value);
        return std::string(word);
    };
    std::string text = "0000 " + hex(std::lround(period / PRONTO_TICK_US)) + " " +
                       hex(static_cast<long>(pairs)) + " 0000";
    for (size_t i = 0; i < 2 * pairs; ++i) {
        text += i % 16 == 0 ? "\n" : " ";
        text += i < c.frame_us.size() ? hex(std::lround(c.frame_us[i] / period))
                                      : hex(PRONTO_CLOSING_OFF_PERIODS);
    }
    return text + "\n";
}

// Every capture as a raw signal of one .ir file, named by its id.
inline std::string captures_as_ir_file(const std::vector<Capture> &captures) {
    std::string text = "Filetype: IR signals file\nVersion: 1\n";
    for (const Capture &c : captures) {
        text += "# \nname: " + c.id +
                "\ntype: raw\nfrequency: " + std::to_string(capture_carrier_hz(c)) +
                "\nduty_cycle: 0.330000\ndata:";
        for (uint32_t us : c.frame_us) {
            text += " " + std::to_string(us);
        }
        text += "\n";
    }
    return text;
}
