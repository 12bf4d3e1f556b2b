// The encoder against a recording fake of the four wiringPi calls: the call
// stream is cut into carrier cycles, each checked for its exact pattern, and
// the cycles are joined into marks and spaces to compare with the frames.

#include "ir_encoder.h"
#include "ir_format.h"
#include "waves.h"
#include "wiring_pi_calls.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Call {
    // RAISED: not a call; marks where the fake raised its signal.
    enum Kind { SETUP, PIN_MODE, WRITE, DELAY, RAISED } kind;
    int64_t a = 0;
    int64_t b = 0;
    bool operator==(const Call &) const = default;
};

std::vector<Call> calls;
int setup_result = 0;
// What the board library would have seen: whether it returns a failure.
bool codes_set_at_setup = false;
// The fake raises this signal right after the write numbered raise_at
// (from 1), as a signal that arrives there, and raise_in_gap at the first
// delay longer than a carrier half, which only the restart gap makes.
int raise_signal = 0;
size_t raise_at = 0;
size_t writes = 0;
int raise_in_gap = 0;
// Set: each write faults on this address, as a library whose pin
// registers went away would.
volatile char *fault_at = nullptr;

} // namespace

extern "C" {
int wiringPiSetup(void) {
    calls.push_back({Call::SETUP});
    codes_set_at_setup = std::getenv("WIRINGPI_CODES") != nullptr;
    return setup_result;
}
void pinMode(int pin, int mode) {
    calls.push_back({Call::PIN_MODE, pin, mode});
}
void digitalWrite(int pin, int value) {
    calls.push_back({Call::WRITE, pin, value});
    if (fault_at != nullptr) {
        *fault_at = 1;
    }
    if (raise_signal != 0 && ++writes == raise_at) {
        calls.push_back({Call::RAISED});
        std::raise(raise_signal);
    }
}
void delayMicroseconds(unsigned int us) {
    calls.push_back({Call::DELAY, us});
    if (raise_in_gap != 0 && us > CARRIER_HALF_US) {
        calls.push_back({Call::RAISED});
        const int number = raise_in_gap;
        raise_in_gap = 0;
        std::raise(number);
    }
}
}

namespace {

constexpr int32_t TEST_PIN = 23;

// Cuts the recorded calls into cycles of four: delay 13, write lit (1) or
// dark (0), delay 13, write 0, all on the test pin. Each cycle is a mark or a
// space of its length; consecutive ones of a level join, as they do on the
// air (two ir_flash calls back to back make one mark).
testing::AssertionResult cycles_of(const std::vector<Call> &recorded, Waveform &wave) {
    if (recorded.size() % 4 != 0) {
        return testing::AssertionFailure() << recorded.size() << " calls, not whole cycles";
    }
    const Call half{Call::DELAY, CARRIER_HALF_US};
    const Call low{Call::WRITE, TEST_PIN, WPI_LEVEL_LOW};
    const Call high{Call::WRITE, TEST_PIN, WPI_LEVEL_HIGH};
    for (size_t i = 0; i < recorded.size(); i += 4) {
        const bool lit = recorded[i + 1] == high;
        if (!(recorded[i] == half && (lit || recorded[i + 1] == low) && recorded[i + 2] == half &&
              recorded[i + 3] == low)) {
            return testing::AssertionFailure() << "cycle " << i / 4 << " breaks the pattern";
        }
        wave_append(wave, lit, CARRIER_CYCLE_US);
    }
    return testing::AssertionSuccess();
}

class Encoder : public testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        setup_result = 0;
        raise_signal = 0;
        raise_in_gap = 0;
        writes = 0;
        IR_OUT = TEST_PIN;
    }
    // Sends from a buffer of exactly the given bytes, so that a read beyond
    // them is an error under the address sanitizer.
    static void send(const std::vector<uint8_t> &bytes, uint8_t mode) {
        std::vector<uint8_t> exact(bytes);
        ir_send(exact.data(), static_cast<uint8_t>(exact.size()), mode);
    }
    static Waveform recorded_wave() {
        Waveform wave;
        EXPECT_TRUE(cycles_of(calls, wave));
        return wave;
    }
};

