// The whole-transmission recorder on the sysfs stand-in's virtual line:
// every mark and space within one sampling period of the line's, at any
// sampling period and phase; the end of a transmission after the idle time
// and not before; and what it passes over or refuses, and how the rest of a
// refused transmission is waited out.

#include "simulated_line.h"
#include "standin_settings.h"
#include "transmission_recorder.h"

#include <random>
#include <vector>

namespace {

class Recorder : public SimulatedLine {
  protected:
    // Plays the waveform, waits for its first low as the wait loop does (and
    // says so, as it does) and records from there.
    uint8_t record(const Waveform &wave, uint32_t sample_us, uint32_t phase_us = 0) {
        set("TAVI_SIM_SAMPLE_US", std::to_string(sample_us));
        set("TAVI_SIM_WAVE_START_US", std::to_string(1000 + phase_us));
        play(wave);
        start();
        while (digitalRead() != LEVEL_LOW) {
        }
        line_level_seen_late(0);
        return record_transmission(decoder, deadline);
    }

    // Every level recorded, the gaps between frames among them.
    std::vector<uint32_t> levels() const {
        std::vector<uint32_t> out;
        for (uint8_t f = 0; f < decoder.frame_count; ++f) {
            const IrDecodedFrame &frame = decoder.frames[f];
            if (f > 0) {
                out.push_back(frame.gap_before_us);
            }
            out.insert(out.end(), decoder.durations + frame.first,
                       decoder.durations + frame.first + frame.count);
        }
        return out;
    }

