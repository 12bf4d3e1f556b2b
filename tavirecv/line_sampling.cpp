#include "line_sampling.h"

#include "line_events.h"
#include "lirc_samples.h"
#include "realtime.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

LineSource line_source = LineSource::sysfs_value;

char gpio[GPIO_PATH_CAPACITY] = SYSFS_GPIO_PORT_PREFIX "00" SYSFS_GPIO_VALUE_NAME;
char buf[SAMPLE_TEXT_CAPACITY];

struct timespec micros_time;
int32_t micros_sec;
int32_t micros_prev;

namespace {

constexpr int64_t NS_PER_US = 1000;
constexpr int64_t NS_PER_S = 1000000000;

// When pace_samples lets the next sample come.
int64_t next_sample_ns;

} // namespace

int32_t micros() {
    clock_gettime(CLOCK_MONOTONIC, &micros_time);
    const auto u = static_cast<int32_t>(micros_time.tv_nsec / NS_PER_US);
    // Saturating, so that the count itself never overflows; it would take
    // 68 years of calls to get there.
    if (micros_prev > u && micros_sec < INT32_MAX) {
        ++micros_sec;
    }
    micros_prev = u;
    // In unsigned arithmetic, so that the wrap past 2147483647 is defined.
    const uint32_t value = static_cast<uint32_t>(u) + static_cast<uint32_t>(micros_sec) *
                                                          static_cast<uint32_t>(MICROS_PER_SECOND);
    return static_cast<int32_t>(value);
}

int64_t micros_wide() {
    micros();
    return static_cast<int64_t>(micros_sec) * MICROS_PER_SECOND + micros_prev;
}

void micros_0() {
    micros_sec = 0;
}

int64_t monotonic_now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * NS_PER_S + t.tv_nsec;
}

