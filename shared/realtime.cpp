#include "realtime.h"

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <sched.h>
#include <sys/mman.h>

namespace {

// Deeper than anything either program calls.
constexpr size_t STACK_RESERVE_BYTES = size_t{64} * 1024;
// No page is smaller: one write in each of these touches every page.
constexpr size_t SMALLEST_PAGE_BYTES = 1024;

constexpr int64_t NS_PER_US = 1000;
constexpr int64_t NS_PER_S = 1000000000;
constexpr int64_t BURST_NS = REALTIME_BURST_US * NS_PER_US;
constexpr int64_t PERCENT = 100;
// From an empty budget to a full one.
constexpr int64_t REFILL_NS = BURST_NS * PERCENT / REALTIME_SHARE_PERCENT;

// What the thread is inside: a wait, a stretch, or both (a stretch inside a
// wait).
bool waiting = false;
bool timing = false;

// SCHED_FIFO set here, and the policy and parameters it replaced.
bool raised = false;
int saved_policy = SCHED_OTHER;
sched_param saved_param{};
// The thread was found at a real-time policy of its own when it was to be
// raised: it runs at one, which is not ours to change.
bool own_realtime = false;

// The budget: credit in nanoseconds as of credit_at_ns; a busy stretch
// spends it until busy_until_ns.
int64_t credit_ns = BURST_NS;
int64_t credit_at_ns = -1;
bool busy = false;
int64_t busy_until_ns = 0;

// The stack grows when it is touched; a locked one only while the lock limit
// allows, so it grows here, before the lock is counted.
[[gnu::noinline]] void grow_stack() {
    volatile char reserve[STACK_RESERVE_BYTES];
    for (size_t i = 0; i < sizeof reserve; i += SMALLEST_PAGE_BYTES) {
        reserve[i] = 0;
    }
}

bool is_realtime_policy(int policy) {
    return policy == SCHED_FIFO || policy == SCHED_RR || policy == SCHED_DEADLINE;
}

int64_t monotonic_now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * NS_PER_S + t.tv_nsec;
}

void raise() {
    // With SCHED_RESET_ON_FORK set, the flag comes back with the policy.
    const int policy = sched_getscheduler(0);
    own_realtime = policy >= 0 && is_realtime_policy(policy & ~SCHED_RESET_ON_FORK);
    sched_param param{};
    if (policy < 0 || own_realtime || sched_getparam(0, &param) != 0) {
        return;
    }
    sched_param realtime{};
    realtime.sched_priority = REALTIME_PRIORITY;
    if (sched_setscheduler(0, SCHED_FIFO | (policy & SCHED_RESET_ON_FORK), &realtime) != 0) {
        return;
    }
    saved_policy = policy;
    saved_param = param;
    raised = true;
}

// Lowering one's own priority is always allowed; the nice value was never
// touched.
void lower() {
    (void)sched_setscheduler(0, saved_policy, &saved_param);
    raised = false;
}

// Raised exactly while inside a wait or a stretch; a switch only when that
// changes.
void follow_priority() {
    const bool wanted = waiting || timing;
    if (wanted && !raised) {
        raise();
    } else if (!wanted && raised) {
        lower();
    }
}

bool at_realtime() {
    return raised || own_realtime;
}

// Brings the credit up to `now_ns`: spent while busy, earned back otherwise.
void settle_credit(int64_t now_ns) {
    if (credit_at_ns < 0) {
        credit_at_ns = now_ns;
    }
    const int64_t elapsed = std::max<int64_t>(now_ns - credit_at_ns, 0);
    credit_at_ns = now_ns;
    if (busy) {
        credit_ns -= elapsed;
        return;
    }
    // No longer than an empty budget takes to fill up, so that the product
    // cannot overflow.
    const int64_t earned = std::min(elapsed, REFILL_NS) * REALTIME_SHARE_PERCENT / PERCENT;
    credit_ns = std::min(credit_ns + earned, BURST_NS);
}

} // namespace

void lock_memory() {
    grow_stack();
    (void)mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT);
}

void enter_realtime() {
    if (timing) {
        return;
    }
    timing = true;
    follow_priority();
    const int64_t now = monotonic_now_ns();
    settle_credit(now);
    busy = at_realtime() && credit_ns > 0;
    busy_until_ns = busy ? now + credit_ns : 0;
}

void leave_realtime() {
    if (!timing) {
        return;
    }
    settle_credit(monotonic_now_ns());
    busy = false;
    timing = false;
    follow_priority();
}

bool realtime_budget_spent(int64_t now_ns) {
    if (!timing || !at_realtime()) {
        return false;
    }
    if (busy && now_ns >= busy_until_ns) {
        // Spent at busy_until_ns; earned back from then on.
        settle_credit(busy_until_ns);
        busy = false;
    }
    return !busy;
}

bool enter_realtime_wait() {
    waiting = true;
    follow_priority();
    return at_realtime();
}

void leave_realtime_wait() {
    waiting = false;
    follow_priority();
}
