// The whole-transmission recorder: every mark and space of one button press,
// from the first low the wait loop saw until the line has stayed idle for
// longer than any gap between the frames of one press, each level timed by
// the one acquisition primitive (ir_sens_for) and fed, as it is measured, to
// the one decoding of transmissions (transmission_decoder.h).
#pragma once

#include "transmission_decoder.h"

#include <cstdint>

// The end of a transmission: the line idle this long, twice the longest gap
// between the frames of one press in the captures of real remotes (NEC's
// repeats 97 ms, Kaseikyo's 74 ms, Daikin's 30 ms, Panasonic's air
// conditioners' 10 ms); they repeat while the button is held.
inline constexpr int32_t RECORD_IDLE_END_US = 200'000;
// A low longer than this is no remote's mark: the line is held low. The
// longest marks are the preambles of some air conditioners (Hitachi's
// 29.8 ms) and fans (20.6 ms); the leaders of NEC and JVC last some 9 ms.
inline constexpr int32_t RECORD_MARK_MAX_US = 100'000;

enum RecordResult : uint8_t {
    RECORD_DONE,       // a transmission of one frame or more
    RECORD_NOISE,      // no frame: lone pulses only
    RECORD_HELD_LOW,   // a low longer than any mark: no transmission
    RECORD_OVER_LIMIT, // more than a transmission holds (the decoder's status says what)
    RECORD_LOST,       // the value file stopped giving a level, or edges went missing
};

// Until when a recording that cannot be kept is waited out: the wait's time
// limit, on micros_wide()'s scale, where there is one.
struct RecordDeadline {
    bool limited = false;
    int64_t time_limit_us = 0;
};

// Who follows a recording as it goes (the watching mode): told when it
// starts, as soon as each frame has been decided, and once the dark after
// the last frame has lasted `quiet_after_us` (less than RECORD_IDLE_END_US),
// while the recording goes on. Each call but the first comes in the dark
// between two frames, and what it takes there is dark time not measured.
struct RecordWatch {
    void (*started)(void *context);
    void (*frame_ended)(void *context, const IrTransmissionDecoder &decoder);
    void (*quiet)(void *context, const IrTransmissionDecoder &decoder);
    uint32_t quiet_after_us;
    void *context;
};

// Records from the low that the wait loop has just seen into `decoder`,
// started afresh. Levels follow one another without a gap, each within one
// sampling period of the line's on the value file, exact on the character
// device. A transmission that breaks a limit, or in which edges went
// missing, is refused whole: the rest of it, what the kernel queued after
// the loss included, is timed and passed over until the line has been idle
// for RECORD_IDLE_END_US (or held low, or the deadline has passed), so that
// the next recording starts with the next press.
uint8_t record_transmission(IrTransmissionDecoder &decoder, const RecordDeadline &deadline,
                            const RecordWatch *watch = nullptr);
