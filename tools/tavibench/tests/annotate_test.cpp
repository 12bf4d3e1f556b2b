/*
 * Feeds waveforms to annotate_frames and compares the resulting frame notes with the expected
 * bytes, bit times and check results. Clean signals come from nominal_frames, other timings from
 * pulse_distance_frame or hand-written lists of marks and spaces, and stretched, jittered ones
 * from distort. The notes of a NEC frame also go through describe_frame for its one-line text,
 * while check_integrity is called on bare bytes without a waveform.
 */
#include "annotate.h"

#include "distort.h"
#include "ir_format.h"
#include "waves.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> values(const FrameNote &f) {
    std::vector<uint8_t> v;
    for (const ByteNote &b : f.bytes) {
        v.push_back(b.value);
    }
    return v;
}

TEST(Annotate, ReadsBackNominalFramesOfEveryFormat) {
    // clang-format off
    const struct {
        uint8_t mode;
        std::vector<uint8_t> sent;
        std::vector<uint8_t> read;
        size_t frames;
        // Bits on the air, not bytes times eight: SIRC sends 7 bits of byte 0, so two bytes make 7
        // + 8 = 15 and four make 7 + 24 = 31.
        size_t bits;
        Integrity integrity;
    } cases[] = {
        {IR_AEHA, {0x12, 0x34, 0x04}, {0x12, 0x34, 0x04}, 1, 24, Integrity::Holds},
        {IR_AEHA, {0x12, 0x34, 0x05}, {0x12, 0x34, 0x05}, 1, 24, Integrity::Fails},
        {IR_AEHA, {0x01, 0x80}, {0x01, 0x80}, 1, 16, Integrity::TooShort},
        {IR_NEC, {0x00, 0xFF, 0x5A, 0xA5}, {0x00, 0xFF, 0x5A, 0xA5}, 1, 32, Integrity::Holds},
        {IR_NEC, {0x00, 0xFF, 0x5A, 0xA4}, {0x00, 0xFF, 0x5A, 0xA4}, 1, 32, Integrity::Fails},
        // SIRC: three frames; bit 7 of byte 0 never goes on the air.
        {IR_SIRC, {0x81, 0x05}, {0x01, 0x05}, 3, 15, Integrity::NotApplicable},
        {IR_SIRC, {0x00, 0x00}, {0x00, 0x00}, 3, 15, Integrity::NotApplicable},
        {IR_SIRC, {0x7F, 0xFF, 0xFF, 0xFF}, {0x7F, 0xFF, 0xFF, 0xFF}, 3, 31,
         Integrity::NotApplicable},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(format_name(c.mode)) + " " + std::to_string(c.sent[0]));
        const std::vector<FrameNote> frames = annotate_frames(nominal_frames(c.mode, c.sent));
        ASSERT_EQ(frames.size(), c.frames);
        for (const FrameNote &f : frames) {
            EXPECT_EQ(f.format, c.mode);
            EXPECT_EQ(f.bits.size(), c.bits);
            EXPECT_EQ(values(f), c.read);
            EXPECT_EQ(f.integrity, c.integrity);
            // A SIRC bit's value is in its mark, so the last bit's own mark ends the frame; AEHA
            // and NEC hold the value in the space, which needs a further mark to close it.
            EXPECT_EQ(f.has_stop_mark, c.mode != IR_SIRC);
        }
    }
}

TEST(Annotate, PlacesLeaderBitsBytesAndStopMarkInTime) {
    const uint32_t t = NEC_UNIT_CYCLES * CARRIER_CYCLE_US;
    const std::vector<FrameNote> frames =
        annotate_frames(nominal_frames(IR_NEC, {0x01, 0xFE, 0x00, 0xFF}));
    ASSERT_EQ(frames.size(), 1u);
    const FrameNote &f = frames[0];
    EXPECT_EQ(f.start_us, 0u);
    EXPECT_EQ(f.leader_end_us, 24u * t);
    EXPECT_NEAR(f.unit_us, t, 0.01);
    // Bit 0 of byte 0 is a 1 (4 T), bit 1 a 0 (2 T).
    EXPECT_EQ(f.bits[0].start_us, 24u * t);
    EXPECT_EQ(f.bits[0].end_us, 28u * t);
    EXPECT_EQ(f.bits[0].value, 1);
    EXPECT_EQ(f.bits[1].end_us, 30u * t);
    EXPECT_EQ(f.bits[1].value, 0);
    ASSERT_EQ(f.bytes.size(), 4u);
    EXPECT_EQ(f.bytes[1].start_us, f.bits[8].start_us);
    EXPECT_EQ(f.bytes[3].end_us, f.bits[31].end_us);
    EXPECT_EQ(f.stop_start_us, f.bits[31].end_us);
    EXPECT_EQ(f.end_us, f.stop_start_us + t);
}

