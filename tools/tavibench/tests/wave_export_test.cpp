/*
 * Turns waveforms into text with export_signal and checks the result in two ways: against literal
 * text, and by feeding it back to parse_signal and comparing marks, spaces and carrier. The
 * helpers exported and imported carry a signal out and back, and sent_signal builds the starting
 * waveform from a protocol's nominal frames. Mode2 and .ir text must come back to the exact
 * microsecond, while Pronto text counts whole carrier periods and is held to a rounding limit
 * instead. The remaining tests cover the default carrier, signals without a mark, and the limits
 * of Pronto's 16-bit words.
 */
#include "wave_export.h"

#include "bench_run.h"
#include "ir_format.h"
#include "pronto.h"
#include "wave_import.h"
#include "waves.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// A failed export is recorded with its reason but does not stop the test, because ASSERT macros
// cannot be used in a function that returns a value. The caller then goes on with whatever text
// was written.
std::string exported(const IrSignal &signal, ExportForm form) {
    std::string text;
    std::string error;
    EXPECT_TRUE(export_signal(signal, form, text, error)) << error;
    return text;
}

// The empty signal name asks for the first signal in the text, so this suits the unnamed mode2 and
// Pronto forms as well as .ir. On failure the text itself is printed along with the reason.
IrSignal imported(const std::string &text) {
    IrSignal signal;
    std::string error;
    EXPECT_TRUE(parse_signal(text, "exported", "", signal, error)) << error << "\n" << text;
    return signal;
}

IrSignal sent_signal(uint8_t mode, const std::vector<uint8_t> &bytes) {
    return {"Sent", nominal_frames(mode, bytes), TAVISEND_CARRIER};
}

// The carrier period of a Pronto code, from its frequency word.
double pronto_period_us(const std::string &text) {
    // The second group of four hex digits starts at offset 5: in "0000 006C ..." it is 006C, 108
    // ticks of 0.241246 us, which gives 26.05 us.
    return std::stoul(text.substr(5, 4), nullptr, 16) * PRONTO_CLOCK_TICK_US;
}

TEST(WaveExport, Mode2AndIrReadBackToTheSameWaveformAndCarrier) {
    for (uint8_t mode : {IR_AEHA, IR_NEC, IR_SIRC}) {
        // The carrier travels with the waveform, so a 26 us cycle should be read back from .ir
        // text as 1000000 / 26, rounded to 38462 Hz.
        const IrSignal sent = sent_signal(mode, {0x12, 0x34, 0x04, 0x80});
        for (ExportForm form : {ExportForm::Mode2, ExportForm::FlipperIr}) {
            SCOPED_TRACE(std::to_string(mode) + (form == ExportForm::Mode2 ? " mode2" : " ir"));
            const IrSignal back = imported(exported(sent, form));
            // ASSERT leaves the test when the sizes differ, which keeps the index below within
            // both waveforms.
            ASSERT_EQ(back.wave.size(), sent.wave.size());
            for (size_t i = 0; i < back.wave.size(); ++i) {
                EXPECT_EQ(back.wave[i].mark, sent.wave[i].mark) << i;
                EXPECT_EQ(back.wave[i].us, sent.wave[i].us) << i;
            }
            // Mode2 text is only pulse and space lines, so the name and the carrier can be checked
            // for the .ir form alone.
            if (form == ExportForm::FlipperIr) {
                EXPECT_EQ(back.name, "Sent");
                EXPECT_EQ(back.carrier.hz, 38462u);
                EXPECT_DOUBLE_EQ(back.carrier.duty_cycle, 0.5);
            }
        }
    }
}

TEST(WaveExport, ProntoReadsBackWithinHalfACarrierPeriod) {
    for (uint8_t mode : {IR_AEHA, IR_NEC, IR_SIRC}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const IrSignal sent = sent_signal(mode, {0x12, 0x34, 0x04, 0x80});
        const std::string text = exported(sent, ExportForm::Pronto);
        // tavisend's 26 us cycle is 107.8 ticks: the nearest word is 108.
        EXPECT_EQ(text.substr(0, 10), "0000 006C ");
        const double period = pronto_period_us(text);
        const IrSignal back = imported(text);
        // Every burst pair has an off time: a last mark gets a lead-out.
        const bool lead_out = sent.wave.back().mark;
        // The pairs in the code hold an off time after each mark, so a waveform that ends in a
        // mark comes back one element longer. The loop below runs over the sent elements only and
        // leaves that extra space to its own check.
        ASSERT_EQ(back.wave.size(), sent.wave.size() + (lead_out ? 1 : 0));
        for (size_t i = 0; i < sent.wave.size(); ++i) {
            EXPECT_EQ(back.wave[i].mark, sent.wave[i].mark) << i;
            // Rounding to whole periods moves a time by at most half a period, and reading it back
            // rounds to whole microseconds, which adds up to 0.5. At 26.05 us the limit is about
            // 13.5 us. The cast makes the subtraction a double one, so a time that came back
            // shorter gives a small negative difference.
            EXPECT_LE(std::fabs(double(back.wave[i].us) - sent.wave[i].us), period / 2 + 0.5) << i;
        }
        if (lead_out) {
            EXPECT_NEAR(back.wave.back().us, PRONTO_LEAD_OUT_US, period / 2 + 0.5);
        }
        // The wide margin allows for the rounded frequency word: 108 ticks are 26.05 us, or about
        // 38381 Hz, some 81 Hz below the carrier sent.
        EXPECT_NEAR(back.carrier.hz, 38462, 200);
        // Once rounded to whole periods, a code stays as it is.
        EXPECT_EQ(exported(back, ExportForm::Pronto), text);
    }
}

