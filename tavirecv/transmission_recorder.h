// The whole-transmission recorder: every mark and space of one button press,
// as the line showed them, from the first low the wait loop saw until the
// line has stayed idle for longer than any gap between the frames of one
// press.
#pragma once

#include "ir_frame.h"

#include <cstdint>

// The end of a transmission: the line idle this long, twice the longest gap
// between the frames of one press in the captures of real remotes (NEC's
// repeats 97 ms, Kaseikyo's 74 ms, Daikin's 30 ms, Panasonic's air
// conditioners' 10 ms); they repeat while the button is held.
inline constexpr int32_t RECORD_IDLE_END_US = 200'000;
// A low longer than this is no remote's mark (the longest, the leaders of
// NEC and JVC, last some 9 ms): the line is held low.
inline constexpr int32_t RECORD_MARK_MAX_US = 20'000;
// Fewer marks than this, a lone pulse, are noise.
inline constexpr uint16_t RECORD_MIN_MARKS = 2;

enum RecordResult : uint8_t {
    RECORD_DONE,     // a transmission, mark first and last
    RECORD_NOISE,    // too few marks: nothing to print
    RECORD_HELD_LOW, // a low longer than any mark: no transmission
    RECORD_TOO_LONG, // more than IR_TRANSMISSION_MAX_DURATIONS marks and spaces
    RECORD_LOST,     // the value file stopped giving a level, or edges went missing
};

struct Recording {
    uint16_t count = 0;
    uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS] = {};
};

// Records from the low that the wait loop has just seen. Each level is
// timed with ir_sens_for. On the value file each is placed from its start to
// the next level's, so that no sample is lost between two levels: every
// duration is within one sampling period of the line's. On the character
// device each is the time between its edges, as the kernel stamped them; a
// recording in which edges went missing is lost. An unreadable value file ends every
// timing at once, level after level, until the store is full: one sample
// then tells that from a transmission too long.
uint8_t record_transmission(Recording &recording);
