// The carrier generator on a fake of the four wiringPi calls and of the
// send's clock that feeds the stand-in's demodulator, as a receiver module
// would see the LED: each cycle's exact pattern, the cycles that carriers
// from 10 to 500 kHz come out as, raw frames at 36, 38, 40 and 56 kHz coming
// out within one carrier cycle of their durations, without the rounding
// adding up, long dark stretches slept until their end is near, and a board
// whose cycles run slow or whose sleeps end late kept on the time line.

#include "carrier.h"
#include "demodulator.h"
#include "hold_rule.h"
#include "ir_encoder.h"
#include "ir_frame.h"
#include "realtime.h"
#include "send_clock.h"
#include "stop_request.h"
#include "tavibench/wave_import.h"
#include "wiring_pi_calls.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct Fake {
    uint64_t now_us = 0;
    Demodulator demod;
    std::vector<std::string> calls; // the first ones, for the cycle pattern
    std::vector<bool> realtime;     // whether each of them came at real-time priority
    int last_level = 0;
    uint64_t writes = 0;
    uint64_t stop_after_writes = 0; // 0: never
    uint64_t write_cost_us = 0;     // a slow board: each write takes this long
    uint64_t wake_late_us = 0;      // and each sleep ends this late
    uint64_t stall_at_write = 0;    // this write is held up so long
    uint64_t stall_us = 0;
    std::vector<uint64_t> lit_at; // when each mark began
    uint64_t dark_since_us = 0;
};

Fake fake;
bool raised = false;

void note(const std::string &call) {
    if (fake.calls.size() < 16) {
        fake.calls.push_back(call);
        fake.realtime.push_back(raised);
    }
}

} // namespace

// The real-time calls, recorded instead of made: the test's own scheduling
// stays as it is.
void lock_memory() {}
void enter_realtime() {
    raised = true;
}
void leave_realtime() {
    raised = false;
}

extern "C" {
int wiringPiSetup(void) {
    return 0;
}
void pinMode(int /*pin*/, int /*mode*/) {}
void digitalWrite(int pin, int value) {
    note("write " + std::to_string(pin) + " " + std::to_string(value));
    // A lit write after more than a cycle of dark starts a mark.
    if (value != WPI_LEVEL_LOW) {
        if (fake.lit_at.empty() || fake.now_us > fake.dark_since_us + 100) {
            fake.lit_at.push_back(fake.now_us);
        }
    } else if (fake.last_level != WPI_LEVEL_LOW) {
        fake.dark_since_us = fake.now_us;
    }
    demod_level(fake.demod, fake.now_us, value != WPI_LEVEL_LOW);
    fake.now_us += fake.write_cost_us;
    fake.last_level = value;
    if (fake.writes + 1 == fake.stall_at_write) {
        fake.now_us += fake.stall_us;
    }
    if (++fake.writes == fake.stop_after_writes) {
        std::raise(SIGTERM); // a stop request that arrives right after this write
    }
}
void delayMicroseconds(unsigned int us) {
    note("delay " + std::to_string(us));
    fake.now_us += us;
}
}

// The send's clock is the fake's.
int64_t send_clock_us() {
    return static_cast<int64_t>(fake.now_us);
}
void send_sleep_until_us(int64_t until_us) {
    note("sleep until " + std::to_string(until_us));
    if (until_us > static_cast<int64_t>(fake.now_us)) {
        fake.now_us = static_cast<uint64_t>(until_us) + fake.wake_late_us;
    }
}

