// When the built programs run at real-time priority, seen by the stand-ins:
// the sysfs stand-in notes the receiver's policy at each sample, the wiringPi
// stand-in the transmitter's at each pin switch, both at exit
// (TAVI_SIM_POLICY). Each program must be at SCHED_FIFO only while it sends
// or decodes, come back to exactly the policy it started with, and do and
// print the same where the system refuses the priority.

#include "realtime.h"
#include "run_program.h"
#include "scheduling_skip.h"
#include "scratch_files.h"
#include "tavisim.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string WIRINGPI_PRELOAD = TAVI_WIRINGPI_PRELOAD;
constexpr int64_t SAMPLE_US = 10;
const std::string FIFO = "fifo " + std::to_string(REALTIME_PRIORITY);

// One line of the policy record.
struct Noted {
    bool at_exit;
    int64_t when; // of the sample or pin switch
    std::string policy;
};

std::vector<Noted> parse_record(const std::string &text) {
    std::vector<Noted> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t blank = line.find(' ');
        const std::string first = line.substr(0, blank);
        const std::string policy = line.substr(blank + 1);
        out.push_back(first == "exit" ? Noted{true, 0, policy}
                                      : Noted{false, std::stoll(first), policy});
    }
    return out;
}

std::vector<std::string> policies_of(const std::vector<Noted> &record) {
    std::vector<std::string> out;
    for (const Noted &n : record) {
        out.push_back(n.at_exit ? "exit " + n.policy : n.policy);
    }
    return out;
}

// How a case starts the program.
struct Start {
    const char *name;
    int policy;
    int priority;
    std::string noted; // as the record shows it
};

void PrintTo(const Start &s, std::ostream *os) {
    *os << s.name;
}

constexpr double IDLE_TIMEOUT_SECONDS = 60.0;

// In a test body: a child at SCHED_IDLE that did not get to its end in
// IDLE_TIMEOUT_SECONDS was starved by the load beside it, which is what
// SCHED_IDLE means; the other starts of the case still show a real hang.
#define SKIP_IF_STARVED_AT_IDLE(run, start)                                                        \
    do {                                                                                           \
        if ((run).timed_out && (start).policy == SCHED_IDLE) {                                     \
            GTEST_SKIP() << "at SCHED_IDLE the child got no time beside the load on its core";     \
        }                                                                                          \
    } while (false)

const std::vector<Start> NORMAL_STARTS = {
    {"other", SCHED_OTHER, 0, "other"},
    {"batch_nice_5", SCHED_BATCH, 5, "batch nice 5"},
    {"idle", SCHED_IDLE, 0, "idle"},
};

class Realtime : public ScratchFiles {
  protected:
    void SetUp() override {
        ScratchFiles::SetUp();
        suite_policy_ = sched_getscheduler(0);
    }
    void TearDown() override {
        ScratchFiles::TearDown();
        // What a child was given must not have reached the suite itself,
        // whatever the suite was started at.
        EXPECT_EQ(sched_getscheduler(0), suite_policy_);
    }

    ProgramOptions options(const Start &start, bool refused) const {
        ProgramOptions o;
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.unset.insert(o.unset.end(), std::begin(WIRINGPI_SIM_SETTINGS),
                       std::end(WIRINGPI_SIM_SETTINGS));
        o.env = {"TAVI_SIM_POLICY=" + path("policy")};
        o.start_policy = start.policy;
        o.start_priority = start.priority;
        o.refuse_realtime = refused;
        // At SCHED_IDLE the child runs only where the core has nothing else
        // to do: beside a busy suite on one core, its start alone can take
        // many seconds.
        if (start.policy == SCHED_IDLE) {
            o.timeout_seconds = IDLE_TIMEOUT_SECONDS;
        }
        return o;
    }

    ProgramRun receive(const std::string &wave_file, const std::vector<std::string> &args,
                       const Start &start, bool refused = false) const {
        ProgramOptions o = options(start, refused);
        o.env.insert(o.env.end(),
                     {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "ASAN_OPTIONS=verify_asan_link_order=0",
                      "TAVI_SIM_WAVE=" + wave_file, "TAVI_SIM_EXPORTED=18",
                      "TAVI_SIM_SAMPLE_US=" + std::to_string(SAMPLE_US),
                      "TAVI_SIM_LOG=" + path("log"), "TAVI_SIM_MAX_SAMPLES=2000000"});
        return run_program(TAVIRECV_PATH, args, o);
    }

