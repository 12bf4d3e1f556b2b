// Real-time scheduling for the stretches whose timing both programs make or
// measure in software (the transmitter's carrier, the receiver's decoding)
// and for the receiver's wait, which samples its line with sleeps between
// the samples. Where the system does not allow it (no CAP_SYS_NICE and an
// RLIMIT_RTPRIO below the priority, or no CAP_IPC_LOCK and too small an
// RLIMIT_MEMLOCK) each call quietly does nothing, and the program runs at
// normal priority as it would without them.
//
// A stretch at real-time priority that never sleeps holds its core, so busy
// stretches are on a budget: credit starts full, a busy stretch spends it,
// and it comes back at REALTIME_SHARE_PERCENT of the time that passes
// outside busy stretches, up to REALTIME_BURST_US. Over any time T, busy
// real-time time stays below REALTIME_BURST_US + T x the share, whatever the
// line does. A stretch that has spent its credit keeps its priority but is
// told to sleep between its samples (realtime_budget_spent).
#pragma once

#include <cstdint>

// The SCHED_FIFO priority while a frame is sent, decoded or waited for.
// Below the kernel's threaded interrupt handlers (50), which keep the core
// whatever we do; above what desktop services hand out (up to 20), so that a
// frame beats them.
inline constexpr int32_t REALTIME_PRIORITY = 40;

// The most busy real-time time at a stretch: longer than the longest frame
// that the decoders take (32 AEHA bytes of ones, 485 ms).
inline constexpr int64_t REALTIME_BURST_US = 500000;
// The share of the time, beyond that, that busy stretches may hold.
inline constexpr int64_t REALTIME_SHARE_PERCENT = 10;

// Keeps every page of the process in memory from the time it is first
// touched, so that none is evicted and read back in while a frame is timed.
// On fault (MCL_ONFAULT, Linux 4.4 on; an older kernel refuses the lock):
// nothing is read in beforehand, which would fill up the huge mappings that
// valgrind reserves. Grows the stack first, so that a lock limit just large
// enough for the lock does not stop it growing later.
void lock_memory();

// A stretch timed in software: the calling thread runs at SCHED_FIFO
// REALTIME_PRIORITY until leave_realtime, busy while its credit lasts. A
// thread that runs at a real-time policy already (FIFO, round robin,
// deadline, set by whoever started it) keeps it, on the same budget.
void enter_realtime();

// Ends the stretch: back to the wait's priority inside a wait, else exactly
// to the policy and priority that the thread had before.
void leave_realtime();

// Whether the stretch under way has spent its credit, as of `now_ns` on
// CLOCK_MONOTONIC; from then on, until it ends, its sampling should sleep
// between samples. False outside a stretch and at normal priority.
bool realtime_budget_spent(int64_t now_ns);

// The receiver's wait between stretches: SCHED_FIFO REALTIME_PRIORITY,
// charged nothing, for a wait that sleeps between its samples. True when the
// thread now waits at a real-time policy (raised here, or its own), that is
// when it must sleep between samples; false where the priority is refused.
bool enter_realtime_wait();

// Ends the wait: exactly the policy and priority that the thread had before.
void leave_realtime_wait();
