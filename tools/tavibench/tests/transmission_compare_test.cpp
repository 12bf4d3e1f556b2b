/*
 * Runs two tables of cases through same_transmission, which compares parsed transmissions, and
 * replays_the_recording, which compares waveforms. Each row carries the full text of the first
 * difference, and an empty text stands for a match, so one field checks both the returned bool and
 * the message. The first table is written as transmission text and parsed by a helper, the second
 * is put together from waveform pieces.
 */
#include "transmission_compare.h"

#include "transmission_text.h"
#include "waves.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

std::unique_ptr<IrTransmission> parsed(const std::string &text) {
    auto t = std::make_unique<IrTransmission>();
    IrTextError error;
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void. A
    // text that fails to parse is reported with its reason and the case goes on.
    EXPECT_TRUE(ir_parse_transmission_text(text.data(), text.size(), *t, error))
        << text << ": " << error.reason;
    return t;
}

TEST(TransmissionCompare, SaysTheFirstDifferenceBeyondTheTolerance) {
    // A named code, its repeat and a raw frame, so that a changed row can miss in a gap, in a raw
    // element, in the kind of frame or in the bytes.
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
        // Declared afresh for each case, since a successful comparison leaves the string as it was
        // and an old message would stay in it.
        std::string difference;
        EXPECT_EQ(same_transmission(*parsed(c.sent), *parsed(c.got), 26, difference),
                  *c.difference == '\0');
        EXPECT_EQ(difference, c.difference);
    }
}

// The replay of a recording against the recording on the air: a remote's
// own timing within a third of each element, and anything else, a frame
// read as another code above all, named with its first difference.
TEST(ReplayOfARecording, IsTheRecordingOnTheAirOrSaysWhereNot) {
    const std::vector<uint8_t> code = {0xA5, 0x5A, 0x4D, 0xB2};
    const Waveform nec = pulse_distance_frame(NEC_US, code, 32);
    // Its 1740 us space is 102 us longer than the nominal 1638, beyond the 36 us passed below, so
    // this case matches only through the share that near() adds.
    const Waveform slow =
        pulse_distance_frame(PulseDistanceTiming{9400, 4700, 580, 580, 1740}, code, 32);
    // 0xA4 differs from 0xA5 in the lowest bit, the first one sent. The first difference is
    // therefore element 4: leader mark, leader space, bit mark, then the space that carries the
    // bit.
    const Waveform other_bit =
        pulse_distance_frame(NEC_US, std::vector<uint8_t>{0xA4, 0x5A, 0x4D, 0xB2}, 32);
    const Waveform repeat = sequence({mark(9000), space(2250), mark(560)});
    const struct {
        const char *name;
        Waveform recorded;
        Waveform replayed;
        const char *difference; // "" for the same
    } cases[] = {
        {"itself", sequence({nec, space(40000), repeat}), sequence({nec, space(40000), repeat}),
         ""},
        {"a slow remote sent at the nominal timing", slow, nec, ""},
        {"lone noise pulses passed over",
         sequence({mark(300), space(9000), nec, space(20000), mark(200), space(20000), repeat}),
         sequence({nec, space(40200), repeat}), ""},
        {"a bit read the other way", nec, other_bit,
         "frame 1, element 4: 1638 us recorded, 546 sent"},
        {"a gap not kept", sequence({nec, space(40000), repeat}),
         sequence({nec, space(60000), repeat}),
         "the gap before frame 2: 40000 us recorded, 60000 sent"},
        {"a frame lost", sequence({nec, space(40000), repeat}), nec, "2 frames recorded, 1 sent"},
        {"a frame of another length", repeat,
         sequence({mark(9000), space(4500), mark(560), space(560), mark(560)}),
         "frame 1: 3 marks and spaces recorded, 5 sent"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string difference;
        // The 36 us is a floor here and not the limit, unlike the 26 us above, where 40146 passes
        // for 40120 and 40147 does not.
        EXPECT_EQ(replays_the_recording(c.recorded, c.replayed, 36, difference),
                  *c.difference == '\0');
        EXPECT_EQ(difference, c.difference);
    }
}

} // namespace
