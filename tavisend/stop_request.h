// Signals while the LED is driven. Ending or stopping the process in a lit
// carrier half would leave the pin high and the LED lit at full current, so
// during a send every signal whose default action ends the process (TERM,
// INT, HUP, QUIT, USR1, ALRM, PIPE, XCPU, the real-time signals, ...) or
// stops it (TSTP, TTIN, TTOU) is held until the pin is dark, and then does
// there what it would have done: by default it ends the process, or stops
// it; a handler of the process's own runs, and the send goes on. SIGKILL
// and SIGSTOP cannot be held; a stop breaks the frame under way for any
// receiver, so after one the transmission starts over. A signal that the
// process ignores stays ignored.
#pragma once

#include <csignal>

// Nonzero from the moment a signal is held until it has been dealt with.
extern volatile std::sig_atomic_t held_signal;

// Runs the handlers of the held signals that have one; false when a signal
// that ends or stops the process is held as well. Called through
// send_goes_on.
bool run_held_handlers();

// Asked once per carrier cycle, where the pin is dark: false ends the
// element under way, and with it every one after it. Costs one read while
// nothing is held.
inline bool send_goes_on() {
    return held_signal == 0 || run_held_handlers();
}

// From here on the signals above are held, and so is SIGCONT, which tells
// that the process was stopped (by SIGSTOP, say) and goes on.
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
