// Inputs that once made tavirecv print codes that were never sent, played
// through the built program on the preloaded stand-in in every mode: the
// classic values (waiting for ever, and 0, 1, 2, 255 with a wait), the
// protocol that the input might be taken for, by name, --all, and the same on
// the character device. Each run may print the code that was sent, raw frames
// or a refusal, never another code. The files of other people's remotes are
// read from beside the project (../shared) and skipped where absent.

#include "captures.h"
#include "expected_lines.h"
#include "run_program.h"
#include "scratch_files.h"
#include "transmission_text.h"
#include "transmission_wave.h"
#include "wave_import.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string FLIPPER_IRDB = TAVI_FLIPPER_IRDB_DIR;
const std::string CAPTURES = TAVI_CAPTURES_FILE;

// ---------------------------------------------------------------- inputs

// A code in transmission text as its protocol sends it for one press.
Waveform sent(const std::string &text) {
    auto t = std::make_unique<IrTransmission>();
    IrTextError error;
    Waveform wave;
    std::string why;
    if (!ir_parse_transmission_text(text.data(), text.size(), *t, error) ||
        ir_apply_repeat_rule(*t) != IR_OK || !transmission_wave(*t, wave, why)) {
        ADD_FAILURE() << text << ": " << error.reason << why;
    }
    return wave;
}

// A level `us` long, `after_us` into element `index`.
Waveform spiked(const Waveform &wave, size_t index, uint64_t after_us, uint64_t us) {
    return painted(wave, element_start(wave, index) + after_us, us, !wave.at(index).mark);
}

// The last mark of the first frame with `us` of dark `after_us` into it.
Waveform last_mark_dropped(const Waveform &wave, uint64_t after_us, uint64_t us) {
    size_t last = 0;
    for (size_t i = 0; i < wave.size() && (wave[i].mark || wave[i].us < IR_FRAME_GAP_MIN_US); ++i) {
        last = wave[i].mark ? i : last;
    }
    return spiked(wave, last, after_us, us);
}

Waveform with_element(Waveform wave, size_t index, uint32_t us) {
    wave.at(index).us = us;
    return wave;
}

Waveform then_after(const Waveform &first, uint32_t gap_us, const Waveform &second) {
    return sequence({first, space(gap_us), second});
}

// One signal of a Flipper .ir file.
Waveform flipper_signal(const std::string &file, const std::string &name) {
    IrSignal signal;
    std::string error;
    if (!load_signal(FLIPPER_IRDB + "/" + file, name, signal, error)) {
        ADD_FAILURE() << error;
    }
    return signal.wave;
}

std::vector<std::string> flipper_signal_names(const std::string &file) {
    std::ifstream in(FLIPPER_IRDB + "/" + file);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("name: ", 0) == 0) {
            names.push_back(line.substr(6));
        }
    }
    return names;
}

bool load_capture(const std::string &id, Capture &found) {
    std::vector<Capture> all;
    std::string error;
    if (!load_captures(CAPTURES, all, error)) {
        return false;
    }
    for (const Capture &c : all) {
        if (c.id == id) {
            found = c;
            return true;
        }
    }
    ADD_FAILURE() << "no capture " << id;
    return false;
}

Waveform of_durations(const std::vector<uint32_t> &durations) {
    Waveform wave;
    for (size_t i = 0; i < durations.size(); ++i) {
        wave_append(wave, i % 2 == 0, durations[i]);
    }
    return wave;
}

// ---------------------------------------------------------------- cases

struct NeverSentCase {
    std::string name;
    Waveform played;
    uint32_t sample_us = 10;
    // The protocol that the input might be taken for, asked for by name.
    const char *named = "nec";
    // The codes that were sent, as the receiver names them: the only ones
    // that may come out.
    std::vector<std::string> sent;
    // --all must name a code sent: the press holds whole frames of it.
    bool named_in_all = false;
};

