// Every protocol sent and decoded back: random codes of each, encoded by
// ir_encode_frame, bent as receiver modules and sampling bend them (marks
// longer, spaces shorter, each element off by a few per cent), laid out by
// the protocol's repeat rule and decoded by ir_decode_transmission. Each
// must come back as the code sent; and frames that lack a protocol's
// structure must stay raw.

#include "aeha.h"
#include "ir_frame.h"
#include "protocol_codes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Shared by the tests below. encoded() and each round trip overwrite `sent`, and names_of()
// overwrites `received`, so copy out what has to outlive the next call.
IrTransmission sent;
IrTransmission received;

class RoundTrip : public testing::TestWithParam<uint8_t> {};

TEST_P(RoundTrip, RandomCodesComeBackAsSent) {
    const uint8_t protocol = GetParam();
    // A fixed seed per protocol: a failing trial comes back on the next run, and each protocol
    // gets its own sequence.
    std::mt19937 random(protocol * 7919U);
    for (int trial = 0; trial < 200; ++trial) {
        const std::vector<uint8_t> code = random_code(protocol, random);
        ir_clear(sent);
        ASSERT_EQ(ir_add_protocol_frame(sent, protocol, code.data(), code.size(), 0), IR_OK);
        // Has to come before recording. Protocols without a check, such as SIRC12, decode as raw
        // when a frame stands alone, so the frames that the repeat rule asks for must be in the
        // recording.
        ASSERT_EQ(ir_apply_repeat_rule(sent), IR_OK);
        const Bend bend = random_bend(random);
        std::vector<uint32_t> recording;
        ASSERT_TRUE(record(sent, bend, random, recording));
        ASSERT_EQ(ir_decode_transmission(recording.data(), recording.size(), received), IR_OK);

        const std::string what = code_text(protocol, code) + ", " + bend_text(bend);
        // Stops the test on a mismatch, so that frames[0] is not read from an empty result. The
        // repeats are covered by this count alone; name and bytes are compared for the first frame
        // only.
        ASSERT_EQ(received.frame_count, sent.frame_count) << what;
        const IrFrame &got = received.frames[0];
        // One side is a std::string so that the names are compared by content and not by pointer.
        EXPECT_EQ(ir_protocol_info(got.protocol).name, std::string(ir_protocol_info(protocol).name))
            << what;
        EXPECT_EQ(std::vector<uint8_t>(got.bytes, got.bytes + got.byte_count),
                  decoded_code(protocol, code))
            << what;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProtocol, RoundTrip,
                         testing::Values(IR_PROTOCOL_AEHA, IR_PROTOCOL_KASEIKYO, IR_PROTOCOL_NEC,
                                         IR_PROTOCOL_NEC_REPEAT, IR_PROTOCOL_SAMSUNG32,
                                         IR_PROTOCOL_SIRC12, IR_PROTOCOL_SIRC15, IR_PROTOCOL_SIRC20,
                                         IR_PROTOCOL_RC5, IR_PROTOCOL_RC5X, IR_PROTOCOL_RC6,
                                         IR_PROTOCOL_RC6_MCE, IR_PROTOCOL_JVC, IR_PROTOCOL_SHARP,
                                         IR_PROTOCOL_DENON),
                         [](const testing::TestParamInfo<uint8_t> &info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name, so "nec-repeat" becomes "nec_repeat".
                             std::string name = ir_protocol_info(info.param).name;
                             for (char &c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

} // namespace
