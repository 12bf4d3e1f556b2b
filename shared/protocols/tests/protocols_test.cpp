// Every protocol sent and decoded back: its highest code and random ones,
// encoded by ir_encode_frame, bent as receiver modules and sampling bend
// them (marks longer, spaces shorter, each element off by a few per cent),
// laid out by the protocol's repeat rule and decoded by
// ir_decode_transmission. Each must come back as the code sent, and frames
// that lack a protocol's structure must stay raw. (The waveforms of the
// codes, every mark, space and gap: golden_waveforms_test.cpp.)

#include "aeha.h"
#include "ir_frame.h"
#include "protocol_codes.h"
#include "transmission_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Takes valid codes through encoding, repeating, bending and decoding, then works the other way
// and checks what must be refused: altered frames by the decoder, unfit bytes by the encoder. The
// two transmissions here are shared scratch space. Tests and helpers overwrite them on each use,
// so each use starts with a clear or a decode and copies out what must last. Round trips use both;
// the strictness helpers build frames in the first and read recordings into the second.
IrTransmission sent;
IrTransmission received;

class RoundTrip : public testing::TestWithParam<uint8_t> {};

// One generator, seeded from the protocol number alone, feeds codes, bends and jitter in turn, so
// a failing trial comes back on the next run. An extra draw anywhere shifts every later trial of
// that protocol.
TEST_P(RoundTrip, RandomCodesComeBackAsSent) {
    const uint8_t protocol = GetParam();
    std::mt19937 random(protocol * 7919U);
    for (int trial = 0; trial < 200; ++trial) {
        const std::vector<uint8_t> code =
            trial == 0 ? highest_code(protocol) : random_code(protocol, random);
        // Clearing comes first because the add appends: without it the previous trial's frame
        // would still be frames[0].
        ir_clear(sent);
        ASSERT_EQ(ir_add_protocol_frame(sent, protocol, code.data(), code.size(), 0), IR_OK);
        // Lays out the repeats that the protocol sends. SIRC, Sharp and Denon depend on this step,
        // since a lone frame of theirs decodes as raw.
        ASSERT_EQ(ir_apply_repeat_rule(sent), IR_OK);
        const Bend bend = random_bend(random);
        std::vector<uint32_t> recording;
        ASSERT_TRUE(record(sent, bend, random, recording));
        ASSERT_EQ(ir_decode_transmission(recording.data(), recording.size(), received), IR_OK);

        const std::string what = code_text(protocol, code) + ", " + bend_text(bend);
        // Stops the test on a mismatch, because frames[0] is read next. Only the first frame's
        // content is compared; the later ones are covered by this count alone.
        ASSERT_EQ(received.frame_count, sent.frame_count) << what;
        const IrFrame &got = received.frames[0];
        // One side is made a std::string so that the texts are compared; two plain char pointers
        // would be compared by address.
        EXPECT_EQ(ir_protocol_info(got.protocol).name,
                  std::string(ir_protocol_info(received_as(protocol)).name))
            << what;
        // Compared with the filled-in code, since a code sent without its toggle or trailing byte
        // comes back with it.
        EXPECT_EQ(std::vector<uint8_t>(got.bytes, got.bytes + got.byte_count),
                  decoded_code(protocol, code))
            << what;
    }
}

// A protocol is round-tripped only if it is listed here. IR_PROTOCOL_SIRC is left out: its
// two-byte frame is the same as sirc15's, so the durations cannot tell which was sent.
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
                                 // googletest accepts only letters, digits and underscores in
                                 // these names, so rc6-mce becomes rc6_mce.
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

// ---------------------------------------------------------------- strictness

