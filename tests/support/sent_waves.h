// What the built tavisend sends for a command line, on the wiringPi
// stand-in, as the receiver's line shows it: for the tests that play real
// sends into tavirecv. For the targets that run the programs
// (tavi_test_runs_programs), whose paths it takes.
#pragma once

#include "run_program.h"
#include "standin_settings.h"

#include "tavibench/wave_import.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The trace goes through `trace_path`, removed afterwards.
inline Waveform sent_waveform(const std::vector<std::string> &args, const std::string &trace_path) {
    ProgramOptions o = standin_options({"TAVI_SIM_TRACE=" + trace_path});
    o.unset.assign(std::begin(WIRINGPI_SIM_SETTINGS), std::end(WIRINGPI_SIM_SETTINGS));
    if (std::string(TAVI_WIRINGPI_PRELOAD).empty()) {
        o.unset.emplace_back("LD_PRELOAD");
    } else {
        o.env.emplace_back("LD_PRELOAD=" TAVI_WIRINGPI_PRELOAD);
    }
    const ProgramRun r = run_program(TAVISEND_PATH, args, o);
    EXPECT_EQ(r.status, 0) << r.err;
    Waveform wave;
    std::string error;
    EXPECT_TRUE(parse_waveform(read_file(trace_path), "trace", wave, error)) << error;
    std::remove(trace_path.c_str());
    return wave;
}
