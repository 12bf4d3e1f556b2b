// A code sent by tavisend on the wiringPi stand-in, its trace played into
// tavirecv on the sysfs stand-in: the receiver prints the bytes sent.

#include "expected_lines.h"
#include "run_program.h"
#include "scratch_files.h"
#include "standin_settings.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct LoopCase {
    const char *name;
    std::string mode;
    std::vector<std::string> bytes;
    // What tavirecv prints, by recognition and with the mode named.
    std::string printed;
};

void PrintTo(const LoopCase &c, std::ostream *os) {
    *os << c.name;
}

class Loopback : public ScratchFiles, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(Loopback, ReceiverPrintsTheCodeSentOrRefusesItWhole) {
    const LoopCase &c = GetParam();
    const std::string trace = path("trace");
    std::vector<std::string> send_args = {"18", c.mode};
    send_args.insert(send_args.end(), c.bytes.begin(), c.bytes.end());
    std::vector<std::string> send_env = {"TAVI_SIM_TRACE=" + trace};
    if (!std::string(TAVI_WIRINGPI_PRELOAD).empty()) {
        send_env.push_back("LD_PRELOAD=" TAVI_WIRINGPI_PRELOAD);
    }
    const ProgramRun sent = run_program(TAVISEND_PATH, send_args, standin_options(send_env, true));
    ASSERT_EQ(sent.status, 0) << sent.err;

    const std::vector<std::string> receive = {"LD_PRELOAD=" TAVISIM_SYSFS_PATH,
                                              "TAVI_SIM_WAVE=" + trace};
    for (const std::string &mode : {std::string("255"), c.mode}) {
        const ProgramRun got =
            run_program(TAVIRECV_PATH, {"18", mode, "1"}, standin_options(receive, true));
        EXPECT_EQ(got.out, c.printed) << "mode " << mode;
        EXPECT_EQ(got.status, 0) << got.err;
    }
}

std::vector<std::string> long_aeha_code() {
    std::vector<std::string> bytes = {"12", "34", "04"};
    for (int i = 3; i < 31; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", 0x80 + 3 * i);
        bytes.emplace_back(text);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Loopback,
    ::testing::Values(LoopCase{"aeha", "0", {"12", "34", "04"}, "12 34 04 \n"},
                      LoopCase{"aeha_31_bytes", "0", long_aeha_code(),
                               received_line(long_aeha_code())},
                      LoopCase{"nec", "1", {"00", "FF", "5A", "A5"}, "00 FF 5A A5 \n"},
                      // NEC frames have 32 bits: one of 24 is refused.
                      LoopCase{"nec_3_bytes", "1", {"10", "EF", "FF"}, "00 \n"},
                      // 15 bits, the command counted as 8: two bytes.
                      LoopCase{"sirc", "2", {"01", "05"}, "01 05 \n"},
                      // Bit 7 of the command is not sent.
                      LoopCase{"sirc_bit_7", "2", {"81", "05"}, "01 05 \n"},
                      // 39 bits: refused, and no part of it is taken for a
                      // frame of its own.
                      LoopCase{"sirc_5_bytes", "2", {"15", "01", "02", "03", "04"}, "00 \n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
