#include "stop_request.h"

#include "realtime.h"

#include <cstddef>
#include <cstdint>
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
    for (const int s : list) {
        if (s == number) {
            return true;
        }
    }
    return false;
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

// Indexed by signal number. held_as is NONE for a signal left as it was.
Effect held_as[NSIG] = {};
struct sigaction previous_actions[NSIG];
struct sigaction hold_action;

// What came while held: the last signal that ends the process and the last
// one that stops it, and whether the process was continued.
volatile std::sig_atomic_t ending_signal = 0;
volatile std::sig_atomic_t stopping_signal = 0;
volatile std::sig_atomic_t continued = 0;

bool is_signal_number(int number) {
    return number > 0 && number < NSIG;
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
    case Effect::ENDS:
        ending_signal = number;
        break;
    case Effect::STOPS:
        stopping_signal = number;
        break;
    case Effect::CONTINUES:
        continued = 1;
        break;
    case Effect::NONE:
        return;
    }
    held_signal = 1;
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

// With every signal blocked: lets the stop signal take the action that it
// had before the send, which by default stops the process until SIGCONT,
// and then holds it again.
void act_on_stop(int number) {
    sigaction(number, &previous_actions[number], nullptr);
    std::raise(number);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, number);
    // Delivered as it is unblocked. SIGCONT continues the process even while
    // blocked; its handler runs when the caller's mask comes back.
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    pthread_sigmask(SIG_BLOCK, &just_this, nullptr);
    sigaction(number, &hold_action, nullptr);
}

void clear_held() {
    held_signal = 0;
    ending_signal = 0;
    stopping_signal = 0;
    continued = 0;
}

} // namespace

void hold_stop_requests() {
    clear_held();
    hold_action = {};
    hold_action.sa_sigaction = hold_signal;
    sigfillset(&hold_action.sa_mask);
    hold_action.sa_flags = SA_SIGINFO | SA_RESTART;
    for (int number = 1; number < NSIG; ++number) {
        held_as[number] = Effect::NONE;
        const Effect effect = effect_of(number);
        // The C library refuses the numbers that it keeps for itself.
        if (effect == Effect::NONE || sigaction(number, nullptr, &previous_actions[number]) != 0 ||
            previous_actions[number].sa_handler == SIG_IGN) {
            continue;
        }
        held_as[number] = effect;
        sigaction(number, &hold_action, nullptr);
    }
}

bool take_stop() {
    const sigset_t before = block_all();
    bool broken = false;
    // A stop that comes while stopped, or a continue without a stop (which
    // still ended the element under way), breaks the transmission as well.
    while (ending_signal == 0 && (stopping_signal != 0 || continued != 0)) {
        broken = true;
        const int number = stopping_signal;
        stopping_signal = 0;
        continued = 0;
        if (number != 0) {
            act_on_stop(number);
            // The continue that ended this stop is pending until the mask
            // comes back; take it now, not as a new break.
            set_mask(before);
            block_all();
        }
    }
    if (ending_signal == 0) {
        held_signal = 0;
    }
    set_mask(before);
    return broken && ending_signal == 0;
}

void release_stop_requests() {
    const sigset_t before = block_all();
    for (int number = 1; number < NSIG; ++number) {
        if (held_as[number] != Effect::NONE) {
            sigaction(number, &previous_actions[number], nullptr);
            held_as[number] = Effect::NONE;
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
