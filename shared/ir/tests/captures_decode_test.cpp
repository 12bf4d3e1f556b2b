// The real captures beside the project (shared/captures) through
// ir_decode_transmission: each whole recording's first frame named with its
// protocol and the bytes its record expects, the frames of the other
// protocols named too (Samsung32, RC5, RC6), the broken ones left raw, and
// a lone SIRC frame left raw until a second one confirms it. Skipped where
// the captures are absent.

#include "captures.h"
#include "ir_frame.h"
#include "transmission_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string CAPTURES = TAVI_CAPTURES_FILE;

IrTransmission transmission;

std::vector<uint8_t> bytes_of(const IrFrame &frame) {
    return {frame.bytes, frame.bytes + frame.byte_count};
}

const char *name_of(const IrFrame &frame) {
    return ir_protocol_info(frame.protocol).name;
}

// Records labelled by the shape of their timing whose frames are not whole:
// Manchester-coded at RC5's 889 us but of 11 and 18 bits instead of 14, and
// an RC6 frame that breaks off after 6 of its 16 bits. They stay raw.
bool is_no_whole_frame(const Capture &c) {
    return c.id.starts_with("other-003-") || c.id.starts_with("other-004-") ||
           c.id.starts_with("other-011-");
}

// The protocols each record's first frame may be named by.
bool named_as_its_format(const Capture &c, const IrFrame &frame) {
    const std::string name = name_of(frame);
    if (is_no_whole_frame(c)) {
        return name == "raw";
    }
    if (c.format == "AEHA") {
        return name == "aeha" || name == "kaseikyo";
    }
    if (c.format == "NEC") {
        return name == "nec";
    }
    if (c.format == "SIRC") {
        const size_t bits = (c.frame_us.size() - 1) / 2;
        return name == "sirc" + std::to_string(bits);
    }
    if (c.other_kind == "Samsung32") {
        return name == "samsung32";
    }
    if (c.other_kind == "RC5") {
        return name == "rc5" || name == "rc5x";
    }
    if (c.other_kind == "RC6") {
        return name == "rc6" || name == "rc6-mce";
    }
    return name == std::string("raw"); // a broken frame of its format
}

class Captures : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::ifstream(CAPTURES)) {
            GTEST_SKIP() << "no captures at " << CAPTURES;
        }
        std::string error;
        ASSERT_TRUE(load_captures(CAPTURES, captures, error)) << error;
        ASSERT_FALSE(captures.empty());
    }
    std::vector<Capture> captures;
};

TEST_F(Captures, WholeRecordingsNameEveryFirstFrameAsItsRecordSays) {
    std::map<std::string, int> named;
    for (const Capture &c : captures) {
        SCOPED_TRACE(c.id);
        std::vector<uint32_t> recording = c.full_us.empty() ? c.frame_us : c.full_us;
        if (recording.size() % 2 == 0) {
            recording.pop_back(); // the dark after the last mark
        }
        ASSERT_EQ(ir_decode_transmission(recording.data(), recording.size(), transmission), IR_OK);
        ASSERT_GT(transmission.frame_count, 0);
        const IrFrame &first = transmission.frames[0];
        EXPECT_TRUE(named_as_its_format(c, first)) << name_of(first);
        if (c.has_expected) {
            EXPECT_EQ(bytes_of(first), c.expected);
        }
        if (c.id.starts_with("other-008-")) {
            EXPECT_EQ(bytes_of(first), (std::vector<uint8_t>{0x01, 0x03, 0x00})); // key "3"
        }
        ++named[name_of(first)];
    }
    // As the captures' README counts them.
    EXPECT_EQ(named["sirc12"], 12);
    EXPECT_EQ(named["sirc15"], 2);
    EXPECT_EQ(named["sirc20"], 9);
    EXPECT_EQ(named["samsung32"], 4);
    EXPECT_EQ(named["rc5"] + named["rc5x"], 1);
    EXPECT_EQ(named["rc6"] + named["rc6-mce"], 1);
    EXPECT_EQ(named["nec"], 54);
    EXPECT_EQ(named["aeha"] + named["kaseikyo"], 67);
    EXPECT_EQ(named["raw"], 6);
}

TEST_F(Captures, ALoneSircFrameStaysRawAndEveryOtherFirstFrameStandsAlone) {
    for (const Capture &c : captures) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(ir_decode_transmission(c.frame_us.data(), c.frame_us.size(), transmission),
                  IR_OK);
        ASSERT_EQ(transmission.frame_count, 1);
        const IrFrame &frame = transmission.frames[0];
        if (c.format == "SIRC") {
            EXPECT_STREQ(name_of(frame), "raw");
        } else {
            EXPECT_TRUE(named_as_its_format(c, frame)) << name_of(frame);
        }
    }
}

} // namespace
