// Runs the built tavibench as a user would, with none of the stand-ins'
// settings of the test's own environment.
#pragma once

#include "run_program.h"
#include "standin_settings.h"

#include <iterator>
#include <string>
#include <vector>

inline ProgramRun run_bench(const std::vector<std::string> &args,
                            ChildStdout child_stdout = ChildStdout::PIPE) {
    ProgramOptions o;
    o.child_stdout = child_stdout;
    // The sanitizers' runtime need not come first when a stand-in is preloaded.
    o.env = {"ASAN_OPTIONS=verify_asan_link_order=0"};
    o.unset = {"LD_PRELOAD"};
    o.unset.insert(o.unset.end(), std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
    o.unset.insert(o.unset.end(), std::begin(WIRINGPI_SIM_SETTINGS),
                   std::end(WIRINGPI_SIM_SETTINGS));
    return run_program(TAVIBENCH, args, o);
}
