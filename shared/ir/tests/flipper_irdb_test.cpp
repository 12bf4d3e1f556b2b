// The Flipper-IRDB files beside the project (shared/flipper-irdb) as a user
// sends them: every signal read by the .ir reader, every parsed one laid out
// by its protocol's repeat rule, encoded, bent as a receiver module bends it
// and decoded back by ir_decode_transmission to the code it was sent as;
// and the codes as Flipper means them. Skipped where the folder is absent.

#include "ir_forms.h"
#include "protocol_codes.h"
#include "transmission_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

IrTransmission sent;
IrTransmission received;

std::string frame_text(const IrFrame &frame) {
    return code_text(frame.protocol,
                     std::vector<uint8_t>(frame.bytes, frame.bytes + frame.byte_count));
}

bool read_signal(const FlipperSignal &signal, IrTransmission &out) {
    IrFormResult result;
    IrFormError error;
    const bool read =
        ir_read_form(signal.text.data(), signal.text.size(), IrFormRequest{}, out, result, error);
    EXPECT_TRUE(read) << signal.where << ": " << error.reason;
    return read;
}

class FlipperIrdb : public testing::Test {
  protected:
    void SetUp() override {
        if (!flipper_irdb_signals(signals)) {
            GTEST_SKIP() << "no Flipper-IRDB files beside the project (../shared/flipper-irdb)";
        }
    }
    std::vector<FlipperSignal> signals;
};

// Each frame of the press back with its bytes (a Pioneer frame as NEC's).
TEST_F(FlipperIrdb, EveryParsedSignalComesBackAsSent) {
    std::mt19937 random(27);
    const Bend bend = {.stretch_us = 60, .jitter_percent = 3};
    std::map<std::string, int> decoded; // by protocol
    for (const FlipperSignal &signal : signals) {
        if (!read_signal(signal, sent) || signal.protocol.empty()) {
            continue;
        }
        SCOPED_TRACE(signal.where);
        ASSERT_EQ(ir_apply_repeat_rule(sent), IR_OK);
        std::vector<uint32_t> recording;
        ASSERT_TRUE(record(sent, bend, random, recording));
        ASSERT_EQ(ir_decode_transmission(recording.data(), recording.size(), received), IR_OK);
        ASSERT_EQ(received.frame_count, sent.frame_count);
        bool alike = true;
        for (uint8_t f = 0; f < sent.frame_count; ++f) {
            const IrFrame &frame = sent.frames[f];
            const std::vector<uint8_t> bytes(frame.bytes, frame.bytes + frame.byte_count);
            const std::string expected =
                code_text(received_as(frame.protocol), decoded_code(frame.protocol, bytes));
            EXPECT_EQ(frame_text(received.frames[f]), expected) << "frame " << int{f};
            alike = alike && frame_text(received.frames[f]) == expected;
        }
        decoded[signal.protocol] += alike ? 1 : 0;
    }
    for (const auto &[protocol, count] : decoded) {
        std::printf("%s: %d signals sent and decoded back\n", protocol.c_str(), count);
    }
}

// What Flipper means by the fields: RC5X's command is the 6 bits after the
// address (0x12 is command 0x52), RCA's fields are read least significant
// bit first (0x54 is command 0x2A), NEC42's address has 13 bits.
TEST_F(FlipperIrdb, SignalsDecodeAsFlipperMeansThem) {
    const struct {
        const char *where;
        const char *first_frame; // as received
    } cases[] = {
        {"TV_Tuner/TechniSat/TechniSat_DVR401B.ir: Menu", "rc5x 08 52 00"},
        {"TV_Tuner/TechniSat/TechniSat_DVR401B.ir: Power", "rc5 08 0C 00"},
        {"TVs/RCA/RCA_CRK50A.ir: Power", "rca 0F 2A"},
        {"DVD_Players/Pioneer/Pioneer_VXX2914.ir: Play2", "nec A3 5C 9E 61"},
        {"Speakers/Sangean/Sangean_RC30.ir: Vol_up", "nec42 01 00 FE 1F 0C F3"},
        {"VCR/LG/LG DVX7900.ir: POWER", "nec 6E 91 14 EB"},
        {"VCR/LG/LG DVX7900.ir: Asterisque", "samsung32 2D 2D F5 0A"},
        {"VCR/Sony/Sony_SLVD201P.ir: Power", "sirc20 15 7A 0A"},
        {"VCR/Panasonic/Panasonic_AG7350.ir: Power", "kaseikyo 02 20 90 00 3D AD"},
        {"VCR/Philips/Philips-RC2K16.ir: POWER", "rc6 04 0C 00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        const auto signal =
            std::find_if(signals.begin(), signals.end(),
                         [&c](const FlipperSignal &s) { return s.where == c.where; });
        ASSERT_NE(signal, signals.end());
        ASSERT_TRUE(read_signal(*signal, sent));
        ASSERT_EQ(ir_apply_repeat_rule(sent), IR_OK);
        std::vector<uint32_t> recording;
        std::mt19937 random(0);
        ASSERT_TRUE(record(sent, Bend{}, random, recording));
        ASSERT_EQ(ir_decode_transmission(recording.data(), recording.size(), received), IR_OK);
        ASSERT_GT(received.frame_count, 0);
        EXPECT_EQ(frame_text(received.frames[0]), c.first_frame);
    }
}

} // namespace