namespace {

constexpr int32_t PIN = 7;

// Where the demodulator writes, until demodulated() reads it.
char *trace_text = nullptr;
size_t trace_size = 0;

void reset_fake() {
    if (fake.demod.out != nullptr) {
        std::fclose(fake.demod.out);
        std::free(trace_text);
    }
    fake = Fake{};
    fake.demod.out = open_memstream(&trace_text, &trace_size);
    IR_OUT = PIN;
}

// What the receiver module saw, as a waveform.
Waveform demodulated() {
    demod_finish(fake.demod, fake.now_us);
    std::fflush(fake.demod.out);
    const std::string trace(trace_text, trace_size);
    Waveform wave;
    std::string error;
    EXPECT_TRUE(parse_waveform(trace, "trace", wave, error)) << error;
    return wave;
}

// A frame on a time line of its own, from the fake's clock now.
bool send(const uint32_t *durations, size_t count, const CarrierCycle &cycle) {
    CarrierTimeline line;
    carrier_timeline_start(line);
    return carrier_send(durations, static_cast<uint16_t>(count), cycle, line);
}

TEST(CarrierCycle, NearestWholeMicroseconds) {
    struct Case {
        uint32_t hz;
        uint8_t duty;
        CarrierCycle cycle;
    };
    const Case cases[] = {
        {38'000, 50, {13, 13}}, // 26 us: 38462 Hz
        {36'000, 50, {14, 14}}, // 28 us: 35714 Hz
        {40'000, 50, {12, 13}}, // 25 us exactly; the lit half rounds up
        {56'000, 50, {9, 9}},   // 18 us: 55556 Hz
        {38'000, 33, {17, 9}},  {38'000, 25, {19, 7}}, {10'000, 1, {99, 1}}, {10'000, 99, {1, 99}},
        {500'000, 50, {1, 1}},  {500'000, 1, {1, 1}}, // neither part under 1 us
        {500'000, 99, {1, 1}},
    };
    for (const Case &c : cases) {
        const CarrierCycle got = carrier_cycle(c.hz, c.duty);
        EXPECT_EQ(got.dark_us, c.cycle.dark_us) << c.hz << " Hz " << int{c.duty} << " %";
        EXPECT_EQ(got.lit_us, c.cycle.lit_us) << c.hz << " Hz " << int{c.duty} << " %";
    }
    for (uint32_t hz = IR_CARRIER_MIN_HZ; hz <= IR_CARRIER_MAX_HZ; hz += 1000) {
        for (uint8_t duty = IR_DUTY_MIN_PERCENT; duty <= IR_DUTY_MAX_PERCENT; ++duty) {
            const CarrierCycle c = carrier_cycle(hz, duty);
            ASSERT_GE(c.dark_us, 1U) << hz << " " << int{duty};
            ASSERT_GE(c.lit_us, 1U) << hz << " " << int{duty};
            const double period = 1e6 / hz;
            ASSERT_LE(std::abs(carrier_period_us(c) - period), 0.5) << hz << " " << int{duty};
        }
    }
}

// A mark cycle and a dark cycle: a dark part, a write, the lit part, a
// write of low; the same calls, only the first write differs.
TEST(CarrierSend, CyclesAreDarkThenLitAndCostTheSame) {
    reset_fake();
    const uint32_t durations[] = {25, 25, 25};
    ASSERT_TRUE(send(durations, 3, carrier_cycle(40'000, 50)));
    const std::vector<std::string> expected = {
        "delay 12", "write 7 1", "delay 13", "write 7 0", // the first mark: one cycle
        "delay 12", "write 7 0", "delay 13", "write 7 0", // the space: one dark cycle
        "delay 12", "write 7 1", "delay 13", "write 7 0", // the last mark
    };
    EXPECT_EQ(fake.calls, expected);
}

struct FrameCase {
    uint32_t hz;
    uint8_t duty;
};

class RawFrames : public testing::TestWithParam<FrameCase> {};

// Random frames of remote-like marks and spaces: each element within one
// cycle of its duration, each edge within half a cycle of where the
// durations put it, so that a long frame keeps its length.
TEST_P(RawFrames, ComeOutWithinACycle) {
    const FrameCase &c = GetParam();
    const CarrierCycle cycle = carrier_cycle(c.hz, c.duty);
    const uint32_t period = carrier_period_us(cycle);
    std::mt19937 random(c.hz + c.duty);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<uint32_t> durations;
        const size_t count = 1 + 2 * (random() % 200);
        for (size_t i = 0; i < count; ++i) {
            durations.push_back(i % 2 == 0 ? 150 + random() % 3000 : 200 + random() % 5500);
        }
        reset_fake();
        ASSERT_TRUE(send(durations.data(), count, cycle));
        EXPECT_EQ(fake.last_level, WPI_LEVEL_LOW);
        const Waveform wave = demodulated();
        ASSERT_EQ(wave.size(), count) << "trial " << trial;
        uint64_t due = 0;
        uint64_t made = 0;
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(wave[i].mark, i % 2 == 0);
            EXPECT_LE(std::abs(static_cast<double>(wave[i].us) - durations[i]), period)
                << "element " << i << " of trial " << trial;
            due += durations[i];
            made += wave[i].us;
            EXPECT_LE(std::abs(static_cast<double>(made) - static_cast<double>(due)),
                      period / 2.0 + 0.5)
                << "edge " << i << " of trial " << trial;
            if (i % 2 == 0) {
                EXPECT_EQ(wave[i].us % period, 0U) << "a mark of whole cycles";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Carriers, RawFrames,
                         testing::Values(FrameCase{36'000, 50}, FrameCase{38'000, 50},
                                         FrameCase{40'000, 50}, FrameCase{56'000, 50},
                                         FrameCase{38'000, 33}, FrameCase{36'000, 25}),
                         [](const auto &info) {
                             return std::to_string(info.param.hz / 1000) + "kHz_" +
                                    std::to_string(info.param.duty) + "percent";
                         });

// Marks and spaces shorter than a cycle still come out: a mark as one
// cycle, a space as its microseconds.
TEST(CarrierSend, ShortestElements) {
    reset_fake();
    const uint32_t durations[] = {1, 1, 1};
    ASSERT_TRUE(send(durations, 3, carrier_cycle(38'000, 50)));
    EXPECT_EQ(fake.now_us, 26U + 1U + 26U);
}

// A long dark stretch is one sleep until its last DARK_AWAKE_US, at the
// priority held (a late wake-up on a busy core would start the next frame
// late), then dark cycles; a shorter one is dark cycles throughout. Either
// ends where the time line puts it, however late the sleep ends.
TEST(CarrierDark, LongStretchesSleepUntilTheirEndIsNear) {
    const CarrierCycle cycle = carrier_cycle(38'000, 50);
    const struct {
        uint64_t late_us;
        const char *then; // the first call after the sleep
    } wakes[] = {{0, "delay 13"}, {300, "delay 13"}, {990, "delay 10"}};
    for (const auto &[late, then] : wakes) {
        reset_fake();
        fake.now_us = 5000;
        fake.wake_late_us = late;
        enter_realtime();
        CarrierTimeline line;
        carrier_timeline_start(line);
        ASSERT_TRUE(carrier_dark(line, 40'000, cycle));
        EXPECT_EQ(fake.now_us, 45'000U) << late << " us late";
        ASSERT_GE(fake.calls.size(), 2U);
        EXPECT_EQ(fake.calls[0], "sleep until " + std::to_string(45'000 - DARK_AWAKE_US));
        EXPECT_TRUE(fake.realtime[0]);
        EXPECT_EQ(fake.calls[1], then) << late << " us late";
        leave_realtime();
    }

    reset_fake();
    CarrierTimeline line;
    carrier_timeline_start(line);
    ASSERT_TRUE(carrier_dark(line, DARK_SLEEP_MIN_US - 1, cycle));
    EXPECT_EQ(fake.now_us, DARK_SLEEP_MIN_US - 1);
    EXPECT_EQ(fake.calls[0], "delay 13") << "shorter: cycles throughout";
}

// On a board whose cycles take longer than their delays (each write costs
// 1 us here, 28 us a cycle at 38 kHz), and which now and then holds the
// program up in a mark or a space: every mark still starts where the
// durations put it, to the microsecond, and lasts its duration within one
// of the board's cycles, counted at what they really take; the dark after
// it makes up the rest, so that a press keeps its frames and its gaps.
TEST(CarrierSend, MarksKeepTheirTimesWhenCyclesRunSlow) {
    const std::vector<uint32_t> frame = {9000, 4500,   560,  560,  560, 1690,
                                         560,  40'000, 9000, 2250, 560};
    constexpr uint32_t SLOW_CYCLE_US = 28;
    const struct {
        const char *name;
        uint64_t stall_at_write;
        uint64_t stall_us;
    } boards[] = {
        {"slow cycles", 0, 0},
        {"the pin held lit in the first mark's first cycles", 11, 300},
        {"a stall in a space", 700, 300},
    };
    for (const auto &board : boards) {
        reset_fake();
        fake.write_cost_us = 1;
        fake.stall_at_write = board.stall_at_write;
        fake.stall_us = board.stall_us;
        ASSERT_TRUE(send(frame.data(), frame.size(), carrier_cycle(38'000, 50)));
        const Waveform wave = demodulated();
        ASSERT_EQ(fake.lit_at.size(), 6U) << board.name;
        // And the last write's own cost, as a trailing space.
        ASSERT_GE(wave.size(), frame.size()) << board.name;
        uint64_t due = 0;
        for (size_t i = 0; i < frame.size(); i += 2) {
            // A cycle's lit part follows its dark part.
            EXPECT_EQ(fake.lit_at[i / 2], due + 13) << board.name << ", mark " << i / 2;
            EXPECT_LE(std::abs(static_cast<double>(wave[i].us) - frame[i]), SLOW_CYCLE_US)
                << board.name << ", mark " << i / 2;
            due += frame[i] + (i + 1 < frame.size() ? frame[i + 1] : 0);
        }
    }
}

// A stop request ends the send between two cycles, with the pin low, and
// nothing after it starts; once the signals are given back, it ends the
// process as SIGTERM does.
// Forked without a new exec, so that the test also runs under a user-mode
// emulator, where the test binary cannot exec itself.
TEST(CarrierSendDeathTest, StopRequestEndsItBetweenCycles) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const uint32_t durations[] = {2000, 40'000, 2000};
    // 38 kHz: the first mark is 77 cycles, writes 1 to 154; the space sleeps
    // all but its last 1 ms, which are cycles from write 155 on.
    for (const uint64_t at : {1, 2, 3, 100, 153, 154, 155}) {
        const uint64_t most_writes = (at + 1) / 2 * 2; // the cycle under way ends, no more
        EXPECT_EXIT(
            {
                reset_fake();
                fake.stop_after_writes = at;
                hold_stop_requests();
                const bool went_on = send(durations, 3, carrier_cycle(38'000, 50));
                std::fprintf(stderr, "sent %d, last %d, writes %s, last mark %s\n", went_on,
                             fake.last_level, fake.writes <= most_writes ? "ended" : "went on",
                             fake.now_us < 2000U + 40'000U ? "never started" : "started");
                release_stop_requests();
                std::exit(0);
            },
            testing::KilledBySignal(SIGTERM),
            "sent 0, last 0, writes ended, last mark never started")
            << "stop after write " << at;
    }
}

} // namespace
