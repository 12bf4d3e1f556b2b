// What tavisend sends for a code of each protocol, pinned element by element:
// the carrier and duty cycle, every mark and space of every frame and the
// dark between the frames of one press, as ir_apply_repeat_rule lays the
// press out and ir_encode_frame encodes each frame. The expected waveforms
// are written out from each protocol's published timing (docs/protocols.md),
// in the notation of IRremoteESP8266's sender tests: "f38000d50" for the
// carrier and duty cycle, then "m" and a mark's length, "s" and a space's,
// in microseconds.

#include "ir_frame.h"
#include "transmission_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- the published timings

// A bit on the air as its marks and spaces: "0" and "1" give `zero` and
// `one`; blanks between groups of bits are for reading.
std::string bits(const char *air, const std::string &zero, const std::string &one) {
    std::string out;
    for (const char *bit = air; *bit != '\0'; ++bit) {
        if (*bit != ' ') {
            out += *bit == '1' ? one : zero;
        }
    }
    return out;
}

// Pulse distance: every bit a mark and a space that holds its value.
std::string pulse_distance(const char *air, uint32_t mark, uint32_t zero, uint32_t one) {
    const std::string m = "m" + std::to_string(mark);
    return bits(air, m + "s" + std::to_string(zero), m + "s" + std::to_string(one));
}

// Pulse width: every bit a mark that holds its value and a space.
std::string pulse_width(const char *air, uint32_t zero, uint32_t one, uint32_t space) {
    const std::string s = "s" + std::to_string(space);
    return bits(air, "m" + std::to_string(zero) + s, "m" + std::to_string(one) + s);
}

// Bi-phase: every bit two halves of opposite levels.
std::string bi_phase(const char *air, uint32_t half, bool one_lit_first) {
    const std::string lit = "m" + std::to_string(half);
    const std::string dark = "s" + std::to_string(half);
    return one_lit_first ? bits(air, dark + lit, lit + dark) : bits(air, lit + dark, dark + lit);
}

struct Element {
    bool mark;
    uint32_t us;
};

// The frame as a receiver sees it: levels of one kind in a row are one
// element, and the dark before the first mark and after the last is no part
// of the frame.
std::string on_the_air(const std::string &written) {
    std::vector<Element> elements;
    for (size_t at = 0; at < written.size();) {
        const bool mark = written[at] == 'm';
        size_t end = at + 1;
        const uint32_t us = std::stoul(written.substr(end), &end);
        at += 1 + end;
        if (!elements.empty() && elements.back().mark == mark) {
            elements.back().us += us;
        } else if (mark || !elements.empty()) {
            elements.push_back({mark, us});
        }
    }
    if (!elements.empty() && !elements.back().mark) {
        elements.pop_back();
    }
    std::string out;
    for (const Element &e : elements) {
        out += (e.mark ? "m" : "s") + std::to_string(e.us);
    }
    return out;
}

// A press: the carrier and duty cycle, then each frame with the dark
// before it.
std::string press(uint32_t carrier_hz, uint32_t duty_percent,
                  const std::vector<std::string> &frames, const std::vector<uint32_t> &gaps) {
    std::string out = "f" + std::to_string(carrier_hz) + "d" + std::to_string(duty_percent);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) {
            out += "s" + std::to_string(gaps.at(i - 1));
        }
        out += on_the_air(frames[i]);
    }
    return out;
}

// ---------------------------------------------------------------- what is sent

// The press that tavisend makes of the code, in the same notation; the
// carrier of its first frame (every frame of one press has the same).
std::string sent(const std::string &text) {
    auto t = std::make_unique<IrTransmission>();
    IrTextError error;
    EXPECT_TRUE(ir_parse_transmission_text(text.data(), text.size(), *t, error)) << error.reason;
    EXPECT_EQ(ir_apply_repeat_rule(*t), IR_OK);
    std::string out = "f" + std::to_string(t->frames[0].carrier_hz) + "d" +
                      std::to_string(t->frames[0].duty_percent);
    for (uint8_t f = 0; f < t->frame_count; ++f) {
        const IrFrame &frame = t->frames[f];
        EXPECT_EQ(frame.carrier_hz, t->frames[0].carrier_hz);
        EXPECT_EQ(frame.duty_percent, t->frames[0].duty_percent);
        if (f > 0) {
            out += "s" + std::to_string(frame.gap_before_us);
        }
        uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS];
        uint16_t count = 0;
        EXPECT_EQ(ir_encode_frame(*t, frame, durations, IR_TRANSMISSION_MAX_DURATIONS, count),
                  IR_OK);
        for (uint16_t i = 0; i < count; ++i) {
            out += (i % 2 == 0 ? "m" : "s") + std::to_string(durations[i]);
        }
    }
    return out;
}

struct Golden {
    const char *code; // as tavisend takes it
    std::string waveform;
};

void PrintTo(const Golden &g, std::ostream *os) {
    *os << g.code;
}

class GoldenWaveforms : public testing::TestWithParam<Golden> {};

