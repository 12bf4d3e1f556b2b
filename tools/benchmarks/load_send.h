// The load benchmark's transmitter half: tavisend in real time, pinned to a
// core beside busy processes, on the wiringPi stand-in's real-time mode,
// whose delays busy-wait as a board library's do and whose record holds
// every pin switch with its time. Each record is demodulated as a 38 kHz
// receiver module would see it and decoded by the receiver's rules
// (tavirecv on the idle virtual line).
#pragma once

#include "load_common.h"
#include "programs.h"

#include <cstdint>
#include <string>
#include <vector>

struct SendCase {
    std::string name;
    Format format;
    std::vector<std::string> args; // PORT MODE BYTES...
    std::string printed;           // what tavirecv prints for what was sent
};

struct SendRow {
    int busy = 0;
    Priority priority = Priority::Allowed;
    int decoded[FORMATS] = {};
    int played[FORMATS] = {};
    int wrong = 0;                       // decoded to other bytes
    std::vector<int64_t> worst_cycle_ns; // the longest carrier cycle of each trial
    std::vector<double> stretch;         // each whole transmission against its nominal length
};

struct SendSetup {
    int core = -1;
    int trials = 1;
    bool verbose = false;
    ProgramPaths paths;
};

// tavisend with `args` on the stand-in's real-time mode, pinned to the core
// and given the priority rule, its record left at `record`; whether it
// ended with status 0.
bool send_args_in_real_time(const SendSetup &setup, const std::vector<std::string> &args,
                            Priority priority, const std::string &record);

// Keeps the cases whose code comes back through both programs on the idle
// virtual stand-ins.
std::vector<SendCase> sendable(const ProgramPaths &paths, const ScratchDir &scratch,
                               const std::vector<SendCase> &candidates);

// The rows take turns case by case.
void run_send_rows(const SendSetup &setup, const std::vector<SendCase> &cases,
                   std::vector<SendRow> &rows, const ScratchDir &scratch);

std::string send_table_of(const std::vector<SendRow> &rows);
