/*
 * Reads the calling thread's scheduling policy from the kernel and turns it into one line of text.
 * Both public functions write a prefix first, let format_policy fill the rest of the same buffer,
 * and have length_of add the two lengths. The change line compares against the caller's
 * PolicySeen, so the state between calls lives with the caller.
 */
#include "policy_note.h"

#include <cerrno>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>

namespace {

struct Policy {
    int policy;
    int priority; // the nice value for the normal policies
};

bool is_normal(int policy) {
    return policy == SCHED_OTHER || policy == SCHED_BATCH || policy == SCHED_IDLE;
}

Policy current_policy() {
    sched_param param{};
    const int policy = sched_getscheduler(0);
    // A failed query becomes policy -1, which is none of the normal ones and so prints as "unknown
    // -1".
    if (policy < 0 || sched_getparam(0, &param) != 0) {
        return {-1, 0};
    }
    // The kernel reports the reset-on-fork flag ORed into the policy; left in, it would match none
    // of the SCHED_ constants.
    const int plain = policy & ~SCHED_RESET_ON_FORK;
    if (!is_normal(plain)) {
        return {plain, param.sched_priority};
    }
    // -1 is a nice value too: only errno tells a failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return {plain, errno == 0 ? nice : 0};
}

const char *normal_name(int policy) {
    return policy == SCHED_BATCH ? "batch" : policy == SCHED_IDLE ? "idle" : "other";
}

int format_policy(const Policy &p, char *out, size_t size) {
    if (is_normal(p.policy)) {
        return p.priority == 0
                   ? std::snprintf(out, size, "%s\n", normal_name(p.policy))
                   : std::snprintf(out, size, "%s nice %d\n", normal_name(p.policy), p.priority);
    }
    switch (p.policy) {
    case SCHED_FIFO:
        return std::snprintf(out, size, "fifo %d\n", p.priority);
    case SCHED_RR:
        return std::snprintf(out, size, "rr %d\n", p.priority);
    case SCHED_DEADLINE:
        return std::snprintf(out, size, "deadline\n");
    default:
        return std::snprintf(out, size, "unknown %d\n", p.policy);
    }
}

// snprintf returns the length the text would have had, so a cut line can total size or more; the
// cap of size - 1 leaves out the terminating NUL. "exit " and "other\n" give 5 + 6 = 11.
size_t length_of(int prefix, int rest, size_t size) {
    if (prefix < 0 || rest < 0) {
        return 0;
    }
    const size_t total = static_cast<size_t>(prefix) + static_cast<size_t>(rest);
    return total < size ? total : size - 1;
}

} // namespace

size_t policy_change_line(PolicySeen &seen, int64_t when, char (&line)[POLICY_LINE_MAX]) {
    const Policy now = current_policy();
    if (seen.any && seen.policy == now.policy && seen.priority == now.priority) {
        return 0;
    }
    // Setting any makes the first call report even a policy and priority of 0.
    seen = {true, now.policy, now.priority};
    const int prefix = std::snprintf(line, sizeof line, "%lld ", static_cast<long long>(when));
    if (prefix < 0 || static_cast<size_t>(prefix) >= sizeof line) {
        return 0;
    }
    const auto used = static_cast<size_t>(prefix);
    return length_of(prefix, format_policy(now, line + used, sizeof line - used), sizeof line);
}

size_t policy_exit_line(char (&line)[POLICY_LINE_MAX]) {
    const int prefix = std::snprintf(line, sizeof line, "exit ");
    const auto used = static_cast<size_t>(prefix);
    return length_of(prefix, format_policy(current_policy(), line + used, sizeof line - used),
                     sizeof line);
}
