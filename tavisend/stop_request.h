// Stop requests (SIGTERM, SIGINT, SIGHUP) while the LED is driven: ending
// the process then could leave the pin high and the LED lit at full
// current, so a request is held until the pin is dark and then takes its
// ordinary effect.
#pragma once

#include <csignal>

// The stop request held since hold_stop_requests, 0 while none came. The
// carrier loop reads it once per cycle, where the pin is dark.
extern volatile std::sig_atomic_t held_stop_signal;

// From here on a stop request only sets held_stop_signal. A signal that
// the process ignores stays ignored.
void hold_stop_requests();
// Gives the signals back what they did before; a request held meanwhile
// then takes that effect (by default, it ends the process).
void release_stop_requests();
