// The account of what a send gives back of its core: the sleeps in the
// window that ends now (or later), the time before the send counting as
// slept, the window reaching back over more sleeps than one send's frames
// hold, and a dark stretch slept but for its awake end; and a press's
// toggle, which prepare_press applies after the hold rule was checked,
// leaving the check's verdict as it was.

#include "hold_rule.h"
#include "protocol_table.h"
#include "transmission_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Step {
    bool sleep;
    int64_t us;
};

struct AccountCase {
    const char *name;
    std::vector<Step> steps;
    int64_t given_back_us;
    int64_t stretch_us;
    bool keeps_rule;
};

std::vector<Step> repeated(const std::vector<Step> &part, int times) {
    std::vector<Step> steps;
    for (int i = 0; i < times; ++i) {
        steps.insert(steps.end(), part.begin(), part.end());
    }
    return steps;
}

TEST(HoldRule, CountsWhatIsSleptInTheWindow) {
    std::vector<Step> many = repeated({{false, 1000}, {true, 4000}}, 300);
    many.push_back({false, 1000});
    const AccountCase cases[] = {
        {"the most a send may hold at once",
         {{false, HOLD_MAX_US}},
         HOLD_GIVE_BACK_US,
         HOLD_MAX_US,
         true},
        {"one microsecond more",
         {{false, HOLD_MAX_US + 1}},
         HOLD_GIVE_BACK_US - 1,
         HOLD_MAX_US + 1,
         false},
        {"a short sleep between long stretches",
         {{false, 700'000}, {true, 49'000}, {false, 701'000}},
         49'000,
         701'000,
         false},
        {"a sleep that the window has left behind",
         {{true, 200'000}, {false, 100'000}, {true, 50'000}, {false, 850'000}},
         50'000,
         850'000,
         false},
        // 300 sleeps: the window reaches back over 180 of them.
        {"more sleeps than the window holds", many, 180 * 4000, 1000, true},
        {"asleep at the end", {{false, 500'000}, {true, 10'000}}, 400'000, 0, true},
    };
    for (const AccountCase &c : cases) {
        HoldAccount account;
        for (const Step &s : c.steps) {
            if (s.sleep) {
                hold_sleep(account, s.us);
            } else {
                hold_busy(account, s.us);
            }
        }
        EXPECT_EQ(hold_given_back_us(account), c.given_back_us) << c.name;
        EXPECT_EQ(hold_stretch_us(account), c.stretch_us) << c.name;
        EXPECT_EQ(hold_keeps_rule(account), c.keeps_rule) << c.name;
    }
}

// Whether a stretch may go on: the window then ends later, and reaches
// less far back.
TEST(HoldRule, LooksAheadForAStretchToCome) {
    HoldAccount account;
    hold_busy(account, 446'108); // a classic SIRC frame of 31 bytes of ones
    EXPECT_TRUE(hold_keeps_rule(account));
    EXPECT_FALSE(hold_keeps_rule(account, 446'108)) << "a second one at once";
    hold_sleep(account, HOLD_GIVE_BACK_US);
    EXPECT_TRUE(hold_keeps_rule(account, 446'108)) << "after the core was given back";
}

// A dark stretch long enough is slept but for its awake end, which starts
// the stretch that follows it; a shorter one is busy.
TEST(HoldRule, LongDarkIsSleptButForItsEnd) {
    HoldAccount account;
    hold_busy(account, 1000);
    hold_dark(account, DARK_SLEEP_MIN_US - 1);
    EXPECT_EQ(hold_stretch_us(account), 1000 + DARK_SLEEP_MIN_US - 1);
    hold_dark(account, 40'000);
    EXPECT_EQ(hold_stretch_us(account), DARK_AWAKE_US);
    EXPECT_EQ(hold_given_back_us(account),
              HOLD_WINDOW_US - (1000 + DARK_SLEEP_MIN_US - 1) - DARK_AWAKE_US);
}

struct ToggledCase {
    uint8_t protocol;
    std::vector<uint8_t> bytes;
};

std::vector<uint32_t> encoded(const IrTransmission &transmission) {
    uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS];
    uint16_t count = 0;
    EXPECT_EQ(ir_encode_frame(transmission, transmission.frames[0], durations,
                              IR_TRANSMISSION_MAX_DURATIONS, count),
              IR_OK);
    return {durations, durations + count};
}

// The hold rule is checked before the toggle and trusted after it: with
// either toggle, a press of frames close enough to break the rule breaks
// it at the same place, though the frames' marks and spaces differ.
TEST(HoldRule, TheToggleLeavesTheVerdictAsItWas) {
    const std::vector<ToggledCase> cases = {
        {IR_PROTOCOL_RC5, {0x05, 0x15, 0}},
        {IR_PROTOCOL_RC5X, {0x05, 0x55, 0}},
        {IR_PROTOCOL_RC6, {0x05, 0x15, 0}},
        {IR_PROTOCOL_RC6_MCE, {0x80, 0x0F, 0x04, 0x0D}},
    };
    for (uint8_t protocol = 0; protocol < IR_PROTOCOL_COUNT; ++protocol) {
        IrCode code;
        code.protocol = protocol;
        const bool listed = std::any_of(cases.begin(), cases.end(), [&](const ToggledCase &c) {
            return c.protocol == protocol;
        });
        EXPECT_TRUE(listed || !ir_code_has_toggle(code)) << "protocol " << unsigned{protocol};
    }
    static IrTransmission press;
    for (const ToggledCase &c : cases) {
        ir_clear(press);
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(ir_add_protocol_frame(press, c.protocol, c.bytes.data(),
                                            static_cast<uint8_t>(c.bytes.size()), 4000),
                      IR_OK);
        }
        const TransmissionCheck before = check_transmission(press);
        const std::vector<uint32_t> written = encoded(press);
        for (uint8_t i = 0; i < press.frame_count; ++i) {
            ir_code_set_toggle(press.frames[i], 1);
        }
        const TransmissionCheck after = check_transmission(press);
        const unsigned p = c.protocol;
        EXPECT_NE(encoded(press), written) << p;
        ASSERT_EQ(before.status, IR_OK) << p;
        EXPECT_EQ(after.status, IR_OK) << p;
        EXPECT_EQ(after.short_mark.element, 0) << p;
        EXPECT_EQ(after.length_us, before.length_us) << p;
        ASSERT_TRUE(before.hold.found) << p;
        EXPECT_TRUE(after.hold.found) << p;
        EXPECT_EQ(after.hold.first_frame, before.hold.first_frame) << p;
        EXPECT_EQ(after.hold.frame, before.hold.frame) << p;
        EXPECT_EQ(after.hold.stretch_us, before.hold.stretch_us) << p;
        EXPECT_EQ(after.hold.given_back_us, before.hold.given_back_us) << p;
    }
}

} // namespace
