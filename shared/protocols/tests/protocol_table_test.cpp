// The one table of protocols: each protocol's name and byte counts, which
// neighbour confirms the protocols without a check of their own, whether
// the tolerances keep apart the levels that a frame's bits differ by, that
// each protocol's nominal frame is its own code's and no other code's of its
// family, and how a frame at the edge of a decoder's windows, or one that
// two families' codes reproduce, comes out.

#include "aeha.h"
#include "ir_frame.h"
#include "philips.h"
#include "protocol_table.h"
#include "transmission_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace {

// A code in transmission text.
IrCode code_of(const std::string &text) {
    auto t = std::make_unique<IrTransmission>();
    IrTextError error;
    EXPECT_TRUE(ir_parse_transmission_text(text.data(), text.size(), *t, error))
        << text << ": " << error.reason;
    return t->frames[0];
}

std::vector<uint32_t> frame_of(const IrCode &code) {
    uint32_t durations[IR_FRAME_MAX_DURATIONS];
    IrDurations sink{durations, IR_FRAME_MAX_DURATIONS};
    EXPECT_EQ(ir_code_encode(code, ir_durations_sink(sink)), IR_OK);
    return {durations, durations + sink.count};
}

std::vector<uint32_t> frame_of(const std::string &text) {
    return frame_of(code_of(text));
}

// ---------------------------------------------------------------- names and byte counts

struct Entry {
    uint8_t protocol;
    const char *name;
    uint8_t min_bytes; // what tavisend takes
    uint8_t max_bytes;
    IrConfirmation confirmation;
};

// As docs/protocols.md lists them: the bytes of each protocol's code, the
// toggle or trailing bits optional where it has them.
constexpr Entry ENTRIES[] = {
    {IR_RAW, "raw", 0, 0, IrConfirmation::NONE},
    {IR_PROTOCOL_AEHA, "aeha", 2, 64, IrConfirmation::NONE},
    {IR_PROTOCOL_KASEIKYO, "kaseikyo", 6, 6, IrConfirmation::NONE},
    {IR_PROTOCOL_NEC, "nec", 4, 4, IrConfirmation::NONE},
    {IR_PROTOCOL_NEC_REPEAT, "nec-repeat", 0, 0, IrConfirmation::NONE},
    {IR_PROTOCOL_SAMSUNG32, "samsung32", 4, 4, IrConfirmation::NONE},
    {IR_PROTOCOL_SIRC, "sirc", 2, 31, IrConfirmation::SAME_CODE},
    {IR_PROTOCOL_SIRC12, "sirc12", 2, 2, IrConfirmation::SAME_CODE},
    {IR_PROTOCOL_SIRC15, "sirc15", 2, 2, IrConfirmation::SAME_CODE},
    {IR_PROTOCOL_SIRC20, "sirc20", 3, 3, IrConfirmation::SAME_CODE},
    {IR_PROTOCOL_RC5, "rc5", 2, 3, IrConfirmation::NONE},
    {IR_PROTOCOL_RC5X, "rc5x", 2, 3, IrConfirmation::NONE},
    {IR_PROTOCOL_RC6, "rc6", 2, 3, IrConfirmation::NONE},
    {IR_PROTOCOL_RC6_MCE, "rc6-mce", 4, 4, IrConfirmation::NONE},
    {IR_PROTOCOL_JVC, "jvc", 2, 2, IrConfirmation::NONE},
    {IR_PROTOCOL_SHARP, "sharp", 2, 3, IrConfirmation::TWIN},
    {IR_PROTOCOL_DENON, "denon", 2, 3, IrConfirmation::TWIN},
    {IR_PROTOCOL_NEC42, "nec42", 6, 6, IrConfirmation::NONE},
    {IR_PROTOCOL_PIONEER, "pioneer", 4, 4, IrConfirmation::NONE},
    {IR_PROTOCOL_RCA, "rca", 2, 2, IrConfirmation::NONE},
};

