// Drives the wiringPi stand-in (linked, as tavisend links it) through a
// script of calls, one per argument:
//   setup              wiringPiSetup, its result printed as "setup R"
//   mode:P:M           pinMode(P, M)
//   write:P:V          digitalWrite(P, V)
//   delay:N            delayMicroseconds(N)
//   flash:P:N          N carrier cycles on pin P, as tavisend makes them
//   wait:P:N           N dark cycles
//   try-out            writes "x" to standard output and says on standard
//                      error what became of it: "written" or the reason
//   clock              the monotonic clock, printed as "clock US"
//   sleep:N            clock_nanosleep for N us
//   sleep-after:N      clock_nanosleep until N us after the last clock printed
#include "wiring_pi_calls.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr unsigned CARRIER_HALF = 13;
constexpr int64_t US_PER_S = 1000000;
constexpr int64_t NS_PER_US = 1000;

int64_t clock_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * US_PER_S + t.tv_nsec / NS_PER_US;
}

void sleep_us(int flags, int64_t us) {
    const timespec t{static_cast<time_t>(us / US_PER_S),
                     static_cast<long>(us % US_PER_S * NS_PER_US)};
    clock_nanosleep(CLOCK_MONOTONIC, flags, &t, nullptr);
}

void cycles(int pin, int count, int second_half) {
    for (int i = 0; i < count; ++i) {
        delayMicroseconds(CARRIER_HALF);
        digitalWrite(pin, second_half);
        delayMicroseconds(CARRIER_HALF);
        digitalWrite(pin, 0);
    }
}

} // namespace

int main(int argc, char **argv) {
    int64_t last_clock_us = 0;
    for (int i = 1; i < argc; ++i) {
        int a = 0;
        int b = 0;
        unsigned n = 0;
        if (std::strcmp(argv[i], "setup") == 0) {
            std::printf("setup %d\n", wiringPiSetup());
            std::fflush(stdout);
        } else if (std::sscanf(argv[i], "mode:%d:%d", &a, &b) == 2) {
            pinMode(a, b);
        } else if (std::sscanf(argv[i], "write:%d:%d", &a, &b) == 2) {
            digitalWrite(a, b);
        } else if (std::sscanf(argv[i], "delay:%u", &n) == 1) {
            delayMicroseconds(n);
        } else if (std::sscanf(argv[i], "flash:%d:%d", &a, &b) == 2) {
            cycles(a, b, 1);
        } else if (std::sscanf(argv[i], "wait:%d:%d", &a, &b) == 2) {
            cycles(a, b, 0);
        } else if (std::strcmp(argv[i], "clock") == 0) {
            last_clock_us = clock_us();
            std::printf("clock %" PRId64 "\n", last_clock_us);
            std::fflush(stdout);
        } else if (std::sscanf(argv[i], "sleep:%u", &n) == 1) {
            sleep_us(0, n);
        } else if (std::sscanf(argv[i], "sleep-after:%u", &n) == 1) {
            sleep_us(TIMER_ABSTIME, last_clock_us + n);
        } else if (std::strcmp(argv[i], "try-out") == 0) {
            const bool written = write(STDOUT_FILENO, "x", 1) == 1;
            std::fputs(written ? "written" : std::strerror(errno), stderr);
        } else {
            std::fprintf(stderr, "wiringpi_driver: unknown step %s\n", argv[i]);
            return 2;
        }
    }
    return 0;
}
