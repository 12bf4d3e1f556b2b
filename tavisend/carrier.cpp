#include "carrier.h"

#include "ir_encoder.h"
#include "realtime.h"
#include "stop_request.h"
#include "wiring_pi_calls.h"

namespace {

constexpr uint32_t MICROSECONDS_PER_SECOND = 1'000'000;
constexpr uint32_t PERCENT = 100;

// A lit or a dark cycle: the same delays and the same two writes, so that
// both cost the same, write time included.
void cycle_with(const CarrierCycle &cycle, int second_part_level) {
    delayMicroseconds(cycle.dark_us);
    digitalWrite(IR_OUT, second_part_level);
    delayMicroseconds(cycle.lit_us);
    digitalWrite(IR_OUT, WPI_LEVEL_LOW);
}

// Between two cycles, where the pin is dark: a held signal takes its effect
// (stop_request.h); false ends the frame.
bool stop_requested() {
    return !send_goes_on();
}

bool cycles(uint32_t count, const CarrierCycle &cycle, int second_part_level) {
    for (uint32_t i = 0; i < count; ++i) {
        if (stop_requested()) {
            return false;
        }
        cycle_with(cycle, second_part_level);
    }
    return !stop_requested();
}

// Whole cycles nearest to `us`, one at least.
uint32_t cycles_for(int64_t us, uint32_t period) {
    if (us <= 0) {
        return 1;
    }
    const auto rounded = static_cast<uint64_t>(us + period / 2) / period;
    return rounded == 0 ? 1 : static_cast<uint32_t>(rounded);
}

} // namespace

CarrierCycle carrier_cycle(uint32_t carrier_hz, uint8_t duty_percent) {
    const uint32_t period = (MICROSECONDS_PER_SECOND + carrier_hz / 2) / carrier_hz;
    uint32_t lit = (period * duty_percent + PERCENT / 2) / PERCENT;
    lit = lit < 1 ? 1 : lit >= period ? period - 1 : lit;
    return {period - lit, lit};
}

bool carrier_dark(uint32_t us, const CarrierCycle &cycle) {
    if (us >= DARK_SLEEP_MIN_US) {
        // No light to time here: the core is given back meanwhile.
        leave_realtime();
        delayMicroseconds(us - DARK_AWAKE_US);
        enter_realtime();
        if (stop_requested()) {
            return false;
        }
        us = DARK_AWAKE_US;
    }
    const uint32_t period = carrier_period_us(cycle);
    if (!cycles(us / period, cycle, WPI_LEVEL_LOW)) {
        return false;
    }
    if (us % period != 0) {
        delayMicroseconds(us % period);
    }
    return !stop_requested();
}

bool carrier_send(const uint32_t *durations, uint16_t count, const CarrierCycle &cycle) {
    const uint32_t period = carrier_period_us(cycle);
    int64_t due = 0;  // where the element under way is to end, from the frame's start
    int64_t made = 0; // what the calls so far take, nominally
    for (uint16_t i = 0; i < count; ++i) {
        due += durations[i];
        const int64_t left = due - made;
        if (i % 2 == 0) {
            const uint32_t n = cycles_for(left, period);
            made += static_cast<int64_t>(n) * period;
            if (!cycles(n, cycle, WPI_LEVEL_HIGH)) {
                return false;
            }
        } else {
            const uint32_t us = left > 0 ? static_cast<uint32_t>(left) : 1;
            made += us;
            if (!carrier_dark(us, cycle)) {
                return false;
            }
        }
    }
    return true;
}