TEST_F(Encoder, InitSetsUpAndDrivesThePinLow) {
    setup_result = 1; // only a negative result is a failure
    EXPECT_EQ(ir_init(), 1);
    const std::vector<Call> expected = {{Call::SETUP},
                                        {Call::PIN_MODE, TEST_PIN, WPI_PIN_MODE_OUTPUT},
                                        {Call::WRITE, TEST_PIN, WPI_LEVEL_LOW}};
    EXPECT_EQ(calls, expected);
}

// Without WIRINGPI_CODES the board library ends the process on a failed
// set-up; any value makes it return the failure, and a value of the user's
// stays.
TEST_F(Encoder, InitAsksTheLibraryForTheSetUpResult) {
    unsetenv("WIRINGPI_CODES");
    ir_init();
    EXPECT_TRUE(codes_set_at_setup);
    setenv("WIRINGPI_CODES", "user's", 1);
    ir_init();
    EXPECT_TRUE(codes_set_at_setup);
    EXPECT_STREQ(std::getenv("WIRINGPI_CODES"), "user's");
    unsetenv("WIRINGPI_CODES");
}

TEST_F(Encoder, InitTouchesNoPinAfterAFailedSetUp) {
    setup_result = -1;
    EXPECT_EQ(ir_init(), -1);
    EXPECT_EQ(calls, std::vector<Call>{{Call::SETUP}});
}

TEST_F(Encoder, FlashAndWaitMakeExactlyTheirCycles) {
    ir_flash(0);
    ir_wait(0);
    EXPECT_TRUE(calls.empty());

    // A cycle: 13 us dark, the pin at `level`, 13 us, dark again.
    const auto cycle = [](int64_t level) {
        return std::vector<Call>{{Call::DELAY, 13},
                                 {Call::WRITE, TEST_PIN, level},
                                 {Call::DELAY, 13},
                                 {Call::WRITE, TEST_PIN, 0}};
    };
    ir_flash(1);
    EXPECT_EQ(calls, cycle(1));

    calls.clear();
    ir_wait(1);
    EXPECT_EQ(calls, cycle(0));

    calls.clear();
    ir_flash(255);
    ir_wait(255);
    EXPECT_EQ(
        wave_to_trace(recorded_wave()),
        wave_to_trace(sequence({mark(255 * CARRIER_CYCLE_US), space(255 * CARRIER_CYCLE_US)})));
}

TEST_F(Encoder, FollowsTheOutputPinAtEachCall) {
    IR_OUT = 5;
    ir_flash(1);
    IR_OUT = 6;
    ir_wait(1);
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == Call::WRITE) {
            EXPECT_EQ(calls[i].a, i < 4 ? 5 : 6) << "call " << i;
        }
    }
}

TEST_F(Encoder, FewerThanTwoBytesTouchNothing) {
    for (uint8_t mode : {IR_AEHA, IR_NEC, IR_SIRC, uint8_t{3}, uint8_t{255}}) {
        send({}, mode);
        send({0xFF}, mode);
        EXPECT_TRUE(calls.empty()) << "mode " << int{mode};
    }
}

// The frames with their data bits in the order they go on the air.
Waveform aeha_01_80() {
    return pulse_distance_on_air(AEHA_US, "10000000"
                                          "00000001");
}

Waveform nec_00_ff_5a_a5() {
    return pulse_distance_on_air(NEC_US, "00000000"
                                         "11111111"
                                         "01011010"
                                         "10100101");
}

std::string ones(size_t n) {
    return std::string(n, '1');
}

struct FrameCase {
    const char *name;
    uint8_t mode;
    std::vector<uint8_t> bytes;
    Waveform expected;
    uint32_t total_cycles; // the whole transmission
};

void PrintTo(const FrameCase &c, std::ostream *os) {
    *os << c.name;
}

class Frames : public Encoder, public testing::WithParamInterface<FrameCase> {};