std::vector<uint32_t> encoded(uint8_t protocol, const std::vector<uint8_t> &code) {
    // Encodes one frame without the repeat rule, so the result begins and ends with a mark. It
    // replaces whatever the shared transmission held, but returns a copy, so frames from earlier
    // calls stay valid.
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
// Sent as 13 address bits, their 13 inverted, 8 command bits and their 8 inverted, 42 in all. Bit
// 34 (13 + 13 + 8) is therefore the lowest bit of F3, a 1; shortening its space makes the byte F2,
// no longer the inverse of 0C.
const std::vector<uint8_t> NEC42_CODE = {0x01, 0x00, 0xFE, 0x1F, 0x0C, 0xF3};
const std::vector<uint8_t> RCA_CODE = {0x0F, 0x2A};

// The change is a plain function pointer, so only lambdas without captures fit.
std::vector<uint32_t> encoded_with(uint8_t protocol, const std::vector<uint8_t> &code,
                                   void (*change)(std::vector<uint32_t> &)) {
    std::vector<uint32_t> d = encoded(protocol, code);
    change(d);
    return d;
}

std::vector<uint32_t> nec_with(void (*change)(std::vector<uint32_t> &)) {
    return encoded_with(IR_PROTOCOL_NEC, NEC_CODE, change);
}

// The text becomes part of the test's name, so it must be unique within its suite and hold only
// letters, digits and underscores.
struct BrokenCase {
    const char *what;
    std::vector<uint32_t> durations;
};

// Its name in the test's name, which stays the same from build to build.
void PrintTo(const BrokenCase &c, std::ostream *out) {
    *out << c.what;
}

class BrokenFrames : public testing::TestWithParam<BrokenCase> {};

// Decodes the frame by itself, so a refusal comes from its own structure and not from a neighbour
// or a gap.
TEST_P(BrokenFrames, StayRaw) {
    const BrokenCase &c = GetParam();
    IrFrame frame;
    EXPECT_FALSE(ir_decode_frame(c.durations.data(), c.durations.size(), frame))
        << ir_protocol_info(frame.protocol).name;
}

// Indexes follow the frame: 0 and 1 are the leader, bit n has its mark at 2 + 2n and its space at
// 3 + 2n, and the stop mark is last, at 66 for 32 bits. So 10 and 11 belong to bit 4, and 3 + 2 *
// 24 is the space of the first bit of F7. Cutting two elements leaves bit 31's mark in the stop
// mark's place, after only 31 whole bits.
INSTANTIATE_TEST_SUITE_P(
    Nec, BrokenFrames,
    testing::Values(
        BrokenCase{"stop_mark_missing",
                   nec_with([](std::vector<uint32_t> &d) { d.resize(d.size() - 2); })},
        BrokenCase{"a_bit_more", nec_with([](std::vector<uint32_t> &d) {
                       // Goes in before the stop mark, so marks and spaces still alternate and
                       // only the count, 33 bits, is wrong.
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
                                                        // Takes out the last bit's mark and space but keeps
                                                        // the stop mark, which leaves 41 well-formed bits.
                                                        d.erase(d.end() - 3, d.end() - 1);
                                                    })},
        BrokenCase{"nec42_command_not_complemented",
                   encoded_with(IR_PROTOCOL_NEC42, NEC42_CODE,
                                [](std::vector<uint32_t> &d) { d[3 + 2 * 34] = 562; })},
        BrokenCase{"rca_inverse_wrong", encoded_with(IR_PROTOCOL_RCA, RCA_CODE,
                                                     [](std::vector<uint32_t> &d) {
                                                         // Bit 12 follows 4 address and 8 command bits.
                                                         // Address F has the inverse 0, so this space was a
                                                         // 0's; 2000 us makes it a 1.
                                                         d[3 + 2 * 12] = 2000; // ~address bit 3
                                                     })},
        BrokenCase{"rca_a_bit_more", encoded_with(IR_PROTOCOL_RCA, RCA_CODE,
                                                  [](std::vector<uint32_t> &d) {
                                                      // A 0 bit in RCA's own timing, giving 25 bits
                                                      // instead of 24.
                                                      d.insert(d.end() - 1, {500, 1000});
                                                  })}),
    [](const testing::TestParamInfo<BrokenCase> &info) { return info.param.what; });

// The counterpart of the broken NEC cases: the same code unaltered is named, so their refusals
// come from the alteration.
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
            // Each frame ends on a mark, so the gap takes the place of a space and the alternation
            // holds: two NEC frames give 67 + 1 + 67 elements. No gap follows the last frame.
            recording.push_back(gap_us);
        }
        recording.insert(recording.end(), f.begin(), f.end());
    }
    return recording;
}

std::vector<std::string> names_of(const std::vector<uint32_t> &recording) {
    // A raw frame is no error: the decode still returns IR_OK and the frame is listed as "raw".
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
    // The first frame has a SIRC neighbour, but with another code, so it stays raw; the other two
    // confirm each other.
    EXPECT_EQ(names_of(joined({other_sirc, sirc, sirc}, 25000)),
              (Names{"raw", "sirc12", "sirc12"}));

    const std::vector<uint32_t> sharp = encoded(IR_PROTOCOL_SHARP, {0x01, 0x02});
    // The twin of 01 02, whose omitted trailing byte stands for 01: command 02 inverted is FD, and
    // trailing bits 01 inverted are 02.
    const std::vector<uint32_t> twin = encoded(IR_PROTOCOL_SHARP, {0x01, 0xFD, 0x02});
    EXPECT_EQ(names_of(sharp), (Names{"raw"}));
    EXPECT_EQ(names_of(joined({sharp, sharp}, 20000)), (Names{"raw", "raw"}));
    EXPECT_EQ(names_of(joined({sharp, twin}, 20000)), (Names{"sharp", "sharp"}));
}

TEST(Decoding, AFrameTooSoonAfterAnotherBreaksIt) {
    // 6 ms splits frames, but an AEHA or NEC frame needs 7.5 ms of quiet.
    const std::vector<uint32_t> nec = encoded(IR_PROTOCOL_NEC, NEC_CODE);
    using Names = std::vector<std::string>;
    // 7 ms is enough to split the recording but too short for the first frame. The second has no
    // frame after it, so it is named.
    EXPECT_EQ(names_of(joined({nec, nec}, 7000)), (Names{"raw", "nec"}));
    // Exactly 7.5 ms is enough: the limit is inclusive.
    EXPECT_EQ(names_of(joined({nec, nec}, 7500)), (Names{"nec", "nec"}));
}

// Bytes are refused when the frame is added, before any encoding. Many cases sit one past a limit:
// SIRC's command ends at 7F and its address at 1F, RC5's address at 1F, RCA's at 0F. Others break
// a check: Pioneer's 9E needs 61, not 62. RCA's D5 is the correct inverse of 2A, yet a third byte
// is still a wrong count, as the inverse is not part of the code.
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

} // namespace
