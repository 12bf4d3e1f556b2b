// Presses compared as buttons: the core of a press without what a held
// button adds and without its toggle, two presses alike or not, the frame
// that repeats a held button, a press as a file's signal sends it, and the
// toggle bit of the frames that carry one.
#include "ir_press.h"
#include "transmission_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Transmission text into a transmission.
void parse(const std::string &text, IrTransmission &t) {
    // A failed ASSERT returns from parse alone; the calling test is marked as failed but runs on
    // with whatever t then holds.
    IrTextError error;
    ASSERT_TRUE(ir_parse_transmission_text(text.data(), text.size(), t, error))
        << text << ": " << error.token << " " << error.reason;
}

// The buffer starts as zeros and the stream is given one byte less than its size, so the text is
// terminated even when it fills the stream. fclose has to come before the return, as it flushes
// the text into the buffer.
std::string text_of(const IrTransmission &t) {
    char buffer[4096] = {};
    FILE *out = fmemopen(buffer, sizeof buffer - 1, "w");
    ir_write_transmission_line(t, out);
    std::fclose(out);
    return buffer;
}

// The tests use one pair for all their cases, so parse and ir_press_core have to replace whatever
// the case before left in it.
struct Pair {
    std::unique_ptr<IrTransmission> a = std::make_unique<IrTransmission>();
    std::unique_ptr<IrTransmission> b = std::make_unique<IrTransmission>();
};

// A press of nothing but nec-repeat frames keeps one of them, so its core is not empty. The toggle
// is cleared rather than removed: rc5's last byte goes from 01 to 00, and rc6-mce loses the top
// bit of its third byte, 0x84 to 0x04.
TEST(PressCore, LeavesOutWhatAHeldButtonAddsAndTheToggle) {
    const struct {
        const char *press;
        const char *core;
    } cases[] = {
        {"nec 04 FB 08 F7 gap 40000 nec-repeat gap 96000 nec-repeat", "nec 04 FB 08 F7"},
        {"samsung32 07 07 02 FD gap 40000 nec-repeat", "samsung32 07 07 02 FD"},
        {"nec-repeat gap 96000 nec-repeat", "nec-repeat"},
        {"sirc12 15 01 gap 25000 sirc12 15 01 gap 25000 sirc12 15 01", "sirc12 15 01"},
        {"rc5 05 35 01 gap 89000 rc5 05 35 01", "rc5 05 35 00"},
        {"rc6 04 0C 01", "rc6 04 0C 00"},
        {"rc6-mce 80 0F 84 0C", "rc6-mce 80 0F 04 0C"},
        // Frames of another code, and raw frames, all stay.
        {"aeha 11 DA 27 F0 00 gap 29600 aeha 11 DA 27 00 05", "aeha 11 DA 27 F0 00 gap 29600 "
                                                              "aeha 11 DA 27 00 05"},
        {"raw +500 -500 +500 gap 20000 raw +500 -500 +500",
         "carrier 38000 duty 50 raw +500 -500 +500 gap 20000 raw +500 -500 +500"},
        {"nec 04 FB 08 F7 gap 40000 nec 04 FB 09 F6", "nec 04 FB 08 F7 gap 40000 nec 04 FB 09 F6"},
    };
    Pair p;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.press);
        parse(c.press, *p.a);
        ASSERT_EQ(ir_press_core(*p.a, *p.b), IR_OK);
        IrTransmission &core = *p.b;
        // Written with the carriers named where raw frames are.
        char buffer[4096] = {};
        FILE *out = fmemopen(buffer, sizeof buffer - 1, "w");
        // The third argument asks for the carrier to be written. Only the case that starts with
        // raw expects it, and its text names none, so 38000 and 50 are the values parsing fills
        // in.
        ir_write_transmission_line(core, out, std::strncmp(c.press, "raw", 3) == 0);
        std::fclose(out);
        EXPECT_EQ(std::string(buffer), c.core);
    }
}

