// Frames that real remotes sent, recorded by others (the captures beside the
// project, in shared/captures), played through the built tavirecv on the
// sysfs stand-in at a few sampling periods. Each must print what its record
// expects, or the time-out where the receiver refuses it by design: 12-bit
// SIRC codes, codes too long for the buffer, bytes 0 and 1 both 0, and the
// frames of other formats. Skipped where the captures are absent.

#include "run_program.h"
#include "tavisim.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string CAPTURES = CAPTURES_DIR "/captures.jsonl";
const std::string TIMED_OUT = "00 \n";

// One record of the JSON lines file; only the fields used here, read by
// their names. None of the texts has escapes.
struct Capture {
    std::string id;
    std::string format;
    std::vector<int64_t> durations_us; // mark first
    std::optional<std::vector<int64_t>> expected_bytes;
    std::string other_kind;
};

// Where the value of "name" starts, or npos.
size_t value_at(const std::string &line, const std::string &name) {
    const size_t at = line.find("\"" + name + "\":");
    return at == std::string::npos ? at : line.find_first_not_of(' ', at + name.size() + 3);
}

std::string text_field(const std::string &line, const std::string &name) {
    const size_t at = value_at(line, name);
    if (at == std::string::npos || line[at] != '"') {
        return "";
    }
    return line.substr(at + 1, line.find('"', at + 1) - at - 1);
}

// A list of whole numbers; nullopt for null or a missing field.
std::optional<std::vector<int64_t>> number_list(const std::string &line, const std::string &name) {
    size_t at = value_at(line, name);
    if (at == std::string::npos || line[at] != '[') {
        return std::nullopt;
    }
    std::vector<int64_t> numbers;
    const size_t end = line.find(']', at);
    for (++at; at < end;) {
        size_t used = 0;
        numbers.push_back(std::stoll(line.substr(at, end - at), &used));
        at = line.find_first_not_of(", ", at + used);
    }
    return numbers;
}

std::vector<Capture> read_captures() {
    std::vector<Capture> captures;
    std::ifstream in(CAPTURES);
    for (std::string line; std::getline(in, line);) {
        if (line.find('{') == std::string::npos) {
            continue;
        }
        captures.push_back({text_field(line, "id"), text_field(line, "format"),
                            number_list(line, "durations_us").value_or(std::vector<int64_t>{}),
                            number_list(line, "expected_bytes"), text_field(line, "other_kind")});
    }
    return captures;
}

std::string printed(const std::vector<int64_t> &bytes) {
    std::string line;
    for (int64_t b : bytes) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X ", static_cast<unsigned>(b));
        line += text;
    }
    return line + "\n";
}

constexpr int64_t NEC_LEADER_SPACE_MIN_US = 3000;
constexpr size_t NEC_BYTES = 4;

// A frame of another format with a NEC leader space is read as NEC, each
// space longer than the middle between its shortest and its longest bit
// space a 1; the program prints it when it passes NEC's rules.
std::string as_nec(const std::vector<int64_t> &durations) {
    std::vector<int64_t> spaces;
    for (size_t i = 3; i < durations.size(); i += 2) {
        spaces.push_back(durations[i]);
    }
    if (spaces.size() != 8 * NEC_BYTES) {
        return TIMED_OUT;
    }
    const auto [shortest, longest] = std::minmax_element(spaces.begin(), spaces.end());
    const int64_t middle = (*shortest + *longest) / 2;
    std::vector<int64_t> bytes(NEC_BYTES, 0);
    for (size_t bit = 0; bit < spaces.size(); ++bit) {
        if (spaces[bit] > middle) {
            bytes[bit / 8] |= int64_t{1} << (bit % 8);
        }
    }
    if ((bytes[0] == 0 && bytes[1] == 0) || (bytes[2] ^ bytes[3]) != 0xFF) {
        return TIMED_OUT;
    }
    return printed(bytes);
}

// What tavirecv prints for the capture; nullopt where anything may come.
std::optional<std::string> expected_output(const Capture &c) {
    if (!c.expected_bytes) {
        if (c.durations_us.size() > 1 && c.durations_us[1] >= NEC_LEADER_SPACE_MIN_US) {
            return as_nec(c.durations_us);
        }
        // Read as SIRC, which has no check to refuse it by.
        if (c.other_kind == "RC6") {
            return std::nullopt;
        }
        return TIMED_OUT;
    }
    const std::vector<int64_t> &bytes = *c.expected_bytes;
    // A SIRC frame ends with its last bit's mark; its 7-bit command counts 8.
    const size_t sirc_count = (c.durations_us.size() - 1) / 2 + 1;
    if ((c.format == "SIRC" && sirc_count < 16) || bytes.size() >= 32 ||
        (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == 0)) {
        return TIMED_OUT;
    }
    return printed(bytes);
}

class Captures : public ::testing::TestWithParam<uint32_t> {
  protected:
    void SetUp() override {
        if (!std::ifstream(CAPTURES)) {
            GTEST_SKIP() << "no captures at " << CAPTURES;
        }
        dir_ = make_temp_dir("recv-captures");
    }
    void TearDown() override {
        if (!dir_.empty()) {
            remove_tree(dir_);
        }
    }
    std::string dir_;
};

TEST_P(Captures, ComeOutAsTheirRecordsSay) {
    const uint32_t sample_us = GetParam();
    const std::vector<Capture> captures = read_captures();
    ASSERT_FALSE(captures.empty());
    for (const Capture &c : captures) {
        SCOPED_TRACE(c.id);
        Waveform wave;
        for (size_t i = 0; i < c.durations_us.size(); ++i) {
            wave_append(wave, i % 2 == 0, static_cast<uint32_t>(c.durations_us[i]));
        }
        const std::string path = dir_ + "/wave";
        write_trace(path, wave);

        ProgramOptions o;
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.env = {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "ASAN_OPTIONS=verify_asan_link_order=0",
                 "TAVI_SIM_EXPORTED=18", "TAVI_SIM_WAVE=" + path,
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
