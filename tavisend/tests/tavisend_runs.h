// The built tavisend on the wiringPi stand-in, for the tests that send: its
// call log, trace and switch record in a scratch directory, at normal
// priority unless a test asks for the real-time one.
#pragma once

#include "run_program.h"
#include "scratch_files.h"
#include "standin_settings.h"

#include "tavibench/wave_import.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

const std::string TAVISEND = TAVISEND_PATH;
const std::string WIRINGPI_PRELOAD = TAVI_WIRINGPI_PRELOAD;

const std::string TRANSMISSION_USAGE =
    "usage: tavisend [options] port PROTOCOL|raw|carrier|duty ...\n"
    "       tavisend [options] --file FILE|- port\n";
// The echo names the carrier of the raw frames that follow.
const std::string DEFAULT_CARRIER = "carrier 38000\nduty 50\n";

class Transmissions : public ScratchFiles {
  protected:
    std::string calls_path() const { return path("calls"); }
    std::string trace_path() const { return path("trace"); }
    std::string record_path() const { return path("record"); }

    // At normal priority unless a test asks for the real-time one, so as not
    // to crowd out the other tests' harnesses.
    ProgramOptions options(const std::vector<std::string> &settings = {},
                           bool realtime = false) const {
        ProgramOptions o;
        o.refuse_realtime = !realtime;
        o.argv0 = "tavisend";
        o.unset.assign(std::begin(TAVISIM_SETTINGS), std::end(TAVISIM_SETTINGS));
        o.unset.insert(o.unset.end(), std::begin(WIRINGPI_SIM_SETTINGS),
                       std::end(WIRINGPI_SIM_SETTINGS));
        o.unset.emplace_back("LD_PRELOAD");
        o.env = settings;
        o.env.push_back("TAVI_SIM_CALLS=" + calls_path());
        o.env.push_back("TAVI_SIM_TRACE=" + trace_path());
        o.env.push_back("TAVI_SIM_RECORD=" + record_path());
        if (!WIRINGPI_PRELOAD.empty()) {
            o.env.push_back("LD_PRELOAD=" + WIRINGPI_PRELOAD);
            o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        }
        return o;
    }

    ProgramRun run(const std::vector<std::string> &args,
                   const std::vector<std::string> &settings = {}, bool realtime = false) const {
        return run_program(TAVISEND, args, options(settings, realtime));
    }

    bool library_called() const { return access(calls_path().c_str(), F_OK) == 0; }

    Waveform trace() const {
        Waveform wave;
        std::string error;
        EXPECT_TRUE(parse_waveform(read_file(trace_path()), "trace", wave, error)) << error;
        return wave;
    }
};