void PrintTo(const NeverSentCase &c, std::ostream *os) {
    *os << c.name;
}

const std::string NEC_CODE = "nec A5 5A 4D B2";
const std::string RC6_CODE = "rc6 E8 B9 01";

std::vector<NeverSentCase> made_cases() {
    std::vector<NeverSentCase> cases = {
        // A low that one sample sees ends a space early: the bit once read 0.
        {.name = "nec_low_of_15_us_in_a_space",
         .played = spiked(sent(NEC_CODE), 3, 200, 15),
         .sent = {NEC_CODE}},
        {.name = "nec_low_of_60_us_sampled_every_50_us",
         .played = spiked(sent(NEC_CODE), 3, 200, 60),
         .sample_us = 50,
         .sent = {NEC_CODE}},
        {.name = "nec_high_of_15_us_in_a_mark",
         .played = spiked(sent(NEC_CODE), 4, 200, 15),
         .sent = {NEC_CODE}},
        // Bi-phase once rounded SIRC's levels to halves.
        {.name = "sirc12_first_leader_1300_us",
         .played = with_element(sent("sirc12 00 01"), 0, 1300),
         .named = "rc5x",
         .sent = {"sirc12 00 01"},
         .named_in_all = true},
        {.name = "sirc12_first_leader_1725_us",
         .played = with_element(sent("sirc12 00 01"), 0, 1725),
         .named = "rc5x",
         .sent = {"sirc12 00 01"},
         .named_in_all = true},
        {.name = "a_dropout_of_250_us_in_rc6s_last_mark",
         .played = last_mark_dropped(sent(RC6_CODE), 250, 250),
         .named = "rc6",
         .sent = {RC6_CODE}},
        {.name = "a_dropout_of_300_us_in_rc6s_last_mark",
         .played = last_mark_dropped(sent(RC6_CODE), 300, 300),
         .named = "rc6",
         .sent = {RC6_CODE}},
        // The two merged into one AEHA frame of five bytes.
        {.name = "sharp_1_ms_after_aeha",
         .played = then_after(sent("aeha AE B3 FC"), 1000, sent("sharp 0F 29")),
         .named = "aeha",
         .sent = {"aeha AE B3 FC", "sharp 0F 29 01", "sharp 0F D6 02"}},
    };
    // Joined mid-frame: what is left of the first frame once read as RC5.
    for (const uint64_t at : {700U, 5000U, 10500U, 16800U}) {
        for (const char *code : {"sirc15 15 1A", "sirc20 28 07 1A"}) {
            const std::string protocol = std::string(code).substr(0, 6);
            cases.push_back({.name = protocol + "_joined_" + std::to_string(at) + "_us_in",
                             .played = joined_at(sent(code), at),
                             .named = "rc5",
                             .sent = {code},
                             .named_in_all = true});
        }
    }
    return cases;
}

// Cases from the files beside the project; none where they are absent.
std::vector<NeverSentCase> file_cases() {
    std::vector<NeverSentCase> cases;
    // A lamp remote, bi-phase at some 520 us: once every button rc5 1F 3F 01.
    const std::string lamp = "Miscellaneous/EsyLux/esylux_em10425509.ir";
    for (const std::string &button : flipper_signal_names(lamp)) {
        cases.push_back({.name = "lamp_" + button,
                         .played = flipper_signal(lamp, button),
                         .named = "rc5",
                         .sent = {}});
    }
    // Pulse distance with bit spaces of 343 and 924 us under an AEHA-like
    // leader: once all-zero AEHA bytes.
    if (!flipper_signal_names("ACs/Daikin/Daikin_AC.ir").empty()) {
        cases.push_back({.name = "air_conditioner_at_another_unit",
                         .played = flipper_signal("ACs/Daikin/Daikin_AC.ir", "POWER"),
                         .named = "aeha",
                         .sent = {}});
    }
    Capture samsung;
    if (std::ifstream(CAPTURES) && load_capture("other-012-samsung-bn59-01247a-c", samsung)) {
        // Once Kaseikyo's zero bytes under a leader taken for AEHA's.
        Waveform wave = of_durations(samsung.frame_us);
        wave[1].us = wave[1].us * 13 / 10;
        cases.push_back({.name = "samsung_leader_space_30_percent_long",
                         .played = wave,
                         .named = "kaseikyo",
                         .sent = {"samsung32 07 07 15 EA"}});
    }
    Capture philips;
    if (std::ifstream(CAPTURES) && load_capture("other-010-philips-tv-universal-stop", philips)) {
        cases.push_back({.name = "a_dropout_in_the_rc6_captures_last_mark",
                         .played = last_mark_dropped(of_durations(philips.frame_us), 250, 250),
                         .named = "rc6",
                         .sent = {"rc6 00 31 01"}});
    }
    return cases;
}

