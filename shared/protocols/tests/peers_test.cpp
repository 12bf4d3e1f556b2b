// The protocols against independent implementations made for this field:
// Debian's lirc (irsimsend's encoders and irsimreceive's decoders, driven by
// lircd.conf files written here from the protocols' published timings) and
// v4l-utils' ir-ctl (the kernel's encoders, in user space, on a stand-in
// lirc device). Every encoder here is decoded by lirc; every decoder here
// reads lirc's encoders and, where it has one, ir-ctl's. Random codes of
// each protocol. Skipped, saying so, where the tools are not installed
// (scripts/test installs them: scripts/install-deps test).

#include "aeha.h"
#include "ir_forms.h"
#include "ir_frame.h"
#include "protocol_codes.h"
#include "transmission_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool installed(const char *tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a run printed on standard output.
std::string output_of(const std::string &command) {
    std::string text;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            text.append(buffer, got);
        }
        pclose(pipe);
    }
    return text;
}

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// ---------------------------------------------------------------- lirc

// A protocol as a lircd.conf remote: its timing lines, and its codes as lirc
// numbers (the bits in the order they go on the air, the first the most
// significant).
struct LircRemote {
    uint8_t protocol;
    std::string timing;
    uint64_t (*code)(const IrFrame &frame);
    int sends = 1; // of each key by irsimsend: SIRC's three frames
};

// Pulse-distance and pulse-width frames: `bits` bits of the bytes, least
// significant first, bit `skip` of byte 0 left out (SIRC's bit 7).
uint64_t air_order(const IrFrame &frame, uint16_t bits, bool skip_bit_7) {
    uint64_t code = 0;
    for (uint16_t i = 0; i < bits; ++i) {
        const uint16_t at = skip_bit_7 && i >= 7 ? i + 1 : i;
        code = (code << 1) | ((frame.bytes[at / 8] >> (at % 8)) & 1U);
    }
    return code;
}

uint64_t all_bytes(const IrFrame &f) {
    return air_order(f, 8 * f.byte_count, false);
}
uint64_t sirc12(const IrFrame &f) {
    return air_order(f, 12, true);
}
uint64_t sirc15(const IrFrame &f) {
    return air_order(f, 15, true);
}
uint64_t sirc20(const IrFrame &f) {
    return air_order(f, 20, true);
}
// NEC42's 42 bits: the address, the 13 bits after it, command, its
// complement, each least significant bit first.
uint64_t nec42(const IrFrame &f) {
    uint64_t code = 0;
    const auto append = [&code](uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            code = (code << 1) | ((value >> i) & 1U);
        }
    };
    append(f.bytes[0] | (uint32_t{f.bytes[1]} << 8), 13);
    append(f.bytes[2] | (uint32_t{f.bytes[3]} << 8), 13);
    append(f.bytes[4], 8);
    append(f.bytes[5], 8);
    return code;
}
// RCA's address and command, most significant bit first, then both inverted.
uint64_t rca(const IrFrame &f) {
    const uint64_t code = uint64_t{f.bytes[0]} << 8 | f.bytes[1];
    return code << 12 | (~code & 0xFFF);
}
// Sharp's 15 bits: address, command, the two trailing bits.
uint64_t sharp(const IrFrame &f) {
    const uint8_t bits[2] = {static_cast<uint8_t>((f.bytes[0] & 0x1F) | (f.bytes[1] << 5)),
                             static_cast<uint8_t>((f.bytes[1] >> 3) | (f.bytes[2] << 5))};
    IrFrame packed;
    packed.bytes[0] = bits[0];
    packed.bytes[1] = bits[1];
    return air_order(packed, 15, false);
}
// RC5 after the first start bit (lirc's plead): the second start bit (the
// inverse of command bit 6), toggle, address, command.
uint64_t rc5(const IrFrame &f) {
    const uint64_t second_start = (f.bytes[1] & 0x40) != 0 ? 0 : 1;
    return second_start << 12 | uint64_t{f.bytes[2]} << 11 | uint64_t{f.bytes[0]} << 6 |
           (f.bytes[1] & 0x3F);
}
// lirc's RC6 bits are the inverse of the protocol's: the trailer (toggle)
// and the 16 bits after the start bit and mode 0.
uint64_t rc6(const IrFrame &f) {
    const uint64_t bits = uint64_t{f.bytes[2]} << 16 | uint64_t{f.bytes[0]} << 8 | f.bytes[1];
    return ~bits & 0x1FFFF;
}
uint64_t rc6_mce(const IrFrame &f) {
    const uint64_t bits = uint64_t{f.bytes[0]} << 24 | uint64_t{f.bytes[1]} << 16 |
                          uint64_t{f.bytes[2]} << 8 | f.bytes[3];
    return ~bits & 0xFFFFFFFF;
}

