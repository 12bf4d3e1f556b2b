// Linked into the argument targets as an object, so that its definitions
// take the place of the real ones in the shared library.
#include "realtime_fake.h"

#include "realtime.h"

RealtimeRecord realtime_record;

void lock_memory() {
    ++realtime_record.memory_locks;
}

void enter_realtime() {
    ++realtime_record.entries;
    if (realtime_record.raised) {
        ++realtime_record.nested;
    }
    realtime_record.raised = true;
}

// Like the real one, a call while not raised does nothing.
void leave_realtime() {
    realtime_record.raised = false;
}

// The budget is never spent: a stretch here is never timed.
bool realtime_budget_spent(int64_t /*now_ns*/) {
    return false;
}

// The wait polls, as where the priority is refused.
bool enter_realtime_wait() {
    return false;
}

void leave_realtime_wait() {}
