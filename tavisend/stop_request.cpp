#include "stop_request.h"

#include "realtime.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <signal.h>

volatile std::sig_atomic_t held_signal = 0;

namespace {

// What a signal's default action does, as far as a send is concerned.
enum class Effect : uint8_t { NONE, ENDS, STOPS, CONTINUES };

// The standard signals whose default action ends the process, with or
// without a core dump; the real-time ones (SIGRTMIN to SIGRTMAX, numbers
// that the C library sets at run time) end it too.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int STOPPING_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Faults that the kernel raises at an instruction: that instruction runs
// again when the handler returns, and faults again.
constexpr int FAULT_SIGNALS[] = {SIGILL, SIGBUS, SIGFPE, SIGSEGV};

template <size_t N> bool is_one_of(int number, const int (&list)[N]) {
    return std::ranges::find(list, number) != std::end(list);
}

Effect effect_of(int number) {
    if (is_one_of(number, ENDING_SIGNALS) || (number >= SIGRTMIN && number <= SIGRTMAX)) {
        return Effect::ENDS;
    }
    if (is_one_of(number, STOPPING_SIGNALS)) {
        return Effect::STOPS;
    }
    return number == SIGCONT ? Effect::CONTINUES : Effect::NONE;
}

// How a signal is held: for the effect of its default action, or for a
// handler of the process's own that is to run at the next dark point.
enum class Held : uint8_t { NOT_HELD, ENDS, STOPS, CONTINUES, BY_HANDLER };

// Indexed by signal number.
Held held_as[NSIG] = {};
struct sigaction previous_actions[NSIG];
struct sigaction hold_action;

// What came while held: the last signal that ends the process, the last one
// that stops it, whether the process was continued, and the signals whose
// handler is due.
volatile std::sig_atomic_t ending_signal = 0;
volatile std::sig_atomic_t stopping_signal = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t handler_due[NSIG] = {};

bool is_signal_number(int number) {
    return number > 0 && number < NSIG;
}

bool is_ignored(const struct sigaction &action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

bool is_default(const struct sigaction &action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

Held held_for(Effect effect) {
    switch (effect) {
    case Effect::ENDS:
        return Held::ENDS;
    case Effect::STOPS:
        return Held::STOPS;
    case Effect::CONTINUES:
        return Held::CONTINUES;
    case Effect::NONE:
        break;
    }
    return Held::NOT_HELD;
}

// Runs with every signal blocked (hold_action's mask), so that no two of
// these run at once.
extern "C" void hold_signal(int number, siginfo_t *info, void * /*context*/) {
    if (!is_signal_number(number)) {
        return;
    }
    if (is_one_of(number, FAULT_SIGNALS) && info != nullptr && info->si_code > 0) {
        // The program's own fault, not a signal sent: holding it would fault
        // forever. Under the old action the instruction faults once more.
        sigaction(number, &previous_actions[number], nullptr);
        return;
    }
    switch (held_as[number]) {
    case Held::ENDS:
        ending_signal = number;
        break;
    case Held::STOPS:
        stopping_signal = number;
        break;
    case Held::CONTINUES:
        continued = 1;
        break;
    case Held::BY_HANDLER:
        handler_due[number] = 1;
        break;
    case Held::NOT_HELD:
        return;
    }
    held_signal = 1;
}

// Holds one signal, as its action is now. One that is ignored is left as
// it is, and so is one whose default action neither ends nor stops the
// process, SIGCONT aside.
void hold(int number) {
    held_as[number] = Held::NOT_HELD;
    const Effect effect = effect_of(number);
    // The C library refuses the numbers that it keeps for itself.
    if (effect == Effect::NONE || sigaction(number, nullptr, &previous_actions[number]) != 0 ||
        is_ignored(previous_actions[number])) {
        return;
    }
    held_as[number] = is_default(previous_actions[number]) ? held_for(effect) : Held::BY_HANDLER;
    sigaction(number, &hold_action, nullptr);
}

sigset_t block_all() {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    return before;
}

void set_mask(const sigset_t &mask) {
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

// With every signal blocked: lets the signal take the action that it had
// before the send (a handler runs; a stop signal's default stops the
// process until SIGCONT), and then holds it again, as its action is then.
void deliver_now(int number) {
    sigaction(number, &previous_actions[number], nullptr);
    // Blocked, the signal only becomes pending here; cppcheck takes raise
    // for a call that never returns.
    std::raise(number);
    // cppcheck-suppress unreachableCode
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, number);
    // Delivered as it is unblocked. SIGCONT continues the process even while
    // blocked; its own hold runs when the caller's mask comes back.
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    pthread_sigmask(SIG_BLOCK, &just_this, nullptr);
    hold(number);
}

// With every signal blocked.
void run_due_handlers() {
    for (int number = 1; number < NSIG; ++number) {
        if (handler_due[number] != 0) {
            handler_due[number] = 0;
            deliver_now(number);
        }
    }
}

bool ends_or_stops() {
    return ending_signal != 0 || stopping_signal != 0 || continued != 0;
}

void clear_held() {
    held_signal = 0;
    ending_signal = 0;
    stopping_signal = 0;
    continued = 0;
    for (volatile std::sig_atomic_t &due : handler_due) {
        due = 0;
    }
}

} // namespace

bool run_held_handlers() {
    const sigset_t before = block_all();
    run_due_handlers();
    const bool goes_on = !ends_or_stops();
    held_signal = goes_on ? 0 : 1;
    set_mask(before);
    return goes_on;
}

void hold_stop_requests() {
    clear_held();
    hold_action = {};
    hold_action.sa_sigaction = hold_signal;
    sigfillset(&hold_action.sa_mask);
    hold_action.sa_flags = SA_SIGINFO | SA_RESTART;
    for (int number = 1; number < NSIG; ++number) {
        hold(number);
    }
}

bool take_stop() {
    const sigset_t before = block_all();
    run_due_handlers();
    bool broken = false;
    // A stop that comes while stopped, or a continue without a stop (which
    // still ended the element under way), breaks the transmission as well.
    while (ending_signal == 0 && (stopping_signal != 0 || continued != 0)) {
        broken = true;
        const int number = stopping_signal;
        stopping_signal = 0;
        continued = 0;
        if (number != 0) {
            deliver_now(number);
            // What came while stopped, the continue that ended the stop
            // among them, is held as the mask comes back, and taken here.
            set_mask(before);
            block_all();
            run_due_handlers();
        }
    }
    held_signal = ending_signal != 0 ? 1 : 0;
    set_mask(before);
    return broken && ending_signal == 0;
}

void release_stop_requests() {
    const sigset_t before = block_all();
    for (int number = 1; number < NSIG; ++number) {
        if (held_as[number] != Held::NOT_HELD) {
            sigaction(number, &previous_actions[number], nullptr);
            held_as[number] = Held::NOT_HELD;
        }
        if (handler_due[number] != 0) {
            std::raise(number);
        }
    }
    const int ending = ending_signal;
    const int stopping = stopping_signal;
    clear_held();
    // The pin is dark; what was held acts as the mask comes back, and what
    // comes after that acts at once.
    if (ending != 0) {
        // The program ends as it would have, not at real-time priority.
        leave_realtime();
        std::raise(ending);
    } else if (stopping != 0) {
        std::raise(stopping);
    }
    set_mask(before);
}
