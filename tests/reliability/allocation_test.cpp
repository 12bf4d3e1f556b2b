// The heap allocations of a whole tavirecv run, counted by a preloaded
// library: they must not grow with the number of samples the wait loop
// takes, nor with the number of frames the decoder reads. The program
// allocates nothing of its own; what is counted is the C library's one-time
// set-up (stream buffers), the same in every run.

#include "run_program.h"
#include "scratch_files.h"
#include "standin_settings.h"
#include "waves.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Counted {
    std::string out;
    long allocations = -1;
    long samples = -1;
};

class Allocations : public ScratchFiles {
  protected:
    void SetUp() override {
#ifdef TAVI_SANITIZED
        GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
#endif
        ScratchFiles::SetUp();
    }

    Counted run(const std::vector<std::string> &args, const Waveform &wave,
                const std::string &sample_us) {
        const std::string wave_path = write_wave(wave);
        ProgramOptions o;
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.env = {"LD_PRELOAD=" ALLOC_COUNT_PATH ":" TAVISIM_SYSFS_PATH, "TAVI_SIM_EXPORTED=18",
                 "TAVI_SIM_SAMPLE_US=" + sample_us, "TAVI_SIM_WAVE=" + wave_path,
                 "TAVI_SIM_LOG=" + path("log")};
        const ProgramRun r = run_program(TAVIRECV_PATH, args, o);
        Counted c;
        c.out = r.out;
        const std::string counted = "heap allocations ";
        if (r.err.rfind(counted, 0) == 0) {
            c.allocations = std::stol(r.err.substr(counted.size()));
        }
        const std::string events = take("log");
        const size_t at = events.rfind("samples ");
        if (at != std::string::npos) {
            c.samples = std::stol(events.substr(at + 8));
        }
        return c;
    }
};

const Waveform LINE_HIGH;

TEST_F(Allocations, NoneForTheSamplesOfTheWait) {
    // One sample a millisecond: waits of 1 and 3 s.
    const Counted short_wait = run({"18", "255", "1"}, LINE_HIGH, "1000");
    const Counted long_wait = run({"18", "255", "3"}, LINE_HIGH, "1000");
    ASSERT_EQ(short_wait.out, "00 \n");
    ASSERT_EQ(long_wait.out, "00 \n");
    ASSERT_GT(short_wait.allocations, 0) << "the count must see the C library's own";
    EXPECT_GE(long_wait.samples - short_wait.samples, 2000);
    EXPECT_EQ(long_wait.allocations, short_wait.allocations);
}

TEST_F(Allocations, NoneForTheFramesOfTheDecoder) {
    const Waveform good = pulse_distance_frame(AEHA_US, {0x12, 0x34, 0x04}, 24);
    // Frames that get past the leader and fail the check, then the good one.
    const Waveform failing = pulse_distance_frame(AEHA_US, {0x12, 0x34, 0x05}, 24);
    const Waveform noisy = sequence({repeated(sequence({failing, space(30000)}), 5), good});
    const Counted once = run({"18"}, good, "10");
    const Counted after_failures = run({"18"}, noisy, "10");
    ASSERT_EQ(once.out, "12 34 04 \n");
    ASSERT_EQ(after_failures.out, "12 34 04 \n");
    ASSERT_GT(once.allocations, 0);
    EXPECT_GE(after_failures.samples - once.samples, 20000);
    EXPECT_EQ(after_failures.allocations, once.allocations);
}

// A whole transmission is recorded, split, decoded and printed in the
// program's fixed buffers: one frame or twenty cost the same.
TEST_F(Allocations, NoneForTheFramesOfATransmission) {
    const Waveform frame = pulse_distance_frame(NEC_US, {0x04, 0xFB, 0x08, 0xF7}, 32);
    const Waveform held = repeated(sequence({frame, space(40000)}), 20);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--all", "18", "1"},
          std::vector<std::string>{"--raw", "18", "1"}}) {
        const std::string &mode = args[0];
        const Counted one = run(args, frame, "10");
        const Counted twenty = run(args, held, "10");
        ASSERT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 1) << one.out;
        ASSERT_EQ(std::count(twenty.out.begin(), twenty.out.end(), '\n'), 39) << twenty.out;
        ASSERT_GT(one.allocations, 0);
        EXPECT_EQ(twenty.allocations, one.allocations) << mode;
    }
}

} // namespace
