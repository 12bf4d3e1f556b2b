// Frames that real remotes sent, recorded by others (the captures beside the
// project, in shared/captures), played through the built tavirecv on the
// sysfs stand-in at a few sampling periods. Each must print what its record
// expects, or the time-out where the receiver refuses it by design: 12-bit
// SIRC codes, codes too long for the buffer, bytes 0 and 1 both 0, and every
// frame of another protocol. Each whole recording, played into --all, comes
// out with every frame and gap, is sent back by tavisend as printed, and
// reads back the same. Skipped where the captures are absent.

#include "captures.h"
#include "expected_lines.h"
#include "ir_frame.h"
#include "run_program.h"
#include "scratch_files.h"
#include "standin_settings.h"
#include "tavisim.h"
#include "transmission_decoder.h"
#include "transmission_text.h"
#include "transmissions.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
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

// ---------------------------------------------------------------- whole transmissions

constexpr uint32_t SAMPLE_US = 10;
constexpr uint32_t CYCLE_US = 26; // of the 38 kHz carrier raw frames go out at

// The capture's frames as the receiver splits them: at every space long
// enough to end a frame; a space after the last mark is no part of it, and
// a lone noise pulse is no frame (its time joins the gap around it).
std::vector<std::vector<uint32_t>> frames_of(std::vector<uint32_t> durations,
                                             std::vector<uint32_t> &gaps) {
    if (durations.size() % 2 == 0) {
        durations.pop_back();
    }
    std::vector<std::vector<uint32_t>> frames(1);
    std::vector<uint32_t> ends; // the gap after each frame
    for (size_t i = 0; i < durations.size(); ++i) {
        if (i % 2 == 1 && durations[i] >= IR_FRAME_GAP_MIN_US) {
            ends.push_back(durations[i]);
            frames.emplace_back();
        } else {
            frames.back().push_back(durations[i]);
        }
    }
    std::vector<std::vector<uint32_t>> kept;
    gaps.clear();
    uint32_t dark = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        const uint32_t after = f < ends.size() ? ends[f] : 0;
        if (frames[f].size() == 1 && frames[f][0] < IR_NOISE_PULSE_MAX_US) {
            dark += frames[f][0] + after;
            continue;
        }
        if (!kept.empty()) {
            gaps.push_back(dark);
        }
        kept.push_back(frames[f]);
        dark = after;
    }
    return kept;
}

class WholeCaptures : public Captures {
  protected:
    std::string receive(const std::string &wave_file) const {
        const ProgramRun r =
            run_program(TAVIRECV_PATH, {"--all", "18", "1"},
                        standin_options({"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "TAVI_SIM_EXPORTED=18",
                                         "TAVI_SIM_WAVE=" + wave_file,
                                         "TAVI_SIM_SAMPLE_US=" + std::to_string(SAMPLE_US)}));
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

TEST_P(WholeCaptures, EveryFrameComesOutAndGoesBackAndForth) {
    (void)GetParam();
    std::vector<Capture> captures;
    std::string error;
    ASSERT_TRUE(load_captures(CAPTURES, captures, error)) << error;
    auto transmission = std::make_unique<IrTransmission>();
    auto again = std::make_unique<IrTransmission>();
    for (const Capture &c : captures) {
        SCOPED_TRACE(c.id);
        const std::string printed = receive(write("wave", wave_to_trace(capture_recording(c))));
        IrTextError text_error;
        ASSERT_TRUE(
            ir_parse_transmission_text(printed.data(), printed.size(), *transmission, text_error))
            << text_error.reason << "\n"
            << printed;
        std::vector<uint32_t> gaps;
        const auto frames = frames_of(c.full_us.empty() ? c.frame_us : c.full_us, gaps);
        ASSERT_EQ(transmission->frame_count, frames.size()) << printed;
        for (uint8_t f = 0; f < transmission->frame_count; ++f) {
            const IrFrame &frame = transmission->frames[f];
            SCOPED_TRACE("frame " + std::to_string(f));
            if (f > 0) {
                EXPECT_LE(std::abs(static_cast<double>(frame.gap_before_us) - gaps[f - 1]),
                          SAMPLE_US);
            }
            // Every first frame that the record gives bytes for is named,
            // with those bytes (SIRC's confirmed by the frame after it).
            if (f == 0 && c.has_expected) {
                EXPECT_NE(frame.protocol, IR_RAW) << printed;
                EXPECT_EQ(std::vector<uint8_t>(frame.bytes, frame.bytes + frame.byte_count),
                          c.expected);
            }
            if (frame.protocol != IR_RAW) {
                continue;
            }
            ASSERT_EQ(frame.duration_count, frames[f].size());
            for (uint16_t i = 0; i < frame.duration_count; ++i) {
                EXPECT_LE(std::abs(static_cast<double>(
                                       transmission->durations[frame.first_duration + i]) -
                                   frames[f][i]),
                          SAMPLE_US)
                    << "element " << i;
            }
        }

        // Sent back as printed, and recorded again: the same frames and gaps.
        std::vector<std::string> args = {"18"};
        std::istringstream words(printed);
        for (std::string w; words >> w;) {
            args.push_back(w);
        }
        const std::string trace = path("trace");
        std::vector<std::string> send_env = {"TAVI_SIM_TRACE=" + trace};
        if (!std::string(TAVI_WIRINGPI_PRELOAD).empty()) {
            send_env.push_back("LD_PRELOAD=" TAVI_WIRINGPI_PRELOAD);
        }
        const ProgramRun sent = run_program(TAVISEND_PATH, args, standin_options(send_env));
        ASSERT_EQ(sent.status, 0) << sent.err;
        const std::string back = receive(trace);
        ASSERT_TRUE(ir_parse_transmission_text(back.data(), back.size(), *again, text_error))
            << text_error.reason;
        SCOPED_TRACE("read back: " + back);
        expect_alike(*transmission, *again, CYCLE_US + SAMPLE_US);
    }
}

INSTANTIATE_TEST_SUITE_P(SampledEvery, WholeCaptures, ::testing::Values(SAMPLE_US),
                         [](const auto &info) { return std::to_string(info.param) + "us"; });

} // namespace
