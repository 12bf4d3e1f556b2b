// tavibench loop with whole transmissions, on the real programs and the
// stand-ins: what tavisend echoed comes back through tavirecv --all frame by
// frame, or the loop says where it did not; --from records a waveform first.
#include "run_bench.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes args by value and appends to that copy, so NEC_HELD and two_raw can serve several cases
// unchanged. The options and the pin must be in args, as the transmission comes last on the
// command line.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// One word to an argument, as a shell would split them. The gap is an item of its own between the
// two frames.
const std::vector<std::string> NEC_HELD = {"nec", "04",  "FB",    "08",
                                           "F7",  "gap", "40000", "nec-repeat"};

TEST(BenchTransmissionLoop, ReportsWhatWentAndWhatCameBack) {
    const ProgramRun run = run_bench(with({"loop", "18"}, NEC_HELD));
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole output is pinned here, columns included. One cycle of 38000 Hz is 26.3 us, shown
    // as 26, and the 10 us sample makes it 36. The cases below show that the cycle is rounded to
    // the nearest: 17.9 us at 56000 Hz becomes 18.
    EXPECT_EQ(run.out, "sent:     nec 04 FB 08 F7\n"
                       "          gap 40000\n"
                       "          nec-repeat\n"
                       "received: nec 04 FB 08 F7\n"
                       "          gap 40000\n"
                       "          nec-repeat\n"
                       "tolerance: protocol frames exact; raw marks, spaces and gaps within 36 "
                       "us: one cycle of the 38000 Hz carrier (26 us) and one sample (10 us)\n"
                       "the frames and gaps came back\n");
}

// The exit status is 0 when everything came back and 1 when it did not, whether a frame differed,
// nothing was received or nothing was sent. One frame on the command line may go out more than
// once: the sirc case expects a line about frame 3.
TEST(BenchTransmissionLoop, SaysWhetherTheFramesAndGapsCameBack) {
    // Raw frames are compared by duration, so they show the effect of the tolerance. A stretch of
    // 100 us turns the first mark of 9000 into 9100, past the 36 us allowed, and the report names
    // element 1.
    const std::vector<std::string> two_raw = {"raw",   "+9000", "-4500", "+560", "gap",
                                              "30000", "raw",   "+2400", "-600", "+1200"};
    const struct {
        std::vector<std::string> args;
        int status;
        // Pieces looked for in standard output, each by itself and in no set order. A newline at
        // the start or end of a piece ties it to the start or end of a line.
        std::vector<std::string> said;
    } cases[] = {
        // Raw frames at tavisend's carrier: each mark a whole cycle of it.
        {with({"loop", "--carrier", "56000", "18"}, two_raw),
         0,
         {"sent:     carrier 56000\n          duty 50\n          raw +9000 -4500 +560\n",
          "within 28 us: one cycle of the 56000 Hz carrier (18 us) and one sample (10 us)\n",
          "\nthe frames and gaps came back\n"}},
        {with({"loop", "--sample-us", "50", "18"}, two_raw),
         0,
         {"within 76 us: one cycle of the 38000 Hz carrier (26 us) and one sample (50 us)\n"}},
        // The receiver's names for the code sent, and a toggle spelled out.
        {{"loop", "18", "sirc", "15", "01"},
         0,
         {"received: sirc15 15 01\n",
          "frame 3 came back as sirc15 15 01, the same marks and spaces as the sirc 15 01 sent\n"
          "the frames and gaps came back\n"}},
        {{"loop", "18", "rc5", "05", "35"},
         0,
         {"within 38 us: one cycle of the 36000 Hz carrier (28 us)",
          "frame 1 came back as rc5 05 35 00, the same marks and spaces as the rc5 05 35 sent\n"}},
        // Marks stretched by the receiver module, beyond the tolerance.
        {with({"loop", "--stretch", "100", "18"}, two_raw),
         1,
         {"played:   marks stretched by 100 us, a sample every 10 us\n",
          "\nthe frames and gaps did not come back: frame 1: element 1: 9000 us sent, 9100 "
          "received (more than 36 us apart)\n"}},
        {with({"loop", "--jitter", "30", "18"}, NEC_HELD),
         1,
         {"\nthe frames and gaps did not come back: frame 1: nec sent, raw received\n"}},
        // Frames that no decoder names with certainty come back raw.
        {{"loop", "18", "aeha", "12", "34"},
         1,
         {"sent:     aeha 12 34\nreceived: raw +3410 -1690 ",
          "\nthe frames and gaps did not come back: frame 1: aeha sent, raw received\n"}},
        // A lone mark is noise to the receiver, which waits on.
        {{"loop", "18", "raw", "+500"},
         1,
         {"received: nothing: tavirecv waited 1 s for a transmission and printed \"00 \"\n"
          "the frames and gaps did not come back\n"}},
        {{"loop", "--recv-port", "5", "18", "nec", "04", "FB", "08", "F7"},
         1,
         {"received: nothing: tavirecv ended with status 255 after printing \"9\"\n"
          "the frames and gaps did not come back\n"}},
        {{"loop", "18", "raw", "+100", "-100"},
         1,
         {"Pin = 12, Port(BCM) = 18 Port(wPi) = 1\n9\n"
          "nothing was sent: tavisend ended with status 255\n"}},
    };
    for (const auto &c : cases) {
        const ProgramRun run = run_bench(c.args);
        // The trace is the run's own output, so it can be set only after the run. A failed check
        // then shows what the bench printed.
        SCOPED_TRACE(run.out + run.err);
        EXPECT_EQ(run.status, c.status);
        for (const std::string &line : c.said) {
            EXPECT_NE(run.out.find(line), std::string::npos) << line;
        }
    }
}

