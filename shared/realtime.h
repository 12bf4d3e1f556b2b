// Real-time scheduling for the stretches whose timing both programs make or
// measure in software: the transmitter's carrier and the receiver's decoding.
// Where the system does not allow it (no CAP_SYS_NICE and an RLIMIT_RTPRIO
// below the priority, or no CAP_IPC_LOCK and too small an RLIMIT_MEMLOCK)
// each call quietly does nothing, and the program runs at normal priority as
// it would without them.
#pragma once

#include <cstdint>

// The SCHED_FIFO priority while a frame is sent or decoded. Below the
// kernel's threaded interrupt handlers (50), which keep the core whatever we
// do; above what desktop services hand out (up to 20), so that a frame beats
// them.
inline constexpr int32_t REALTIME_PRIORITY = 40;

// Keeps every page of the process in memory from the time it is first
// touched, so that none is evicted and read back in while a frame is timed.
// On fault (MCL_ONFAULT, Linux 4.4 on; an older kernel refuses the lock):
// nothing is read in beforehand, which would fill up the huge mappings that
// valgrind reserves. Grows the stack first, so that a lock limit just large
// enough for the lock does not stop it growing later.
void lock_memory();

// Switches the calling thread to SCHED_FIFO at REALTIME_PRIORITY and notes
// the policy that it had. Leaves a thread that runs at a real-time policy
// already (FIFO, round robin, deadline) as it is: whoever started it chose.
void enter_realtime();

// Gives the thread back exactly the policy and priority that enter_realtime
// found, or does nothing when that changed nothing.
void leave_realtime();
