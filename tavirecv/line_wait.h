// The receiver's wait for a frame: until the line reads low, or the time
// limit passes. On the sysfs value file, where real-time priority is allowed,
// it waits at SCHED_FIFO with one sample every LINE_WAIT_PERIOD_US and a
// sleep in between (a busy neighbour keeps most of the core, and no frame
// begins unseen for longer than a period); where it is refused it polls
// without pause, at the priority the thread has. On the GPIO character
// device it sleeps until an edge comes.
#pragma once

#include <cstdint>

// How often the sleeping wait samples the value file: well inside the
// 592 us by which the shortest leader (SIRC's 2392 us) exceeds what the
// decoder requires of a leader mark.
inline constexpr int64_t LINE_WAIT_PERIOD_US = 160;
// On the character device, the longest sleep while a time limit runs: the
// clock's count of seconds needs a reading less than a second apart.
inline constexpr int64_t LINE_WAIT_CLOCK_READING_US = 500000;

enum class LineWaitEnd : uint8_t { low, timed_out };

// Waits from `*line_state` (LEVEL_LOW: the line is low, and the wait ends at
// once, without a time check; any other value: not low): takes a sample,
// then, when `limited`, ends with timed_out once micros_wide() is past
// `time_limit_us`; otherwise ends with low at a low sample. Stores the last
// sample in *line_state. After low the thread is still at the wait's
// priority, so that the frame's timing begins without a switch; after
// timed_out it is back at its own.
LineWaitEnd wait_for_low(int32_t *line_state, bool limited, int64_t time_limit_us);

// The time limit of a wait of `wait_s` seconds, on the clock's 64-bit scale
// so that every wait is honoured exactly.
int64_t wait_time_limit_us(int32_t wait_s);

// The wait ran out: the terminal's notes end and "00 " is printed, as every
// mode ends then. Returns main's result.
int report_wait_over();

// Around the timing of the frame that the wait found: real-time priority on
// the sysfs path (on its budget, realtime.h), none on the character device,
// whose edges carry their own times. end_frame_timing is false when edges
// of the line went missing meanwhile: whatever was decoded must be refused.
void begin_frame_timing();
bool end_frame_timing();

// The waiting is over (a frame was taken): the thread's own priority again.
void end_line_wait();
