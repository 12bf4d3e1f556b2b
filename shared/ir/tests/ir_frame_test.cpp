// Holding transmissions: how a recording splits into frames, and what a
// transmission refuses rather than cut short.

#include "ir_frame.h"
#include "transmission_decoder.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// One object serves the tests of this file, so a test that adds frames itself calls ir_clear
// first; ir_decode_transmission does its own clearing.
IrTransmission transmission;

// The 29600 and the IR_FRAME_GAP_MIN_US split the recording, the space one microsecond shorter
// does not, so the frames hold 3, 5 and 1 durations. The two splitting spaces belong to no frame
// and come back only as gap_before_us.
TEST(Recording, SplitsIntoFramesAtLongSpacesAndKeepsEachGap) {
    // Two frames of unknown shape 29.6 ms apart, then one after a space
    // just short of a frame gap, which stays inside the second frame.
    const std::vector<uint32_t> recording = {3400, 1700,
                                             430,  29600, // frame 1
                                             3400, 1700,
                                             430,  IR_FRAME_GAP_MIN_US - 1,
                                             430,  IR_FRAME_GAP_MIN_US,
                                             3000}; // frame 2, frame 3
    ASSERT_EQ(ir_decode_transmission(recording.data(), recording.size(), transmission), IR_OK);
    ASSERT_EQ(transmission.frame_count, 3);
    const IrFrame &second = transmission.frames[1];
    EXPECT_EQ(transmission.frames[0].gap_before_us, 0U);
    EXPECT_EQ(second.gap_before_us, 29600U);
    EXPECT_EQ(second.duration_count, 5);
    // first_duration is an index into the array all frames share, so + 3 picks this frame's fourth
    // duration: 3400, 1700, 430, then the space.
    EXPECT_EQ(transmission.durations[second.first_duration + 3], IR_FRAME_GAP_MIN_US - 1);
    EXPECT_EQ(transmission.frames[2].gap_before_us, IR_FRAME_GAP_MIN_US);
    EXPECT_EQ(transmission.frames[2].duration_count, 1);
}

// No space that a protocol has inside its frames ends one: NEC's leader
// space is taken up to 5.6 ms.
TEST(Recording, KeepsALongLeaderSpaceInsideItsFrame) {
    const uint8_t code[] = {0x04, 0xFB, 0x08, 0xF7};
    ir_clear(transmission);
    ASSERT_EQ(ir_add_protocol_frame(transmission, IR_PROTOCOL_NEC, code, 4, 0), IR_OK);
    uint32_t frame[IR_FRAME_MAX_DURATIONS];
    uint16_t count = 0;
    ASSERT_EQ(
        ir_encode_frame(transmission, transmission.frames[0], frame, IR_FRAME_MAX_DURATIONS, count),
        IR_OK);
    // Index 0 is the leader mark, so index 1 is its space. At 5600 it has to stay below the frame
    // gap, or the recording would split into a lone mark and the rest.
    frame[1] = 5600;
    ASSERT_EQ(ir_decode_transmission(frame, count, transmission), IR_OK);
    ASSERT_EQ(transmission.frame_count, 1);
    EXPECT_EQ(transmission.frames[0].protocol, IR_PROTOCOL_NEC);
}

TEST(Recording, PassesOverLoneNoisePulsesAndJoinsTheirTimeToTheGap) {
    const std::vector<uint32_t> recording = {
        IR_NOISE_PULSE_MAX_US - 1,
        7000, // noise before the frame
        3400,
        1700,
        430,
        10000,
        IR_NOISE_PULSE_MAX_US - 1, // a frame, then noise
        20000,
        3400,
        1700,
        430,
        8000,
        IR_NOISE_PULSE_MAX_US}; // a frame, then a long lone mark
    ASSERT_EQ(ir_decode_transmission(recording.data(), recording.size(), transmission), IR_OK);
    ASSERT_EQ(transmission.frame_count, 3);
    // Neither the pulse nor the 7000 after it counts here: the first frame kept has no gap,
    // whatever came before it.
    EXPECT_EQ(transmission.frames[0].gap_before_us, 0U);
    EXPECT_EQ(transmission.durations[transmission.frames[0].first_duration], 3400U);
    // The dropped pulse was a mark, yet its length counts as dark, so the gap still spans the
    // whole time from one frame's last mark to the next one's first.
    EXPECT_EQ(transmission.frames[1].gap_before_us, 10000U + IR_NOISE_PULSE_MAX_US - 1 + 20000U);
    // The noise limit is exclusive: a lone mark of exactly IR_NOISE_PULSE_MAX_US stays as a frame,
    // one microsecond less is dropped.
    EXPECT_EQ(transmission.frames[2].duration_count, 1);
}