TEST_P(GoldenWaveforms, AreWhatTheProtocolPublishes) {
    EXPECT_EQ(sent(GetParam().code), GetParam().waveform);
}

std::string test_name(const testing::TestParamInfo<Golden> &info) {
    std::string name = info.param.code;
    for (char &c : name) {
        c = c == ' ' || c == '-' || c == '+' ? '_' : c;
    }
    return name;
}

// ---------------------------------------------------------------- NEC family

// NEC: 9000 / 4500 us leader, T = 562 us, a 1 space 3 T, bytes least
// significant bit first, a stop mark; 38 kHz.
std::string nec(const char *air) {
    return "m9000s4500" + pulse_distance(air, 562, 562, 1687) + "m562";
}

std::string pioneer(const char *air) {
    return "m8544s4272" + pulse_distance(air, 534, 534, 1602) + "m534";
}

std::string rca(const char *air) {
    return "m4000s4000" + pulse_distance(air, 500, 1000, 2000) + "m500";
}

INSTANTIATE_TEST_SUITE_P(
    Nec, GoldenWaveforms,
    testing::Values(
        // 04 FB 08 F7, each byte least significant bit first.
        Golden{"nec 04 FB 08 F7",
               press(38000, 50, {nec("00100000 11011111 00010000 11101111")}, {})},
        // An extended address: byte 1 is no complement.
        Golden{"nec 00 EF 0B F4",
               press(38000, 50, {nec("00000000 11110111 11010000 00101111")}, {})},
        Golden{"nec-repeat", press(38000, 50, {"m9000s2250m562"}, {})},
        // Samsung32: the same bits under a 4500 / 4500 us leader.
        Golden{
            "samsung32 07 07 02 FD",
            press(38000, 50,
                  {"m4500s4500" +
                   pulse_distance("11100000 11100000 01000000 10111111", 562, 562, 1687) + "m562"},
                  {})},
        // JVC: 8400 / 4200 us, T = 525 us, 16 bits.
        Golden{"jvc 03 09",
               press(38000, 50,
                     {"m8400s4200" + pulse_distance("11000000 10010000", 525, 525, 1575) + "m525"},
                     {})},
        // NEC42: NEC's timing, the 13-bit address, its complement, the
        // command and its complement; two frames 108 ms apart, start to
        // start.
        Golden{"nec42 01 00 FE 1F 0C F3",
               press(38000, 50, {nec("1000000000000 0111111111111 00110000 11001111")}, {})},
        Golden{"nec42 01 00 FE 1F 0C F3 nec42 01 00 FE 1F 0C F3",
               press(38000, 50,
                     {nec("1000000000000 0111111111111 00110000 11001111"),
                      nec("1000000000000 0111111111111 00110000 11001111")},
                     {108000 - 84895})},
        // Pioneer: NEC's bits at 40 kHz, T = 534 us; the two parts of a code
        // 26 ms apart.
        Golden{"pioneer A3 5C 9E 61",
               press(40000, 50, {pioneer("11000101 00111010 01111001 10000110")}, {})},
        Golden{"pioneer A3 5C 91 6E pioneer AF 50 60 9F",
               press(40000, 50,
                     {pioneer("11000101 00111010 10001001 01110110"),
                      pioneer("11110101 00001010 00000110 11111001")},
                     {26000})},
        // RCA: a 4000 / 4000 us leader, a 500 us mark, a 1000 or 2000 us
        // space, most significant bit first: address, command, both again
        // inverted; 56 kHz, 64 ms start to start.
        Golden{"rca 0F 2A", press(56000, 50, {rca("1111 00101010 0000 11010101")}, {})},
        Golden{"rca 0F 2A rca 0F 2A",
               press(56000, 50,
                     {rca("1111 00101010 0000 11010101"), rca("1111 00101010 0000 11010101")},
                     {64000 - 56500})}),
    test_name);

// ---------------------------------------------------------------- AEHA family

INSTANTIATE_TEST_SUITE_P(
    Aeha, GoldenWaveforms,
    testing::Values(
        // AEHA: T = 425 us, an 8 T / 4 T leader.
        Golden{"aeha 23 CB 26",
               press(38000, 50,
                     {"m3400s1700" + pulse_distance("11000100 11010011 01100100", 425, 425, 1275) +
                      "m425"},
                     {})},
        // Sent as given: no check nibble asked of two bytes.
        Golden{"aeha 12 34",
               press(38000, 50,
                     {"m3400s1700" + pulse_distance("01001000 00101100", 425, 425, 1275) + "m425"},
                     {})},
        // Kaseikyo: T = 432 us, 37 kHz.
        Golden{"kaseikyo 02 20 80 00 3D BD",
               press(37000, 50,
                     {"m3456s1728" +
                      pulse_distance("01000000 00000100 00000001 00000000 10111100 10111101", 432,
                                     432, 1296) +
                      "m432"},
                     {})}),
    test_name);

// ---------------------------------------------------------------- SIRC

