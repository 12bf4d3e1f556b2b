#include "line_wait.h"

#include "line_events.h"
#include "line_sampling.h"
#include "lirc_samples.h"
#include "realtime.h"
#include "run_end.h"
#include "terminal_notes.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int64_t NS_PER_US = 1000;
// What the receiver prints when its wait ran out.
constexpr const char *WAIT_OVER_LINE = "00 ";

// The losses of edges before the frame under way.
uint32_t losses_before_frame = 0;

LineWaitEnd wait_on_value_file(int32_t *line_state, bool limited, int64_t time_limit_us) {
    line_timing_break();
    const bool sleeping = enter_realtime_wait();
    for (;;) {
        if (sleeping) {
            pace_samples(LINE_WAIT_PERIOD_US);
        }
        *line_state = digitalRead();
        if (limited && micros_wide() > time_limit_us) {
            leave_realtime_wait();
            return LineWaitEnd::timed_out;
        }
        if (*line_state == LEVEL_LOW) {
            line_level_seen_late(sleeping ? LINE_WAIT_PERIOD_US : 0);
            return LineWaitEnd::low;
        }
    }
}

// When, on CLOCK_MONOTONIC, micros_wide() passes the limit: the first
// microsecond after it.
int64_t limit_on_monotonic_clock(int64_t time_limit_us) {
    const int64_t now = monotonic_now_ns();
    const int64_t left_us = std::max<int64_t>(time_limit_us - micros_wide() + 1, 0);
    const int64_t room_us = (EVENTS_FOREVER - now) / NS_PER_US;
    return left_us >= room_us ? EVENTS_FOREVER : now + left_us * NS_PER_US;
}

// The kernel's news of the line, from the source that reports it: whether
// the level has been timed past a limit, the next edge or sample, and the
// losses.
bool reported_level_outlasted() {
    return line_source == LineSource::lirc_mode2 ? lirc_level_outlasted()
                                                 : events_level_outlasted();
}

bool take_report_by(int64_t by_ns) {
    return line_source == LineSource::lirc_mode2 ? take_lirc_sample_by(by_ns) : take_edge_by(by_ns);
}

uint32_t reported_losses() {
    return line_source == LineSource::lirc_mode2 ? lirc_losses() : events_losses();
}

// Each edge or sample taken is a reading; in between it sleeps. A low level
// that an attempt has timed out already is no new frame: the wait goes on
// from the edge or sample that ends it.
LineWaitEnd wait_on_reports(int32_t *line_state, bool limited, int64_t time_limit_us) {
    const int64_t limit_ns = limited ? limit_on_monotonic_clock(time_limit_us) : EVENTS_FOREVER;
    for (;;) {
        *line_state = kernel_reported_level();
        if (limited && micros_wide() > time_limit_us) {
            return LineWaitEnd::timed_out;
        }
        if (*line_state == LEVEL_LOW && !reported_level_outlasted()) {
            return LineWaitEnd::low;
        }
        const int64_t by_ns =
            limited
                ? std::min(limit_ns, monotonic_now_ns() + LINE_WAIT_CLOCK_READING_US * NS_PER_US)
                : EVENTS_FOREVER;
        (void)take_report_by(by_ns);
    }
}

} // namespace

LineWaitEnd wait_for_low(int32_t *line_state, bool limited, int64_t time_limit_us) {
    if (*line_state == LEVEL_LOW) {
        return LineWaitEnd::low;
    }
    if (line_timed_by_kernel()) {
        return wait_on_reports(line_state, limited, time_limit_us);
    }
    return wait_on_value_file(line_state, limited, time_limit_us);
}

void begin_frame_timing() {
    losses_before_frame = reported_losses();
    if (line_source == LineSource::sysfs_value) {
        enter_realtime();
    }
}

bool end_frame_timing() {
    leave_realtime();
    return reported_losses() == losses_before_frame;
}

void end_line_wait() {
    leave_realtime_wait();
}

int64_t wait_time_limit_us(int32_t wait_s) {
    return static_cast<int64_t>(wait_s) * MICROS_PER_SECOND;
}

int report_wait_over() {
    notes_end();
    std::puts(WAIT_OVER_LINE);
    return finish_output("");
}