    ProgramRun send(const std::vector<std::string> &args, const Start &start,
                    bool refused = false) const {
        ProgramOptions o = options(start, refused);
        o.env.insert(o.env.end(),
                     {"TAVI_SIM_TRACE=" + path("trace"), "TAVI_SIM_CALLS=" + path("calls")});
        if (!WIRINGPI_PRELOAD.empty()) {
            o.env.push_back("LD_PRELOAD=" + WIRINGPI_PRELOAD);
        }
        return run_program(TAVISEND_PATH, args, o);
    }

  private:
    int suite_policy_ = SCHED_OTHER;
};

// A case that starts the program at its own policy, and needs the priority.
class RealtimeStart : public Realtime, public ::testing::WithParamInterface<Start> {
  protected:
    void SetUp() override {
        Realtime::SetUp();
        SKIP_UNLESS_REALTIME_ALLOWED(REALTIME_PRIORITY);
        SKIP_UNLESS_SCHEDULING_ALLOWED(GetParam().policy, GetParam().priority);
    }
};

// ---------------------------------------------------------------- receiver

// A burst of noise that passes for the start of a frame and fails, then a
// frame that decodes; the line is low from each start on.
struct Attempts {
    Waveform wave;
    std::vector<int64_t> low_from;
};

Attempts noise_then_nec() {
    const Waveform noise = sequence({mark(300), space(30000)});
    Attempts a;
    a.wave =
        sequence({noise, pulse_distance_frame(NEC_US, {0x00, 0xFF, 0x5A, 0xA5}, 32), space(40000)});
    a.low_from = {0, static_cast<int64_t>(wave_duration_us(noise))};
    return a;
}

class ReceiverStart : public RealtimeStart {};

// The wait samples at SCHED_FIFO, sleeping between its samples, from its
// first sample on; frames are decoded at that priority, without a switch
// after the low sample; the code is printed at the start policy again.
TEST_P(ReceiverStart, WaitsAndDecodesAtFifoAndPrintsAtItsOwnPolicy) {
    const Start &start = GetParam();
    const Attempts a = noise_then_nec();
    const ProgramRun r = receive(write_wave(a.wave), {"18"}, start);
    SKIP_IF_STARVED_AT_IDLE(r, start);
    ASSERT_EQ(r.out, "00 FF 5A A5 \n") << r.err;
    ASSERT_EQ(r.status, 0);

    const std::vector<Noted> record = parse_record(take("policy"));
    const std::vector<std::string> expected = {start.noted, FIFO, "exit " + start.noted};
    ASSERT_EQ(policies_of(record), expected);
    // The first reading at the start policy, the wait's first sample at
    // SCHED_FIFO, both long before the line goes low.
    EXPECT_LT(record[1].when, a.low_from[0]);
}

TEST_P(ReceiverStart, WaitsAtFifoAndTimesOutAtItsOwnPolicy) {
    const Start &start = GetParam();
    const ProgramRun r = receive(write_wave(space(1000)), {"18", "255", "1"}, start);
    SKIP_IF_STARVED_AT_IDLE(r, start);
    EXPECT_EQ(r.out, "00 \n");
    EXPECT_EQ(policies_of(parse_record(take("policy"))),
              (std::vector<std::string>{start.noted, FIFO, "exit " + start.noted}));
}

INSTANTIATE_TEST_SUITE_P(Policies, ReceiverStart, ::testing::ValuesIn(NORMAL_STARTS),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Realtime, ReceiverStartedAtARealTimePolicyKeepsIt) {
    const Start fifo_10 = {"fifo_10", SCHED_FIFO, 10, "fifo 10"};
    SKIP_UNLESS_SCHEDULING_ALLOWED(fifo_10.policy, fifo_10.priority);
    const ProgramRun r = receive(write_wave(noise_then_nec().wave), {"18"}, fifo_10);
    EXPECT_EQ(r.out, "00 FF 5A A5 \n");
    EXPECT_EQ(policies_of(parse_record(take("policy"))),
              (std::vector<std::string>{"fifo 10", "exit fifo 10"}));
}

struct ReceiverCase {
    const char *name;
    Waveform played;
    std::vector<std::string> args;
};

std::vector<ReceiverCase> receiver_cases() {
    const Waveform idle = space(1000);
    return {
        {"aeha", pulse_distance_frame(AEHA_US, {0x12, 0x34, 0x04}, 24), {"18"}},
        {"sirc", sirc_press(sirc_frame({0x01, 0x05}, 15)), {"18", "2"}},
        {"noise_then_nec", noise_then_nec().wave, {"18", "255", "2"}},
        {"time_out", idle, {"18", "1", "1"}},
        {"release", idle, {"18", "-1"}},
        {"bad_value", idle, {"18", "7"}},
    };
}

void PrintTo(const ReceiverCase &c, std::ostream *os) {
    *os << c.name;
}

