#include "send_clock.h"

#include <ctime>

namespace {

constexpr int64_t NS_PER_US = 1000;
constexpr int64_t US_PER_S = 1'000'000;

} // namespace

int64_t send_clock_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * US_PER_S + t.tv_nsec / NS_PER_US;
}

void send_sleep_until_us(int64_t until_us) {
    if (until_us <= 0) {
        return;
    }
    const timespec until{static_cast<time_t>(until_us / US_PER_S),
                         static_cast<long>(until_us % US_PER_S * NS_PER_US)};
    (void)clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}