TEST_P(Frames, AreSentElementByElement) {
    const FrameCase &c = GetParam();
    send(c.bytes, c.mode);
    const Waveform wave = recorded_wave();
    EXPECT_EQ(wave_to_trace(wave), wave_to_trace(c.expected));
    EXPECT_EQ(wave_duration_us(wave) / CARRIER_CYCLE_US, c.total_cycles);
    // Every element ends dark: the last write leaves the pin low.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (Call{Call::WRITE, TEST_PIN, WPI_LEVEL_LOW}));
}

// clang-format off
const FrameCase FRAME_CASES[] = {
    // (13 + 16 n + 2 k) T with n = 2, k = 2.
    {"Aeha",              IR_AEHA, {0x01, 0x80}, aeha_01_80(), 49 * 18},
    {"UnknownModeIsAeha", 3,       {0x01, 0x80}, aeha_01_80(), 49 * 18},
    {"AutoModeIsAeha",    IR_AUTO, {0x01, 0x80}, aeha_01_80(), 49 * 18},
    // 121 T: the 336-cycle leader mark is one unbroken burst.
    {"Nec", IR_NEC, {0x00, 0xFF, 0x5A, 0xA5}, nec_00_ff_5a_a5(), 121 * 21},
    // 35 units of frame, 41 of dark fill: 76 units per frame.
    {"SircShortFrameIsFilled",     IR_SIRC, {0x00, 0x00},
     sirc_on_air("0000000" "00000000", 41), 3 * 76 * 23},
    // Bit 7 of byte 0 is not sent.
    {"SircSkipsTopBitOfFirstByte", IR_SIRC, {0x81, 0x05},
     sirc_on_air("1000000" "10100000", 38), 3 * 76 * 23},
    {"SircNearlyFullFrame",        IR_SIRC, {0x7F, 0xFF, 0xFF},
     sirc_on_air(ones(23).c_str(), 2),      3 * 76 * 23},
    // 98 and 266 units: no fill, the next leader follows at once.
    {"SircLongFrameHasNoFill",     IR_SIRC, {0xFF, 0xFF, 0xFF, 0xFF},
     sirc_on_air(ones(31).c_str(), 0),      3 * 98 * 23},
    {"SircElevenBytes",            IR_SIRC, std::vector<uint8_t>(11, 0xFF),
     sirc_on_air(ones(87).c_str(), 0),      3 * 266 * 23},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Examples, Frames, testing::ValuesIn(FRAME_CASES),
                         [](const testing::TestParamInfo<FrameCase> &info) {
                             return info.param.name;
                         });

} // namespace

