// The line as the GPIO character device reports it: its edges, each
// timestamped by the kernel in its interrupt handler on CLOCK_MONOTONIC and
// queued for the line request, read in order. A level's length is the time
// between two edges, however late the process reads them. Lost edges show
// as a gap in the sequence numbers (the kernel's buffer overflowed and
// dropped the oldest) or as two edges of one kind in a row (the interrupt
// came too late to tell them apart); what the line did around them is then
// not known.
#pragma once

#include <cstdint>

// No deadline: wait for an edge for ever.
inline constexpr int64_t EVENTS_FOREVER = INT64_MAX;
// An edge shortly before a deadline may reach the queue shortly after it
// (the kernel's interrupt thread queues it); a wait for edges up to a
// deadline lasts this much longer.
inline constexpr int64_t EDGE_DELIVERY_SLACK_US = 2000;
// Events taken from the kernel with one read.
inline constexpr int EVENTS_PER_READ = 16;

// What a wait for a descriptor of the kernel's news (a line request, a LIRC
// device) ends with.
enum class KernelNews : uint8_t { readable, none_by_then, gone };

// Waits until `fd` has something to read or until `until_ns` on
// CLOCK_MONOTONIC (EVENTS_FOREVER: for ever); gone where the device was
// unregistered under it.
KernelNews await_kernel_news(int fd, int64_t until_ns);

// A wait on a device that has gone: sleeps until `until_ns` (EVENTS_FOREVER:
// half a second), so that the caller's loop does not spin.
void sleep_while_gone(int64_t until_ns);

// Starts reading the edges of a line request: its descriptor, the level
// read from it right after the request (LEVEL_LOW or LEVEL_HIGH) and when.
void start_line_events(int request_fd, int32_t level, int64_t level_read_ns);

// The level that the edges taken so far leave (LEVEL_LOW, LEVEL_HIGH), or
// LEVEL_UNREADABLE once the device has gone.
int32_t events_level();

// Whether the level under way has been timed past a limit already: timed
// again, it would give the same answer at once, so the wait goes on to the
// next edge instead.
bool events_level_outlasted();

// How many times edges went missing since the start.
uint32_t events_losses();

// Takes the next edge, when one comes with a timestamp up to `by_ns` on
// CLOCK_MONOTONIC (EVENTS_FOREVER: whenever it comes), waiting for it until
// then; false when none does. A later edge stays queued.
bool take_edge_by(int64_t by_ns);

// ir_sens_for on the edges: waits up to limit_us from the call for the
// target level (LEVEL_LOW or LEVEL_HIGH), then returns how long it lasted
// from the edge that began it to the edge that ended it, in whole
// microseconds; IR_SENS_NOT_REACHED, IR_SENS_NOT_ENDED, or
// IR_SENS_LOST_EVENTS where edges went missing or the device has gone.
int32_t events_sens_for(int32_t target, int32_t limit_us);