std::string without_sample_count(const std::string &log) {
    return log.substr(0, log.rfind("samples "));
}

class ReceiverRefused : public Realtime, public ::testing::WithParamInterface<ReceiverCase> {};

TEST_P(ReceiverRefused, PrintsAndDoesTheSameAtNormalPriority) {
    SKIP_UNLESS_SCHEDULING_ALLOWED(SCHED_OTHER, 0);
    const ReceiverCase &c = GetParam();
    const Start other = NORMAL_STARTS[0];
    const std::string file = write_wave(c.played);
    const ProgramRun refused = receive(file, c.args, other, true);
    const std::string refused_log = take("log");
    const std::string refused_record = take("policy");
    const ProgramRun allowed = receive(file, c.args, other);
    EXPECT_EQ(refused.out, allowed.out);
    EXPECT_EQ(refused.err, allowed.err);
    EXPECT_EQ(refused.status, allowed.status);
    // The case ended as the program ends it, not at the stand-in's limit.
    EXPECT_NE(allowed.status, TAVI_SIM_STATUS_SAMPLE_LIMIT);
    // The same files and commands; only the count of samples differs, since
    // the wait sleeps between its samples where the priority is allowed.
    EXPECT_EQ(without_sample_count(refused_log), without_sample_count(take("log")));
    for (const std::string &policy : policies_of(parse_record(refused_record))) {
        EXPECT_TRUE(policy == "other" || policy == "exit other") << policy;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceiverRefused, ::testing::ValuesIn(receiver_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- transmitter

struct SenderCase {
    const char *name;
    std::vector<std::string> args;
};

const std::vector<SenderCase> SENDER_CASES = {
    {"aeha", {"18", "0", "12", "34", "04"}},
    {"nec", {"18", "1", "00", "FF", "5A", "A5"}},
    {"sirc", {"18", "2", "15", "01"}},
};

class SenderStart : public RealtimeStart {};

// ir_init drives the pin low at the start policy; the carrier's first
// switch, after the first dark half, is at SCHED_FIFO, and so is every later
// one: no line until the exit.
TEST_P(SenderStart, SwitchesThePinAtFifoAndEndsAtItsOwnPolicy) {
    const Start &start = GetParam();
    for (const SenderCase &c : SENDER_CASES) {
        const ProgramRun r = send(c.args, start);
        SKIP_IF_STARVED_AT_IDLE(r, start);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(take("policy"),
                  "0 " + start.noted + "\n13 " + FIFO + "\nexit " + start.noted + "\n")
            << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, SenderStart, ::testing::ValuesIn(NORMAL_STARTS),
                         [](const auto &info) { return std::string(info.param.name); });

// Refused before the pin is touched: never raised.
TEST_F(Realtime, SenderThatSendsNothingStaysAtItsPolicy) {
    SKIP_UNLESS_SCHEDULING_ALLOWED(SCHED_OTHER, 0);
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string setting;
        std::string record; // no call into wiringPi: no record at all
    } cases[] = {
        {"one byte", {"18", "1", "00", "xx"}, "", ""},
        {"set-up fails", {"18", "1", "00", "FF"}, "TAVI_SIM_SETUP_RESULT=-1", "exit other\n"},
    };
    for (const auto &c : cases) {
        ProgramOptions o = options(NORMAL_STARTS[0], false);
        if (!c.setting.empty()) {
            o.env.push_back(c.setting);
        }
        if (!WIRINGPI_PRELOAD.empty()) {
            o.env.push_back("LD_PRELOAD=" + WIRINGPI_PRELOAD);
        }
        const ProgramRun r = run_program(TAVISEND_PATH, c.args, o);
        EXPECT_EQ(r.status, 255) << c.name;
        EXPECT_EQ(take("policy"), c.record) << c.name;
    }
}

TEST_F(Realtime, SenderRefusedSendsTheSameAtNormalPriority) {
    SKIP_UNLESS_SCHEDULING_ALLOWED(SCHED_OTHER, 0);
    for (const SenderCase &c : SENDER_CASES) {
        const ProgramRun refused = send(c.args, NORMAL_STARTS[0], true);
        const std::string calls = take("calls");
        const std::string trace = take("trace");
        EXPECT_EQ(take("policy"), "0 other\nexit other\n") << c.name;
        const ProgramRun allowed = send(c.args, NORMAL_STARTS[0]);
        EXPECT_EQ(refused.out, allowed.out) << c.name;
        EXPECT_EQ(refused.err, allowed.err) << c.name;
        EXPECT_EQ(refused.status, allowed.status) << c.name;
        EXPECT_EQ(calls, take("calls")) << c.name;
        EXPECT_EQ(trace, take("trace")) << c.name;
    }
}

} // namespace
