// The bench's loop for whole transmissions: tavisend sends frames and gaps,
// tavirecv --all records them again, and the two are compared frame by
// frame, protocol frames exactly, raw marks and spaces and the gaps within a
// tolerance that the loop states.
#pragma once

#include "bench_run.h"
#include "ir_frame.h"
#include "waveform.h"

#include <cstdint>

// What one mark, space or gap may move on the way: the longest carrier cycle
// among the frames sent (tavisend ends every mark on a whole cycle) and one
// sampling period (tavirecv times each level in whole samples).
uint32_t loop_tolerance_us(const IrTransmission &sent, uint32_t sample_us);

// Sends setup.send_args (PORT and the transmission text) with
// setup.send_options before them, plays the waveform into
// "tavirecv --all PORT WAIT" and prints what went, what came back, the
// tolerance and the verdict.
LoopOutcome run_transmission_loop(const ProgramPaths &paths, const LoopSetup &setup);

// Plays the recording into "tavirecv --all PORT WAIT" first and loops
// what it printed from setup.send_args[0], the PORT.
LoopOutcome run_recorded_loop(const ProgramPaths &paths, const LoopSetup &setup,
                              const Waveform &recording);
