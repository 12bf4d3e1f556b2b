#include "carrier.h"

#include "hold_rule.h"
#include "ir_encoder.h"
#include "send_clock.h"
#include "stop_request.h"
#include "wiring_pi_calls.h"

#include <algorithm>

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
// (stop_request.h); false ends the element.
bool stop_requested() {
    return !send_goes_on();
}

constexpr int64_t NS_PER_US = 1000;
// A run of cycles this long is timed well enough by a clock of whole
// microseconds; a mark is made in runs of at most so many, the rest counted
// again after each.
constexpr uint32_t TIMED_RUN_MIN_CYCLES = 16;
constexpr uint32_t MARK_RUN_MAX_CYCLES = 64;

// What a cycle takes on this board, in ns; the delays alone until a run
// was timed. Never under half nor over twice the delays.
int64_t cycle_ns(const CarrierTimeline &line, uint32_t period) {
    const int64_t nominal = period * NS_PER_US;
    const int64_t real = nominal + (line.cycle_timed ? line.cycle_extra_ns : 0);
    return std::clamp(real, nominal / 2, 2 * nominal);
}

// Whole cycles nearest to `us`, `least` at least.
uint32_t cycles_for(int64_t us, int64_t cycle, uint32_t least) {
    const int64_t rounded = us <= 0 ? 0 : (us * NS_PER_US + cycle / 2) / cycle;
    return rounded < least ? least : static_cast<uint32_t>(std::min<int64_t>(rounded, UINT32_MAX));
}

// What a run of `count` lit cycles that took `took_us` tells of a cycle.
void note_run(CarrierTimeline &line, int64_t took_us, uint32_t count, uint32_t period) {
    const int64_t extra = took_us * NS_PER_US / count - period * NS_PER_US;
    line.cycle_extra_ns = line.cycle_timed ? std::min(line.cycle_extra_ns, extra) : extra;
    line.cycle_timed = true;
}

// Dark cycles while a whole one fits before `end_us`, then the rest as one
// delay, shorter than a cycle and so never slept by the board library. No
// more cycles than fit in the time left at the start: a clock that stood
// still could not hold the send for ever.
bool dark_until(int64_t end_us, const CarrierCycle &cycle) {
    const uint32_t period = carrier_period_us(cycle);
    int64_t left = end_us - send_clock_us();
    if (left <= 0) {
        delayMicroseconds(1); // two marks never join
        return !stop_requested();
    }
    // Asked before the first cycle and after each: once between two cycles,
    // as carrier_cycles asks.
    if (left >= period && stop_requested()) {
        return false;
    }
    for (int64_t most = left / period; left >= period && most > 0;
         left = end_us - send_clock_us(), --most) {
        cycle_with(cycle, WPI_LEVEL_LOW);
        if (stop_requested()) {
            return false;
        }
    }
    left = left >= period ? period - 1 : left;
    if (left > 0) {
        delayMicroseconds(static_cast<unsigned int>(left));
    }
    return !stop_requested();
}

} // namespace

CarrierCycle carrier_cycle(uint32_t carrier_hz, uint8_t duty_percent) {
    const uint32_t period = (MICROSECONDS_PER_SECOND + carrier_hz / 2) / carrier_hz;
    uint32_t lit = (period * duty_percent + PERCENT / 2) / PERCENT;
    lit = lit < 1 ? 1 : lit >= period ? period - 1 : lit;
    return {period - lit, lit};
}

bool carrier_cycles(uint32_t count, const CarrierCycle &cycle, bool lit) {
    const int level = lit ? WPI_LEVEL_HIGH : WPI_LEVEL_LOW;
    for (uint32_t i = 0; i < count; ++i) {
        if (stop_requested()) {
            return false;
        }
        cycle_with(cycle, level);
    }
    return !stop_requested();
}

void carrier_timeline_start(CarrierTimeline &line) {
    line = {};
    carrier_timeline_from_now(line);
}

void carrier_timeline_from_now(CarrierTimeline &line) {
    line.due_end_us = send_clock_us();
}

bool carrier_mark(CarrierTimeline &line, uint32_t us, const CarrierCycle &cycle) {
    line.due_end_us += us;
    const uint32_t period = carrier_period_us(cycle);
    // One reading between two runs: where the one ended is where the next
    // begins and what is left of the mark is counted from.
    int64_t now = send_clock_us();
    for (uint32_t least = 1;; least = 0) {
        const uint32_t count = cycles_for(line.due_end_us - now, cycle_ns(line, period), least);
        const uint32_t run = std::min(count, MARK_RUN_MAX_CYCLES);
        if (!carrier_cycles(run, cycle, true)) {
            return false;
        }
        if (run < TIMED_RUN_MIN_CYCLES) {
            return true; // the whole mark, too short to time
        }
        const int64_t ended = send_clock_us();
        note_run(line, ended - now, run, period);
        if (run == count) {
            return true;
        }
        now = ended;
    }
}

bool carrier_dark(CarrierTimeline &line, uint32_t us, const CarrierCycle &cycle) {
    line.due_end_us += us;
    const int64_t end = line.due_end_us;
    if (dark_is_slept(us) && !carrier_sleep_until(end - DARK_AWAKE_US)) {
        return false;
    }
    return dark_until(end, cycle);
}

bool carrier_send(const uint32_t *durations, uint16_t count, const CarrierCycle &cycle,
                  CarrierTimeline &line) {
    for (uint16_t i = 0; i < count; ++i) {
        const bool went_on = i % 2 == 0 ? carrier_mark(line, durations[i], cycle)
                                        : carrier_dark(line, durations[i], cycle);
        if (!went_on) {
            return false;
        }
    }
    return true;
}

bool carrier_sleep_until(int64_t until_us) {
    // A signal ends the sleep early: one that only runs a handler lets it
    // go on.
    while (send_clock_us() < until_us) {
        if (stop_requested()) {
            return false;
        }
        send_sleep_until_us(until_us);
    }
    return !stop_requested();
}
