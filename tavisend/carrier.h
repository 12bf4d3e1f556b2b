// The software carrier, the one loop that switches IR_OUT: each cycle a dark
// part then a lit part, both whole microseconds (the delays the board
// library offers), two delays and two writes, lit or dark alike. On it:
// marks and dark stretches placed on a send's time line, for frames given in
// microseconds at any carrier; the classic codes count their cycles
// themselves (ir_encoder.h).
#pragma once

#include <cstdint>

struct CarrierCycle {
    uint32_t dark_us;
    uint32_t lit_us;
};

inline constexpr uint32_t carrier_period_us(const CarrierCycle &cycle) {
    return cycle.dark_us + cycle.lit_us;
}

// The cycle nearest to a carrier (IR_CARRIER_MIN_HZ to IR_CARRIER_MAX_HZ)
// and a duty cycle (1 to 99 %): the period rounded to whole microseconds, the
// lit part rounded within it, and neither part under 1 us.
CarrierCycle carrier_cycle(uint32_t carrier_hz, uint8_t duty_percent);

// `count` cycles, lit ones or dark ones that cost the same; the pin ends
// low. Between two cycles, where the pin is dark, a held signal takes its
// effect (stop_request.h): false when one ended them.
bool carrier_cycles(uint32_t count, const CarrierCycle &cycle, bool lit);

// Where a send's elements are due: the clock's reading (send_clock.h) at
// which the element under way is to end, the reading at the start of the
// frame plus the nominal length of everything since. And what a cycle of the
// board really takes, delays, writes and loop together: the least per cycle
// of any run of marks' cycles timed so far in the send, in ns beyond the
// delays, so that a stall of the board does not count.
struct CarrierTimeline {
    int64_t due_end_us = 0;
    bool cycle_timed = false;
    int64_t cycle_extra_ns = 0;
};

// A new send, its first frame due now.
void carrier_timeline_start(CarrierTimeline &line);
// The next frame's gap due from now; what the cycles take is kept.
void carrier_timeline_from_now(CarrierTimeline &line);

// A mark of `us` that ends where the time line puts it: the whole cycles,
// at what they really take, nearest to its due end from now, one at least.
// A long one is made in runs, each timed, the rest counted again after each
// by the clock, so that neither the first mark of a send nor a stall in it
// moves its end.
bool carrier_mark(CarrierTimeline &line, uint32_t us, const CarrierCycle &cycle);

// `us` of dark that ends where the time line puts it: slept through if it
// is long (hold_rule.h) but for its last DARK_AWAKE_US, then dark cycles and
// a remainder below one cycle by the clock; 1 us at least. So rounding never
// adds up along a frame, and a late wake-up or a stall of the board is made
// up in the dark rather than carried on to the next mark.
bool carrier_dark(CarrierTimeline &line, uint32_t us, const CarrierCycle &cycle);

// One frame's marks and spaces in us, mark first, on the time line; the pin
// ends low. False when a held signal ended it, between two cycles.
bool carrier_send(const uint32_t *durations, uint16_t count, const CarrierCycle &cycle,
                  CarrierTimeline &line);

// The pin dark until the clock reads `until_us`, asleep; false when a held
// signal ended it.
bool carrier_sleep_until(int64_t until_us);
