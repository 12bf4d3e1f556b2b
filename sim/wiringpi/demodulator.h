// What an infrared receiver module makes of the LED's switching: lit
// stretches close enough together are one mark (carrier), the rest is space.
// Written as mode2 lines, "pulse N" and "space N" in microseconds.
#pragma once

#include <cstdint>
#include <cstdio>

// Dark gaps shorter than this between lit stretches are carrier, not space.
// The carrier's dark parts last 1 to 50 us (10 to 500 kHz, 1 to 99 % lit);
// the shortest space of any format lasts several hundred.
inline constexpr uint64_t CARRIER_GAP_MAX_US = 100;

struct Demodulator {
    FILE *out = nullptr; // where the lines go; nothing is written when null
    bool lit = false;
    uint64_t rise_us = 0; // start of the present lit stretch
    // The mark under way, not written yet: its first lit stretch, and its
    // start once the dark part of its cycles is known (from the gap before
    // its second lit stretch; with only one, as long as that stretch).
    bool in_mark = false;
    bool start_known = false;
    uint64_t first_rise_us = 0;
    uint64_t first_lit_us = 0;
    uint64_t mark_start_us = 0;
    uint64_t mark_end_us = 0; // the last falling edge so far
    // The mark before it, written with the space after it once this one's
    // start is known.
    bool previous = false;
    uint64_t previous_start_us = 0;
    uint64_t previous_end_us = 0;
};

// The LED's level at virtual time now_us (times never go back). Levels equal
// to the present one change nothing.
void demod_level(Demodulator &d, uint64_t now_us, bool lit);
// Writes what is still open: the last mark and the dark time after it.
void demod_finish(Demodulator &d, uint64_t now_us);