std::string pulse_distance(const char *header, const char *one, const char *zero,
                           const char *ptrail, int bits, int gap) {
    return "  bits " + std::to_string(bits) +
           "\n  flags SPACE_ENC|CONST_LENGTH\n  eps 30\n  aeps 100\n  header " + header +
           "\n  one " + one + "\n  zero " + zero + "\n  ptrail " + ptrail + "\n  gap " +
           std::to_string(gap) + "\n";
}

std::string sony(int bits) {
    return "  bits " + std::to_string(bits) +
           "\n  flags SPACE_ENC|CONST_LENGTH\n  eps 30\n  aeps 100\n  header 2400 600\n"
           "  one 1200 600\n  zero 600 600\n  gap 45000\n";
}

const std::vector<LircRemote> LIRC_REMOTES = {
    {IR_PROTOCOL_NEC, pulse_distance("9000 4500", "562 1687", "562 562", "562", 32, 108000),
     all_bytes},
    {IR_PROTOCOL_SAMSUNG32, pulse_distance("4500 4500", "562 1687", "562 562", "562", 32, 108000),
     all_bytes},
    {IR_PROTOCOL_JVC, pulse_distance("8400 4200", "525 1575", "525 525", "525", 16, 60000),
     all_bytes},
    {IR_PROTOCOL_AEHA, pulse_distance("3400 1700", "425 1275", "425 425", "425", 40, 130000),
     all_bytes},
    {IR_PROTOCOL_KASEIKYO, pulse_distance("3456 1728", "432 1296", "432 432", "432", 48, 130000),
     all_bytes},
    {IR_PROTOCOL_SIRC12, sony(12), sirc12, 3},
    {IR_PROTOCOL_SIRC15, sony(15), sirc15, 3},
    {IR_PROTOCOL_SIRC20, sony(20), sirc20, 3},
    {IR_PROTOCOL_RC5,
     "  bits 13\n  flags RC5|CONST_LENGTH\n  eps 30\n  aeps 100\n  one 889 889\n"
     "  zero 889 889\n  plead 889\n  gap 113778\n",
     rc5},
    {IR_PROTOCOL_RC5X,
     "  bits 13\n  flags RC5|CONST_LENGTH\n  eps 30\n  aeps 100\n  one 889 889\n"
     "  zero 889 889\n  plead 889\n  gap 113778\n",
     rc5},
    {IR_PROTOCOL_RC6,
     "  bits 17\n  flags RC6|CONST_LENGTH\n  eps 30\n  aeps 100\n  header 2666 889\n"
     "  one 444 444\n  zero 444 444\n  pre_data_bits 4\n  pre_data 0x7\n  rc6_mask 0x10000\n"
     "  gap 107000\n",
     rc6},
    {IR_PROTOCOL_RC6_MCE,
     "  bits 32\n  flags RC6|CONST_LENGTH\n  eps 30\n  aeps 100\n  header 2666 889\n"
     "  one 444 444\n  zero 444 444\n  pre_data_bits 5\n  pre_data 0x3\n"
     "  rc6_mask 0x100000000\n  gap 107000\n",
     rc6_mce},
    // The twin follows 165 units of 264 us after the stop mark.
    {IR_PROTOCOL_SHARP,
     "  bits 15\n  flags SPACE_ENC\n  eps 30\n  aeps 100\n  one 264 1848\n  zero 264 792\n"
     "  ptrail 264\n  gap 43560\n",
     sharp},
    {IR_PROTOCOL_DENON,
     "  bits 15\n  flags SPACE_ENC\n  eps 30\n  aeps 100\n  one 264 1848\n  zero 264 792\n"
     "  ptrail 264\n  gap 43560\n",
     sharp},
    {IR_PROTOCOL_NEC42, pulse_distance("9000 4500", "562 1687", "562 562", "562", 42, 108000),
     nec42},
    // NEC's frame at 40 kHz: every length 38/40 of NEC's.
    {IR_PROTOCOL_PIONEER, pulse_distance("8544 4272", "534 1602", "534 534", "534", 32, 108000),
     all_bytes},
    {IR_PROTOCOL_RCA, pulse_distance("4000 4000", "500 2000", "500 1000", "500", 24, 64000), rca},
};

