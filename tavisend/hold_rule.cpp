#include "hold_rule.h"

#include <algorithm>

namespace {

uint16_t slot(const HoldAccount &a, uint16_t index) {
    return static_cast<uint16_t>((a.first + index) % HOLD_SLEEPS);
}

// Sleeps that ended before the window drop out; should the room ever run
// out, the oldest goes, which can only make the rule stricter.
void forget_old_sleeps(HoldAccount &a, int64_t window_start_us) {
    while (a.count > 0 && (a.sleep_end_us[a.first] <= window_start_us || a.count == HOLD_SLEEPS)) {
        a.first = slot(a, 1);
        --a.count;
    }
}

} // namespace

void hold_busy(HoldAccount &account, int64_t us) {
    if (!account.busy) {
        account.busy = true;
        account.busy_since_us = account.now_us;
    }
    account.now_us += us;
}

void hold_sleep(HoldAccount &account, int64_t us) {
    forget_old_sleeps(account, account.now_us - HOLD_WINDOW_US);
    const uint16_t at = slot(account, account.count);
    account.sleep_start_us[at] = account.now_us;
    account.now_us += us;
    account.sleep_end_us[at] = account.now_us;
    ++account.count;
    account.busy = false;
}

void hold_dark(HoldAccount &account, uint32_t us) {
    if (dark_is_slept(us)) {
        hold_sleep(account, us - DARK_AWAKE_US);
        hold_busy(account, DARK_AWAKE_US);
    } else {
        hold_busy(account, us);
    }
}

int64_t hold_given_back_us(const HoldAccount &account, int64_t after_us) {
    const int64_t end = account.now_us + after_us;
    const int64_t start = end - HOLD_WINDOW_US;
    int64_t slept = std::max<int64_t>(-start, 0); // before the send
    for (uint16_t i = 0; i < account.count; ++i) {
        const uint16_t at = slot(account, i);
        slept += std::max<int64_t>(std::min(account.sleep_end_us[at], end) -
                                       std::max(account.sleep_start_us[at], start),
                                   0);
    }
    return std::min(slept, HOLD_WINDOW_US);
}

int64_t hold_stretch_us(const HoldAccount &account) {
    return account.busy ? account.now_us - account.busy_since_us : 0;
}
