// Frames that real remotes sent, recorded by others (the captures beside the
// project, in shared/captures), played through the built tavirecv on the
// sysfs stand-in at a few sampling periods. Each must print what its record
// expects, or the time-out where the receiver refuses it by design: 12-bit
// SIRC codes, codes too long for the buffer, bytes 0 and 1 both 0, and the
// frames of other formats. Skipped where the captures are absent.

#include "captures.h"
#include "expected_lines.h"
#include "run_program.h"
#include "scratch_files.h"
#include "tavisim.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string CAPTURES = TAVI_CAPTURES_FILE;

constexpr uint32_t NEC_LEADER_SPACE_MIN_US = 3000;
constexpr size_t NEC_BYTES = 4;

// A frame of another format with a NEC leader space is read as NEC, each
// space longer than the middle between its shortest and its longest bit
// space a 1; the program prints it when it passes NEC's rules.
std::string as_nec(const std::vector<uint32_t> &durations) {
    std::vector<uint32_t> spaces;
    for (size_t i = 3; i < durations.size(); i += 2) {
        spaces.push_back(durations[i]);
    }
    if (spaces.size() != 8 * NEC_BYTES) {
        return TIMED_OUT.out;
    }
    const auto [shortest, longest] = std::minmax_element(spaces.begin(), spaces.end());
    const uint32_t middle = (*shortest + *longest) / 2;
    std::vector<uint8_t> bytes(NEC_BYTES, 0);
    for (size_t bit = 0; bit < spaces.size(); ++bit) {
        if (spaces[bit] > middle) {
            bytes[bit / 8] |= static_cast<uint8_t>(1U << (bit % 8));
        }
    }
    if ((bytes[0] == 0 && bytes[1] == 0) || (bytes[2] ^ bytes[3]) != 0xFF) {
        return TIMED_OUT.out;
    }
    return received_line(bytes);
}

// What tavirecv prints for the capture; nullopt where anything may come.
std::optional<std::string> expected_output(const Capture &c) {
    if (!c.has_expected) {
        if (c.frame_us.size() > 1 && c.frame_us[1] >= NEC_LEADER_SPACE_MIN_US) {
            return as_nec(c.frame_us);
        }
        // Read as SIRC, which has no check to refuse it by.
        if (c.other_kind == "RC6") {
            return std::nullopt;
        }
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
        const std::string wave = write("wave", wave_to_trace(capture_wave(c)));

        ProgramOptions o;
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.env = {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "ASAN_OPTIONS=verify_asan_link_order=0",
                 "TAVI_SIM_EXPORTED=18", "TAVI_SIM_WAVE=" + wave,
                 "TAVI_SIM_SAMPLE_US=" + std::to_string(sample_us)};
        const ProgramRun r = run_program(TAVIRECV_PATH, {"18", "255", "1"}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        if (const std::optional<std::string> expected = expected_output(c)) {
            EXPECT_EQ(r.out, *expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SampledEvery, Captures, ::testing::Values(10U, 50U, 100U),
                         [](const auto &info) { return std::to_string(info.param) + "us"; });

} // namespace