using BenchRecordedLoop = ScratchFiles;

// Four runs share one scratch directory: a trace, one signal picked out of two, a recording of
// noise alone, and a file that does not exist.
TEST_F(BenchRecordedLoop, RecordsTheWaveformFirstAndLoopsTheRecording) {
    // A NEC code held for its repeat code, as a mode2 trace, and a .ir
    // file's raw signal of no protocol, picked by its name.
    const std::string held =
        write_wave(sequence({pulse_distance_frame(NEC_US, {0x04, 0xFB, 0x08, 0xF7}, 32),
                             space(40000), mark(9000), space(2250), mark(560)}));
    // Both signals open with 2700 900, but only Mode has a 20000 us space in it, which splits it
    // into two frames. Finding that gap in the output below proves that --signal chose by name and
    // did not take the first entry.
    const std::string remote = write("remote.ir", "Filetype: IR signals file\nVersion: 1\n#\n"
                                                  "name: Power\ntype: raw\nfrequency: 36000\n"
                                                  "duty_cycle: 0.33\ndata: 2700 900 450 450\n#\n"
                                                  "name: Mode\ntype: raw\nfrequency: 36000\n"
                                                  "duty_cycle: 0.33\ndata: 2700 900 900 450 "
                                                  "450 20000 2700 900 900\n");
    const ProgramRun nec = run_bench({"loop", "--from", held, "18"});
    EXPECT_EQ(nec.status, 0) << nec.err;
    // rfind from position 0 can match only at the very start of the output. The text stops at "gap
    // 40" to leave the last digits of the measured gap open, so 40010 would do as well as 40000.
    EXPECT_EQ(nec.out.rfind("recorded: nec 04 FB 08 F7\n          gap 40", 0), 0u) << nec.out;
    EXPECT_NE(nec.out.find("\nsent:     nec 04 FB 08 F7\n"), std::string::npos) << nec.out;
    // With --from there is a second verdict after the loop's own: the replay is also held against
    // the recording it came from. The rest of that line is not pinned.
    EXPECT_NE(nec.out.find("\nthe frames and gaps came back\nthe replay is the recording: "),
              std::string::npos)
        << nec.out;

    const ProgramRun mode = run_bench({"loop", "--from", remote, "--signal", "Mode", "18"});
    EXPECT_EQ(mode.status, 0) << mode.err;
    EXPECT_NE(mode.out.find("          gap 20000\n          raw +"), std::string::npos) << mode.out;
    EXPECT_NE(mode.out.find("\nthe frames and gaps came back\n"), std::string::npos) << mode.out;

    // One mark and one space of 560 us make a lone pulse, which the receiver passes over as noise.
    // With nothing recorded there is nothing to send, so the output ends there and no "sent:" part
    // follows.
    const ProgramRun noise = run_bench({"loop", "--from", write("noise.txt", "560 560\n"), "18"});
    EXPECT_EQ(noise.status, 1);
    EXPECT_EQ(noise.out, "recorded: nothing: tavirecv waited 1 s for a transmission and printed "
                         "\"00 \"\nnothing was recorded to send back\n");

    // path() only names the file and nothing writes it. Status 3 keeps input that cannot be read
    // apart from the 1 of a loop that failed, and the message goes to standard error.
    const ProgramRun missing = run_bench({"loop", "--from", path("none.txt"), "18"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err, "tavibench loop: " + path("none.txt") + ": No such file or directory\n");
}

} // namespace