namespace {

volatile std::sig_atomic_t signals_handled = 0;
// How many calls had been made when the handler ran.
volatile size_t calls_when_handled = 0;

extern "C" void count_signal(int /*signal_number*/) {
    signals_handled = signals_handled + 1;
    calls_when_handled = calls.size();
}

// A sample of the signals held during a send, each with the road it takes
// (the program's own test sends every one, at its default action).
const std::vector<int> &held_sample() {
    static const std::vector<int> sample = {SIGTERM, SIGINT,  SIGHUP,   SIGQUIT, SIGUSR1,
                                            SIGALRM, SIGXCPU, SIGRTMIN, SIGTSTP, SIGTTOU};
    return sample;
}

// The restart gap as the fake sees it: 150 ms in delays of 10 ms.
const std::vector<Call> RESTART_GAP(15, Call{Call::DELAY, 10000});

// What the test process does with the signals while ir_send runs. Their
// default actions would end or stop the test itself: those are the
// program's own test's. Here a signal has a handler, which runs where the
// pin is dark while the send goes on, or it is SIGCONT, whose default
// action does nothing to a running process but tells the encoder that the
// process was stopped.
class StopRequest : public Encoder {
  protected:
    void TearDown() override {
        for (int s : held_sample()) {
            std::signal(s, SIG_DFL);
        }
        std::signal(SIGCONT, SIG_DFL);
    }
    static void handle(int signal_number, void (*handler)(int)) {
        signals_handled = 0;
        std::signal(signal_number, handler);
    }
    // Sends with the signal raised after write `at`.
    static void send_raising(const std::vector<uint8_t> &bytes, uint8_t mode, int signal_number,
                             size_t at) {
        calls.clear();
        writes = 0;
        raise_signal = signal_number;
        raise_at = at;
        send(bytes, mode);
        raise_signal = 0;
    }
    // The calls of a transmission without signals.
    static std::vector<Call> whole(const std::vector<uint8_t> &bytes, uint8_t mode) {
        calls.clear();
        send(bytes, mode);
        std::vector<Call> out = calls;
        calls.clear();
        return out;
    }
    static size_t first_raised() {
        size_t marker = 0;
        while (marker < calls.size() && calls[marker].kind != Call::RAISED) {
            ++marker;
        }
        return marker;
    }
    // The calls without the fake's markers.
    static std::vector<Call> without_markers() {
        std::vector<Call> out;
        for (const Call &c : calls) {
            if (c.kind != Call::RAISED) {
                out.push_back(c);
            }
        }
        return out;
    }
};

struct StopCase {
    const char *name;
    uint8_t mode;
    std::vector<uint8_t> bytes;
};

void PrintTo(const StopCase &c, std::ostream *os) {
    *os << c.name;
}

class StopAnywhere : public StopRequest, public testing::WithParamInterface<StopCase> {};

// A held signal with a handler, at any write, lit half or dark: the
// handler runs once the carrier cycle under way has ended with the pin
// low, and the transmission goes on, whole.
TEST_P(StopAnywhere, AHandlerRunsDarkAndTheSendGoesOn) {
    const StopCase &c = GetParam();
    const std::vector<Call> clean = whole(c.bytes, c.mode);
    const size_t total_writes = clean.size() / 2;
    // An odd stride meets every position in the four calls of a cycle.
    const size_t stride = (total_writes / 150) | 1U;
    for (int s : held_sample()) {
        handle(s, count_signal);
        for (size_t at = 1; at <= total_writes; at += stride) {
            send_raising(c.bytes, c.mode, s, at);
            const std::string what =
                "signal " + std::to_string(s) + " at write " + std::to_string(at);
            ASSERT_EQ(signals_handled, 1) << what;
            signals_handled = 0;
            const size_t marker = first_raised();
            ASSERT_LT(marker, calls.size()) << what;
            // At the end of the cycle under way: right after the marker if
            // that came with the cycle's last write, else two calls on.
            const bool cycle_ended = (marker % 4) == 0;
            EXPECT_EQ(calls_when_handled, marker + 1 + (cycle_ended ? 0 : 2)) << what;
            EXPECT_EQ(calls[calls_when_handled - 1 - (cycle_ended ? 1 : 0)],
                      (Call{Call::WRITE, TEST_PIN, WPI_LEVEL_LOW}))
                << what;
            EXPECT_EQ(without_markers(), clean) << what;
        }
    }
}

// A SIGCONT at any write ends the cycle under way dark, and then, after
// the gap, the whole transmission goes out again.
TEST_P(StopAnywhere, AContinueStartsOverDark) {
    const StopCase &c = GetParam();
    const std::vector<Call> clean = whole(c.bytes, c.mode);
    const size_t total_writes = clean.size() / 2;
    const size_t stride = (total_writes / 60) | 1U;
    for (size_t at = 1; at <= total_writes; at += stride) {
        send_raising(c.bytes, c.mode, SIGCONT, at);
        const std::string what = "at write " + std::to_string(at);
        const size_t marker = first_raised();
        ASSERT_LT(marker, calls.size()) << what;
        const bool cycle_ended = (marker % 4) == 0;
        const size_t broken_end = marker + 1 + (cycle_ended ? 0 : 2);
        ASSERT_EQ(calls.size(), broken_end + RESTART_GAP.size() + clean.size()) << what;
        EXPECT_EQ(calls[cycle_ended ? marker - 1 : broken_end - 1],
                  (Call{Call::WRITE, TEST_PIN, WPI_LEVEL_LOW}))
            << what;
        const auto gap = calls.begin() + static_cast<std::ptrdiff_t>(broken_end);
        const auto again = gap + static_cast<std::ptrdiff_t>(RESTART_GAP.size());
        EXPECT_EQ(std::vector<Call>(gap, again), RESTART_GAP) << what;
        EXPECT_EQ(std::vector<Call>(again, calls.end()), clean) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StopAnywhere,
                         testing::Values(StopCase{"Aeha", IR_AEHA, {0x01, 0x80}},
                                         StopCase{"Nec", IR_NEC, {0x00, 0xFF, 0x5A, 0xA5}},
                                         // Three frames: a stop in any of them sends all again.
                                         StopCase{"Sirc", IR_SIRC, {0x81, 0x05}}),
                         [](const testing::TestParamInfo<StopCase> &info) {
                             return info.param.name;
                         });

// What comes in the gap counts as well: a continue there gives a new gap; a
// handler runs, and the gap goes on.
TEST_F(StopRequest, ASignalInTheGap) {
    const std::vector<uint8_t> code = {0x01, 0x80};
    const std::vector<Call> clean = whole(code, IR_AEHA);
    constexpr size_t AT = 41;                     // a lit write: the cycle's low write follows
    const size_t broken_calls = 2 * (AT + 1) + 1; // with the marker

    raise_in_gap = SIGCONT;
    send_raising(code, IR_AEHA, SIGCONT, AT);
    // One gap cut short at its first step, a whole one, the transmission.
    EXPECT_EQ(calls.size(), broken_calls + 2 + RESTART_GAP.size() + clean.size());
    EXPECT_EQ(
        std::vector<Call>(calls.end() - static_cast<std::ptrdiff_t>(clean.size()), calls.end()),
        clean);

    handle(SIGTERM, count_signal);
    raise_in_gap = SIGTERM;
    send_raising(code, IR_AEHA, SIGCONT, AT);
    EXPECT_EQ(signals_handled, 1);
    EXPECT_EQ(calls.size(), broken_calls + 1 + RESTART_GAP.size() + clean.size());
}

TEST_F(StopRequest, AnIgnoredSignalStaysIgnored) {
    const std::vector<uint8_t> code = {0x00, 0xFF, 0x5A, 0xA5};
    send(code, IR_NEC);
    const size_t whole = calls.size();
    for (int s : {SIGHUP, SIGTSTP, SIGCONT}) {
        std::signal(s, SIG_IGN);
        send_raising(code, IR_NEC, s, 10);
        EXPECT_EQ(calls.size(), whole + 1) << "signal " << s << ": the whole frame, and the marker";
        EXPECT_EQ(std::signal(s, SIG_DFL), SIG_IGN) << "signal " << s;
    }
}

TEST_F(StopRequest, NothingIsHeldOutsideATransmission) {
    const std::vector<uint8_t> code = {0x01, 0x80};
    for (int s : {SIGTERM, SIGTSTP}) {
        handle(s, count_signal);
        send(code, IR_AEHA);
        calls.clear();
        std::raise(s);
        EXPECT_EQ(signals_handled, 1) << "signal " << s << ": its own disposition is back";
        EXPECT_EQ(calls_when_handled, 0U);
    }
    // A continue in one transmission does not break the next.
    send_raising(code, IR_AEHA, SIGCONT, 3);
    calls.clear();
    send(code, IR_AEHA);
    EXPECT_EQ(wave_to_trace(recorded_wave()), wave_to_trace(aeha_01_80()));
}

// A fault of the program's own (here, of the library) is no signal to hold:
// held, it would fault again at once, for ever, at real-time priority. It
// takes the action it had before the send, which ends the process.
TEST_F(StopRequest, AFaultIsNotHeld) {
    constexpr int WATCHDOG_STATUS = 99;
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto ended_by_the_fault = [](int status) {
        return !(WIFEXITED(status) && WEXITSTATUS(status) == WATCHDOG_STATUS);
    };
    EXPECT_EXIT(
        {
            std::thread([] {
                sleep(10);
                _exit(WATCHDOG_STATUS);
            }).detach();
            fault_at = static_cast<volatile char *>(page);
            send({0x01, 0x80}, IR_AEHA);
        },
        ended_by_the_fault, "");
    munmap(page, 4096);
}

} // namespace
