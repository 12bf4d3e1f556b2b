/*
 * Runs tavisend and tavirecv as child processes, with the simulated line's settings in their
 * environment, and turns what they print into bytes that can be compared. Waveforms travel as
 * trace files: the sender leaves one, which is loaded, distorted if asked, written out again and
 * played to the receiver. run_loop takes these steps in order for a classic code, and each step
 * needs the result of the one before. The parsers depend on the exact wording that the two
 * programs print.
 */
#include "bench_run.h"

#include "annotate.h"
#include "cli_number.h"
#include "cli_options.h"
#include "hex_digit.h"
#include "ir_format.h"
#include "wave_import.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Spare time on top of the waveform and the wait: at 10 us a sample it is worth 200,000 samples.
constexpr uint64_t SAMPLE_BUDGET_SPARE_US = 2'000'000;

// tavirecv's options before its port, as it documents them: the bench finds
// its wait time among the arguments after them.
constexpr CliOption TAVIRECV_OPTIONS[] = {
    {"all", 'a', false},
    {"raw", 'r', false},
    {"chardev", 0, false},
};
// These index scan.given, so they must keep the order of the first rows of TAVIRECV_OPTIONS.
enum : uint8_t { TAVIRECV_ALL, TAVIRECV_RAW };
constexpr uint64_t US_PER_S = 1'000'000;
// tavirecv's answer when its wait ran out.
constexpr const char *TIMED_OUT_ANSWER = "00 \n";

// The digits as tavisend reads them in its data arguments.
int hex_digit_value(char c) {
    return ahex2i(static_cast<unsigned char>(c));
}

// Blank-separated two-digit hexadecimal bytes, nothing else.
bool read_hex_list(const std::string &text, std::vector<uint8_t> &bytes) {
    // Bytes are appended, and those before a bad token stay in the vector when the answer is
    // false. Text with no token at all is accepted, so callers that need bytes must count them.
    // "FB" gives 15 * 16 + 11 = 251.
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        if (token.size() != 2 || hex_digit_value(token[0]) < 0 || hex_digit_value(token[1]) < 0) {
            return false;
        }
        bytes.push_back(
            static_cast<uint8_t>(hex_digit_value(token[0]) * 16 + hex_digit_value(token[1])));
    }
    return true;
}

bool write_text(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string standin_preload(const ProgramPaths &paths) {
    // The dynamic loader loads this library ahead of the others, so its functions take the place
    // of the C library's in the child.
    return "LD_PRELOAD=" + paths.sysfs_standin;
}

// NAME=value, for a child's environment.
std::string env_entry(const char *name, const std::string &value) {
    return std::string(name) + "=" + value;
}

} // namespace

// A data line counts only after a mode line, and a later data line replaces an earlier one. "mode
// = 1" followed by "data[4] = 04 FB 08 F7 " gives mode 1 and four bytes; the trailing blank does
// no harm, since the list is read token by token.
SendEcho parse_send_echo(const std::string &out) {
    SendEcho echo;
    std::istringstream lines(out);
    std::string line;
    bool have_mode = false;
    while (std::getline(lines, line)) {
        if (line.rfind("mode = ", 0) == 0) {
            echo.mode = read_number(line.c_str() + 7);
            have_mode = true;
        } else if (line.rfind("data[", 0) == 0 && have_mode) {
            const size_t eq = line.find("] = ");
            echo.bytes.clear();
            // Set anew for each data line, so a malformed last one clears an earlier success.
            echo.found = eq != std::string::npos && read_hex_list(line.substr(eq + 4), echo.bytes);
        }
    }
    return echo;
}

RecvAnswer parse_recv_output(const std::string &out) {
    RecvAnswer answer;
    // Tested before the hexadecimal reading, because "00 \n" is also a well-formed list of one
    // zero byte.
    if (out == TIMED_OUT_ANSWER) {
        answer.kind = Answer::TimedOut;
        return answer;
    }
    // The closing newline is required, so an answer cut off in the middle is not taken for a
    // frame. Any word that is not a two-digit byte, such as a message, makes the whole output
    // Other.
    if (out.size() > 1 && out.back() == '\n' && read_hex_list(out, answer.bytes) &&
        answer.bytes.size() >= IR_MIN_FRAME_BYTES) {
        answer.kind = Answer::Bytes;
        return answer;
    }
    // read_hex_list may have stored some bytes before it failed; an Other answer must carry none.
    answer.bytes.clear();
    return answer;
}

// Works on its own copy, so the caller can still compare the result with the bytes sent. With
// seven command bits the mask is 0x7F: a first byte of 95 is expected back as 15.
std::vector<uint8_t> expected_back(int mode, std::vector<uint8_t> sent) {
    if (mode == IR_SIRC && !sent.empty()) {
        sent[0] = static_cast<uint8_t>(sent[0] & ((1u << SIRC_COMMAND_BITS) - 1));
    }
    return sent;
}

std::string hex_byte(uint8_t byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string hex_bytes(const std::vector<uint8_t> &bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        text += (text.empty() ? "" : " ") + hex_byte(b);
    }
    return text;
}

