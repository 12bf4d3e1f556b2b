// The one way for a test to skip where this process may not give a child
// the scheduling it asks for: real-time priority for a user without
// CAP_SYS_NICE or RLIMIT_RTPRIO, a lower nice value for one that runs the
// suite under nice.
//
// Macros, not functions: GTEST_SKIP() returns from the function it is
// written in, so only written in the test body or in SetUp does it end the
// test; from a helper function it would return from the helper, and the
// test would go on without the priority.
#pragma once

#include "run_program.h"

#include <gtest/gtest.h>

#include <sched.h>

#define SKIP_UNLESS_SCHEDULING_ALLOWED(policy, priority)                                           \
    do {                                                                                           \
        if (!scheduling_allowed((policy), (priority))) {                                           \
            GTEST_SKIP() << "this process may not start a child at policy " << (policy)            \
                         << ", priority " << (priority);                                           \
        }                                                                                          \
    } while (false)

#define SKIP_UNLESS_REALTIME_ALLOWED(priority) SKIP_UNLESS_SCHEDULING_ALLOWED(SCHED_FIFO, priority)
