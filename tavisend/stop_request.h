// Signals while the LED is driven. Ending or stopping the process in a lit
// carrier half would leave the pin high and the LED lit at full current, so
// during a send every signal whose default action ends the process (TERM,
// INT, HUP, QUIT, USR1, ALRM, PIPE, XCPU, the real-time signals, ...) or
// stops it (TSTP, TTIN, TTOU) is held until the pin is dark, and then takes
// the effect that it had before the send. SIGKILL and SIGSTOP cannot be
// held; a stop breaks the frame under way for any receiver, so after one
// the transmission starts over. A signal that the process ignores stays
// ignored.
#pragma once

#include <csignal>

// Nonzero from the moment a signal is held until it has been dealt with.
// The carrier loop reads it once per cycle, where the pin is dark, and ends
// the element under way, and with it every one after it.
extern volatile std::sig_atomic_t held_signal;

// From here on the signals above only set held_signal, and so does SIGCONT,
// which tells that the process was stopped (by SIGSTOP, say) and goes on.
void hold_stop_requests();

// After a transmission, with the pin dark: whether a stop broke it. A held
// stop signal is acted on here (by default the process stops until it is
// continued); true when the transmission is to be sent again from its
// start. False when nothing broke it, or when a signal that ends the
// process is held, which release_stop_requests then acts on.
bool take_stop();

// Gives the signals back what they did before; a signal held meanwhile then
// takes that effect (by default, it ends or stops the process).
void release_stop_requests();
