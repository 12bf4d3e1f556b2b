// Paste-through: what tavirecv --all and --raw print, given unchanged to
// tavisend on its command line and in a file, goes out as the waveform that
// was recorded (each mark and space within a carrier cycle) and reads back
// as the same transmission. Both programs run on their stand-ins.

#include "expected_lines.h"
#include "run_program.h"
#include "scratch_files.h"
#include "standin_settings.h"
#include "transmission_text.h"
#include "transmissions.h"
#include "waves.h"

#include "tavibench/wave_import.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SAMPLE_US = 10;
constexpr uint32_t CYCLE_US = 26; // of the 38 kHz carrier that raw frames go out at

std::vector<std::string> words_of(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

IrTransmission parsed(const std::string &text) {
    IrTransmission t;
    IrTextError error;
    EXPECT_TRUE(ir_parse_transmission_text(text.data(), text.size(), t, error))
        << error.line << " " << error.token << ": " << error.reason << "\n"
        << text;
    return t;
}

// The frames of a waveform, split where a space is long enough to end one,
// and the gaps between them.
std::vector<Waveform> frames_of(const Waveform &wave) {
    std::vector<Waveform> frames(1);
    for (const WaveElement &e : wave) {
        if (!e.mark && e.us >= IR_FRAME_GAP_MIN_US) {
            frames.emplace_back();
        } else {
            frames.back().push_back(e);
        }
    }
    if (frames.back().empty()) {
        frames.pop_back(); // the dark after the last frame
    }
    return frames;
}

std::vector<uint32_t> gaps_of(const Waveform &wave) {
    std::vector<uint32_t> gaps;
    for (size_t i = 0; i + 1 < wave.size(); ++i) {
        if (!wave[i].mark && wave[i].us >= IR_FRAME_GAP_MIN_US) {
            gaps.push_back(wave[i].us);
        }
    }
    return gaps;
}

struct PasteCase {
    const char *name;
    const char *mode; // of the receiver
    Waveform press;
};

void PrintTo(const PasteCase &c, std::ostream *os) {
    *os << c.name;
}

class PasteThrough : public ScratchFiles, public testing::WithParamInterface<PasteCase> {
  protected:
    std::string receive(const Waveform &wave) {
        const std::string mode = GetParam().mode;
        const ProgramRun r = run_program(
            TAVIRECV_PATH, {mode, "18", "1"},
            standin_options({"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "TAVI_SIM_WAVE=" + write_wave(wave),
                             "TAVI_SIM_SAMPLE_US=" + std::to_string(SAMPLE_US)}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    }

    // tavisend's waveform for these arguments, and its echo.
    Waveform send(const std::vector<std::string> &args, std::string &echo) {
        const std::string trace = path("trace");
        std::vector<std::string> env = {"TAVI_SIM_TRACE=" + trace};
        if (!std::string(TAVI_WIRINGPI_PRELOAD).empty()) {
            env.push_back("LD_PRELOAD=" TAVI_WIRINGPI_PRELOAD);
        }
        const ProgramRun r = run_program(TAVISEND_PATH, args, standin_options(env));
        EXPECT_EQ(r.status, 0) << r.err;
        echo = r.out;
        Waveform wave;
        std::string error;
        EXPECT_TRUE(parse_waveform(read_file(trace), "trace", wave, error)) << error;
        return wave;
    }
};

TEST_P(PasteThrough, SendsTheRecordingAndReadsItBack) {
    const std::string printed = receive(GetParam().press);
    ASSERT_FALSE(printed.empty());
    ASSERT_NE(printed, TIMED_OUT.out);
    const IrTransmission recorded = parsed(printed);

    std::vector<std::string> args = {"18"};
    const std::vector<std::string> words = words_of(printed);
    args.insert(args.end(), words.begin(), words.end());
    std::string echo;
    const Waveform sent = send(args, echo);
    EXPECT_EQ(echo.substr(echo.find('\n') + 1),
              (recorded.frames[0].protocol == IR_RAW ? "carrier 38000\nduty 50\n" : "") + printed)
        << "the echo is what was pasted";
    std::string file_echo;
    const Waveform from_file = send({"--file", write("recorded.txt", printed), "18"}, file_echo);
    EXPECT_EQ(wave_to_trace(from_file), wave_to_trace(sent)) << "a file sends the same";

    // What went out is the recording, within a carrier cycle (the raw
    // frames; protocol frames go out with their protocol's own timing).
    const std::vector<Waveform> frames = frames_of(sent);
    const std::vector<uint32_t> gaps = gaps_of(sent);
    ASSERT_EQ(frames.size(), recorded.frame_count);
    ASSERT_EQ(gaps.size() + 1, frames.size());
    for (uint8_t f = 0; f < recorded.frame_count; ++f) {
        const IrFrame &frame = recorded.frames[f];
        SCOPED_TRACE("frame " + std::to_string(f) + " on the air");
        if (f > 0) {
            EXPECT_LE(std::abs(static_cast<double>(gaps[f - 1]) - frame.gap_before_us), CYCLE_US);
        }
        if (frame.protocol != IR_RAW) {
            continue;
        }
        ASSERT_EQ(frames[f].size(), frame.duration_count);
        for (uint16_t i = 0; i < frame.duration_count; ++i) {
            EXPECT_LE(std::abs(static_cast<double>(frames[f][i].us) -
                               recorded.durations[frame.first_duration + i]),
                      CYCLE_US)
                << "element " << i;
        }
    }
    // Read back: the same frames and gaps, each within a cycle and a sample.
    const IrTransmission again = parsed(receive(sent));
    expect_alike(recorded, again, CYCLE_US + SAMPLE_US);
}

// A press of an air conditioner's remote: two AEHA frames with other bytes,
// 30 ms apart; a TV's NEC code and its repeat codes, 40 and 96 ms apart; and
// a frame of no protocol at all.
Waveform air_conditioner() {
    return sequence(
        {pulse_distance_frame(AEHA_US, {0x11, 0xDA, 0x27, 0x00, 0xC5, 0x00, 0x00, 0xD7}, 64),
         space(29600),
         pulse_distance_frame(AEHA_US, {0x11, 0xDA, 0x27, 0x00, 0x42, 0x49, 0x05, 0xA2}, 64)});
}

Waveform nec_held() {
    const Waveform repeat = sequence({mark(9000), space(2250), mark(560)});
    return sequence({pulse_distance_frame(NEC_US, {0x04, 0xFB, 0x08, 0xF7}, 32), space(40000),
                     repeat, space(96000), repeat, space(96000), repeat});
}

Waveform unknown() {
    return sequence({mark(2700), space(900), mark(450), space(450), mark(450), space(900),
                     mark(900), space(450), mark(450), space(20000), mark(2700), space(900),
                     mark(900)});
}

INSTANTIATE_TEST_SUITE_P(Presses, PasteThrough,
                         testing::Values(PasteCase{"AirConditioner", "--all", air_conditioner()},
                                         PasteCase{"AirConditionerRaw", "--raw", air_conditioner()},
                                         PasteCase{"NecHeld", "--all", nec_held()},
                                         PasteCase{"NecHeldRaw", "--raw", nec_held()},
                                         PasteCase{"Unknown", "--all", unknown()}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