// A 2400 / 600 us leader, a 600 us mark for 0 and 1200 us for 1, each with
// a 600 us space, the command's 7 bits first; three frames 45 ms apart,
// start to start, at 40 kHz.
std::string sirc(const char *air) {
    return "m2400s600" + pulse_width(air, 600, 1200, 600);
}

INSTANTIATE_TEST_SUITE_P(
    Sirc, GoldenWaveforms,
    testing::Values(
        // Frames of 19200 us: 25800 us of dark after each.
        Golden{"sirc12 15 01",
               press(40000, 50,
                     {sirc("1010100 10000"), sirc("1010100 10000"), sirc("1010100 10000")},
                     {25800, 25800})},
        Golden{"sirc15 2F 1A",
               press(40000, 50,
                     {sirc("1111010 01011000"), sirc("1111010 01011000"), sirc("1111010 01011000")},
                     {19800, 19800})},
        // The 13 bits after the command: 0x073A, least significant first.
        Golden{"sirc20 28 3A 07",
               press(40000, 50,
                     {sirc("0001010 01011100 11100"), sirc("0001010 01011100 11100"),
                      sirc("0001010 01011100 11100")},
                     {13200, 13200})},
        // The classic layout: 7 + 8 bits of two bytes, at 38 kHz.
        Golden{"sirc 15 01",
               press(38000, 50,
                     {sirc("1010100 10000000"), sirc("1010100 10000000"), sirc("1010100 10000000")},
                     {22200, 22200})}),
    test_name);

// ---------------------------------------------------------------- Philips

// RC5: halves of 889 us, a 1 dark then lit, 14 bits most significant first
// (start bits, toggle, 5 address bits, 6 command bits); the first half,
// dark, is not seen. 36 kHz.
std::string rc5(const char *air) {
    return bi_phase(air, 889, false);
}

// RC6: halves of 444 us, a 1 lit then dark; a 6 / 2 halves leader, a start
// bit, 3 mode bits and the trailer bit of double halves.
std::string rc6(const char *mode, const char *trailer, const char *data) {
    return "m2664s888" + bi_phase("1", 444, true) + bi_phase(mode, 444, true) +
           bi_phase(trailer, 888, true) + bi_phase(data, 444, true);
}

INSTANTIATE_TEST_SUITE_P(
    Philips, GoldenWaveforms,
    testing::Values(
        Golden{"rc5 05 35", press(36000, 50, {rc5("1 1 0 00101 110101")}, {})},
        Golden{"rc5 05 35 01", press(36000, 50, {rc5("1 1 1 00101 110101")}, {})},
        // Command 0x55: the second start bit the inverse of its bit 6.
        Golden{"rc5x 0A 55", press(36000, 50, {rc5("1 0 0 01010 010101")}, {})},
        Golden{"rc6 00 0C", press(36000, 50, {rc6("000", "0", "00000000 00001100")}, {})},
        Golden{"rc6 E8 B9 01", press(36000, 50, {rc6("000", "1", "11101000 10111001")}, {})},
        // Mode 6, its toggle in the data, the trailer bit 0.
        Golden{"rc6-mce 80 0F 04 0C",
               press(36000, 50, {rc6("110", "0", "10000000 00001111 00000100 00001100")}, {})}),
    test_name);

// ---------------------------------------------------------------- Sharp family

// A 264 us mark, a 792 us space for 0 and 1848 us for 1, 15 bits least
// significant first (5 address, 8 command, 2 trailing), a stop mark; the
// twin, command and trailing bits inverted, 165 units (43.56 ms) after the
// stop mark, however long the frame.
std::string sharp(const char *air) {
    return pulse_distance(air, 264, 792, 1848) + "m264";
}

INSTANTIATE_TEST_SUITE_P(
    Sharp, GoldenWaveforms,
    testing::Values(
        Golden{"sharp 01 02",
               press(38000, 50, {sharp("10000 01000000 10"), sharp("10000 10111111 01")}, {43560})},
        // The twin given: its own twin follows.
        Golden{"sharp 01 FD 02",
               press(38000, 50, {sharp("10000 10111111 01"), sharp("10000 01000000 10")}, {43560})},
        Golden{"sharp 1F FF",
               press(38000, 50, {sharp("11111 11111111 10"), sharp("11111 00000000 01")}, {43560})},
        Golden{"sharp 00 00",
               press(38000, 50, {sharp("00000 00000000 10"), sharp("00000 11111111 01")}, {43560})},
        Golden{
            "denon 02 03",
            press(38000, 50, {sharp("01000 11000000 00"), sharp("01000 00111111 11")}, {43560})}),
    test_name);

// ---------------------------------------------------------------- raw

INSTANTIATE_TEST_SUITE_P(
    Raw, GoldenWaveforms,
    testing::Values(
        // As written, once, at 38 kHz unless given.
        Golden{"raw +9000 -4500 +560", press(38000, 50, {"m9000s4500m560"}, {})},
        Golden{"carrier 56000 duty 33 raw 500 600 700", press(56000, 33, {"m500s600m700"}, {})}),
    test_name);

} // namespace