TEST(Recording, ThatEndsInASpaceIsRefused) {
    const std::vector<uint32_t> recording = {3400, 1700};
    EXPECT_EQ(ir_decode_transmission(recording.data(), recording.size(), transmission),
              IR_RAW_SHAPE);
}

TEST(Transmission, RefusesWhatItCannotHoldInsteadOfCuttingIt) {
    ir_clear(transmission);
    // One below the limit keeps the count odd, as a raw frame has to end in a mark. Three more
    // durations then make the limit plus two.
    const std::vector<uint32_t> frame(IR_TRANSMISSION_MAX_DURATIONS - 1, 500);
    ASSERT_EQ(ir_add_raw_frame(transmission, frame.data(), frame.size(), 0, 38000, 50), IR_OK);
    const uint32_t two_more[] = {500, 500, 500};
    EXPECT_EQ(ir_add_raw_frame(transmission, two_more, 3, 10000, 38000, 50), IR_TOO_MANY_DURATIONS);
    EXPECT_EQ(transmission.frame_count, 1);

    ir_clear(transmission);
    const uint8_t code[] = {0x04, 0xFB, 0x08, 0xF7};
    for (int i = 0; i < IR_TRANSMISSION_MAX_FRAMES; ++i) {
        ASSERT_EQ(ir_add_protocol_frame(transmission, IR_PROTOCOL_NEC, code, 4, 40000), IR_OK);
    }
    EXPECT_EQ(ir_add_protocol_frame(transmission, IR_PROTOCOL_NEC, code, 4, 40000),
              IR_TOO_MANY_FRAMES);
}

struct RawCase {
    // Becomes the test's name through the lambda below, so it must be unique and hold only
    // letters, digits and underscores.
    const char *what;
    std::vector<uint32_t> durations;
    uint32_t carrier_hz;
    uint8_t duty;
    uint8_t status;
};

class RawFrames : public testing::TestWithParam<RawCase> {};

TEST_P(RawFrames, AreCheckedBeforeTheyAreKept) {
    const RawCase &c = GetParam();
    ir_clear(transmission);
    EXPECT_EQ(ir_add_raw_frame(transmission, c.durations.data(), c.durations.size(), 0,
                               c.carrier_hz, c.duty),
              c.status);
    // A refused frame leaves nothing behind, not even an empty entry.
    EXPECT_EQ(transmission.frame_count, c.status == IR_OK ? 1 : 0);
}

// Each refused case breaks a single rule, so its status can only come from that check. Both ends
// of the duration range, 1 and IR_DURATION_MAX_US, are themselves allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawFrames,
    testing::Values(
        RawCase{"shortest", {1}, 38000, 50, IR_OK},
        RawCase{"longest", {IR_DURATION_MAX_US}, IR_CARRIER_MAX_HZ, 99, IR_OK},
        RawCase{"ends_in_a_space", {500, 500}, 38000, 50, IR_RAW_SHAPE},
        RawCase{"zero_length", {500, 0, 500}, 38000, 50, IR_DURATION_OUT_OF_RANGE},
        RawCase{"too_long", {IR_DURATION_MAX_US + 1}, 38000, 50, IR_DURATION_OUT_OF_RANGE},
        RawCase{"carrier_low", {500}, IR_CARRIER_MIN_HZ - 1, 50, IR_CARRIER_OUT_OF_RANGE},
        RawCase{"duty_100", {500}, 38000, 100, IR_DUTY_OUT_OF_RANGE}),
    [](const testing::TestParamInfo<RawCase> &info) { return info.param.what; });

TEST(Protocols, AreFoundByNameInAnyCaseAndRawIsTheFallback) {
    uint8_t protocol = 0;
    ASSERT_TRUE(ir_protocol_by_name("RC6-mce", protocol));
    EXPECT_EQ(protocol, IR_PROTOCOL_RC6_MCE);
    EXPECT_FALSE(ir_protocol_by_name("nec2", protocol));
    // IR_PROTOCOL_COUNT is one past the last protocol; an index without a protocol gives the raw
    // entry instead of reading beyond the table.
    EXPECT_STREQ(ir_protocol_info(IR_PROTOCOL_COUNT).name, "raw");
    // Going from number to name and back also shows the names to be distinct: of two protocols
    // sharing one, the lookup could find only one.
    for (uint8_t p = 0; p < IR_PROTOCOL_COUNT; ++p) {
        uint8_t found = 0;
        ASSERT_TRUE(ir_protocol_by_name(ir_protocol_info(p).name, found));
        EXPECT_EQ(found, p);
    }
}

} // namespace