constexpr int CODES = 12;
// Between presses, longer than any frame period.
constexpr uint32_t PRESS_GAP_US = 150'000;

// The frames that a press of each code sends: its frames by the repeat rule.
// The first code is the protocol's highest (its longest frame), then random
// ones.
std::vector<IrTransmission> presses_of(uint8_t protocol, std::mt19937 &random) {
    std::vector<IrTransmission> presses(CODES);
    for (IrTransmission &press : presses) {
        const std::vector<uint8_t> picked =
            &press == &presses[0] ? highest_code(protocol) : random_code(protocol, random);
        std::vector<uint8_t> code = decoded_code(protocol, picked);
        if (protocol == IR_PROTOCOL_AEHA) {
            code.resize(5); // a lirc remote's codes have one length
        }
        ir_clear(press);
        ir_add_protocol_frame(press, protocol, code.data(), code.size(), 0);
        ir_apply_repeat_rule(press);
    }
    return presses;
}

std::string frame_text(const IrFrame &frame) {
    return code_text(frame.protocol,
                     std::vector<uint8_t>(frame.bytes, frame.bytes + frame.byte_count));
}

// A frame as the decoder here names it once received.
std::string received_text(const IrFrame &frame) {
    return code_text(received_as(frame.protocol),
                     std::vector<uint8_t>(frame.bytes, frame.bytes + frame.byte_count));
}

// A remote with one key per frame of the presses, K<press>_<frame>.
std::string lircd_conf(const LircRemote &remote, const std::vector<IrTransmission> &presses) {
    std::string conf = "begin remote\n  name peer\n" + remote.timing + "  begin codes\n";
    for (size_t p = 0; p < presses.size(); ++p) {
        // A SIRC press repeats one key; Sharp's sends two, the frame and its twin.
        const uint8_t keys =
            remote.protocol == IR_PROTOCOL_SHARP || remote.protocol == IR_PROTOCOL_DENON ? 2 : 1;
        for (uint8_t f = 0; f < keys; ++f) {
            conf += "    K" + std::to_string(p) + "_" + std::to_string(f) + " " +
                    hex(remote.code(presses[p].frames[f])) + "\n";
        }
    }
    return conf + "  end codes\nend remote\n";
}

// "pulse N" and "space N" lines into durations, mark first and last.
std::vector<uint32_t> durations_of_mode2(const std::string &text) {
    std::vector<uint32_t> durations;
    std::istringstream in(text);
    std::string kind;
    uint32_t us = 0;
    while (in >> kind >> us) {
        const bool mark = kind == "pulse";
        if (durations.empty() && !mark) {
            continue;
        }
        if (!durations.empty() && (durations.size() % 2 == 0) != mark) {
            durations.back() += us; // two of a level in a row
        } else {
            durations.push_back(us);
        }
    }
    if (durations.size() % 2 == 0 && !durations.empty()) {
        durations.pop_back();
    }
    return durations;
}

class Lirc : public testing::TestWithParam<LircRemote> {
  protected:
    void SetUp() override {
        if (!installed("irsimsend") || !installed("irsimreceive")) {
            GTEST_SKIP() << "lirc's irsimsend and irsimreceive are not installed";
        }
        dir = testing::TempDir() + "lirc-" + std::to_string(getpid()) + "-" +
              ir_protocol_info(GetParam().protocol).name + "/";
        std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    }
    std::string dir;
};

