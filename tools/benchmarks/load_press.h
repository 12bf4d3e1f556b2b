// The load benchmark's whole presses: tavisend sends a transmission of
// several frames in real time on the wiringPi stand-in, pinned to a core
// beside busy processes, and the record shows how the press came out: the
// frames that decode as the same press sent on the idle virtual stand-in
// does, how far each gap and each frame period is from that one's, the
// longest time the pin stayed lit, the longest the program was kept from the
// core while it switched the pin, and the share of the core the busy
// processes kept while it went out.
#pragma once

#include "load_common.h"
#include "load_send.h"

#include <cstdint>
#include <string>
#include <vector>

struct PressCase {
    std::string name;
    std::vector<std::string> args; // PORT PROTOCOL|raw ...
};

// The air conditioner's three AEHA frames, a NEC button held for 3 s, the
// same button's first 20 frames as raw timings, and raw frames that hold the
// core nearly as long as the hold rule allows. A frame that no protocol
// names counts as decoded when each of its marks and spaces came back.
std::vector<PressCase> press_cases();

struct PressRow {
    int busy = 0;
    Priority priority = Priority::Allowed;
    int frames_decoded = 0;
    int frames_sent = 0;
    int lost_without_stall = 0; // of the frames lost, those that met no stall of the machine
    int64_t worst_gap_error_ns = 0;
    int64_t worst_period_error_ns = 0;
    int64_t longest_lit_ns = 0;
    int64_t longest_stall_ns = 0;        // between two switches, no sleep between them
    std::vector<double> neighbour_share; // of each trial beside busy processes
};

// Rows for each case, busy 0, 1 and 3 with the priority allowed and refused;
// they take turns trial by trial.
struct PressRows {
    PressCase press;
    std::vector<PressRow> rows;
};

bool run_press_rows(const SendSetup &setup, std::vector<PressRows> &presses,
                    const ScratchDir &scratch, std::string &error);

std::string press_table_of(const std::vector<PressRows> &presses);
