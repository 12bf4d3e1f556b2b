// The clock a send keeps its time line on, and its sleep: CLOCK_MONOTONIC
// in whole microseconds. Not wiringPi's: the board library offers no sleep
// until a time, only a relative one, which a late wake-up makes late.
#pragma once

#include <cstdint>

int64_t send_clock_us();

// Sleeps until the clock reads `until_us`, at whatever priority the thread
// holds; at once when that has passed. A signal may end it early.
void send_sleep_until_us(int64_t until_us);