// Frequency and duty cycle fall back separately: the last case records 40000 Hz without a duty
// cycle, keeps its frequency and takes only the default 0.33. The words are rounded to the nearest
// tick: 40000 Hz is 25 us, 103.6 ticks, so 104 or 0068.
TEST(WaveExport, TheCarrierIsTheRecordedOneOrTheCommonOne) {
    const Waveform wave = {{true, 9000}, {false, 4500}, {true, 560}};
    const struct {
        Carrier carrier;
        const char *pronto_word; // the carrier period in ticks of 0.241246 us
        const char *ir_lines;
    } cases[] = {
        {{}, "006D", "frequency: 38000\nduty_cycle: 0.330000\n"},
        {{36000, 0.5}, "0073", "frequency: 36000\nduty_cycle: 0.500000\n"},
        {{40000, 0}, "0068", "frequency: 40000\nduty_cycle: 0.330000\n"},
    };
    for (const auto &c : cases) {
        const IrSignal signal = {"Power", wave, c.carrier};
        EXPECT_EQ(exported(signal, ExportForm::Pronto).substr(5, 4), c.pronto_word);
        EXPECT_NE(exported(signal, ExportForm::FlipperIr).find(c.ir_lines), std::string::npos);
    }
}

TEST(WaveExport, WritesEachFormToTheLetterAndNothingWithoutAMark) {
    // The leading space of 5000 us must show up in none of the three forms. It would otherwise
    // shift marks and spaces by one place in Pronto and .ir data, which have no sign or keyword to
    // tell them apart.
    const IrSignal signal = {
        "Power", {{false, 5000}, {true, 9019}, {false, 4523}, {true, 552}}, {}};
    EXPECT_EQ(exported(signal, ExportForm::Mode2), "pulse 9019\nspace 4523\npulse 552\n");
    // With a period of 26.296 us, 9019 us is 343 periods (0157), 4523 is 172 (00AC) and 552 is 21
    // (0015). The last mark has no space after it, so 05F1 supplies a lead-out of 1521 periods,
    // about 40 ms. The word 0002 counts the two pairs.
    EXPECT_EQ(exported(signal, ExportForm::Pronto), "0000 006D 0002 0000 0157 00AC 0015 05F1\n");
    EXPECT_EQ(exported(signal, ExportForm::FlipperIr), "Filetype: IR signals file\n"
                                                       "Version: 1\n"
                                                       "#\n"
                                                       "name: Power\n"
                                                       "type: raw\n"
                                                       "frequency: 38000\n"
                                                       "duty_cycle: 0.330000\n"
                                                       "data: 9019 4523 552\n");
    for (ExportForm form : {ExportForm::Mode2, ExportForm::Pronto, ExportForm::FlipperIr}) {
        // An export without a mark succeeds with empty text; exported itself expects the true
        // result.
        EXPECT_EQ(exported({"Nothing", {}, {}}, form), "");
        EXPECT_EQ(exported({"Nothing", {{false, 500}}, {}}, form), "");
    }
}

// 38000 Hz is the frequency word 006D, a period of 26.296 us: an element of
// half a period rounds to one, and 65535 periods are 1723.3 ms.
TEST(WaveExport, ProntoRefusesWhatItsWordsCannotCount) {
    // The accepted case sits just inside both limits: 14 us is 0.53 periods and rounds to 1, and
    // 1723000 us is 65524 periods. One microsecond less on the mark, 13 us or 0.49 periods, would
    // round to 0.
    const struct {
        Waveform wave;
        const char *error; // "" where it is written
    } cases[] = {
        {{{true, 14}, {false, 1'723'000}}, ""},
        {{{true, 13}, {false, 560}},
         "element 1 (a mark of 13 us) is shorter than half a carrier period (13.1 us at 38000 Hz): "
         "a Pronto code counts whole periods, at least one"},
        {{{true, 560}, {false, 1'724'000}},
         "element 2 (a space of 1724000 us) is 65562 carrier periods; a Pronto code counts at "
         "most 65535 (1723 ms at 38000 Hz)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        std::string text;
        std::string error;
        EXPECT_EQ(export_signal({"", c.wave, {}}, ExportForm::Pronto, text, error), *c.error == 0);
        EXPECT_EQ(error, c.error);
    }
    IrSignal long_code;
    // Zero to 0xFFFF inclusive makes 65536 pairs, one more than a 16-bit word can count. The
    // counter has to be wider than 16 bits, or it would wrap to 0 and the loop would not end.
    for (uint32_t i = 0; i <= 0xFFFF; ++i) {
        wave_append(long_code.wave, true, 560);
        wave_append(long_code.wave, false, 560);
    }
    std::string text;
    std::string error;
    EXPECT_FALSE(export_signal(long_code, ExportForm::Pronto, text, error));
    EXPECT_EQ(error, "the waveform has 65536 burst pairs; a Pronto code counts at most 65535");
}

} // namespace
