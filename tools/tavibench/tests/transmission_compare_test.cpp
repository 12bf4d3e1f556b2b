/*
 * Checks same_transmission, which decides whether a received transmission matches the one sent and
 * puts the first difference into words. Both sides are written as transmission text and parsed
 * into IrTransmission objects, then compared with a tolerance of 26 us. A table pairs the two
 * texts with the expected message, and an empty message stands for a match.
 */
#include "transmission_compare.h"

#include "transmission_text.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// A text that doesn't parse is reported as a failure, yet the object is still returned and
// compared.
std::unique_ptr<IrTransmission> parsed(const std::string &text) {
    auto t = std::make_unique<IrTransmission>();
    IrTextError error;
    EXPECT_TRUE(ir_parse_transmission_text(text.data(), text.size(), *t, error))
        << text << ": " << error.reason;
    return t;
}

TEST(TransmissionCompare, SaysTheFirstDifferenceBeyondTheTolerance) {
    // Three frames: the NEC code, its repeat and a raw frame. Messages count frames from 1, and a
    // gap is reported under the frame that follows it.
    const std::string held = "nec 04 FB 08 F7 gap 40120 nec-repeat gap 30000 raw +9000 -4500 +560";
    const struct {
        std::string sent;
        const char *got;
        const char *difference; // "" for the same
    } cases[] = {
        {held, "nec 04 FB 08 F7 gap 40120 nec-repeat gap 30000 raw +9000 -4500 +560", ""},
        {held, "nec 04 FB 08 F7 gap 40146 nec-repeat gap 29974 raw +9026 -4474 +586", ""},
        {held, "nec 04 FB 08 F7 gap 40147 nec-repeat gap 30000 raw +9000 -4500 +560",
         "frame 2: the gap before it 40120 us sent, 40147 received (more than 26 us apart)"},
        {held, "nec 04 FB 08 F7 gap 40120 nec-repeat gap 30000 raw +9000 -4500 +600",
         "frame 3: element 3: 560 us sent, 600 received (more than 26 us apart)"},
        {held, "nec 04 FB 08 F7 gap 40120 nec-repeat gap 30000 raw +9000 -4500 +560 -560 +560",
         "frame 3: 3 marks and spaces sent, 5 received"},
        {held, "nec 04 FB 08 F7 gap 40120 raw +9000 -2250 +560",
         "frame 2: nec-repeat sent, raw received"},
        {held, "nec 04 FB 09 F6 gap 40120 nec-repeat", "frame 1: other bytes received"},
        {held, "nec 04 FB 08 F7 gap 40120 nec-repeat", "3 frames sent, 2 received"},
        // One code written two ways: the classic SIRC layout of two bytes is
        // the 15-bit frame, an RC5 frame without its toggle has toggle 0.
        {"sirc 15 01", "sirc15 15 01", ""},
        {"rc5 05 35", "rc5 05 35 00", ""},
        {"sirc 15 01", "sirc12 15 01", "frame 1: sirc sent, sirc12 received"},
        {"rc5 05 35", "rc5 05 35 01", "frame 1: other bytes received"},
        {"sirc 15 01", "raw +2400 -600 +1200", "frame 1: sirc sent, raw received"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.got);
        std::string difference;
        // The tolerance is inclusive: a gap of 40146 us against 40120 is 26 apart and passes,
        // 40147 fails. Frames are compared before their number, so a short reception with a wrong
        // byte in frame 1 reports the byte.
        EXPECT_EQ(same_transmission(*parsed(c.sent), *parsed(c.got), 26, difference),
                  *c.difference == '\0');
        EXPECT_EQ(difference, c.difference);
    }
}

} // namespace