// ---------------------------------------------------------------- modes

// A mode's arguments; NAMED stands for the case's protocol.
const std::string NAMED = "NAMED";

struct Mode {
    const char *name;
    std::vector<std::string> args;
    // The classic value: which codes its line may show; -1 for a recording
    // mode, which prints transmission text.
    int32_t classic_value;
    bool waits_for_ever = false;
    bool records_all = false;
};

const Mode MODES[] = {
    {"classic_waiting_for_ever", {"18"}, 255, true},
    {"classic_aeha", {"18", "0", "1"}, 0},
    {"classic_nec", {"18", "1", "1"}, 1},
    {"classic_sirc", {"18", "2", "1"}, 2},
    {"classic_any", {"18", "255", "1"}, 255},
    {"named", {"18", NAMED, "1"}, -1},
    {"all", {"--all", "18", "1"}, -1, false, true},
    {"chardev_classic_any", {"--chardev", "18", "255", "1"}, 255},
    {"chardev_named", {"--chardev", "18", NAMED, "1"}, -1},
    {"chardev_all", {"--chardev", "--all", "18", "1"}, -1, false, true},
};

// The codes as the receiver names them.
std::vector<IrCode> codes_of(const std::vector<std::string> &texts) {
    std::vector<IrCode> codes;
    auto t = std::make_unique<IrTransmission>();
    for (const std::string &text : texts) {
        IrTextError error;
        EXPECT_TRUE(ir_parse_transmission_text(text.data(), text.size(), *t, error)) << text;
        codes.push_back(t->frames[0]);
    }
    return codes;
}

bool same_code(const IrCode &a, const IrCode &b) {
    return a.protocol == b.protocol && a.byte_count == b.byte_count &&
           std::equal(a.bytes, a.bytes + a.byte_count, b.bytes);
}

// Whether the classic value takes the protocol's frames.
bool classic_takes(int32_t value, uint8_t protocol) {
    const bool aeha = protocol == IR_PROTOCOL_AEHA || protocol == IR_PROTOCOL_KASEIKYO;
    const bool nec = protocol == IR_PROTOCOL_NEC;
    const bool sirc = protocol == IR_PROTOCOL_SIRC15 || protocol == IR_PROTOCOL_SIRC20;
    return (value == 0 && aeha) || (value == 1 && nec) || (value == 2 && sirc) ||
           (value == 255 && (aeha || nec || sirc));
}

// What a classic run may end with: its time-out, or waiting on; or the line
// of a code sent that its value takes.
void expect_classic(const ProgramRun &r, const Mode &mode, const std::vector<IrCode> &codes) {
    const Ending refusal = mode.waits_for_ever ? WAITS_ON : TIMED_OUT;
    if (r.out == refusal.out && r.err == refusal.err && r.status == refusal.status) {
        return;
    }
    for (const IrCode &c : codes) {
        if (classic_takes(mode.classic_value, c.protocol) &&
            r.out == received_line(std::vector<uint8_t>(c.bytes, c.bytes + c.byte_count))) {
            EXPECT_EQ(r.status, 0);
            return;
        }
    }
    ADD_FAILURE() << "printed " << r.out << r.err << "status " << r.status;
}

