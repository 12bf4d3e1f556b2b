// What the protocol families have in common: encoders hand their marks and
// spaces to a sink one at a time, and decoders are fed one level and its
// length at a time, saying after each whether the frame goes on, is whole or
// is broken. The same encoder thus drives tavisend's classic send (lengths in
// carrier cycles) and fills a transmission (lengths in microseconds), and the
// same decoder reads tavirecv's line as it comes and a recording afterwards.
#pragma once

#include <cstdint>

// Receives the elements of a frame in order; `length` is in the ticks of the
// timing that the encoder was given (carrier cycles or microseconds). Two
// calls of one level in a row make one longer element.
struct IrSink {
    void (*put)(void *context, bool mark, uint32_t length);
    void *context;
};

inline void ir_put(const IrSink &sink, bool mark, uint32_t length) {
    sink.put(sink.context, mark, length);
}

// A decoder's answer to one level.
enum IrStep : uint8_t {
    IR_STEP_MORE, // the frame goes on
    IR_STEP_DONE, // the frame is whole and has every check its protocol has
    IR_STEP_FAIL, // not this protocol's frame, or a broken one
};

// The space that a decoder is fed after the last mark of a recorded frame
// when nothing follows it: longer than any protocol's quiet.
inline constexpr uint32_t IR_QUIET_FOREVER_US = UINT32_MAX;

// Collects a frame in microseconds: same-level neighbours joined, mark first
// and last (a space before the first mark or after the last is dropped).
// Refuses, rather than cuts, what does not fit.
struct IrDurations {
    uint32_t *out;
    uint16_t capacity;
    uint16_t count = 0;
    bool overflow = false;
    bool last_is_mark = false;
    uint32_t trailing_space = 0; // a space waiting for the next mark
};

void ir_durations_put(void *context, bool mark, uint32_t us);

inline IrSink ir_durations_sink(IrDurations &durations) {
    return {ir_durations_put, &durations};
}

// Bit `bit` (0 = least significant of byte 0) of a little-endian bit string.
inline bool ir_bit(const uint8_t *bytes, uint16_t bit) {
    return ((bytes[bit / 8] >> (bit % 8)) & 1U) != 0;
}

// Sets bit `bit` of a little-endian bit string to `one`.
inline void ir_set_bit(uint8_t *bytes, uint16_t bit, bool one) {
    const auto mask = static_cast<uint8_t>(1U << (bit % 8));
    bytes[bit / 8] = static_cast<uint8_t>(one ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
}

// True when `length` lies in [low, high].
inline bool ir_within(uint32_t length, uint32_t low, uint32_t high) {
    return length >= low && length <= high;
}
