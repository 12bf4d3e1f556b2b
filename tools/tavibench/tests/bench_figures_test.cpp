// The figures that the bench page's "What comes back" states, measured again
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
    } limits[] = {{AEHA, 234}, {NEC, 272}, {SIRC, 209}};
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

INSTANTIATE_TEST_SUITE_P(ReadmeFigures, ReadmeJitter,
                         ::testing::Values(JitterRow{"1", 25, 21, 21}, JitterRow{"10", 25, 21, 21},
                                           JitterRow{"20", 25, 21.5, 19.5},
                                           JitterRow{"40", 25, 21.5, 21},
                                           JitterRow{"80", 26, 21.5, 20}),
                         [](const auto &info) {
                             return "sampled_every_" + std::string(info.param.sample_us) + "_us";
                         });

// The value after "received: " in a loop's report.
std::string received(const ProgramRun &run) {
    const size_t at = run.out.find("received: ");
    return at == std::string::npos ? "" : run.out.substr(at + 10, run.out.find('\n', at) - at - 10);
}

const char *const NOTHING =
    "nothing: tavirecv waited 1 s for a code it accepts and printed \"00 \"";

TEST(ReadmeFigures, OtherBytesThatPassTheCheck) {
    // Heavy jitter breaks frames, but no seed brings back another code.
    for (const auto &[code, jitter] :
         {std::pair{SIRC, "30"}, std::pair{SIRC, "40"}, std::pair{NEC, "25"}, std::pair{AEHA, "40"},
          std::pair{AEHA, "60"}}) {
        SCOPED_TRACE(std::string(code.format) + " at " + jitter + " %");
        for (int seed = 1; seed <= SEEDS; ++seed) {
            const ProgramRun run = loop({"--jitter", jitter, "--seed", std::to_string(seed)}, code);
            EXPECT_EQ(run.out.find("different bytes arrived"), std::string::npos) << seed;
        }
    }
    // Sampled every 456 or 467 us, a 468 us 0 space of the AEHA code reads
    // two periods, as long as a 1 space at the unit the leader gives, and
    // the code with that bit set reproduces the frame; but samples that far
    // apart are more than half the unit: no code is named.
    for (const char *us : {"456", "467"}) {
        EXPECT_EQ(received(loop({"--sample-us", us}, AEHA)), NOTHING) << us;
    }
}

TEST(ReadmeFigures, PulseStretch) {
    // A stretch is a skew, which the receiver takes off up to 200 us: AEHA's
    // and NEC's frames come back until a 0 space (or, shortened, a mark)
    // leaves its decoder's window, SIRC's until a 0 mark, lengthened, reads
    // as a 1, or a 1 mark, shortened, as a 0; a mark so misread does not
    // reproduce as the other bit, and the frame is refused.
    const Code ones_but_one = {"SIRC", {"2", "7F", "FE"}};
    const struct {
        const Code &code;
        int longer_us;  // marks longer, spaces shorter
        int shorter_us; // the other way
    } limits[] = {{AEHA, 338, 329}, {NEC, 376, 397}, {SIRC, 292, 299}, {ones_but_one, 296, 297}};
    for (const auto &l : limits) {
        SCOPED_TRACE(std::string(l.code.format) + " " + l.code.mode_and_bytes[1]);
        const auto stretch = [](int us) { return "--stretch=" + std::to_string(us); };
        EXPECT_TRUE(comes_back({stretch(l.longer_us)}, l.code));
        EXPECT_TRUE(comes_back({stretch(-l.shorter_us)}, l.code));
        for (const int beyond : {l.longer_us + 1, -l.shorter_us - 1}) {
            const ProgramRun run = loop({stretch(beyond)}, l.code);
            EXPECT_NE(run.status, 0) << beyond;
            EXPECT_EQ(received(run), NOTHING) << beyond;
        }
    }
    // Further on, where every zero mark of 15 01, or the one of 7F FE,
    // reads as a one, still nothing comes back.
    EXPECT_EQ(received(loop({"--stretch", "320"}, SIRC)), NOTHING);
    EXPECT_EQ(received(loop({"--stretch", "358"}, ones_but_one)), NOTHING);
}

} // namespace
