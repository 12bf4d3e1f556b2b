// Every protocol sent and decoded back: its highest code and random ones,
// encoded by ir_encode_frame, bent as receiver modules and sampling bend
// them (marks longer, spaces shorter, each element off by a few per cent),
// laid out by the protocol's repeat rule and decoded by
// ir_decode_transmission. Each must come back as the code sent; frames that
// lack a protocol's structure must stay raw; and the waveforms of the codes
// as typed, every mark, space and gap, as the protocols' references give
// them.

#include "aeha.h"
#include "ir_frame.h"
#include "transmission_decoder.h"
#include "protocol_codes.h"
#include "transmission_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

IrTransmission sent;
IrTransmission received;

class RoundTrip : public testing::TestWithParam<uint8_t> {};

TEST_P(RoundTrip, RandomCodesComeBackAsSent) {
    const uint8_t protocol = GetParam();
    std::mt19937 random(protocol * 7919U);
    for (int trial = 0; trial < 200; ++trial) {
        const std::vector<uint8_t> code =
            trial == 0 ? highest_code(protocol) : random_code(protocol, random);
        ir_clear(sent);
        ASSERT_EQ(ir_add_protocol_frame(sent, protocol, code.data(), code.size(), 0), IR_OK);
        ASSERT_EQ(ir_apply_repeat_rule(sent), IR_OK);
        const Bend bend = random_bend(random);
        std::vector<uint32_t> recording;
        ASSERT_TRUE(record(sent, bend, random, recording));
        ASSERT_EQ(ir_decode_transmission(recording.data(), recording.size(), received), IR_OK);

        const std::string what = code_text(protocol, code) + ", " + bend_text(bend);
        ASSERT_EQ(received.frame_count, sent.frame_count) << what;
        const IrFrame &got = received.frames[0];
        EXPECT_EQ(ir_protocol_info(got.protocol).name,
                  std::string(ir_protocol_info(received_as(protocol)).name))
            << what;
        EXPECT_EQ(std::vector<uint8_t>(got.bytes, got.bytes + got.byte_count),
                  decoded_code(protocol, code))
            << what;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProtocol, RoundTrip,
                         testing::Values(IR_PROTOCOL_AEHA, IR_PROTOCOL_KASEIKYO, IR_PROTOCOL_NEC,
                                         IR_PROTOCOL_NEC_REPEAT, IR_PROTOCOL_SAMSUNG32,
                                         IR_PROTOCOL_SIRC12, IR_PROTOCOL_SIRC15, IR_PROTOCOL_SIRC20,
                                         IR_PROTOCOL_RC5, IR_PROTOCOL_RC5X, IR_PROTOCOL_RC6,
                                         IR_PROTOCOL_RC6_MCE, IR_PROTOCOL_JVC, IR_PROTOCOL_SHARP,
                                         IR_PROTOCOL_DENON, IR_PROTOCOL_NEC42, IR_PROTOCOL_PIONEER,
                                         IR_PROTOCOL_RCA),
                         [](const testing::TestParamInfo<uint8_t> &info) {
                             std::string name = ir_protocol_info(info.param).name;
                             for (char &c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

// ---------------------------------------------------------------- strictness

std::vector<uint32_t> encoded(uint8_t protocol, const std::vector<uint8_t> &code) {
    ir_clear(sent);
    EXPECT_EQ(ir_add_protocol_frame(sent, protocol, code.data(), code.size(), 0), IR_OK);
    uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS];
    uint16_t count = 0;
    EXPECT_EQ(
        ir_encode_frame(sent, sent.frames[0], durations, IR_TRANSMISSION_MAX_DURATIONS, count),
        IR_OK);
    return {durations, durations + count};
}

const std::vector<uint8_t> NEC_CODE = {0x04, 0xFB, 0x08, 0xF7};
const std::vector<uint8_t> NEC42_CODE = {0x01, 0x00, 0xFE, 0x1F, 0x0C, 0xF3};
const std::vector<uint8_t> RCA_CODE = {0x0F, 0x2A};

std::vector<uint32_t> encoded_with(uint8_t protocol, const std::vector<uint8_t> &code,
                                   void (*change)(std::vector<uint32_t> &)) {
    std::vector<uint32_t> d = encoded(protocol, code);
    change(d);
    return d;
}

std::vector<uint32_t> nec_with(void (*change)(std::vector<uint32_t> &)) {
    return encoded_with(IR_PROTOCOL_NEC, NEC_CODE, change);
}

struct BrokenCase {
    const char *what;
    std::vector<uint32_t> durations;
};

// Its name in the test's name, which stays the same from build to build.
void PrintTo(const BrokenCase &c, std::ostream *out) {
    *out << c.what;
}

class BrokenFrames : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFrames, StayRaw) {
    const BrokenCase &c = GetParam();
    IrFrame frame;
    EXPECT_FALSE(ir_decode_frame(c.durations.data(), c.durations.size(), frame))
        << ir_protocol_info(frame.protocol).name;
}

INSTANTIATE_TEST_SUITE_P(
    Nec, BrokenFrames,
    testing::Values(
        BrokenCase{"stop_mark_missing",
                   nec_with([](std::vector<uint32_t> &d) { d.resize(d.size() - 2); })},
        BrokenCase{"a_bit_more", nec_with([](std::vector<uint32_t> &d) {
                       d.insert(d.end() - 1, {562, 562});
                   })},
        BrokenCase{"mark_of_4_t", nec_with([](std::vector<uint32_t> &d) { d[10] = 4 * 562; })},
        BrokenCase{"space_of_7_t", nec_with([](std::vector<uint32_t> &d) { d[11] = 7 * 562; })},
        BrokenCase{"command_not_complemented",
                   nec_with([](std::vector<uint32_t> &d) { d[3 + 2 * 24] = 562; })},
        // Samsung's is 4.5 ms, NEC's 9 ms.
        BrokenCase{"leader_mark_of_6_ms", nec_with([](std::vector<uint32_t> &d) { d[0] = 6000; })}),
    [](const testing::TestParamInfo<BrokenCase> &info) { return info.param.what; });

// NEC42 and RCA share NEC's machine: a bit count or a check of theirs that
// fails leaves the frame to no protocol.
INSTANTIATE_TEST_SUITE_P(
    Nec42AndRca, BrokenFrames,
    testing::Values(
        BrokenCase{"nec42_a_bit_less", encoded_with(IR_PROTOCOL_NEC42, NEC42_CODE,
                                                    [](std::vector<uint32_t> &d) {
                                                        d.erase(d.end() - 3, d.end() - 1);
                                                    })},
        BrokenCase{"nec42_command_not_complemented",
                   encoded_with(IR_PROTOCOL_NEC42, NEC42_CODE,
                                [](std::vector<uint32_t> &d) { d[3 + 2 * 34] = 562; })},
        BrokenCase{"rca_inverse_wrong", encoded_with(IR_PROTOCOL_RCA, RCA_CODE,
                                                     [](std::vector<uint32_t> &d) {
                                                         d[3 + 2 * 12] = 2000; // ~address bit 3
                                                     })},
        BrokenCase{"rca_a_bit_more", encoded_with(IR_PROTOCOL_RCA, RCA_CODE,
                                                  [](std::vector<uint32_t> &d) {
                                                      d.insert(d.end() - 1, {500, 1000});
                                                  })}),
    [](const testing::TestParamInfo<BrokenCase> &info) { return info.param.what; });

TEST(Decoding, ANecFrameAsSentIsNamed) {
    const std::vector<uint32_t> d = encoded(IR_PROTOCOL_NEC, NEC_CODE);
    IrFrame frame;
    ASSERT_TRUE(ir_decode_frame(d.data(), d.size(), frame));
    EXPECT_EQ(frame.protocol, IR_PROTOCOL_NEC);
    EXPECT_EQ(std::vector<uint8_t>(frame.bytes, frame.bytes + 4), NEC_CODE);
}

// Recordings of frames with the given gaps between them.
std::vector<uint32_t> joined(const std::vector<std::vector<uint32_t>> &frames, uint32_t gap_us) {
    std::vector<uint32_t> recording;
    for (const std::vector<uint32_t> &f : frames) {
        if (!recording.empty()) {
            recording.push_back(gap_us);
        }
        recording.insert(recording.end(), f.begin(), f.end());
    }
    return recording;
}

std::vector<std::string> names_of(const std::vector<uint32_t> &recording) {
    EXPECT_EQ(ir_decode_transmission(recording.data(), recording.size(), received), IR_OK);
    std::vector<std::string> names;
    for (uint8_t f = 0; f < received.frame_count; ++f) {
        names.emplace_back(ir_protocol_info(received.frames[f].protocol).name);
    }
    return names;
}

TEST(Decoding, ProtocolsWithoutACheckStandOnlyWithTheirRepeats) {
    const std::vector<uint32_t> sirc = encoded(IR_PROTOCOL_SIRC12, {0x15, 0x01});
    const std::vector<uint32_t> other_sirc = encoded(IR_PROTOCOL_SIRC12, {0x15, 0x02});
    using Names = std::vector<std::string>;
    EXPECT_EQ(names_of(sirc), (Names{"raw"}));
    EXPECT_EQ(names_of(joined({sirc, sirc}, 25000)), (Names{"sirc12", "sirc12"}));
    EXPECT_EQ(names_of(joined({sirc, other_sirc}, 25000)), (Names{"raw", "raw"}));
    EXPECT_EQ(names_of(joined({other_sirc, sirc, sirc}, 25000)),
              (Names{"raw", "sirc12", "sirc12"}));

    const std::vector<uint32_t> sharp = encoded(IR_PROTOCOL_SHARP, {0x01, 0x02});
    const std::vector<uint32_t> twin = encoded(IR_PROTOCOL_SHARP, {0x01, 0xFD, 0x02});
    EXPECT_EQ(names_of(sharp), (Names{"raw"}));
    EXPECT_EQ(names_of(joined({sharp, sharp}, 20000)), (Names{"raw", "raw"}));
    EXPECT_EQ(names_of(joined({sharp, twin}, 20000)), (Names{"sharp", "sharp"}));
}

TEST(Decoding, AFrameTooSoonAfterAnotherBreaksIt) {
    // 6 ms splits frames, but an AEHA or NEC frame needs 7.5 ms of quiet.
    const std::vector<uint32_t> nec = encoded(IR_PROTOCOL_NEC, NEC_CODE);
    using Names = std::vector<std::string>;
    EXPECT_EQ(names_of(joined({nec, nec}, 7000)), (Names{"raw", "nec"}));
    EXPECT_EQ(names_of(joined({nec, nec}, 7500)), (Names{"nec", "nec"}));
}

TEST(Encoding, RefusesWhatAProtocolCannotCarry) {
    const struct {
        uint8_t protocol;
        std::vector<uint8_t> bytes;
        uint8_t status;
    } cases[] = {
        {IR_PROTOCOL_NEC, {0x04, 0xFB, 0x08, 0xF8}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_NEC, {0x04, 0xFB, 0x08}, IR_BYTE_COUNT},
        {IR_PROTOCOL_SIRC12, {0x80, 0x01}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_SIRC12, {0x15, 0x20}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_SIRC20, {0x15, 0x01, 0x20}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_RC5, {0x20, 0x01}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_RC5, {0x01, 0x01, 0x02}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_KASEIKYO, {0x02, 0x20, 0x00, 0x00, 0x00, 0x01}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_AEHA, {0x12}, IR_BYTE_COUNT},
        {IR_PROTOCOL_SHARP, {0x01, 0x02, 0x03}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_RC5X, {0x08, 0x12}, IR_BAD_PARAMETER}, // below 64: an RC5 command
        {IR_PROTOCOL_RC5X, {0x08, 0x80}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_NEC42, {0x01, 0x20, 0xFE, 0x1F, 0x0C, 0xF3}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_NEC42, {0x01, 0x00, 0xFE, 0x20, 0x0C, 0xF3}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_NEC42, {0x01, 0x00, 0xFE, 0x1F, 0x0C, 0xF4}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_PIONEER, {0xA3, 0x5C, 0x9E, 0x62}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_RCA, {0x10, 0x2A}, IR_BAD_PARAMETER},
        {IR_PROTOCOL_RCA, {0x0F, 0x2A, 0xD5}, IR_BYTE_COUNT},
    };
    for (const auto &c : cases) {
        ir_clear(sent);
        EXPECT_EQ(ir_add_protocol_frame(sent, c.protocol, c.bytes.data(), c.bytes.size(), 0),
                  c.status)
            << code_text(c.protocol, c.bytes);
    }
}

// ---------------------------------------------------------------- golden waveforms

// A pulse-distance frame from its bits in the order they go on the air: the
// leader (none where its mark is 0), a mark before each bit's space, the
// stop mark; as "+M -S" text.
struct PulseDistanceUs {
    uint32_t leader_mark;
    uint32_t leader_space;
    uint32_t mark;
    uint32_t zero_space;
    uint32_t one_space;
};

std::string on_air(const PulseDistanceUs &t, const std::string &air_bits) {
    std::string text;
    if (t.leader_mark > 0) {
        text = "+" + std::to_string(t.leader_mark) + " -" + std::to_string(t.leader_space) + " ";
    }
    for (char bit : air_bits) {
        text += "+" + std::to_string(t.mark) + " -" +
                std::to_string(bit == '1' ? t.one_space : t.zero_space) + " ";
    }
    return text + "+" + std::to_string(t.mark);
}

// The references' timings: RCA's 500 us unit, NEC's 562.5 us, Pioneer's NEC
// at 40 kHz (534 us), Sharp's 264 us.
constexpr PulseDistanceUs RCA_US = {4000, 4000, 500, 1000, 2000};
constexpr PulseDistanceUs NEC_US = {9000, 4500, 562, 562, 1687};
constexpr PulseDistanceUs PIONEER_US = {8544, 4272, 534, 534, 1602};
constexpr PulseDistanceUs SHARP_US = {0, 0, 264, 792, 1848};

struct GoldenCase {
    const char *what;
    const char *text; // as typed
    uint32_t carrier_hz;
    uint8_t duty_percent;
    std::string waveform; // every frame, "gap N" between them
};

// Its name in the test's name, which stays the same from build to build.
void PrintTo(const GoldenCase &c, std::ostream *out) {
    *out << c.what;
}

class Golden : public testing::TestWithParam<GoldenCase> {};

// The text read as tavisend reads it, by the repeat rule where it is one
// frame, every frame encoded.
TEST_P(Golden, SendsEveryMarkSpaceAndGap) {
    const GoldenCase &c = GetParam();
    IrTextError error;
    ASSERT_TRUE(ir_parse_transmission_text(c.text, std::strlen(c.text), sent, error))
        << error.reason;
    ASSERT_EQ(ir_apply_repeat_rule(sent), IR_OK);
    std::string waveform;
    for (uint8_t f = 0; f < sent.frame_count; ++f) {
        const IrFrame &frame = sent.frames[f];
        EXPECT_EQ(frame.carrier_hz, c.carrier_hz);
        EXPECT_EQ(frame.duty_percent, c.duty_percent);
        if (f > 0) {
            waveform += " gap " + std::to_string(frame.gap_before_us) + " ";
        }
        uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS];
        uint16_t count = 0;
        ASSERT_EQ(ir_encode_frame(sent, frame, durations, IR_TRANSMISSION_MAX_DURATIONS, count),
                  IR_OK);
        for (uint16_t i = 0; i < count; ++i) {
            waveform += (i == 0 ? "" : " ") + std::string(i % 2 == 0 ? "+" : "-") +
                        std::to_string(durations[i]);
        }
    }
    EXPECT_EQ(waveform, c.waveform);
}

// RCA most significant bit first, address then command, both again
// inverted; frames 64 ms apart, start to start. NEC42 least significant
// first: the 13-bit address, its complement, command, its complement; 108 ms
// start to start. Pioneer: NEC's bits; two-part codes 26 ms apart. Sharp:
// the twin 43.56 ms (165 units) after the stop mark, however long the frame.
// clang-format off
const std::string RCA_0F_2A = on_air(RCA_US, "1111" "00101010" "0000" "11010101");
const std::string NEC42_01_00_FE_1F_0C_F3 =
    on_air(NEC_US, "1000000000000" "0111111111111" "00110000" "11001111");
INSTANTIATE_TEST_SUITE_P(Codes, Golden, testing::Values(
    GoldenCase{"rca", "rca 0F 2A", 56000, 50, RCA_0F_2A},
    GoldenCase{"rca_twice", "rca 0F 2A rca 0F 2A", 56000, 50,
               RCA_0F_2A + " gap 7500 " + RCA_0F_2A},
    GoldenCase{"nec42", "nec42 01 00 FE 1F 0C F3", 38000, 50, NEC42_01_00_FE_1F_0C_F3},
    GoldenCase{"nec42_twice", "nec42 01 00 FE 1F 0C F3 nec42 01 00 FE 1F 0C F3", 38000, 50,
               NEC42_01_00_FE_1F_0C_F3 + " gap 23105 " + NEC42_01_00_FE_1F_0C_F3},
    GoldenCase{"pioneer", "pioneer A3 5C 9E 61", 40000, 50,
               on_air(PIONEER_US, "11000101" "00111010" "01111001" "10000110")},
    GoldenCase{"pioneer_two_parts", "pioneer A3 5C 91 6E pioneer AF 50 60 9F", 40000, 50,
               on_air(PIONEER_US, "11000101" "00111010" "10001001" "01110110") + " gap 26000 " +
               on_air(PIONEER_US, "11110101" "00001010" "00000110" "11111001")},
    GoldenCase{"sharp_longest", "sharp 1F FF", 38000, 50,
               on_air(SHARP_US, "11111" "11111111" "10") + " gap 43560 " +
               on_air(SHARP_US, "11111" "00000000" "01")},
    GoldenCase{"sharp_shortest", "sharp 00 00", 38000, 50,
               on_air(SHARP_US, "00000" "00000000" "10") + " gap 43560 " +
               on_air(SHARP_US, "00000" "11111111" "01")}),
    [](const testing::TestParamInfo<GoldenCase> &info) { return info.param.what; });
// clang-format on

} // namespace
