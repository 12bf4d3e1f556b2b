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
#include "wiring_pi_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr unsigned CARRIER_HALF = 13;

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
