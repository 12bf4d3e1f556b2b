// Frames that real remotes sent, recorded by others (the captures beside the
// project, in shared/captures), played through the built tavirecv on the
// sysfs stand-in at a few sampling periods. Each must print what its record
// expects, or the time-out where the receiver refuses it by design: 12-bit
// SIRC codes, codes too long for the buffer, bytes 0 and 1 both 0, and every
// frame of another protocol. Skipped where the captures are absent.

#include "captures.h"
#include "expected_lines.h"
#include "run_program.h"
#include "scratch_files.h"
#include "tavisim.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string CAPTURES = TAVI_CAPTURES_FILE;

// What tavirecv prints for the capture. The frames of other protocols are
// refused whole, also those with a NEC leader space (Samsung32's leader mark
// is half NEC's) and those whose marks and spaces a SIRC window takes
// (RC6's spaces are of two lengths, SIRC's of one).
std::string expected_output(const Capture &c) {
    if (!c.has_expected) {
        return TIMED_OUT.out;
    }
    const std::vector<uint8_t> &bytes = c.expected;
    // A SIRC frame ends with its last bit's mark; its 7-bit command counts 8.
    const size_t sirc_count = (c.frame_us.size() - 1) / 2 + 1;
    if ((c.format == "SIRC" && sirc_count < 16) || bytes.size() >= 32 ||
        (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == 0)) {
        return TIMED_OUT.out;
    }
    return received_line(bytes);
}

Waveform capture_recording(const Capture &c) {
    if (c.full_us.empty()) {
        return capture_wave(c);
    }
    Waveform wave;
    for (size_t i = 0; i < c.full_us.size(); ++i) {
        wave_append(wave, i % 2 == 0, c.full_us[i]);
    }
    return wave;
}

class Captures : public ScratchFiles, public ::testing::WithParamInterface<uint32_t> {
  protected:
    void SetUp() override {
        if (!std::ifstream(CAPTURES)) {
            GTEST_SKIP() << "no captures at " << CAPTURES;
        }
        ScratchFiles::SetUp();
    }
};

TEST_P(Captures, ComeOutAsTheirRecordsSay) {
    const uint32_t sample_us = GetParam();
    std::vector<Capture> captures;
    std::string error;
    ASSERT_TRUE(load_captures(CAPTURES, captures, error)) << error;
    ASSERT_FALSE(captures.empty());
    for (const Capture &c : captures) {
        SCOPED_TRACE(c.id);
        // The whole recording where there is one: a SIRC code counts when
        // its next frame agrees.
        const std::string wave = write("wave", wave_to_trace(capture_recording(c)));

        ProgramOptions o;
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.env = {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "ASAN_OPTIONS=verify_asan_link_order=0",
                 "TAVI_SIM_EXPORTED=18", "TAVI_SIM_WAVE=" + wave,
                 "TAVI_SIM_SAMPLE_US=" + std::to_string(sample_us)};
        const ProgramRun r = run_program(TAVIRECV_PATH, {"18", "255", "1"}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected_output(c));
    }
}

INSTANTIATE_TEST_SUITE_P(SampledEvery, Captures, ::testing::Values(10U, 50U, 100U),
                         [](const auto &info) { return std::to_string(info.param) + "us"; });

} // namespace