TEST(Annotate, ReadsUsualRemoteNecTimingsAndSircPartialBytes) {
    // A real NEC remote: 9000/4500 leader, 560/560 and 560/1690 bits.
    constexpr PulseDistanceTiming REMOTE_NEC_US = {9000, 4500, 560, 560, 1690};
    const Waveform raw = pulse_distance_frame(REMOTE_NEC_US, {0x20, 0xDF, 0x10, 0xEF}, 32);
    std::vector<FrameNote> frames = annotate_frames(raw);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(values(frames[0]), (std::vector<uint8_t>{0x20, 0xDF, 0x10, 0xEF}));

    // A 12-bit SIRC code: a 7-bit command and a 5-bit last byte.
    Waveform sirc = {{true, 2400}, {false, 600}};
    for (int bit = 0; bit < 12; ++bit) {
        // Bits 0, 3, 6 and 9 are ones, lowest first: the first seven bits give 1 + 8 + 64 = 0x49,
        // and bit 9 is bit 2 of the last byte, 0x04.
        sirc.push_back({true, bit % 3 == 0 ? 1200u : 600u});
        sirc.push_back({false, 600});
    }
    // Turns the last bit's 600 us space into a long silence behind the frame; the bit can still be
    // read, as its mark alone carries the value.
    sirc.back().us = 20000;
    frames = annotate_frames(sirc);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].bytes.size(), 2u);
    EXPECT_EQ(frames[0].bytes[0].bits, 7);
    EXPECT_EQ(frames[0].bytes[0].value, 0x49);
    EXPECT_EQ(frames[0].bytes[1].bits, 5);
    EXPECT_EQ(frames[0].bytes[1].value, 0x04);
}

TEST(Annotate, KeepsReadingThroughReceiverModuleDistortion) {
    for (uint8_t mode : {IR_AEHA, IR_NEC, IR_SIRC}) {
        for (int32_t stretch : {-150, 150, 250}) {
            // The last byte ends in a 1 bit and then in a 0 bit: SIRC's last
            // bit is read from its mark alone.
            for (uint8_t last : {0xF6, 0x76}) {
                SCOPED_TRACE(std::string(format_name(mode)) + " stretch " +
                             std::to_string(stretch) + " last byte " + std::to_string(last));
                Distortion how;
                how.stretch_us = stretch;
                how.jitter_percent = 10;
                // Bits go out lowest first, so the top bit of the last byte is the final one on
                // the air; 0xF6 and 0x76 differ in that bit alone.
                const std::vector<uint8_t> code = {0x5A, 0xC3, 0x09, last};
                const std::vector<FrameNote> frames =
                    annotate_frames(distort(nominal_frames(mode, code), how));
                ASSERT_FALSE(frames.empty());
                std::vector<uint8_t> want = code;
                // SIRC leaves out bit 7 of byte 0. In 0x5A it is clear already, so the mask
                // matters once the first byte is 0x80 or more.
                want[0] &= mode == IR_SIRC ? 0x7F : 0xFF;
                EXPECT_EQ(values(frames[0]), want);
            }
        }
    }
}

// The last case opens with the same 9000/4500 leader that reads well with 32 bits behind it, so it
// is the single bit and closing mark that are too little for a frame.
TEST(Annotate, FindsNothingWhereNoLeaderStarts) {
    const struct {
        const char *what;
        Waveform wave;
    } cases[] = {
        {"empty", {}},
        {"bits without a leader", {{true, 560}, {false, 560}, {true, 560}, {false, 1690}}},
        {"a leader between two formats", {{true, 6000}, {false, 3000}, {true, 560}}},
        {"a leader and too few bits",
         {{true, 9000}, {false, 4500}, {true, 560}, {false, 560}, {true, 560}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(annotate_frames(c.wave).empty());
    }
}

TEST(Annotate, DescribesAFrameInOneLine) {
    const std::vector<FrameNote> frames =
        annotate_frames(nominal_frames(IR_NEC, {0x00, 0xFF, 0x5A, 0xA5}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(describe_frame(frames[0]), "NEC, 32 bits: 00 FF 5A A5 (byte 3 = ~byte 2: holds)");
}

TEST(Annotate, IntegrityRulesMatchTheReceivers) {
    const struct {
        uint8_t format;
        std::vector<uint8_t> bytes;
        // AEHA: the low half of byte 2 must equal the XOR of the four half-bytes before it, 1 ^ 2
        // ^ 3 ^ 4 = 4, so 0x04 and 0x54 both hold and 0x05 fails. NEC: byte 3 must be the
        // complement of byte 2, so three bytes are too few to tell.
        Integrity want;
    } cases[] = {
        {IR_AEHA, {0x12, 0x34, 0x04}, Integrity::Holds},
        {IR_AEHA, {0x12, 0x34, 0x54}, Integrity::Holds},
        {IR_AEHA, {0x12, 0x34, 0x05}, Integrity::Fails},
        {IR_AEHA, {0x12, 0x34}, Integrity::TooShort},
        {IR_NEC, {0x00, 0xFF, 0x5A, 0xA5}, Integrity::Holds},
        {IR_NEC, {0x00, 0xFF, 0x5A, 0xA4}, Integrity::Fails},
        {IR_NEC, {0x00, 0xFF, 0x5A}, Integrity::TooShort},
        {IR_SIRC, {0x00, 0x00}, Integrity::NotApplicable},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(check_integrity(c.format, c.bytes), c.want);
    }
}

} // namespace
