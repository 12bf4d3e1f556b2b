#include "transmission_loop.h"

#include "transmission_compare.h"
#include "transmission_text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t US_PER_S = 1'000'000;
constexpr const char *PIN_LINE = "Pin = ";
// The labels of the loop's report stand in a column this wide.
constexpr int LABEL_WIDTH = 10;

// The period of the cycle that tavisend makes for a carrier: a second
// divided by it, rounded to whole microseconds.
uint32_t carrier_cycle_us(uint32_t carrier_hz) {
    // Adding half the divisor rounds to the nearest microsecond: for 36000 Hz, 1018000 / 36000 is
    // 28, where plain division would give 27. A carrier of 0 gives 0 instead of a division by
    // zero.
    return carrier_hz == 0 ? 0 : (US_PER_S + carrier_hz / 2) / carrier_hz;
}

// The frame whose carrier has the longest cycle; the first when all agree.
const IrFrame &slowest_carrier_frame(const IrTransmission &transmission) {
    // Reads the first frame without looking at the count, so callers must have at least one frame.
    const IrFrame *slowest = &transmission.frames[0];
    for (uint8_t i = 1; i < transmission.frame_count; ++i) {
        if (transmission.frames[i].carrier_hz < slowest->carrier_hz) {
            slowest = &transmission.frames[i];
        }
    }
    return *slowest;
}

// The text with its first line after "LABEL: " and the others under it.
void print_block(const char *label, const std::string &text) {
    std::istringstream lines(text);
    bool first = true;
    for (std::string line; std::getline(lines, line); first = false) {
        // Later lines get an empty label padded to the same width, which lines them up under the
        // first. Empty text prints nothing.
        std::printf("%-*s%s\n", LABEL_WIDTH, first ? label : "", line.c_str());
    }
}

// tavisend's echo without its pin line: what it says goes out.
bool echoed_text(const std::string &echo, std::string &text) {
    // The pin line may open the echo or follow other lines. In the first case pin is 0, in the
    // second it is the line break before the label, so that the label is matched only at the start
    // of a line.
    const size_t pin = echo.rfind(PIN_LINE, 0) == 0 ? 0 : echo.find(std::string("\n") + PIN_LINE);
    if (pin == std::string::npos) {
        return false;
    }
    // Searching from pin + 1 steps over that leading line break and finds the end of the pin line.
    // For "Pin = 4\nnec 12\n" the end is at 7 and the text is "nec 12\n". An echo that stops at
    // the pin line gives empty text and false.
    const size_t end = echo.find('\n', pin + 1);
    text = end == std::string::npos ? "" : echo.substr(end + 1);
    return !text.empty();
}

bool parsed_text(const std::string &text, IrTransmission &transmission) {
    IrTextError error;
    // Text that parses to no frames counts as a failure too, which is what lets the later code
    // read the first frame.
    return ir_parse_transmission_text(text.data(), text.size(), transmission, error) &&
           transmission.frame_count > 0;
}

// What tavirecv --all printed, when it printed a transmission.
bool recorded_transmission(const ChildRun &got, IrTransmission &transmission) {
    return got.status == 0 && parsed_text(got.out, transmission);
}

std::vector<std::string> record_args(const std::string &port, int32_t wait_s) {
    return {"--all", port, std::to_string(wait_s)};
}

void print_tolerance(const IrTransmission &sent, uint32_t sample_us) {
    const IrFrame &slowest = slowest_carrier_frame(sent);
    std::printf("tolerance: protocol frames exact; raw marks, spaces and gaps within %u us: one "
                "cycle of the %u Hz carrier (%u us) and one sample (%u us)\n",
                loop_tolerance_us(sent, sample_us), slowest.carrier_hz,
                carrier_cycle_us(slowest.carrier_hz), sample_us);
}

// A frame that came back written another way (the receiver's name, a
// toggle bit spelled out) says so.
void print_rewritten_frames(const IrTransmission &sent, const IrTransmission &got) {
    for (uint8_t i = 0; i < sent.frame_count && i < got.frame_count; ++i) {
        const IrFrame &a = sent.frames[i];
        const IrFrame &b = got.frames[i];
        // Equal counts are checked before std::equal, which reads as many bytes from the second
        // frame as the first one has.
        if (a.protocol == b.protocol && a.byte_count == b.byte_count &&
            std::equal(a.bytes, a.bytes + a.byte_count, b.bytes)) {
            continue;
        }
        // Called only once same_transmission has accepted the pair, so a protocol frame that
        // differs here in name or bytes got through by its encoded marks and spaces. That is what
        // makes the printed claim hold.
        std::printf("frame %u came back as ", i + 1U);
        ir_write_frame_text(got, b, stdout);
        std::printf(", the same marks and spaces as the ");
        ir_write_frame_text(sent, a, stdout);
        std::printf(" sent\n");
    }
}

// Prints the verdict and returns the status, so a caller can do both in one assignment. An empty
// reason leaves out the colon.
int not_back(const std::string &why) {
    std::printf("the frames and gaps did not come back%s%s\n", why.empty() ? "" : ": ",
                why.c_str());
    return BENCH_STATUS_NOT_BACK;
}

} // namespace

