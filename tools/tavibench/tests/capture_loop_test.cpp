// Every real capture round the bench's loop as a user records and replays a
// button: its whole recording (or its one frame where there is no more)
// played into tavirecv --all, what that printed sent back by tavisend, and
// read back by tavirecv --all as the same frames and gaps. Skipped where the
// captures are absent.
#include "capture_fixture.h"
#include "run_bench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The captures are shared out among this many tests, which ctest runs side
// by side.
constexpr size_t SHARDS = 8;

// "+9393 -4471 +675 ...": a list of durations as code databases give them,
// mark first; one of even length ends with the dark after the code.
std::string as_list(const std::vector<uint32_t> &durations) {
    std::string text;
    for (size_t i = 0; i < durations.size(); ++i) {
        text += (i == 0 ? "" : " ") + std::string(i % 2 == 0 ? "+" : "-") +
                std::to_string(durations[i]);
    }
    return text + "\n";
}

using CaptureLoop = CaptureFixture<size_t>;

TEST_P(CaptureLoop, EveryRecordingComesBackFrameByFrame) {
    for (size_t i = GetParam(); i < captures.size(); i += SHARDS) {
        const Capture &c = captures[i];
        SCOPED_TRACE(c.id);
        const std::string file =
            write(c.id + ".txt", as_list(c.full_us.empty() ? c.frame_us : c.full_us));
        const ProgramRun run = run_bench({"loop", "--from", file, "18"});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out.rfind("recorded: ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("\nthe frames and gaps came back\n"), std::string::npos) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Shares, CaptureLoop, ::testing::Range<size_t>(0, SHARDS),
                         [](const auto &info) { return "share" + std::to_string(info.param); });

} // namespace