void pace_samples(int64_t period_us) {
    const int64_t now = monotonic_now_ns();
    next_sample_ns += period_us * NS_PER_US;
    if (next_sample_ns <= now) {
        next_sample_ns = now;
        return;
    }
    // Never further off than one period: the previous call may have paced
    // at a longer one.
    if (next_sample_ns > now + period_us * NS_PER_US) {
        next_sample_ns = now + period_us * NS_PER_US;
    }
    const timespec at = {static_cast<time_t>(next_sample_ns / NS_PER_S),
                         static_cast<long>(next_sample_ns % NS_PER_S)};
    // Interrupted only by a signal that ends the process anyway.
    (void)clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

uint8_t digitalRead() {
    // Bare open/read/close rather than stdio: a FILE would be allocated on
    // every sample.
    const int fd = open(gpio, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return LEVEL_UNREADABLE;
    }
    const ssize_t got = read(fd, buf, SYSFS_GPIO_VALUE_MAX_CHARS);
    close(fd);
    if (got <= 0) {
        // No text: buf keeps the previous sample's, which says nothing of
        // the line now.
        return LEVEL_UNREADABLE;
    }
    // One line, as the kernel writes it: the newline ends the text.
    const void *newline = std::memchr(buf, '\n', static_cast<size_t>(got));
    const size_t length = newline == nullptr
                              ? static_cast<size_t>(got)
                              : static_cast<size_t>(static_cast<const char *>(newline) - buf) + 1;
    buf[length] = '\0';
    return static_cast<uint8_t>(std::strtol(buf, nullptr, 10));
}

namespace {

// CLOCK_MONOTONIC as the last micros() read it, in nanoseconds: the time of
// the sample just taken. Levels are timed on it rather than on micros(),
// whose count of seconds the decoder resets between two levels.
int64_t last_reading_ns() {
    return static_cast<int64_t>(micros_time.tv_sec) * NS_PER_S + micros_time.tv_nsec;
}

// When the last timing sample was taken (-1: none since the chain of
// timings broke), and the longest stretch between two of them since the
// last line_unseen_take(): what the line did there went unseen.
int64_t last_sample_ns = -1;
int64_t unseen_ns = 0;

// A sample, after a pause where the stretch under way has spent its
// real-time budget (as of the last clock reading), with the clock read
// after it.
uint8_t timing_sample() {
    if (realtime_budget_spent(last_reading_ns())) {
        pace_samples(PACED_SAMPLE_PERIOD_US);
    }
    const uint8_t sample = digitalRead();
    micros();
    const int64_t now = last_reading_ns();
    if (last_sample_ns >= 0 && now - last_sample_ns > unseen_ns) {
        unseen_ns = now - last_sample_ns;
    }
    last_sample_ns = now;
    return sample;
}

// The level that the last timing (or the wait) saw begin, and when: the
// next timing of that level starts there, so that one level ends where the
// next begins and nothing between two timings goes unseen. A low that only
// one sample saw is a short mark, never part of the space around it.
struct SeenLevel {
    int32_t level = -1; // LEVEL_LOW or LEVEL_HIGH; -1: none known
    int64_t at_ns = 0;
};
SeenLevel seen;

// The level timed from samples of the value file.
int32_t sampled_sens_for(int32_t level, int32_t limit_us) {
    const int64_t limit_ns = static_cast<int64_t>(limit_us) * NS_PER_US;
    const int32_t target = level == LEVEL_HIGH ? LEVEL_HIGH : LEVEL_LOW;
    const int32_t opposite = target == LEVEL_HIGH ? LEVEL_LOW : LEVEL_HIGH;

    int64_t start_ns = 0;
    if (seen.level == target) {
        start_ns = seen.at_ns;
    } else {
        micros();
        const int64_t wait_from = last_reading_ns();
        int32_t sample;
        do {
            sample = timing_sample();
        } while (sample == opposite && last_sample_ns - wait_from < limit_ns);
        if (sample == opposite) {
            seen.level = opposite;
            return IR_SENS_NOT_REACHED;
        }
        start_ns = last_sample_ns;
    }
    seen.level = -1;
    int32_t sample;
    do {
        sample = timing_sample();
    } while (sample == target && last_sample_ns - start_ns < limit_ns);

    const int64_t end_ns = last_sample_ns;
    if (sample == target) {
        return IR_SENS_NOT_ENDED; // where it began is lost: the next level is timed afresh
    }
    if (sample == opposite) {
        seen = {opposite, end_ns};
    }
    const int64_t length_ns = end_ns - start_ns;
    if (length_ns > limit_ns) {
        return IR_SENS_TOO_LONG;
    }
    return static_cast<int32_t>(length_ns / NS_PER_US);
}

} // namespace

void line_timing_break() {
    seen = SeenLevel{};
    last_sample_ns = -1;
}

uint32_t line_unseen_take() {
    const int64_t us = unseen_ns / NS_PER_US;
    unseen_ns = 0;
    return us > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(us);
}

void line_level_seen_late(int64_t unseen_us) {
    seen = {LEVEL_LOW, monotonic_now_ns() - unseen_us * NS_PER_US / 2};
}

int32_t ir_sens(int32_t level) {
    return ir_sens_for(level, IR_SENS_LIMIT_US);
}

bool line_timed_by_kernel() {
    return line_source != LineSource::sysfs_value;
}

int32_t kernel_reported_level() {
    return line_source == LineSource::lirc_mode2 ? lirc_level() : events_level();
}

int32_t ir_sens_for(int32_t level, int32_t limit_us) {
    const int32_t target = level == LEVEL_HIGH ? LEVEL_HIGH : LEVEL_LOW;
    switch (line_source) {
    case LineSource::chardev_events:
        return events_sens_for(target, limit_us);
    case LineSource::lirc_mode2:
        return lirc_sens_for(target, limit_us);
    case LineSource::sysfs_value:
        break;
    }
    return sampled_sens_for(level, limit_us);
}