TEST(ProtocolTable, NamesEveryProtocolAndTakesItsByteCountsOnly) {
    ASSERT_EQ(std::size(ENTRIES), size_t{IR_PROTOCOL_COUNT}) << "a protocol without an entry here";
    for (const Entry &e : ENTRIES) {
        SCOPED_TRACE(e.name);
        const IrProtocolInfo &info = ir_protocol_info(e.protocol);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(info.confirmation, e.confirmation);
        std::string upper = e.name;
        for (char &c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        uint8_t found = IR_PROTOCOL_COUNT;
        EXPECT_TRUE(ir_protocol_by_name(upper.c_str(), found));
        EXPECT_EQ(found, e.protocol);
        if (e.protocol == IR_RAW) {
            continue;
        }
        // Zero bytes may fail a check of the fields, never the count.
        const uint8_t zeros[IR_FRAME_MAX_BYTES + 1] = {};
        for (uint16_t count = 0; count <= IR_FRAME_MAX_BYTES; ++count) {
            const bool taken = count >= e.min_bytes && count <= e.max_bytes;
            EXPECT_EQ(ir_code_check(e.protocol, zeros, static_cast<uint8_t>(count)) !=
                          IR_BYTE_COUNT,
                      taken)
                << count << " bytes";
        }
    }
}

// Protocols whose frames need a neighbour to stand send one with every
// frame: a lone send would never be named.
TEST(ProtocolTable, SendsAConfirmingNeighbourWithEveryFrameThatNeedsOne) {
    for (uint8_t p = 0; p < IR_PROTOCOL_COUNT; ++p) {
        const IrProtocolInfo &info = ir_protocol_info(p);
        if (info.confirmation != IrConfirmation::NONE) {
            EXPECT_GE(info.frames_per_send, 2) << info.name;
        }
    }
}

// ---------------------------------------------------------------- confirmation

struct Neighbours {
    const char *first;
    const char *second;
    bool confirm;
};

TEST(ProtocolTable, ConfirmsAFrameOnlyByTheNeighbourItsProtocolAsksFor) {
    const Neighbours cases[] = {
        // SIRC: the same code again.
        {"sirc12 15 01", "sirc12 15 01", true},
        {"sirc12 15 01", "sirc12 15 02", false},
        {"sirc15 15 01", "sirc12 15 01", false},
        {"sirc20 28 3A 07", "sirc20 28 3A 06", false},
        // Sharp and Denon: the twin, command and trailing bits inverted, in
        // either order.
        {"sharp 01 02 01", "sharp 01 FD 02", true},
        {"sharp 01 FD 02", "sharp 01 02 01", true},
        {"denon 02 03 00", "denon 02 FC 03", true},
        {"sharp 01 02 01", "sharp 01 02 01", false},
        {"sharp 01 02 01", "sharp 01 FD 01", false}, // the trailing bits not inverted
        {"sharp 01 02 01", "sharp 02 FD 02", false}, // another address
        {"sharp 01 02 01", "sharp 01 FC 02", false}, // not every command bit inverted
        {"denon 01 02 00", "sharp 01 FD 02", false},
        // The others stand alone.
        {"nec 04 FB 08 F7", "rc5 05 35 00", true},
    };
    for (const Neighbours &c : cases) {
        EXPECT_EQ(ir_codes_confirm(code_of(c.first), code_of(c.second)), c.confirm)
            << c.first << ", then " << c.second;
    }
}

// ---------------------------------------------------------------- tolerances

// The whole microseconds that the tolerance takes for an element of
// `nominal` us in a frame at its nominal unit, as protocol_table.h defines
// it.
struct Band {
    uint32_t low;
    uint32_t high;
};
Band taken_for(const IrTolerance &t, uint32_t nominal) {
    const uint32_t off_x100 = nominal * t.element_percent + t.unit_us * t.unit_share_percent;
    return {(nominal * 100 - off_x100 + 99) / 100, (nominal * 100 + off_x100) / 100};
}

struct Levels {
    uint8_t protocol;
    uint32_t shorter; // two lengths that a bit's value, or a level's halves, differ by
    uint32_t longer;
};

TEST(ProtocolTable, ToleranceKeepsApartTheLevelsABitIsToldBy) {
    const Levels cases[] = {
        // Bi-phase: one half and two.
        {IR_PROTOCOL_RC5, RC5_HALF_BIT_US, 2 * RC5_HALF_BIT_US},
        {IR_PROTOCOL_RC6, RC6_HALF_BIT_US, 2 * RC6_HALF_BIT_US},
        // Pulse width: the marks of a 0 and a 1.
        {IR_PROTOCOL_SIRC12, 600, 1200},
        {IR_PROTOCOL_SIRC20, 600, 1200},
        // Pulse distance: the spaces of a 0 and a 1.
        {IR_PROTOCOL_NEC, 562, 1687},
        {IR_PROTOCOL_SAMSUNG32, 562, 1687},
        {IR_PROTOCOL_NEC42, 562, 1687},
        {IR_PROTOCOL_PIONEER, 534, 1602},
        {IR_PROTOCOL_JVC, 525, 1575},
        {IR_PROTOCOL_AEHA, 425, 1275},
        {IR_PROTOCOL_KASEIKYO, 432, 1296},
        {IR_PROTOCOL_SHARP, 792, 1848},
        {IR_PROTOCOL_DENON, 792, 1848},
    };
    for (const Levels &c : cases) {
        const IrTolerance &t = ir_protocol_info(c.protocol).tolerance;
        EXPECT_LT(taken_for(t, c.shorter).high, taken_for(t, c.longer).low)
            << ir_protocol_info(c.protocol).name << ": " << c.shorter << " and " << c.longer
            << " us";
    }
}

// AEHA's decoder takes T from its leader space (300 to 600 us); the unit
// window must take every T it does.
TEST(ProtocolTable, UnitWindowTakesEveryUnitItsDecoderTakes) {
    const uint32_t unit_min = AEHA_RULES.leader_space_min_us / AEHA_LEADER_SPACE_UNITS;
    const uint32_t unit_max = AEHA_RULES.leader_space_max_us / AEHA_LEADER_SPACE_UNITS;
    for (const uint8_t p : {IR_PROTOCOL_AEHA, IR_PROTOCOL_KASEIKYO}) {
        const IrTolerance &t = ir_protocol_info(p).tolerance;
        EXPECT_LE(t.unit_us * t.unit_min_percent, unit_min * 100) << ir_protocol_info(p).name;
        EXPECT_GE(t.unit_us * t.unit_max_percent, unit_max * 100) << ir_protocol_info(p).name;
    }
}

// Each family's codes, chosen so that its protocols share bytes where they
// can: each nominal frame is its own code's, and no other code's of its
// family, except where two protocols send one frame (AEHA's and
// Kaseikyo's differ in their bytes only, Pioneer's is NEC's at 40 kHz and a
// unit 5 % shorter; tavisend's classic SIRC of two bytes is sirc15 at
// another carrier).
struct Family {
    const char *name;
    std::vector<std::string> codes;
    std::vector<std::pair<size_t, size_t>> same_frame;
};

TEST(ProtocolTable, NominalFramesAreTheirOwnCodesAndNoOtherOfTheirFamily) {
    const Family families[] = {
        {"nec",
         {"nec 04 FB 08 F7", "samsung32 04 FB 08 F7", "nec-repeat", "jvc 04 FB", "nec 04 FB 09 F6",
          "pioneer 04 FB 08 F7", "nec42 01 00 FE 1F 08 F7", "rca 04 FB"},
         {{0, 5}}},
        {"aeha",
         {"aeha 02 20 80 00 3D BD", "kaseikyo 02 20 80 00 3D BD", "aeha 02 20 80 00 3D BC"},
         {{0, 1}}},
        {"sirc",
         {"sirc12 15 01", "sirc15 15 01", "sirc20 15 01 00", "sirc 15 01", "sirc12 15 03"},
         {{1, 3}}},
        {"philips",
         {"rc5 05 35 00", "rc5 05 35 01", "rc5x 05 75 00", "rc6 05 35 00", "rc6 05 35 01",
          "rc6-mce 80 0F 05 35", "rc6-mce 80 0F 85 35"},
         {}},
        {"sharp", {"sharp 01 02", "denon 01 02", "sharp 01 FD 02", "denon 01 FD 03"}, {}},
    };
    for (const Family &f : families) {
        for (size_t sent = 0; sent < f.codes.size(); ++sent) {
            const std::vector<uint32_t> frame = frame_of(f.codes[sent]);
            for (size_t read = 0; read < f.codes.size(); ++read) {
                const bool same = sent == read ||
                                  std::find(f.same_frame.begin(), f.same_frame.end(),
                                            std::pair{std::min(sent, read),
                                                      std::max(sent, read)}) != f.same_frame.end();
                EXPECT_EQ(ir_code_reproduces(code_of(f.codes[read]), frame.data(), frame.size()),
                          same)
                    << f.codes[sent] << " read as " << f.codes[read];
            }
        }
    }
}

// ---------------------------------------------------------------- frames at the edges

std::vector<uint32_t> with(std::vector<uint32_t> frame, size_t index, uint32_t us) {
    frame.at(index) = us;
    return frame;
}

// RC6 E8 B9 01 with its leader space `off_us` off, and the start bit's
// halves after it half as much the other way, so that the frame would
// still be its code's: only the leader's window refuses it.
std::vector<uint32_t> rc6_leader_space_off(int32_t off_us) {
    std::vector<uint32_t> frame = frame_of("rc6 E8 B9 01");
    frame.at(1) += off_us;
    frame.at(2) -= off_us / 2;
    frame.at(3) += off_us / 2;
    return frame;
}

// A SIRC12 7F 1F frame read by a receiver that shortens marks: every level
// one or two of RC5's halves too, and RC5X 00 40 00 encoded back
// reproduces it as well as the SIRC code does.
std::vector<uint32_t> sirc_or_rc5() {
    std::vector<uint32_t> d = {1900};
    for (int bit = 0; bit < 12; ++bit) {
        d.insert(d.end(), {900, 1000});
    }
    return d;
}

// An RC6-MCE frame of 80 0F 04 0C, built from its halves: leader, start bit
// 1, mode 110, the trailer bit (double halves), the 32 bits; a 1 lit, then
// dark. Mode 6 carries its toggle in the data, and its trailer bit is 0.
std::vector<uint32_t> mce_frame(bool trailer) {
    std::vector<bool> lit = {true, false};
    for (const bool bit : {true, true, false}) {
        lit.insert(lit.end(), {bit, !bit});
    }
    lit.insert(lit.end(), {trailer, trailer, !trailer, !trailer});
    for (const uint32_t data : {0x80U, 0x0FU, 0x04U, 0x0CU}) {
        for (int i = 7; i >= 0; --i) {
            const bool bit = ((data >> i) & 1U) != 0;
            lit.insert(lit.end(), {bit, !bit});
        }
    }
    std::vector<uint32_t> d = {6 * RC6_HALF_BIT_US, 2 * RC6_HALF_BIT_US};
    bool level = lit[0];
    uint32_t run = 0;
    for (const bool half : lit) {
        if (half != level) {
            d.push_back(run);
            level = half;
            run = 0;
        }
        run += RC6_HALF_BIT_US;
    }
    if (level) {
        d.push_back(run);
    }
    return d;
}

struct Edge {
    const char *what;
    std::vector<uint32_t> frame;
    IrVerdict verdict;
    const char *code; // where named
};

void PrintTo(const Edge &e, std::ostream *os) {
    *os << e.what;
}

class AtTheEdges : public testing::TestWithParam<Edge> {};

TEST_P(AtTheEdges, AFrameIsNamedOnlyWithinItsDecodersWindows) {
    const Edge &e = GetParam();
    IrCode code;
    EXPECT_EQ(ir_code_decode(e.frame.data(), e.frame.size(), IR_QUIET_FOREVER_US, code), e.verdict);
    if (e.verdict == IrVerdict::NAMED) {
        const IrCode expected = code_of(e.code);
        EXPECT_EQ(code.protocol, expected.protocol);
        EXPECT_EQ(std::vector<uint8_t>(code.bytes, code.bytes + code.byte_count),
                  std::vector<uint8_t>(expected.bytes, expected.bytes + expected.byte_count));
    }
}

const std::vector<uint32_t> JVC = frame_of("jvc 03 09");

INSTANTIATE_TEST_SUITE_P(
    Windows, AtTheEdges,
    testing::Values(
        // RC6's leader space: 888 us, within a quarter of it; encoded back
        // within a tenth and 0.24 of the half bit.
        Edge{"rc6_leader_space_738_us", rc6_leader_space_off(-150), IrVerdict::NAMED,
             "rc6 E8 B9 01"},
        Edge{"rc6_leader_space_1038_us", rc6_leader_space_off(150), IrVerdict::NAMED,
             "rc6 E8 B9 01"},
        Edge{"rc6_leader_space_650_us", rc6_leader_space_off(-238), IrVerdict::UNKNOWN, ""},
        Edge{"rc6_leader_space_1126_us", rc6_leader_space_off(238), IrVerdict::UNKNOWN, ""},
        // NEC's repeat code: its space from 1700 to 2800 us.
        Edge{"nec_repeat_space_2800_us", {9000, 2800, 562}, IrVerdict::NAMED, "nec-repeat"},
        Edge{"nec_repeat_space_2900_us", {9000, 2900, 562}, IrVerdict::UNKNOWN, ""},
        Edge{"nec_repeat_space_3200_us", {9000, 3200, 562}, IrVerdict::UNKNOWN, ""},
        // JVC's leader mark: from 6500 us.
        Edge{"jvc_leader_mark_6500_us", with(JVC, 0, 6500), IrVerdict::NAMED, "jvc 03 09"},
        Edge{"jvc_leader_mark_6400_us", with(JVC, 0, 6400), IrVerdict::UNKNOWN, ""},
        // No family's frame: the decoder refuses it before any encoding back.
        Edge{"rc6_mce_with_its_trailer_bit_set", mce_frame(true), IrVerdict::UNKNOWN, ""},
        Edge{"rc6_mce_as_sent", mce_frame(false), IrVerdict::NAMED, "rc6-mce 80 0F 04 0C"},
        // Two families' codes reproduce it: no family's for sure.
        Edge{"sirc12_or_rc5x", sirc_or_rc5(), IrVerdict::AMBIGUOUS, ""}),
    [](const testing::TestParamInfo<Edge> &info) { return info.param.what; });

} // namespace