// The raw tolerance is the sum of both parts: 500 against 700 differs by 200, within 700 / 4 + 100
// = 275, while 500 against 1100 differs by 600, beyond 1100 / 4 + 100 = 375. A missing rc5 toggle
// byte counts as toggle 0.
TEST(PressCore, TwoPressesAreOneButtonOnlyWhenAlike) {
    const struct {
        const char *a;
        const char *b;
        bool alike;
    } cases[] = {
        {"nec 04 FB 08 F7", "nec 04 FB 08 F7 gap 40000 nec-repeat", true},
        {"nec 04 FB 08 F7", "nec 04 FB 09 F6", false},
        {"rc5 05 35 00", "rc5 05 35 01", true},
        {"rc5 05 35", "rc5 05 35 00", true},
        {"rc5 05 35 00", "rc5x 05 75 00", false},
        {"sirc12 15 01 gap 25000 sirc12 15 01", "sirc12 15 01", true},
        // Raw timings within a quarter of the longer and 100 us.
        {"raw +3400 -1700 +430 -1280 +430", "raw +3500 -1650 +380 -1200 +500", true},
        {"raw +500 -500 +500", "raw +700 -700 +700", true},
        {"raw +500 -500 +500", "raw +500 -1100 +500", false},
        {"raw +500 -500 +500", "raw +500 -500 +500 -500 +500", false},
        {"raw +500 -500 +500", "nec 04 FB 08 F7", false},
        // Every gap of the press as well.
        {"aeha 11 DA 27 F0 00 gap 29600 aeha 11 DA 27 00 05",
         "aeha 11 DA 27 F0 00 gap 31000 aeha 11 DA 27 00 05", true},
        {"aeha 11 DA 27 F0 00 gap 29600 aeha 11 DA 27 00 05",
         "aeha 11 DA 27 F0 00 gap 60000 aeha 11 DA 27 00 05", false},
        {"aeha 11 DA 27 F0 00 gap 29600 aeha 11 DA 27 00 05", "aeha 11 DA 27 F0 00", false},
    };
    Pair p;
    auto core_a = std::make_unique<IrTransmission>();
    auto core_b = std::make_unique<IrTransmission>();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        parse(c.a, *p.a);
        parse(c.b, *p.b);
        ASSERT_EQ(ir_press_core(*p.a, *core_a), IR_OK);
        ASSERT_EQ(ir_press_core(*p.b, *core_b), IR_OK);
        EXPECT_EQ(ir_cores_alike(*core_a, *core_b), c.alike);
        // Asked both ways round, since the tolerance goes by the longer of two timings and must
        // not depend on which press comes first.
        EXPECT_EQ(ir_cores_alike(*core_b, *core_a), c.alike);
    }
}

TEST(PressCore, AFilesSignalSendsWhatItsRecordingWas) {
    // A parsed signal sends its protocol's whole press; a raw one of the same
    // marks and spaces decodes to the same frames.
    Pair p;
    auto core_a = std::make_unique<IrTransmission>();
    auto core_b = std::make_unique<IrTransmission>();
    parse("sirc12 15 01", *p.a);
    ASSERT_EQ(ir_sent_press_core(*p.a, *core_a), IR_OK);
    // The frames that the sent press repeats fold back into one, so the core reads like the single
    // frame parsed.
    EXPECT_EQ(text_of(*core_a), "sirc12 15 01");
    uint32_t flat[IR_TRANSMISSION_MAX_DURATIONS];
    uint16_t count = 0;
    parse("nec 04 FB 08 F7 gap 40000 nec-repeat", *p.a);
    ASSERT_EQ(ir_flatten(*p.a, flat, IR_TRANSMISSION_MAX_DURATIONS, count), IR_OK);
    // A NEC frame is a leader mark and space, 32 bits of a mark and a space each, and a last mark:
    // 2 + 64 + 1 = 67. The gap adds 1 and the repeat frame's mark, space and mark add 3.
    EXPECT_EQ(count, 67 + 1 + 3);
    EXPECT_EQ(flat[67], 40000U);
    // All 71 durations go in as one raw frame with the 40000 gap inside it, so ir_sent_press_core
    // has to find both the split and the code by itself.
    ASSERT_EQ(ir_add_raw_frame(*p.b, flat, count, 0, 38000, 50), IR_OK);
    ASSERT_EQ(ir_sent_press_core(*p.a, *core_a), IR_OK);
    ASSERT_EQ(ir_sent_press_core(*p.b, *core_b), IR_OK);
    EXPECT_EQ(text_of(*core_b), "nec 04 FB 08 F7");
    EXPECT_TRUE(ir_cores_alike(*core_a, *core_b));
    // Room for 10 where 71 are needed is refused with a status, not filled with the first 10.
    EXPECT_EQ(ir_flatten(*p.a, flat, 10, count), IR_TOO_MANY_DURATIONS);
}

