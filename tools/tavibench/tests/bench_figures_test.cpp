// The figures that the README's "What comes back" states, measured again
// with the commands it names: each limit comes back, and the next step
// beyond it does not, so that a change in decoding cannot leave them stale.
#include "run_bench.h"

#include <gtest/gtest.h>

namespace {

struct Code {
    const char *format;
    std::vector<std::string> mode_and_bytes;
};

const Code AEHA = {"AEHA", {"0", "12", "34", "04", "80"}};
const Code NEC = {"NEC", {"1", "00", "FF", "5A", "A5"}};
const Code SIRC = {"SIRC", {"2", "15", "01"}};

ProgramRun loop(const std::vector<std::string> &options, const Code &code) {
    std::vector<std::string> args = {"loop"};
    args.insert(args.end(), options.begin(), options.end());
    args.emplace_back("18");
    args.insert(args.end(), code.mode_and_bytes.begin(), code.mode_and_bytes.end());
    return run_bench(args);
}

bool comes_back(const std::vector<std::string> &options, const Code &code) {
    return loop(options, code).status == 0;
}

constexpr int SEEDS = 10;

// With each of the seeds 1 to 10.
bool comes_back_with_every_seed(const std::vector<std::string> &options, const Code &code) {
    for (int seed = 1; seed <= SEEDS; ++seed) {
        std::vector<std::string> seeded = options;
        seeded.insert(seeded.end(), {"--seed", std::to_string(seed)});
        if (!comes_back(seeded, code)) {
            return false;
        }
    }
    return true;
}

TEST(ReadmeFigures, SamplingPeriods) {
    const struct {
        const Code &code;
        int up_to_us;
    } limits[] = {{AEHA, 374}, {NEC, 436}, {SIRC, 350}};
    constexpr int STRIDE_US = 10;
    for (const auto &l : limits) {
        SCOPED_TRACE(l.code.format);
        for (int us = 1; us < l.up_to_us; us += STRIDE_US) {
            EXPECT_TRUE(comes_back({"--sample-us", std::to_string(us)}, l.code)) << us;
        }
        EXPECT_TRUE(comes_back({"--sample-us", std::to_string(l.up_to_us)}, l.code));
        EXPECT_FALSE(comes_back({"--sample-us", std::to_string(l.up_to_us + 1)}, l.code));
        EXPECT_FALSE(comes_back({"--sample-us", "600"}, l.code));
    }
}

struct JitterRow {
    const char *sample_us;
    double aeha, nec, sirc; // percent, for every seed; 0.5 more breaks one
};

void PrintTo(const JitterRow &r, std::ostream *os) {
    *os << "sampled every " << r.sample_us << " us";
}

// One sampling period a test, so that they run side by side.
class ReadmeJitter : public ::testing::TestWithParam<JitterRow> {};

TEST_P(ReadmeJitter, AtEachSamplingPeriod) {
    const JitterRow &r = GetParam();
    constexpr double STEP = 0.5;
    for (const auto &[code, limit] :
         {std::pair{AEHA, r.aeha}, std::pair{NEC, r.nec}, std::pair{SIRC, r.sirc}}) {
        SCOPED_TRACE(code.format);
        const auto jitter = [&](double pct) {
            return std::vector<std::string>{"--sample-us", r.sample_us, "--jitter",
                                            std::to_string(pct)};
        };
        EXPECT_TRUE(comes_back_with_every_seed(jitter(limit), code)) << limit;
        EXPECT_FALSE(comes_back_with_every_seed(jitter(limit + STEP), code)) << limit + STEP;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReadmeFigures, ReadmeJitter,
    ::testing::Values(JitterRow{"1", 25, 21, 24.5}, JitterRow{"10", 25, 21, 25},
                      JitterRow{"20", 25, 21.5, 25.5}, JitterRow{"40", 25, 21.5, 24},
                      JitterRow{"80", 26, 21.5, 20}),
    [](const auto &info) { return "sampled_every_" + std::string(info.param.sample_us) + "_us"; });

TEST(ReadmeFigures, OtherBytesThatPassTheCheck) {
    const struct {
        const Code &code;
        const char *jitter;
        int runs; // of the seeds 1 to 10
    } cases[] = {
        {SIRC, "30", 1}, {SIRC, "40", 0}, {NEC, "25", 0}, {AEHA, "40", 0}, {AEHA, "60", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code.format) + " at " + c.jitter + " %");
        int different = 0;
        for (int seed = 1; seed <= SEEDS; ++seed) {
            const ProgramRun run =
                loop({"--jitter", c.jitter, "--seed", std::to_string(seed)}, c.code);
            different += run.out.find("different bytes arrived") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(different, c.runs);
    }
}

// The value after "received: " in a loop's report.
std::string received(const ProgramRun &run) {
    const size_t at = run.out.find("received: ");
    return at == std::string::npos ? "" : run.out.substr(at + 10, run.out.find('\n', at) - at - 10);
}

TEST(ReadmeFigures, PulseStretch) {
    const struct {
        const Code &code;
        int up_to_us;
    } limits[] = {{AEHA, 278}, {NEC, 324}, {SIRC, 292}};
    for (const auto &l : limits) {
        SCOPED_TRACE(l.code.format);
        EXPECT_TRUE(comes_back({"--stretch", std::to_string(l.up_to_us)}, l.code));
        // AEHA and NEC frames leave the tolerance of their code encoded
        // back; SIRC zero marks begin to read as ones in some frames,
        // which then disagree with the next.
        const ProgramRun beyond = loop({"--stretch", std::to_string(l.up_to_us + 1)}, l.code);
        EXPECT_NE(beyond.status, 0);
        EXPECT_EQ(received(beyond),
                  "nothing: tavirecv waited 1 s for a code it accepts and printed \"00 \"");
    }
    // Further on every zero mark of 15 01 reads as a one, but the 7F FF that
    // comes of it is encoded eleven units longer than the frame: refused.
    EXPECT_EQ(received(loop({"--stretch", "320"}, SIRC)),
              "nothing: tavirecv waited 1 s for a code it accepts and printed \"00 \"");
    // The one zero of 7F FE read as a one still lies within the tolerance of
    // a one mark (SIRC has no check to catch it), until the spaces break.
    const Code ones_but_one = {"SIRC", {"2", "7F", "FE"}};
    EXPECT_TRUE(comes_back({"--stretch", "296"}, ones_but_one));
    EXPECT_EQ(received(loop({"--stretch", "297"}, ones_but_one)), "7F FF");
    EXPECT_EQ(received(loop({"--stretch", "358"}, ones_but_one)), "7F FF");
    EXPECT_EQ(received(loop({"--stretch", "359"}, ones_but_one)),
              "nothing: tavirecv waited 1 s for a code it accepts and printed \"00 \"");
    // SIRC one marks shortened until they read as zeros, the same way.
    EXPECT_TRUE(comes_back({"--stretch=-299"}, SIRC));
    EXPECT_EQ(received(loop({"--stretch=-300"}, SIRC)), "15 00");
}

} // namespace
