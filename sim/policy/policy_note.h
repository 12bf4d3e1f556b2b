// The scheduling policy of the calling thread, as both stand-ins note it
// (at each sample, at each pin switch, at exit) into the file that
// TAVI_SIM_POLICY names, so that a test sees when a program ran at
// real-time priority. Lines: "WHEN POLICY", written only when the policy
// differs from the one noted before, and "exit POLICY" at exit. POLICY is
// "other", "batch" or "idle" (with " nice N" when the nice value is not 0),
// "fifo N", "rr N" (N the priority) or "deadline".
#pragma once

#include <cstddef>
#include <cstdint>

struct PolicySeen {
    bool any = false;
    int policy = 0;
    int priority = 0;
};

// The longest line either function writes, newline included.
inline constexpr size_t POLICY_LINE_MAX = 64;

// Formats "WHEN POLICY\n" into line when the thread's policy is not the one
// last seen, and remembers it; returns the line's length, 0 when unchanged.
// Makes no allocation and no call but two system calls.
size_t policy_change_line(PolicySeen &seen, int64_t when, char (&line)[POLICY_LINE_MAX]);

// Formats "exit POLICY\n"; returns its length.
size_t policy_exit_line(char (&line)[POLICY_LINE_MAX]);
