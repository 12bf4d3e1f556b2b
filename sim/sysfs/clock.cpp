#include "clock.h"

#include "settings.h"
#include "standin.h"

#include <ctime>

namespace tavisim {

namespace {

constexpr int64_t US_PER_S = 1000000;
constexpr int64_t NS_PER_US = 1000;

constinit int64_t clock_us;
constinit int64_t start_clock_us;

// Microseconds from now until the reading `ns` of a clock that reads
// `now_us` now, rounded up: 0 once it has passed.
uint64_t us_until(int64_t ns, int64_t now_us) {
    const int64_t target_us = ns / NS_PER_US + (ns % NS_PER_US > 0 ? 1 : 0);
    return target_us > now_us ? static_cast<uint64_t>(target_us - now_us) : 0;
}

} // namespace

void start_clock(int64_t start_us) {
    clock_us = start_us;
    start_clock_us = start_us;
}

void advance_clock(uint64_t us) {
    const uint64_t room = static_cast<uint64_t>(INT64_MAX - clock_us);
    clock_us = us > room ? INT64_MAX : clock_us + static_cast<int64_t>(us);
}

int64_t clock_now_us() {
    return clock_us;
}

// Kept between the epoch and the end of the scale, whatever the step.
int64_t wall_now_us() {
    const int64_t step = settings.wall_step_us;
    if (step == 0 || clock_us - start_clock_us < settings.wall_step_at_us) {
        return clock_us;
    }
    if (step > 0) {
        return step > INT64_MAX - clock_us ? INT64_MAX : clock_us + step;
    }
    return -step > clock_us ? 0 : clock_us + step;
}

int64_t monotonic_ns_of(int64_t at_us) {
    const int64_t uptime_us = VIRTUAL_UPTIME_US + start_clock_us % US_PER_S;
    return (uptime_us + at_us - start_clock_us) * NS_PER_US;
}

int64_t monotonic_now_ns() {
    return monotonic_ns_of(clock_us);
}

void advance_to_monotonic_ns(int64_t ns) {
    advance_clock(us_until(ns, monotonic_now_ns() / NS_PER_US));
}

int64_t now_us() {
    ensure_ready();
    return wall_now_us();
}

void sleep_for_us(uint64_t us) {
    ensure_ready();
    advance_clock(us);
}

// Called on the real-time line only, where the interceptor passes the call
// on to the C library (under the time record the build chose).
int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace tavisim
