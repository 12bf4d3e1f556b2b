// Real captures written as Pronto codes, whose times are whole carrier
// periods, and played into tavirecv through tavibench receive decode as
// their recorded durations do. (mode2 text and .ir files give the recorded
// durations exactly: capture_import_test.cpp.)
#include "capture_files.h"
#include "capture_fixture.h"
#include "run_bench.h"

#include <gtest/gtest.h>

namespace {

// One format's captures a test, so that they run side by side.
class CaptureReceive : public CaptureFixture<const char *> {
  protected:
    // tavirecv's answer, any format recognised, waiting 1 s at most.
    static std::string received(const std::string &file) {
        const ProgramRun run = run_bench({"receive", file, "18", "255", "1"});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
};

TEST_P(CaptureReceive, ProntoCodesDecodeAsTheRecordedDurations) {
    for (const Capture &c : captures) {
        if (c.format != GetParam()) {
            continue;
        }
        SCOPED_TRACE(c.id);
        const std::string raw = received(write("capture.raw", capture_as_raw(c, false)));
        ASSERT_NE(raw, "9\n");
        EXPECT_EQ(received(write("capture.pronto", capture_as_pronto(c))), raw);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureReceive, ::testing::Values("AEHA", "NEC", "SIRC", "other"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
