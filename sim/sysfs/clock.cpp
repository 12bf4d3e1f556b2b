#include "clock.h"

#include "standin.h"

#include <ctime>

namespace tavisim {

namespace {
constinit int64_t clock_us;
} // namespace

void start_clock(int64_t start_us) {
    clock_us = start_us;
}

void advance_clock(uint64_t us) {
    const uint64_t room = static_cast<uint64_t>(INT64_MAX - clock_us);
    clock_us = us > room ? INT64_MAX : clock_us + static_cast<int64_t>(us);
}

int64_t clock_now_us() {
    return clock_us;
}

int64_t now_us() {
    ensure_ready();
    return clock_us;
}

void sleep_for_us(uint64_t us) {
    ensure_ready();
    advance_clock(us);
}

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace tavisim