// Finds the wait by the same option scan that a program would make, so options may stand anywhere
// in args. The words are copied because the scanner needs writable pointers and rearranges them;
// argv points into program and words, so neither may be resized after it is filled.
int32_t recv_wait_s(const std::vector<std::string> &args) {
    // The scanner takes a program's argument vector, as main is given it.
    std::string program = "tavirecv";
    std::vector<std::string> words = args;
    std::vector<char *> argv = {program.data()};
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    CliScan scan;
    constexpr auto count = static_cast<uint8_t>(std::size(TAVIRECV_OPTIONS));
    const int argc = static_cast<int>(args.size() + 1);
    cli_scan_options(argc, argv.data(), TAVIRECV_OPTIONS, count, scan);
    // The operands follow the options now, wherever these stood; --all and
    // --raw take no value before their wait.
    const bool recording = scan.given[TAVIRECV_ALL] || scan.given[TAVIRECV_RAW];
    // For "18 1 5" the first operand is at 1 and the wait at 3, the "5". For "--all 18 5" the
    // first operand is at 2 and the wait again at 3, since no mode stands between.
    const int wait_at = scan.first_operand + (recording ? 1 : 2);
    return wait_at < argc ? read_number(argv[static_cast<size_t>(wait_at)]) : -1;
}

// Leaving the lead-in before the wave aside, a wave of 70,000 us with a wait of 1 s at 10 us a
// sample gives (70,000 + 1,000,000 + 2,000,000) / 10 + 1 = 307,001 samples. The last 1 makes up
// for the division rounding down, and a period of 0 counts as 1 to avoid dividing by zero.
uint64_t sample_budget(uint64_t wave_us, uint32_t sample_us, int32_t wait_s) {
    const int32_t wait = wait_s < 0 ? 0 : (wait_s > BENCH_WAIT_MAX_S ? BENCH_WAIT_MAX_S : wait_s);
    const uint64_t span = BENCH_WAVE_START_US + wave_us + US_PER_S * static_cast<uint64_t>(wait) +
                          SAMPLE_BUDGET_SPARE_US;
    return span / (sample_us == 0 ? 1 : sample_us) + 1;
}

// The echo comes back in the ChildRun for parse_send_echo, while the waveform comes only through
// the file at trace_path.
ChildRun send_through(const ProgramPaths &paths, const std::vector<std::string> &args,
                      const std::string &trace_path) {
    return run_child(paths.tavisend, args,
                     {env_entry(TAVI_SIM_TRACE, trace_path), standin_preload(paths)},
                     ChildOutput::Capture);
}

// A failure can be told in two places: error is set when the wave file cannot be written, while a
// child that did not start has its reason in the returned ChildRun. Callers test started first,
// then take whichever text is there.
ChildRun receive_through(const ProgramPaths &paths, const Waveform &wave,
                         const std::string &wave_path, const std::vector<std::string> &args,
                         uint32_t sample_us, ChildOutput output, std::string &error) {
    if (!write_text(wave_path, wave_to_trace(wave))) {
        error = "cannot write " + wave_path;
        return {};
    }
    const int32_t wait_s = recv_wait_s(args);
    // Without a wait in args, wait_s is -1 and adds no time, so a receiver that would wait for
    // ever uses up its samples soon after the waveform ends.
    const uint64_t budget = sample_budget(wave_duration_us(wave), sample_us, wait_s);
    return run_child(paths.tavirecv, args,
                     {standin_preload(paths), env_entry(TAVI_SIM_WAVE, wave_path),
                      env_entry(TAVI_SIM_WAVE_START_US, std::to_string(BENCH_WAVE_START_US)),
                      env_entry(TAVI_SIM_SAMPLE_US, std::to_string(sample_us)),
                      env_entry(TAVI_SIM_MAX_SAMPLES, std::to_string(budget))},
                     output);
}

bool scratch_made(const ScratchDir &scratch) {
    if (!scratch.ok()) {
        std::fprintf(stderr, "tavibench: cannot create a temporary directory\n");
    }
    return scratch.ok();
}

bool loop_send(const ProgramPaths &paths, const std::vector<std::string> &args,
               const std::string &trace_path, ChildRun &sent) {
    sent = send_through(paths, args, trace_path);
    if (!sent.started) {
        std::fprintf(stderr, "tavibench: %s\n", sent.error.c_str());
    }
    return sent.started;
}

int nothing_sent(const ChildRun &sent) {
    std::fputs(sent.out.c_str(), stdout);
    std::printf("nothing was sent: tavisend ended with status %d\n", sent.status);
    return BENCH_STATUS_NOT_BACK;
}

bool sent_waveform(const std::string &trace_path, Waveform &wave) {
    std::string error;
    if (!load_waveform(trace_path, wave, error)) {
        std::fprintf(stderr,
                     "tavibench: tavisend left no waveform (%s): is it linked against the "
                     "wiringPi stand-in?\n",
                     error.c_str());
        return false;
    }
    return true;
}

