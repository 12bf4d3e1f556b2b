// Real captures written in every form that users bring come back through
// the import as the durations that were recorded.
#include "capture_files.h"
#include "wave_import.h"

#include <gtest/gtest.h>

namespace {

// Writes each real capture as mode2 text, a raw list, a Pronto code and an entry of an .ir file,
// and parses the text back in-process with parse_signal. SetUp loads the captures afresh for each
// test and skips it when they cannot be read. The tests pass text through imported() and hand the
// resulting wave to expect_frame(), which demands exact durations except for Pronto.
class CaptureImport : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        if (!load_captures(TAVI_CAPTURES_FILE, captures, error)) {
            GTEST_SKIP() << "no captures: " << error;
        }
    }
    std::vector<Capture> captures;
};

IrSignal imported(const std::string &text, const std::string &signal = "") {
    IrSignal s;
    std::string error;
    // A failed parse is recorded but does not stop the test.
    EXPECT_TRUE(parse_signal(text, "capture", signal, s, error)) << error;
    return s;
}

// The frame element by element, to within tolerance_us; the import may
// add one space after it.
void expect_frame(const Waveform &wave, const Capture &c, double tolerance_us) {
    // Guards the indexing below; ASSERT leaves only this helper, and the caller carries on.
    ASSERT_GE(wave.size(), c.frame_us.size());
    ASSERT_LE(wave.size(), c.frame_us.size() + 1);
    for (size_t i = 0; i < c.frame_us.size(); ++i) {
        EXPECT_EQ(wave[i].mark, i % 2 == 0) << i;
        EXPECT_LE(std::fabs(double(wave[i].us) - c.frame_us[i]), tolerance_us)
            << "element " << i << ": " << wave[i].us << " for " << c.frame_us[i];
    }
}

TEST_F(CaptureImport, Mode2AndRawListsGiveTheRecordedDurations) {
    for (const Capture &c : captures) {
        SCOPED_TRACE(c.id);
        const IrSignal mode2 = imported(capture_as_mode2(c));
        expect_frame(mode2.wave, c, 0);
        // The long space before the first pulse is dropped and the timeout becomes a closing
        // space, hence one element more.
        ASSERT_EQ(mode2.wave.size(), c.frame_us.size() + 1);
        EXPECT_EQ(mode2.wave.back().us, MODE2_TIMEOUT_US);
        for (bool signs : {true, false}) {
            const IrSignal raw = imported(capture_as_raw(c, signs));
            expect_frame(raw.wave, c, 0);
            EXPECT_EQ(raw.wave.size(), c.frame_us.size());
        }
    }
}

TEST_F(CaptureImport, ProntoGivesThemWithinHalfACarrierPeriodOnItsCarrier) {
    for (const Capture &c : captures) {
        SCOPED_TRACE(c.id);
        const IrSignal pronto = imported(capture_as_pronto(c));
        const double period = pronto_period_us(c);
        // Half a period for rounding to whole periods, 0.5 for rounding to whole microseconds: at
        // 38 kHz about 13.1 + 0.5 us.
        expect_frame(pronto.wave, c, period / 2 + 0.5);
        EXPECT_NEAR(pronto.carrier.hz, capture_carrier_hz(c), capture_carrier_hz(c) * 0.005);
    }
}

TEST_F(CaptureImport, AnIrFileOfThemAllGivesEachByItsName) {
    const std::string file = captures_as_ir_file(captures);
    for (const Capture &c : captures) {
        SCOPED_TRACE(c.id);
        const IrSignal s = imported(file, c.id);
        EXPECT_EQ(s.name, c.id);
        expect_frame(s.wave, c, 0);
        EXPECT_EQ(s.wave.size(), c.frame_us.size());
        EXPECT_EQ(s.carrier.hz, capture_carrier_hz(c));
    }
    ASSERT_FALSE(captures.empty());
    // With no name given, the file's first signal is taken.
    EXPECT_EQ(imported(file).name, captures.front().id);
}

} // namespace