// irsimreceive on every press, played PRESS_GAP_US apart: each press's key
// (and its twin's) once, in order.
void expect_lirc_decodes(const LircRemote &remote, const std::vector<IrTransmission> &presses,
                         const std::string &dir) {
    std::ofstream(dir + "peer.conf") << lircd_conf(remote, presses);

    // Every press as mode2 lines after a long dark.
    std::string mode2 = "space 100000\n";
    std::vector<std::string> expected;
    for (size_t p = 0; p < presses.size(); ++p) {
        for (uint8_t f = 0; f < presses[p].frame_count; ++f) {
            const IrFrame &frame = presses[p].frames[f];
            uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS];
            uint16_t count = 0;
            ASSERT_EQ(
                ir_encode_frame(presses[p], frame, durations, IR_TRANSMISSION_MAX_DURATIONS, count),
                IR_OK);
            if (f > 0) {
                mode2 += "space " + std::to_string(frame.gap_before_us) + "\n";
            }
            for (uint16_t i = 0; i < count; ++i) {
                mode2 += (i % 2 == 0 ? "pulse " : "space ") + std::to_string(durations[i]) + "\n";
            }
        }
        mode2 += "space " + std::to_string(PRESS_GAP_US) + "\n";
        const bool twins = presses[p].frame_count == 2;
        expected.push_back("K" + std::to_string(p) + "_0");
        if (twins) {
            expected.push_back("K" + std::to_string(p) + "_1");
        }
    }
    std::ofstream(dir + "sent.mode2") << mode2;

    // irsimreceive prints "code repeat key remote"; a key's repeats count up.
    // (It leaves a dummy.out in the folder it runs in.)
    const std::string got =
        output_of("cd " + dir + " && irsimreceive peer.conf sent.mode2 2>/dev/null");
    std::vector<std::string> keys;
    std::istringstream lines(got);
    for (std::string code, repeat, key, name; lines >> code >> repeat >> key >> name;) {
        if (repeat == "00") {
            keys.push_back(key);
        }
    }
    EXPECT_EQ(keys, expected) << got;
}

TEST_P(Lirc, DecodesWhatTheEncoderHereSends) {
    const LircRemote &remote = GetParam();
    std::mt19937 random(remote.protocol * 31U);
    expect_lirc_decodes(remote, presses_of(remote.protocol, random), dir);
}

