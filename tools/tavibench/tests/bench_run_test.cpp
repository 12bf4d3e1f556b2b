#include "bench_run.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(BenchRun, ReadsWhatTavisendEchoed) {
    const SendEcho echo = parse_send_echo(
        "Pin = 12, Port(BCM) = 18 Port(wPi) = 1\nmode = 1\ndata[4] = 00 FF 5A A5 \n");
    EXPECT_TRUE(echo.found);
    EXPECT_EQ(echo.mode, 1);
    EXPECT_EQ(echo.bytes, (std::vector<uint8_t>{0x00, 0xFF, 0x5A, 0xA5}));

    const SendEcho none =
        parse_send_echo("Pin = 12, Port(BCM) = 18 Port(wPi) = 1\nmode = 0\ndata[0] = \n");
    // An empty data list still counts as an echo, so it is found, not the byte count, that tells
    // one from its absence.
    EXPECT_TRUE(none.found);
    EXPECT_TRUE(none.bytes.empty());

    EXPECT_FALSE(parse_send_echo("9\n").found);
    EXPECT_FALSE(
        parse_send_echo("unexport\nPin = 12, Port(BCM) = 18 Port(wPi) = 1\nDisabled Port\n").found);
}

TEST(BenchRun, TellsBytesFromATimeOutAndFromFailures) {
    const struct {
        const char *out;
        // A lone 00 is taken as the time-out answer and not as one received byte; bytes without
        // the closing newline count as Other.
        Answer kind;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"00 FF 5A A5 \n", Answer::Bytes, {0x00, 0xFF, 0x5A, 0xA5}},
        {"15 01 \n", Answer::Bytes, {0x15, 0x01}},
        {"00 \n", Answer::TimedOut, {}},
        {"9\n", Answer::Other, {}},
        {"-1\n", Answer::Other, {}},
        {"", Answer::Other, {}},
        {"00 FF 5A", Answer::Other, {}}, // cut short: no newline
        {"0 FF \n", Answer::Other, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        const RecvAnswer a = parse_recv_output(c.out);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.bytes, c.bytes);
    }
}

// The loop's verdict on the bytes: the receiver names no code that was not
// sent (the loops above find none), but where it did, the loop says so.
TEST(BenchRun, SaysWhetherTheBytesCameBack) {
    const struct {
        std::vector<uint8_t> received;
        bool back;
        const char *said;
    } cases[] = {
        {{0x12, 0x34, 0x04, 0x80}, true, "received: 12 34 04 80\nthe bytes came back\n"},
        {{0x12, 0x34, 0x04, 0x90},
         false,
         "received: 12 34 04 90\nthe bytes did not come back: different bytes arrived\n"},
        {{0x12, 0x34, 0x04},
         false,
         "received: 12 34 04\nthe bytes did not come back: different bytes arrived\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        const bool back = report_bytes({0x12, 0x34, 0x04, 0x80}, c.received);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
        EXPECT_EQ(back, c.back);
    }
}

TEST(BenchRun, SircByteZeroComesBackWithoutBitSeven) {
    EXPECT_EQ(expected_back(2, {0x95, 0x81}), (std::vector<uint8_t>{0x15, 0x81}));
    EXPECT_EQ(expected_back(1, {0x95, 0x81}), (std::vector<uint8_t>{0x95, 0x81}));
    EXPECT_EQ(expected_back(0, {0xFF, 0xFF}), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST(BenchRun, TavirecvsWaitIsFoundAfterItsOptions) {
    const struct {
        std::vector<std::string> args;
        int32_t wait_s;
    } cases[] = {
        {{"18"}, -1},
        {{"18", "1"}, -1},
        {{"18", "1", "3"}, 3},
        {{"--all", "18", "4"}, 4},
        {{"-a", "18"}, -1},
        {{"--raw", "18", "5"}, 5},
        {{"-r", "--", "18", "6"}, 6},
        {{"--chardev", "-a", "18", "8"}, 8},
        // Options wherever they stand, as tavirecv takes them.
        {{"18", "--all", "9"}, 9},
        {{"18", "1", "--chardev", "10"}, 10},
        {{"18", "1", "12", "--chardev"}, 12},
        {{"18", "2", "--", "--all"}, 0},
        // Not an option of tavirecv's: a port, as it reads it.
        {{"-5", "1", "7"}, 7},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(recv_wait_s(c.args), c.wait_s) << c.args[0];
    }
}

// Microseconds over the sample period, plus one: (20,000 + 80,000 + 2,000,000) / 10 + 1 = 210,001,
// and a 3 s wait adds 300,000. The longest wait, 2147 s, is 2,147,000,000 us, which still fits a
// signed 32-bit number; 2148 s would not.
TEST(BenchRun, SampleBudgetCoversTheWaveformAndTheWait) {
    // 20 ms lead-in + 80 ms of waveform + 2 s spare, at 10 us per sample.
    EXPECT_EQ(sample_budget(80'000, 10, -1), 210'001u);
    EXPECT_EQ(sample_budget(80'000, 10, 0), 210'001u);
    EXPECT_EQ(sample_budget(80'000, 10, 3), 510'001u);
    // No wait beyond what the receiver's clock can hold.
    EXPECT_EQ(sample_budget(0, 1, INT32_MAX), sample_budget(0, 1, 2147));
}

} // namespace
