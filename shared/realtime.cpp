#include "realtime.h"

#include <cstddef>
#include <sched.h>
#include <sys/mman.h>

namespace {

// The policy and parameters that enter_realtime replaced; raised is false
// while none is to be restored.
bool raised = false;
int saved_policy = SCHED_OTHER;
sched_param saved_param{};

// Deeper than anything either program calls.
constexpr size_t STACK_RESERVE_BYTES = size_t{64} * 1024;
// No page is smaller: one write in each of these touches every page.
constexpr size_t SMALLEST_PAGE_BYTES = 1024;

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

} // namespace

void lock_memory() {
    grow_stack();
    (void)mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT);
}

void enter_realtime() {
    if (raised) {
        return;
    }
    // With SCHED_RESET_ON_FORK set, the flag comes back with the policy.
    const int policy = sched_getscheduler(0);
    if (policy < 0 || is_realtime_policy(policy & ~SCHED_RESET_ON_FORK)) {
        return;
    }
    sched_param param{};
    if (sched_getparam(0, &param) != 0) {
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

void leave_realtime() {
    if (!raised) {
        return;
    }
    // Lowering one's own priority is always allowed; the nice value was
    // never touched.
    (void)sched_setscheduler(0, saved_policy, &saved_param);
    raised = false;
}
