// Fixture for tests that link the sysfs stand-in directly: each test sets
// the stand-in's variables, plays a waveform on port 17 and starts from a
// clean clock.
#pragma once

#include "line_sampling.h"
#include "scratch_files.h"
#include "tavisim.h"
#include "waves.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

class SimulatedLine : public ScratchFiles {
  protected:
    static constexpr const char *VALUE_PATH = "/sys/class/gpio/gpio17/value";

    void SetUp() override {
        clear_settings();
        ScratchFiles::SetUp();
        // Exact lengths: one sample per microsecond, the waveform soon after.
        set("TAVI_SIM_EXPORTED", "17");
        set("TAVI_SIM_SAMPLE_US", "1");
        set("TAVI_SIM_WAVE_START_US", "100");
        std::strcpy(gpio, VALUE_PATH);
        micros_sec = 0;
        micros_prev = 0;
        micros_time = {};
        line_timing_break();
    }

    void TearDown() override {
        clear_settings();
        tavisim_reset();
        ScratchFiles::TearDown();
    }

    static void set(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

    void play(const Waveform &wave) { set("TAVI_SIM_WAVE", write("wave", wave_to_trace(wave))); }

    // Applies the settings made so far.
    static void start() { tavisim_reset(); }

    static uint64_t now() { return static_cast<uint64_t>(tavisim_now_us()); }
    static uint64_t samples() { return static_cast<uint64_t>(tavisim_sample_count()); }

  private:
    static void clear_settings() {
        for (const char *name : TAVISIM_SETTINGS) {
            unsetenv(name);
        }
    }
};