TEST_P(Lirc, EncodesWhatTheDecoderHereNames) {
    const LircRemote &remote = GetParam();
    std::mt19937 random(remote.protocol * 37U);
    const std::vector<IrTransmission> presses = presses_of(remote.protocol, random);
    std::ofstream(dir + "peer.conf") << lircd_conf(remote, presses);

    // irsimsend writes simsend.out in the folder it runs in: every key once
    // (SIRC's three times), one after the other.
    const std::string send = "cd " + dir + " && irsimsend -s 100000 -c " +
                             std::to_string(remote.sends) + " peer.conf >/dev/null 2>&1";
    ASSERT_EQ(std::system(send.c_str()), 0);
    const std::vector<uint32_t> recording = durations_of_mode2(read_text(dir + "simsend.out"));
    IrTransmission received;
    ASSERT_EQ(ir_decode_transmission(recording.data(), recording.size(), received), IR_OK);

    std::vector<std::string> expected;
    for (const IrTransmission &press : presses) {
        for (uint8_t f = 0; f < press.frame_count; ++f) {
            expected.push_back(received_text(press.frames[f]));
        }
    }
    std::vector<std::string> got;
    for (uint8_t f = 0; f < received.frame_count; ++f) {
        got.push_back(frame_text(received.frames[f]));
    }
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Lirc, testing::ValuesIn(LIRC_REMOTES),
                         [](const testing::TestParamInfo<LircRemote> &info) {
                             std::string name = ir_protocol_info(info.param.protocol).name;
                             for (char &c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

// Every parsed signal of the Flipper-IRDB files beside the project
// (shared/flipper-irdb), as tavisend reads and sends it, decoded by lirc
// with its protocol's remote.
TEST(FlipperIrdbLirc, DecodesEveryParsedSignal) {
    if (!installed("irsimreceive")) {
        GTEST_SKIP() << "lirc's irsimreceive is not installed";
    }
    std::vector<FlipperSignal> signals;
    if (!flipper_irdb_signals(signals)) {
        GTEST_SKIP() << "no Flipper-IRDB files beside the project (../shared/flipper-irdb)";
    }
    // The presses of each protocol, each code once (a lirc remote holds a
    // code under one key).
    std::vector<std::vector<IrTransmission>> presses(LIRC_REMOTES.size());
    std::vector<std::vector<std::string>> codes(LIRC_REMOTES.size());
    IrTransmission press;
    for (const FlipperSignal &signal : signals) {
        IrFormResult result;
        IrFormError error;
        if (signal.protocol.empty()) {
            continue;
        }
        ASSERT_TRUE(ir_read_form(signal.text.data(), signal.text.size(), IrFormRequest{}, press,
                                 result, error))
            << signal.where << ": " << error.reason;
        ASSERT_EQ(ir_apply_repeat_rule(press), IR_OK) << signal.where;
        size_t r = 0;
        while (r < LIRC_REMOTES.size() && LIRC_REMOTES[r].protocol != press.frames[0].protocol) {
            ++r;
        }
        ASSERT_LT(r, LIRC_REMOTES.size()) << signal.where << ": no lirc remote of its protocol";
        const std::string code = frame_text(press.frames[0]);
        if (std::find(codes[r].begin(), codes[r].end(), code) == codes[r].end()) {
            codes[r].push_back(code);
            presses[r].push_back(press);
        }
    }
    for (size_t r = 0; r < LIRC_REMOTES.size(); ++r) {
        if (presses[r].empty()) {
            continue;
        }
        const char *name = ir_protocol_info(LIRC_REMOTES[r].protocol).name;
        SCOPED_TRACE(name);
        const std::string dir =
            testing::TempDir() + "lirc-flipper-" + std::to_string(getpid()) + "-" + name + "/";
        std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
        expect_lirc_decodes(LIRC_REMOTES[r], presses[r], dir);
    }
}

// ---------------------------------------------------------------- ir-ctl

// A protocol as ir-ctl's scancodes (the kernel's layout of each).
struct IrCtlProtocol {
    uint8_t protocol;
    const char *name;
    uint64_t (*scancode)(const IrFrame &frame);
    uint8_t sends; // of the scancode, back to back: SIRC needs its repeat
};

uint64_t nec_scancode(const IrFrame &f) {
    return uint64_t{f.bytes[0]} << 8 | f.bytes[2];
}
uint64_t necx_scancode(const IrFrame &f) {
    return uint64_t{f.bytes[0]} << 16 | uint64_t{f.bytes[1]} << 8 | f.bytes[2];
}
uint64_t sony_scancode(const IrFrame &f) {
    return uint64_t{f.bytes[1]} << 16 | f.bytes[0];
}
uint64_t sony20_scancode(const IrFrame &f) {
    const uint32_t after_command = f.bytes[1] | (uint32_t{f.bytes[2]} << 8);
    return uint64_t{after_command & 0x1F} << 16 | uint64_t{after_command >> 5} << 8 | f.bytes[0];
}
uint64_t address_command_scancode(const IrFrame &f) {
    return uint64_t{f.bytes[0]} << 8 | f.bytes[1];
}
uint64_t mce_scancode(const IrFrame &f) {
    return uint64_t{f.bytes[0]} << 24 | uint64_t{f.bytes[1]} << 16 | uint64_t{f.bytes[2]} << 8 |
           f.bytes[3];
}

// ir-ctl sends no toggle, so the codes here have none.
const IrCtlProtocol IR_CTL_PROTOCOLS[] = {
    {IR_PROTOCOL_NEC, "nec", nec_scancode, 1},
    {IR_PROTOCOL_NEC, "necx", necx_scancode, 1},
    {IR_PROTOCOL_SIRC12, "sony12", sony_scancode, 2},
    {IR_PROTOCOL_SIRC15, "sony15", sony_scancode, 2},
    {IR_PROTOCOL_SIRC20, "sony20", sony20_scancode, 2},
    {IR_PROTOCOL_RC5, "rc5", address_command_scancode, 1},
    {IR_PROTOCOL_RC5X, "rc5", address_command_scancode, 1},
    {IR_PROTOCOL_RC6, "rc6_0", address_command_scancode, 1},
    {IR_PROTOCOL_RC6_MCE, "rc6_mce", mce_scancode, 1},
    {IR_PROTOCOL_JVC, "jvc", address_command_scancode, 1},
    {IR_PROTOCOL_SHARP, "sharp", address_command_scancode, 1},
};

// A random code as ir-ctl can send it: NEC with the address complemented
// for "nec", without for "necx"; no toggle; MCE's kernel layout has bit 15
// clear and its customer code 0x800F.
std::vector<uint8_t> ir_ctl_code(const IrCtlProtocol &p, std::mt19937 &random) {
    std::vector<uint8_t> code = decoded_code(p.protocol, random_code(p.protocol, random));
    if (p.protocol == IR_PROTOCOL_NEC) {
        const bool plain = std::string(p.name) == "nec";
        if (plain != ((code[0] ^ code[1]) == 0xFF)) {
            code[1] = plain ? static_cast<uint8_t>(~code[0]) : static_cast<uint8_t>(code[0] + 1);
        }
    }
    if (p.protocol == IR_PROTOCOL_RC5 || p.protocol == IR_PROTOCOL_RC5X ||
        p.protocol == IR_PROTOCOL_RC6) {
        code[2] = 0;
    }
    if (p.protocol == IR_PROTOCOL_RC6_MCE) {
        code[0] = 0x80;
        code[1] = 0x0F;
        code[2] &= 0x7F;
    }
    return code;
}

class IrCtl : public testing::TestWithParam<IrCtlProtocol> {
  protected:
    void SetUp() override {
        if (!installed("ir-ctl")) {
            GTEST_SKIP() << "v4l-utils' ir-ctl is not installed";
        }
        if (!FAKE_LIRC_DEVICE_LOADS) {
            GTEST_SKIP() << "a cross build: the host's ir-ctl cannot load the target's "
                            "stand-in lirc device";
        }
        out = testing::TempDir() + "ir-ctl-" + std::to_string(getpid()) + "-" + GetParam().name +
              "-" + ir_protocol_info(GetParam().protocol).name + ".txt";
    }
    std::string out;
};

TEST_P(IrCtl, EncodesWhatTheDecoderHereNames) {
    const IrCtlProtocol &p = GetParam();
    std::mt19937 random(p.protocol * 41U + p.name[0]);
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<uint8_t> code = ir_ctl_code(p, random);
        IrFrame frame;
        frame.protocol = p.protocol;
        frame.byte_count = static_cast<uint8_t>(code.size());
        std::copy(code.begin(), code.end(), frame.bytes);
        std::string scancodes;
        for (uint8_t i = 0; i < p.sends; ++i) {
            scancodes += std::string(" -S ") + p.name + ":" + hex(p.scancode(frame));
        }
        std::remove(out.c_str());
        // The sanitizers' runtime need not come first when the device is
        // preloaded.
        const std::string command = "FAKE_LIRC_OUT=" + out +
                                    " ASAN_OPTIONS=verify_asan_link_order=0"
                                    " LD_PRELOAD=" FAKE_LIRC_DEVICE " ir-ctl -d /dev/null" +
                                    scancodes + " 2>&1";
        const std::string said = output_of(command);

        std::vector<uint32_t> recording;
        std::istringstream in(read_text(out));
        for (uint32_t us = 0; in >> us;) {
            recording.push_back(us);
        }
        if (recording.size() % 2 == 0 && !recording.empty()) {
            recording.pop_back();
        }
        IrTransmission received;
        ASSERT_EQ(ir_decode_transmission(recording.data(), recording.size(), received), IR_OK)
            << said;
        ASSERT_GT(received.frame_count, 0) << said;
        EXPECT_EQ(frame_text(received.frames[0]), frame_text(frame)) << command << "\n" << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, IrCtl, testing::ValuesIn(IR_CTL_PROTOCOLS),
                         [](const testing::TestParamInfo<IrCtlProtocol> &info) {
                             return std::string(info.param.name) + "_as_" +
                                    (info.param.protocol == IR_PROTOCOL_RC5X
                                         ? "rc5x"
                                         : std::to_string(info.index));
                         });

} // namespace
