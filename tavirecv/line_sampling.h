// The receiver's timing primitives: a microsecond clock on the monotonic
// clock with its own count of seconds, one sample of the input line through
// its sysfs value file, and the timing of one low or high level, from
// samples of the value file or, on the GPIO character device, from the
// kernel's timestamps of the line's edges (line_events.h).
//
// micros_0 and ir_sens, the two calls that the decoder makes of this file,
// have C names: the decoder's call test and the sampling benchmark take
// them over at link time by these names (ld --wrap).
#pragma once

#include "sysfs_gpio.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

// The longest level that ir_sens waits for or times, in microseconds.
inline constexpr int32_t IR_SENS_LIMIT_US = 15040;

// ir_sens failure codes.
inline constexpr int32_t IR_SENS_NOT_REACHED = -1; // the level did not come in time
inline constexpr int32_t IR_SENS_NOT_ENDED = -2;   // the level outlasted the limit
inline constexpr int32_t IR_SENS_TOO_LONG = -3;    // the level ended, but past the limit
// Edges or samples went missing (the kernel's buffer overflowed, or two of
// one kind came in a row): what the line did is not known, and the frame
// under way must be refused. Only where the kernel times the levels.
inline constexpr int32_t IR_SENS_LOST_EVENTS = -4;

// Levels as the value file shows them; the receiver module's output is low
// during carrier (a mark) and high in the dark (a space).
inline constexpr int32_t LEVEL_LOW = 0;
inline constexpr int32_t LEVEL_HIGH = 1;
// A sample of a value file that does not open or yields no text: neither
// low nor high, so nobody takes it for the start of a frame.
inline constexpr uint8_t LEVEL_UNREADABLE = 255;

inline constexpr int32_t MICROS_PER_SECOND = 1000000;

// How the line is read: its sysfs value file, sampled in software, the
// GPIO character device's timestamped edges, or the pulses and spaces that
// a kernel IR driver timed (lirc_samples.h). Chosen once at start-up.
enum class LineSource : uint8_t { sysfs_value, chardev_events, lirc_mode2 };
extern LineSource line_source;

// Whether the kernel times the levels (the character device, a LIRC
// device): each level's length is exact however late it is read, and the
// line is waited on by sleeping until the kernel has news.
bool line_timed_by_kernel();
// Where it does, the level that the kernel's news leave (LEVEL_LOW,
// LEVEL_HIGH), or LEVEL_UNREADABLE once the device has gone.
int32_t kernel_reported_level();

// Where a stretch of level timing has spent its real-time budget, its
// samples come this far apart, sleeping in between: within every decoding
// window, and a fifth of the core or less.
inline constexpr int64_t PACED_SAMPLE_PERIOD_US = 80;

// Value path of the port's line. Start-up rewrites the template for the real
// line before the first sample; any line number fits.
inline constexpr size_t GPIO_PATH_CAPACITY =
    sizeof SYSFS_GPIO_PORT_PREFIX - 1 + SYSFS_GPIO_LINE_MAX_DIGITS + sizeof SYSFS_GPIO_VALUE_NAME;
extern char gpio[GPIO_PATH_CAPACITY];

// Text of the last sample that yielded any.
inline constexpr int SAMPLE_TEXT_CAPACITY = SYSFS_GPIO_VALUE_MAX_CHARS + 1;
extern char buf[SAMPLE_TEXT_CAPACITY];

// Clock state, all zero at start.
extern struct timespec micros_time; // the last reading; only its fraction of a second is used
extern int32_t micros_sec;          // rollovers of that field counted since start or reset
extern int32_t micros_prev;         // the field as the previous micros() saw it

// Microseconds since the start of the monotonic clock's second of the first
// call, counting one rollover per call at most: calls must come less than a
// second apart to keep whole seconds. Wraps modulo 2^32 past 2147483647.
// CLOCK_MONOTONIC is never stepped, so a step of the wall clock changes no
// length and no time limit.
int32_t micros();

// The same clock on a scale that never wraps: micros_sec whole seconds plus
// the microseconds field that micros() just read. Takes one clock reading.
int64_t micros_wide();

// Sets the count of seconds back to 0; the next micros() is below 2000000.
extern "C" void micros_0();

// CLOCK_MONOTONIC in nanoseconds, read now.
int64_t monotonic_now_ns();

// Sleeps until a period after the previous call, on CLOCK_MONOTONIC
// (absolute times, so that the period holds however long the sample took);
// a call that comes later than that returns at once, and the period counts
// from it.
void pace_samples(int64_t period_us);

// One sample of the line: 0 low, 1 high (the value file's number, low 8
// bits), LEVEL_UNREADABLE when the file does not open or yields no text.
uint8_t digitalRead();

// Other samples come between the last timing and the next (the wait's): the
// next timing starts with the first sample that shows its level.
void line_timing_break();

// The longest stretch between two samples of the value file's timings since
// the last call (none counted across a break): how long the line went
// unseen at worst. 0 on the character device and the LIRC device, whose
// edges carry their own times.
uint32_t line_unseen_take();

// The wait saw the line low, up to `unseen_us` after it went low (the
// wait's sampling period). The next timing of a low counts it from the
// middle of that stretch: half a period of error either way instead of up
// to a whole period short.
void line_level_seen_late(int64_t unseen_us);

// Waits up to IR_SENS_LIMIT_US for the level (1 high, anything else low),
// then returns how long it lasted, or IR_SENS_NOT_REACHED, IR_SENS_NOT_ENDED,
// IR_SENS_TOO_LONG, IR_SENS_LOST_EVENTS. Timings follow one another without
// a gap: a level that the last timing saw begin (the sample that ended that
// timing showed it) is timed from that sample, however briefly it lasted,
// so that a glitch shorter than the time between two timings shows as a
// level of its own instead of shortening the level around it.
extern "C" int32_t ir_sens(int32_t level);

// ir_sens with another limit (1 to INT32_MAX us) for both of its phases and
// its check: a whole transmission is timed with it, up to the long space
// that ends one.
int32_t ir_sens_for(int32_t level, int32_t limit_us);
