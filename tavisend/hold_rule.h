// How long a send may hold its core. The carrier is timed in software at
// real-time priority, so that while the pin is switched nothing else runs on
// the core: kernels since 6.12 then give normal tasks their 50 ms of each
// second anyway (the fair server), cutting in wherever the send is, a lit
// mark included, once they have waited some 0.95 s; older kernels throttle
// real-time tasks after 0.95 s of each second. So a send sleeps through its
// long dark stretches (the gaps between frames), and of any
// HOLD_WINDOW_US at least HOLD_GIVE_BACK_US are slept: the kernel never needs
// to cut in, and no stretch of marks and spaces holds the core longer than
// HOLD_MAX_US.
#pragma once

#include <cstdint>

// Dark stretches this long or longer are slept through, all but their last
// DARK_AWAKE_US, which are dark cycles timed on the clock, so that the
// next mark starts on time however late the sleep ends. Shorter ones (the
// spaces inside a frame: NEC's leader space is 4.5 ms) are dark cycles.
inline constexpr uint32_t DARK_SLEEP_MIN_US = 5000;
inline constexpr uint32_t DARK_AWAKE_US = 1000;

inline constexpr int64_t HOLD_WINDOW_US = 900'000;
inline constexpr int64_t HOLD_GIVE_BACK_US = 100'000;
inline constexpr int64_t HOLD_MAX_US = HOLD_WINDOW_US - HOLD_GIVE_BACK_US;

inline bool dark_is_slept(uint32_t us) {
    return us >= DARK_SLEEP_MIN_US;
}

// The sleeps of a send on its nominal time line, as far as the window
// reaches back, and the busy stretch under way. The time before the send
// counts as given back. Each sleep is at least DARK_SLEEP_MIN_US -
// DARK_AWAKE_US long, so a window holds no more than HOLD_SLEEPS of them.
inline constexpr uint16_t HOLD_SLEEPS = 256;
static_assert(HOLD_WINDOW_US / (DARK_SLEEP_MIN_US - DARK_AWAKE_US) + 2 <= HOLD_SLEEPS);

struct HoldAccount {
    int64_t now_us = 0;
    int64_t busy_since_us = 0;
    bool busy = false;
    uint16_t first = 0; // the oldest sleep kept
    uint16_t count = 0;
    int64_t sleep_start_us[HOLD_SLEEPS] = {};
    int64_t sleep_end_us[HOLD_SLEEPS] = {};
};

void hold_busy(HoldAccount &account, int64_t us);
void hold_sleep(HoldAccount &account, int64_t us);
// A dark stretch as the carrier makes it: slept but for its end, or busy.
void hold_dark(HoldAccount &account, uint32_t us);

// What was slept in the HOLD_WINDOW_US that end `after_us` from now.
int64_t hold_given_back_us(const HoldAccount &account, int64_t after_us = 0);
// The busy stretch under way, 0 when the last thing was a sleep.
int64_t hold_stretch_us(const HoldAccount &account);
// Whether a busy stretch that goes on for `more_us` from now keeps the rule.
inline bool hold_keeps_rule(const HoldAccount &account, int64_t more_us = 0) {
    return hold_given_back_us(account, more_us) >= HOLD_GIVE_BACK_US;
}
