// Sending through tavisend and receiving through tavirecv on the stand-ins,
// and reading what the two programs print.
#pragma once

#include "distort.h"
#include "ir_format.h"
#include "programs.h"
#include "standin_settings.h"
#include "waveform.h"

#include <cstdint>
#include <string>
#include <vector>

// What the bench sets for the sysfs stand-in unless told otherwise: the
// stand-in's own defaults.
inline constexpr auto BENCH_SAMPLE_US_DEFAULT = static_cast<uint32_t>(TAVI_SIM_SAMPLE_US_DEFAULT);
inline constexpr uint32_t BENCH_SAMPLE_US_MAX = 1'000'000;
inline constexpr auto BENCH_WAVE_START_US = static_cast<uint32_t>(TAVI_SIM_WAVE_START_US_DEFAULT);
// The receiver's clock holds 32-bit microseconds: no longer wait is real.
inline constexpr int32_t BENCH_WAIT_MAX_S = 2147;
// Exit statuses of the bench's own making.
inline constexpr int BENCH_STATUS_NOT_BACK = 1;      // loop: the bytes did not come back
inline constexpr int BENCH_STATUS_USAGE = 2;         // bad command line
inline constexpr int BENCH_STATUS_TROUBLE = 3;       // missing program, bad waveform, ...
inline constexpr int BENCH_STATUS_STILL_WAITING = 4; // tavirecv outlived the waveform

struct PlaySettings {
    Distortion distortion;
    uint32_t sample_us = BENCH_SAMPLE_US_DEFAULT;
};

// "mode = M" and "data[N] = XX XX " from tavisend's echo.
struct SendEcho {
    bool found = false;
    int mode = -1;
    std::vector<uint8_t> bytes;
};
SendEcho parse_send_echo(const std::string &out);

// tavirecv's standard output: the bytes of a frame, or the lone "00 " of a
// wait that ran out, or anything else (the "9" of a failure).
enum class Answer { Bytes, TimedOut, Other };
struct RecvAnswer {
    Answer kind = Answer::Other;
    std::vector<uint8_t> bytes;
};
RecvAnswer parse_recv_output(const std::string &out);

// What a receiver can give back for a code sent in a mode: SIRC never sends
// bit 7 of byte 0.
std::vector<uint8_t> expected_back(int mode, std::vector<uint8_t> sent);

// Two upper-case hexadecimal digits, as both programs print a byte.
std::string hex_byte(uint8_t byte);
// The bytes as hex_byte, one blank between them.
std::string hex_bytes(const std::vector<uint8_t> &bytes);

// tavirecv's wait time in its arguments (`PORT [value [wait]]`; `PORT
// [wait]` after --all or --raw), or -1 where there is none.
int32_t recv_wait_s(const std::vector<std::string> &args);

// Samples enough for tavirecv to see the whole waveform and then run out a
// wait of wait_s seconds (negative: none), with room to spare; beyond them
// it is waiting for a code that will never come.
uint64_t sample_budget(uint64_t wave_us, uint32_t sample_us, int32_t wait_s);

// Runs tavisend on the stand-ins; its waveform is written to trace_path.
ChildRun send_through(const ProgramPaths &paths, const std::vector<std::string> &args,
                      const std::string &trace_path);

// Plays the waveform (already distorted) into tavirecv with these arguments.
ChildRun receive_through(const ProgramPaths &paths, const Waveform &wave,
                         const std::string &wave_path, const std::vector<std::string> &args,
                         uint32_t sample_us, ChildOutput output, std::string &error);

struct LoopSetup {
    std::vector<std::string> send_args;    // PORT MODE DATA..., or PORT and a transmission
    std::vector<std::string> send_options; // tavisend's options before PORT (transmissions)
    std::string recv_port;                 // empty: the sent PORT
    std::string recv_mode;                 // empty: the sent MODE (classic codes only)
    int32_t wait_s = 1;
    PlaySettings play;
};

struct LoopOutcome {
    // 0 when the bytes came back, BENCH_STATUS_NOT_BACK when they did not,
    // BENCH_STATUS_TROUBLE when the bench could not run the loop.
    int status = BENCH_STATUS_TROUBLE;
    int mode = -1; // as tavisend echoed it
    Waveform sent; // as tavisend sent it, before any distortion
};

// Prints the bytes that came back and whether they are the ones expected;
// true when they are.
bool report_bytes(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &received);

// Sends, receives and prints plainly what went and what came back.
LoopOutcome run_loop(const ProgramPaths &paths, const LoopSetup &setup);

// The steps that the loops share. Each says on standard error why the bench
// could not go on, and returns false then.
bool scratch_made(const ScratchDir &scratch);
bool loop_send(const ProgramPaths &paths, const std::vector<std::string> &args,
               const std::string &trace_path, ChildRun &sent);
bool sent_waveform(const std::string &trace_path, Waveform &wave);
bool loop_receive(const ProgramPaths &paths, const Waveform &wave, const std::string &wave_path,
                  const std::vector<std::string> &args, uint32_t sample_us, ChildRun &got);
// Prints tavisend's output and that nothing was sent; BENCH_STATUS_NOT_BACK.
int nothing_sent(const ChildRun &sent);
// The waveform as the play settings distort it, with a line that says how
// when they change anything.
Waveform played_waveform(const Waveform &wave, const PlaySettings &play);
// "LABEL: nothing: tavirecv waited W s for AWAITED ..." for tavirecv's
// time-out, or the status and first line of any other answer.
void say_nothing_received(const char *label, const ChildRun &got, int32_t wait_s,
                          const char *awaited);

// tavisend's carrier: each cycle 13 us dark and 13 us lit.
inline constexpr Carrier TAVISEND_CARRIER = {(1'000'000 + CARRIER_CYCLE_US / 2) / CARRIER_CYCLE_US,
                                             static_cast<double>(CARRIER_HALF_US) /
                                                 CARRIER_CYCLE_US};