Waveform played_waveform(const Waveform &wave, const PlaySettings &play) {
    const Distortion &d = play.distortion;
    // Default settings print no line and skip distort. A changed sampling period alone still
    // prints one, although the marks and spaces stay the same.
    if (d.jitter_percent <= 0 && d.stretch_us == 0 && play.sample_us == BENCH_SAMPLE_US_DEFAULT) {
        return wave;
    }
    std::string how;
    char part[96];
    if (d.jitter_percent > 0) {
        std::snprintf(part, sizeof part, "jitter %g %% (seed %llu), ", d.jitter_percent,
                      static_cast<unsigned long long>(d.seed));
        how += part;
    }
    if (d.stretch_us != 0) {
        std::snprintf(part, sizeof part, "marks stretched by %d us, ", d.stretch_us);
        how += part;
    }
    std::printf("played:   %sa sample every %u us\n", how.c_str(), play.sample_us);
    return distort(wave, d);
}

bool loop_receive(const ProgramPaths &paths, const Waveform &wave, const std::string &wave_path,
                  const std::vector<std::string> &args, uint32_t sample_us, ChildRun &got) {
    std::string error;
    got = receive_through(paths, wave, wave_path, args, sample_us, ChildOutput::Capture, error);
    if (!got.started) {
        std::fprintf(stderr, "tavibench: %s\n",
                     got.error.empty() ? error.c_str() : got.error.c_str());
        return false;
    }
    return true;
}

void say_nothing_received(const char *label, const ChildRun &got, int32_t wait_s,
                          const char *awaited) {
    // The status counts as well as the text: the same output with a failing status is reported as
    // a failure below.
    if (got.status == 0 && got.out == TIMED_OUT_ANSWER) {
        std::printf("%s: nothing: tavirecv waited %d s for %s and printed \"00 \"\n", label, wait_s,
                    awaited);
        return;
    }
    // Only the first line is quoted; without a newline, find gives npos and substr takes the whole
    // output.
    std::printf("%s: nothing: tavirecv ended with status %d after printing \"%s\"\n", label,
                got.status, got.out.substr(0, got.out.find('\n')).c_str());
}

bool report_bytes(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &received) {
    std::printf("received: %s\n", hex_bytes(received).c_str());
    // The lengths are compared too, so a missing or extra byte counts as different.
    if (received != expected) {
        std::printf("the bytes did not come back: different bytes arrived\n");
        return false;
    }
    std::printf("the bytes came back\n");
    return true;
}

// The outcome starts as BENCH_STATUS_TROUBLE, so the plain early returns mean that the bench could
// not go on; a verdict on the bytes always sets the status explicitly. setup.send_args must hold
// at least PORT and MODE, which cmd_loop and cmd_demo see to.
LoopOutcome run_loop(const ProgramPaths &paths, const LoopSetup &setup) {
    LoopOutcome outcome;
    ScratchDir scratch;
    if (!scratch_made(scratch)) {
        return outcome;
    }
    const std::string trace_path = scratch.file("sent.trace");
    ChildRun sent;
    if (!loop_send(paths, setup.send_args, trace_path, sent)) {
        return outcome;
    }
    const SendEcho echo = parse_send_echo(sent.out);
    // A refusal by tavisend is a result of the loop, not trouble of the bench, so it ends as "not
    // back".
    if (sent.status != 0 || !echo.found) {
        outcome.status = nothing_sent(sent);
        return outcome;
    }
    std::printf("sent:     %s %s\n", format_name(static_cast<uint8_t>(echo.mode)),
                hex_bytes(echo.bytes).c_str());
    if (!sent_waveform(trace_path, outcome.sent)) {
        return outcome;
    }
    outcome.mode = echo.mode;
    // Only this copy is distorted; outcome.sent stays as sent, and the demo draws its picture from
    // it.
    const Waveform wave = played_waveform(outcome.sent, setup.play);
    const std::vector<uint8_t> expected = expected_back(echo.mode, echo.bytes);
    if (expected != echo.bytes) {
        std::printf("expected: %s (SIRC sends bits 0 to %u of byte 0 only)\n",
                    hex_bytes(expected).c_str(), SIRC_COMMAND_BITS - 1u);
    }
    // The fallbacks are the words given to tavisend, not the echoed mode. A wait is always passed,
    // so a receiver that hears nothing can end by its own time-out.
    const std::vector<std::string> recv_args = {
        setup.recv_port.empty() ? setup.send_args[0] : setup.recv_port,
        setup.recv_mode.empty() ? setup.send_args[1] : setup.recv_mode,
        std::to_string(setup.wait_s)};
    ChildRun got;
    if (!loop_receive(paths, wave, scratch.file("played.trace"), recv_args, setup.play.sample_us,
                      got)) {
        return outcome;
    }
    const RecvAnswer answer = parse_recv_output(got.out);
    if (got.status != 0 || answer.kind != Answer::Bytes) {
        say_nothing_received("received", got, setup.wait_s, "a code it accepts");
        std::printf("the bytes did not come back\n");
        outcome.status = BENCH_STATUS_NOT_BACK;
        return outcome;
    }
    outcome.status = report_bytes(expected, answer.bytes) ? 0 : BENCH_STATUS_NOT_BACK;
    return outcome;
}
