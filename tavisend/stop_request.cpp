#include "stop_request.h"

#include "realtime.h"

#include <cstddef>

volatile std::sig_atomic_t held_stop_signal = 0;

namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t STOP_SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];

struct sigaction previous_actions[STOP_SIGNAL_COUNT];

extern "C" void hold_signal(int signal_number) {
    held_stop_signal = signal_number;
}

} // namespace

void hold_stop_requests() {
    held_stop_signal = 0;
    struct sigaction hold = {};
    hold.sa_handler = hold_signal;
    sigfillset(&hold.sa_mask);
    hold.sa_flags = SA_RESTART;
    for (size_t i = 0; i < STOP_SIGNAL_COUNT; ++i) {
        sigaction(STOP_SIGNALS[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler != SIG_IGN) {
            sigaction(STOP_SIGNALS[i], &hold, nullptr);
        }
    }
}

void release_stop_requests() {
    for (size_t i = 0; i < STOP_SIGNAL_COUNT; ++i) {
        sigaction(STOP_SIGNALS[i], &previous_actions[i], nullptr);
    }
    // A request that comes after this point acts at once, the pin being dark.
    if (held_stop_signal != 0) {
        // The program ends as it would have, not at real-time priority.
        leave_realtime();
        std::raise(held_stop_signal);
    }
}
