// libwiringPi.so stand-in: the four calls tavisend makes, on a simulated
// output pin and a virtual clock. It never sleeps and touches no hardware.
//
//   TAVI_SIM_TRACE  file for the demodulated waveform of the output pin
//   TAVI_SIM_CALLS  file for a log of every call
//   TAVI_SIM_POLICY file for the scheduling policy at the pin switches
//
// Both files are created at the first call into the library, so a run that
// never calls it leaves none behind.

#include "demodulator.h"
#include "policy_note.h"
#include "wiring_pi_calls.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct StandIn {
    bool started = false;
    uint64_t now_us = 0;
    // The pin last made an output; only it can light the LED.
    int output_pin = -1;
    FILE *calls = nullptr;
    FILE *policy = nullptr;
    PolicySeen policy_seen;
    Demodulator trace;
};

StandIn sim;

FILE *open_record(const char *variable) {
    const char *path = std::getenv(variable);
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    FILE *file = std::fopen(path, "w");
    if (file == nullptr) {
        std::fprintf(stderr, "wiringPi stand-in: cannot write %s (%s)\n", path, variable);
    }
    return file;
}

void start() {
    if (sim.started) {
        return;
    }
    sim.started = true;
    sim.calls = open_record("TAVI_SIM_CALLS");
    sim.trace.out = open_record("TAVI_SIM_TRACE");
    sim.policy = open_record("TAVI_SIM_POLICY");
}

void note_policy() {
    if (sim.policy == nullptr) {
        return;
    }
    char line[POLICY_LINE_MAX];
    const size_t length =
        policy_change_line(sim.policy_seen, static_cast<int64_t>(sim.now_us), line);
    std::fwrite(line, 1, length, sim.policy);
}

__attribute__((destructor)) void finish() {
    if (!sim.started) {
        return;
    }
    demod_finish(sim.trace, sim.now_us);
    if (sim.trace.out != nullptr) {
        std::fclose(sim.trace.out);
        sim.trace.out = nullptr;
    }
    if (sim.calls != nullptr) {
        std::fclose(sim.calls);
        sim.calls = nullptr;
    }
    if (sim.policy != nullptr) {
        char line[POLICY_LINE_MAX];
        const size_t length = policy_exit_line(line);
        std::fwrite(line, 1, length, sim.policy);
        std::fclose(sim.policy);
        sim.policy = nullptr;
    }
}

} // namespace

extern "C" {

int wiringPiSetup(void) {
    start();
    if (sim.calls != nullptr) {
        std::fputs("wiringPiSetup\n", sim.calls);
    }
    return 0;
}

void pinMode(int pin, int mode) {
    start();
    if (sim.calls != nullptr) {
        std::fprintf(sim.calls, "pinMode %d %d\n", pin, mode);
    }
    if (mode == WPI_PIN_MODE_OUTPUT) {
        sim.output_pin = pin;
    } else if (pin == sim.output_pin) {
        demod_level(sim.trace, sim.now_us, false);
        sim.output_pin = -1;
    }
}

void digitalWrite(int pin, int value) {
    start();
    if (sim.calls != nullptr) {
        std::fprintf(sim.calls, "digitalWrite %d %d\n", pin, value);
    }
    note_policy();
    if (pin == sim.output_pin) {
        demod_level(sim.trace, sim.now_us, value != WPI_LEVEL_LOW);
    }
}

void delayMicroseconds(unsigned int howLong) {
    start();
    if (sim.calls != nullptr) {
        std::fprintf(sim.calls, "delayMicroseconds %u\n", howLong);
    }
    sim.now_us += howLong;
}

} // extern "C"
