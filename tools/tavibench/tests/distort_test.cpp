/*
 * Checks distort() on a short hand-made waveform and on nominal protocol frames. Each test sets up
 * a Distortion, passes it with a const waveform and judges the waveform that comes back, either
 * against exact durations or against bounds. Stretching is covered with its effect on elements
 * that shrink to nothing, jitter with its bound and its seed. Where elements are later picked by
 * index, the expected count is asserted first, so a wrong count ends the test before the indexing.
 */
#include "distort.h"

#include "ir_format.h"
#include "waves.h"

#include <gtest/gtest.h>

namespace {

const Waveform BITS = {{true, 560}, {false, 560}, {true, 560}, {false, 1690}, {true, 560}};

TEST(Distort, StretchLengthensMarksAndShortensSpaces) {
    Distortion how;
    how.stretch_us = 100;
    const Waveform w = distort(BITS, how);
    ASSERT_EQ(w.size(), BITS.size());
    EXPECT_EQ(w[0].us, 660u);
    EXPECT_EQ(w[1].us, 460u);
    EXPECT_EQ(w[3].us, 1590u);
    EXPECT_EQ(w[4].us, 660u);
    // Three marks gain 100 us and two spaces lose 100 us, so the total grows by one stretch, from
    // 3930 to 4030 us.
    EXPECT_EQ(wave_duration_us(w), wave_duration_us(BITS) + 100);
}

TEST(Distort, AStretchThatEatsASpaceJoinsItsMarks) {
    Distortion how;
    how.stretch_us = 560;
    const Waveform w = distort(BITS, how);
    // 560 + 560 + 0 + 560 + 560: the first space vanished.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_TRUE(w[0].mark);
    EXPECT_EQ(w[0].us, 2240u);
    // The longer space survives the stretch: 1690 - 560 = 1130 us.
    EXPECT_EQ(w[1].us, 1130u);
    how.stretch_us = -560; // now the marks vanish and the spaces join
    const Waveform dark = distort(BITS, how);
    ASSERT_EQ(dark.size(), 1u);
    EXPECT_FALSE(dark[0].mark);
    EXPECT_EQ(dark[0].us, 1120u + 2250u);
}

TEST(Distort, JitterStaysWithinItsBoundAndRepeatsWithItsSeed) {
    const Waveform wave = nominal_frames(IR_NEC, {0x00, 0xFF, 0x5A, 0xA5});
    for (double percent : {1.0, 10.0, 25.0}) {
        SCOPED_TRACE(percent);
        Distortion how;
        how.jitter_percent = percent;
        how.seed = 7;
        const Waveform a = distort(wave, how);
        ASSERT_EQ(a.size(), wave.size());
        bool changed = false;
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].mark, wave[i].mark);
            // The extra 0.5 leaves room for rounding to whole microseconds: at 1 percent a 560 us
            // mark may move 5.6 us, so a shift of 6 passes and one of 7 fails.
            EXPECT_LE(std::abs(double(a[i].us) - wave[i].us), wave[i].us * percent / 100 + 0.5);
            changed = changed || a[i].us != wave[i].us;
        }
        EXPECT_TRUE(changed);
        const Waveform again = distort(wave, how);
        // The seed is the one setting changed here, so any difference from the first run comes
        // from it.
        how.seed = 8;
        const Waveform other = distort(wave, how);
        bool same = true;
        bool differs = false;
        for (size_t i = 0; i < a.size(); ++i) {
            same = same && again[i].us == a[i].us;
            differs = differs || other[i].us != a[i].us;
        }
        EXPECT_TRUE(same);
        EXPECT_TRUE(differs);
    }
}

TEST(Distort, FullJitterNeverMakesAnEmptyElement) {
    Distortion how;
    // At 100 percent an element could lose its whole length; the result must still keep at least 1
    // us.
    how.jitter_percent = 100;
    const Waveform w = distort(nominal_frames(IR_AEHA, {0x12, 0x34, 0x04}), how);
    for (const WaveElement &e : w) {
        EXPECT_GE(e.us, 1u);
    }
}

TEST(Distort, NothingAskedLeavesTheWaveformAlone) {
    const Waveform w = distort(BITS, Distortion{});
    ASSERT_EQ(w.size(), BITS.size());
    for (size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(w[i].us, BITS[i].us);
    }
}

} // namespace