    IrTransmissionDecoder decoder;
    RecordDeadline deadline;
};

Waveform random_transmission(std::mt19937 &random, std::vector<uint32_t> &durations) {
    durations.clear();
    const size_t frames = 1 + random() % 4;
    for (size_t f = 0; f < frames; ++f) {
        if (f > 0) {
            durations.push_back(6000 + random() % 150'000); // a gap between frames
        }
        const size_t elements = 1 + 2 * (2 + random() % 60);
        for (size_t i = 0; i < elements; ++i) {
            durations.push_back(i % 2 == 0 ? 200 + random() % 9000 : 200 + random() % 5000);
        }
    }
    Waveform wave;
    for (size_t i = 0; i < durations.size(); ++i) {
        wave_append(wave, i % 2 == 0, durations[i]);
    }
    return wave;
}

TEST_F(Recorder, EveryLevelWithinOneSamplingPeriod) {
    std::mt19937 random(17);
    for (const uint32_t sample_us : {1U, 10U, 37U, 100U}) {
        for (int trial = 0; trial < 10; ++trial) {
            std::vector<uint32_t> durations;
            const Waveform wave = random_transmission(random, durations);
            const uint32_t phase = static_cast<uint32_t>(random() % sample_us);
            ASSERT_EQ(record(wave, sample_us, phase), RECORD_DONE);
            SCOPED_TRACE("sampled every " + std::to_string(sample_us) + " us, trial " +
                         std::to_string(trial));
            const std::vector<uint32_t> got = levels();
            ASSERT_EQ(got.size(), durations.size());
            uint64_t line = 0;
            uint64_t recorded = 0;
            for (size_t i = 0; i < durations.size(); ++i) {
                EXPECT_LE(std::abs(static_cast<double>(got[i]) - durations[i]), sample_us)
                    << "element " << i;
                // No sample is lost between levels: the errors do not add up.
                line += durations[i];
                recorded += got[i];
                EXPECT_LE(std::abs(static_cast<double>(recorded) - static_cast<double>(line)),
                          sample_us)
                    << "edge " << i;
            }
        }
    }
}

// Idle for less than the end time: one transmission; for longer, the first
// frame only, and the next press is another recording.
TEST_F(Recorder, EndsWhenTheLineHasBeenIdleLongEnough) {
    const Waveform frame = sequence({mark(9000), space(4500), mark(560)});
    const uint32_t near = RECORD_IDLE_END_US - 100;
    ASSERT_EQ(record(sequence({frame, space(near), frame}), 10), RECORD_DONE);
    ASSERT_EQ(decoder.frame_count, 2);
    EXPECT_EQ(decoder.frames[1].gap_before_us, near);

    ASSERT_EQ(record(sequence({frame, space(RECORD_IDLE_END_US + 100), frame}), 10), RECORD_DONE);
    EXPECT_EQ(decoder.frame_count, 1);
    const uint64_t ended = now() - TAVI_SIM_CLOCK_US_DEFAULT;
    EXPECT_GE(ended, 1000U + 14060 + RECORD_IDLE_END_US) << "the idle time waited out";
    EXPECT_LT(ended, 1000U + 14060 + RECORD_IDLE_END_US + 100);
}

TEST_F(Recorder, PassesOverNoiseAndHeldLines) {
    EXPECT_EQ(record(mark(300), 10), RECORD_NOISE) << "a lone pulse";
    EXPECT_EQ(record(sequence({mark(300), space(RECORD_IDLE_END_US + 100), mark(300)}), 10),
              RECORD_NOISE);
    EXPECT_EQ(record(repeated(sequence({mark(200), space(7000)}), 80), 10), RECORD_NOISE)
        << "lone pulses, more of them than a transmission holds frames";
    EXPECT_EQ(record(mark(RECORD_MARK_MAX_US + 100), 10), RECORD_HELD_LOW);
    EXPECT_EQ(record(sequence({mark(9000), space(4500), mark(RECORD_MARK_MAX_US + 100)}), 10),
              RECORD_HELD_LOW);
    EXPECT_EQ(record(sequence({mark(RECORD_MARK_MAX_US - 100), space(500), mark(500)}), 10),
              RECORD_DONE)
        << "a long mark still in";
}

// A preamble, a long mark and a long space before the frame, is kept and
// stands as a frame of its own.
TEST_F(Recorder, KeepsLongPreambles) {
    const Waveform frame = sequence({mark(3400), space(1700), mark(430), space(1300), mark(430)});
    ASSERT_EQ(record(sequence({mark(29800), space(49300), frame}), 10), RECORD_DONE);
    ASSERT_EQ(decoder.frame_count, 2);
    EXPECT_EQ(decoder.frames[0].count, 1);
    EXPECT_NEAR(decoder.durations[0], 29800, 10);
    EXPECT_NEAR(decoder.frames[1].gap_before_us, 49300, 10);
}

// A value file that stops giving a level (the port gone) ends the
// recording, instead of ending each timing at once, level after level.
TEST_F(Recorder, StopsWhereTheLineCannotBeRead) {
    set("TAVI_SIM_VANISH_AFTER", "300");
    EXPECT_EQ(record(repeated(sequence({mark(500), space(500)}), 100), 10), RECORD_LOST);
    unsetenv("TAVI_SIM_VANISH_AFTER");
}

// The store holds IR_TRANSMISSION_MAX_DURATIONS marks and spaces and
// IR_TRANSMISSION_MAX_FRAMES frames, and a transmission with more is
// refused, not cut; the rest of it is waited out, so that the next press is
// a recording of its own.
TEST_F(Recorder, RefusesMoreThanItHoldsAndWaitsOutTheRest) {
    const Waveform pair = sequence({mark(300), space(300)});
    ASSERT_EQ(
        record(sequence({repeated(pair, IR_TRANSMISSION_MAX_DURATIONS / 2 - 1), mark(300)}), 10),
        RECORD_DONE);
    EXPECT_EQ(decoder.count, IR_TRANSMISSION_MAX_DURATIONS - 1);
    const Waveform frame = sequence({mark(9000), space(4500), mark(560)});
    const Waveform too_long = repeated(pair, IR_TRANSMISSION_MAX_DURATIONS);
    EXPECT_EQ(record(sequence({too_long, space(5000), frame}), 10), RECORD_OVER_LIMIT);
    EXPECT_EQ(decoder.status, IR_TOO_MANY_DURATIONS);
    EXPECT_GT(now() - TAVI_SIM_CLOCK_US_DEFAULT, wave_duration_us(too_long) + 14000)
        << "the frame soon after it is part of the refused transmission";
    const Waveform too_many =
        repeated(sequence({frame, space(7000)}), IR_TRANSMISSION_MAX_FRAMES + 1);
    EXPECT_EQ(record(too_many, 10), RECORD_OVER_LIMIT);
    EXPECT_EQ(decoder.status, IR_TOO_MANY_FRAMES);
}

} // namespace