// What a recording may print: the time-out, or frames each raw or a code
// sent. True when it named a code sent.
bool expect_recording(const ProgramRun &r, const std::vector<IrCode> &codes) {
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.out == TIMED_OUT.out) {
        return false;
    }
    auto t = std::make_unique<IrTransmission>();
    IrTextError error;
    EXPECT_TRUE(ir_parse_transmission_text(r.out.data(), r.out.size(), *t, error))
        << error.reason << "\n"
        << r.out;
    bool named = false;
    for (uint8_t f = 0; f < t->frame_count; ++f) {
        const IrFrame &frame = t->frames[f];
        if (frame.protocol == IR_RAW) {
            continue;
        }
        const bool sent_code = std::any_of(codes.begin(), codes.end(),
                                           [&](const IrCode &c) { return same_code(c, frame); });
        EXPECT_TRUE(sent_code) << "frame " << f + 1 << " named a code never sent:\n" << r.out;
        named = named || sent_code;
    }
    return named;
}

class NeverSent : public ScratchFiles, public testing::WithParamInterface<NeverSentCase> {
  protected:
    ProgramRun run(const Mode &mode, const NeverSentCase &c, const std::string &wave) const {
        std::vector<std::string> args;
        for (const std::string &a : mode.args) {
            args.push_back(a == NAMED ? c.named : a);
        }
        const uint64_t samples = wave_duration_us(c.played) / c.sample_us;
        std::vector<std::string> env = {"LD_PRELOAD=" TAVISIM_SYSFS_PATH, "TAVI_SIM_WAVE=" + wave,
                                        "TAVI_SIM_SAMPLE_US=" + std::to_string(c.sample_us),
                                        // Enough for the input and 2 s after it.
                                        "TAVI_SIM_MAX_SAMPLES=" +
                                            std::to_string(samples + 2'000'000 / c.sample_us)};
        if (args[0] != "--chardev") {
            env.emplace_back("TAVI_SIM_EXPORTED=18");
        }
        return run_program(TAVIRECV_PATH, args, standin_options(env));
    }

    void check_every_mode(const NeverSentCase &c) {
        const std::string wave = write_wave(c.played);
        const std::vector<IrCode> codes = codes_of(c.sent);
        for (const Mode &mode : MODES) {
            SCOPED_TRACE(mode.name);
            const ProgramRun r = run(mode, c, wave);
            ASSERT_FALSE(r.timed_out);
            if (mode.classic_value >= 0) {
                expect_classic(r, mode, codes);
                continue;
            }
            const bool named = expect_recording(r, codes);
            if (c.named_in_all && mode.records_all) {
                EXPECT_TRUE(named) << "its whole frames came out raw:\n" << r.out;
            }
        }
    }
};

TEST_P(NeverSent, GivesTheCodeSentRawOrARefusalInEveryMode) {
    check_every_mode(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Made, NeverSent, testing::ValuesIn(made_cases()),
                         [](const auto &info) { return info.param.name; });

// Skipped, with the reason, where the files are absent.
class NeverSentFromFiles : public NeverSent {
  protected:
    void SetUp() override {
        if (!std::ifstream(CAPTURES) || !std::ifstream(FLIPPER_IRDB + "/ACs/Daikin/Daikin_AC.ir")) {
            GTEST_SKIP() << "no captures at " << CAPTURES << " or files under " << FLIPPER_IRDB;
        }
        NeverSent::SetUp();
    }
};

TEST_P(NeverSentFromFiles, GivesTheCodeSentRawOrARefusalInEveryMode) {
    check_every_mode(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Others, NeverSentFromFiles, testing::ValuesIn(file_cases()),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             for (char &ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NeverSentFromFiles);

} // namespace