// The gap limit is exclusive: at exactly IR_HELD_GAP_MAX_US the frame no longer counts as a
// repeat. A nec-repeat carries no code of its own and is accepted after nec, samsung32 or another
// nec-repeat, but not after aeha. Equal raw frames do not count as a held button.
TEST(HeldButton, RepeatsOnlyTheSameCodeSoonAfter) {
    const struct {
        const char *previous;
        const char *frame;
        uint32_t gap_us;
        bool repeats;
    } cases[] = {
        {"nec 04 FB 08 F7", "nec-repeat", 40000, true},
        {"nec-repeat", "nec-repeat", 96000, true},
        {"samsung32 07 07 02 FD", "nec-repeat", 40000, true},
        {"nec 04 FB 08 F7", "nec-repeat", IR_HELD_GAP_MAX_US, false},
        {"nec 04 FB 08 F7", "nec 04 FB 08 F7", 41000, true},
        {"rc5 05 35 01", "rc5 05 35 01", 89000, true},
        // A new press flips the toggle.
        {"rc5 05 35 01", "rc5 05 35 00", 89000, false},
        {"sirc12 15 01", "sirc12 15 01", 25000, true},
        {"sirc12 15 01", "sirc12 15 02", 25000, false},
        {"aeha 11 DA 27 F0 00", "nec-repeat", 40000, false},
        {"raw +500 -500 +500", "raw +500 -500 +500", 20000, false},
    };
    Pair p;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.previous) + " / " + c.frame);
        parse(c.previous, *p.a);
        parse(c.frame, *p.b);
        // The two frames are parsed from separate texts and have no gap between them, so the gap
        // is handed over on its own.
        EXPECT_EQ(ir_frame_repeats(p.a->frames[0], p.b->frames[0], c.gap_us), c.repeats);
    }
}

// For a protocol without a toggle the value reads 0 and setting it changes nothing; sharp's last
// byte 01 is no toggle. In rc6-mce it is bit 7 of the third byte: 0x04 with 0x80 set is 0x84.
TEST(Toggle, RcFramesCarryOneAndOthersNone) {
    const struct {
        const char *frame;
        bool has;
        uint8_t toggle;
        const char *set_to_1;
        const char *set_to_0;
    } cases[] = {
        {"rc5 05 35", true, 0, "rc5 05 35 01", "rc5 05 35"},
        {"rc5 05 35 01", true, 1, "rc5 05 35 01", "rc5 05 35 00"},
        {"rc5x 05 55 00", true, 0, "rc5x 05 55 01", "rc5x 05 55 00"},
        {"rc6 04 0C 01", true, 1, "rc6 04 0C 01", "rc6 04 0C 00"},
        {"rc6-mce 80 0F 84 0C", true, 1, "rc6-mce 80 0F 84 0C", "rc6-mce 80 0F 04 0C"},
        {"rc6-mce 80 0F 04 0C", true, 0, "rc6-mce 80 0F 84 0C", "rc6-mce 80 0F 04 0C"},
        {"nec 04 FB 08 F7", false, 0, "nec 04 FB 08 F7", "nec 04 FB 08 F7"},
        {"sharp 01 02 01", false, 0, "sharp 01 02 01", "sharp 01 02 01"},
    };
    auto t = std::make_unique<IrTransmission>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame);
        parse(c.frame, *t);
        IrFrame &frame = t->frames[0];
        EXPECT_EQ(ir_code_has_toggle(frame), c.has);
        EXPECT_EQ(ir_code_toggle(frame), c.toggle);
        ir_code_set_toggle(frame, 1);
        EXPECT_EQ(text_of(*t), c.set_to_1);
        // Setting the toggle can lengthen the code, as rc5 05 35 gains a third byte, so the result
        // is checked as a valid code again.
        EXPECT_EQ(ir_code_check(frame.protocol, frame.bytes, frame.byte_count), IR_OK);
        // Parsed afresh, because the step before has already changed the frame. Setting 0 on a
        // two-byte rc5 code must leave it at two bytes.
        parse(c.frame, *t);
        ir_code_set_toggle(t->frames[0], 0);
        EXPECT_EQ(text_of(*t), c.set_to_0);
    }
}

} // namespace