uint32_t loop_tolerance_us(const IrTransmission &sent, uint32_t sample_us) {
    // The zero case is needed because slowest_carrier_frame reads the first frame. With a 38000 Hz
    // carrier and 50 us samples the tolerance is 26 + 50 = 76 us.
    return sent.frame_count == 0
               ? sample_us
               : carrier_cycle_us(slowest_carrier_frame(sent).carrier_hz) + sample_us;
}

LoopOutcome run_transmission_loop(const ProgramPaths &paths, const LoopSetup &setup) {
    LoopOutcome outcome;
    ScratchDir scratch;
    if (!scratch_made(scratch)) {
        return outcome;
    }
    // The options go before PORT and the transmission text on tavisend's command line.
    std::vector<std::string> args = setup.send_options;
    args.insert(args.end(), setup.send_args.begin(), setup.send_args.end());
    const std::string trace_path = scratch.file("sent.trace");
    ChildRun sent_run;
    if (!loop_send(paths, args, trace_path, sent_run)) {
        return outcome;
    }
    const auto sent = std::make_unique<IrTransmission>();
    std::string sent_text;
    // The order matters: the echo is worth reading only after a clean exit, and parsed_text needs
    // the sent_text that echoed_text fills in.
    if (sent_run.status != 0 || !echoed_text(sent_run.out, sent_text) ||
        !parsed_text(sent_text, *sent)) {
        outcome.status = nothing_sent(sent_run);
        return outcome;
    }
    print_block("sent:", sent_text);
    if (!sent_waveform(trace_path, outcome.sent)) {
        return outcome;
    }
    // The outcome keeps the waveform as tavisend made it; the play settings go into this separate
    // one, which the receiver gets.
    const Waveform wave = played_waveform(outcome.sent, setup.play);
    // Without a receiving port the sending one is used, so send_args must then have PORT as its
    // first entry.
    const std::string port = setup.recv_port.empty() ? setup.send_args[0] : setup.recv_port;
    ChildRun got;
    if (!loop_receive(paths, wave, scratch.file("played.trace"), record_args(port, setup.wait_s),
                      setup.play.sample_us, got)) {
        return outcome;
    }
    const auto back = std::make_unique<IrTransmission>();
    if (!recorded_transmission(got, *back)) {
        say_nothing_received("received", got, setup.wait_s, "a transmission");
        outcome.status = not_back("");
        return outcome;
    }
    print_block("received:", got.out);
    print_tolerance(*sent, setup.play.sample_us);
    std::string difference;
    // Uses the same tolerance that print_tolerance has just stated; a change to one call has to be
    // made to the other.
    if (!same_transmission(*sent, *back, loop_tolerance_us(*sent, setup.play.sample_us),
                           difference)) {
        outcome.status = not_back(difference);
        return outcome;
    }
    print_rewritten_frames(*sent, *back);
    std::printf("the frames and gaps came back\n");
    outcome.status = 0;
    return outcome;
}

LoopOutcome run_recorded_loop(const ProgramPaths &paths, const LoopSetup &setup,
                              const Waveform &recording) {
    LoopOutcome outcome;
    ScratchDir scratch;
    if (!scratch_made(scratch)) {
        return outcome;
    }
    const std::string port = setup.recv_port.empty() ? setup.send_args[0] : setup.recv_port;
    ChildRun got;
    if (!loop_receive(paths, played_waveform(recording, setup.play),
                      scratch.file("recording.trace"), record_args(port, setup.wait_s),
                      setup.play.sample_us, got)) {
        return outcome;
    }
    const auto recorded = std::make_unique<IrTransmission>();
    if (!recorded_transmission(got, *recorded)) {
        say_nothing_received("recorded", got, setup.wait_s, "a transmission");
        std::printf("nothing was recorded to send back\n");
        outcome.status = BENCH_STATUS_NOT_BACK;
        return outcome;
    }
    print_block("recorded:", got.out);
    // As one argument, which tavisend reads at white space as the shell
    // would have split it.
    LoopSetup replay = setup;
    replay.send_args = {setup.send_args[0], got.out};
    LoopOutcome looped = run_transmission_loop(paths, replay);
    if (looped.status != 0) {
        return looped;
    }
    // The replay against the recording itself: a frame named with a code
    // that is not the one recorded goes out as other marks and spaces.
    std::string difference;
    if (!replays_the_recording(recording, looped.sent,
                               loop_tolerance_us(*recorded, setup.play.sample_us), difference)) {
        std::printf("the replay is not the recording: %s\n", difference.c_str());
        looped.status = BENCH_STATUS_NOT_BACK;
        return looped;
    }
    std::printf("the replay is the recording: every mark, space and gap within %u%% of it and "
                "%u%% of its frame's unit\n",
                REPLAY_ELEMENT_PERCENT, REPLAY_UNIT_PERCENT);
    return looped;
}
