// A whole transmission as both programs hold it: the frames of one button
// press in order, each either a protocol's code (its name and its bytes) or
// raw marks and spaces, with the dark time before it. Everything lives in
// fixed buffers; what does not fit is refused, never cut short.
#pragma once

#include "ir_code.h"
#include "protocol_table.h"

#include <cstdint>

// ---------------------------------------------------------------- limits

// Marks and spaces of all raw frames of one transmission together.
inline constexpr uint16_t IR_TRANSMISSION_MAX_DURATIONS = 4096;
inline constexpr uint8_t IR_TRANSMISSION_MAX_FRAMES = 64;
// One mark, one space or one gap between frames.
inline constexpr uint32_t IR_DURATION_MIN_US = 1;
inline constexpr uint32_t IR_DURATION_MAX_US = 10'000'000;
// Carriers that a software carrier of whole-microsecond halves can make.
inline constexpr uint32_t IR_CARRIER_MIN_HZ = 10'000;
inline constexpr uint32_t IR_CARRIER_MAX_HZ = 500'000;
inline constexpr uint32_t IR_CARRIER_DEFAULT_HZ = 38'000;
inline constexpr uint8_t IR_DUTY_MIN_PERCENT = 1;
inline constexpr uint8_t IR_DUTY_MAX_PERCENT = 99;
inline constexpr uint8_t IR_DUTY_DEFAULT_PERCENT = 50;

// A space at least this long ends a frame: no protocol has one inside a
// frame, and remotes leave at least 10 ms between frames.
inline constexpr uint32_t IR_FRAME_GAP_MIN_US = 6000;

// ---------------------------------------------------------------- frames

// A protocol frame's code (IrCode: protocol and bytes), or a raw frame's
// marks and spaces, with how it goes out.
struct IrFrame : IrCode {
    uint32_t carrier_hz = IR_CARRIER_DEFAULT_HZ;
    uint8_t duty_percent = IR_DUTY_DEFAULT_PERCENT;
    // Raw frames: their marks and spaces in the transmission's store, mark
    // first and mark last (an odd count).
    uint16_t first_duration = 0;
    uint16_t duration_count = 0;
    // The dark time before the frame; 0 for the first.
    uint32_t gap_before_us = 0;
};

struct IrTransmission {
    uint8_t frame_count = 0;
    IrFrame frames[IR_TRANSMISSION_MAX_FRAMES];
    uint16_t duration_count = 0;
    uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS] = {};
};

// One line of text for a status, for the programs' messages.
const char *ir_status_text(uint8_t status);

void ir_clear(IrTransmission &transmission);

// Appends a raw frame of `count` marks and spaces (mark first and last).
uint8_t ir_add_raw_frame(IrTransmission &transmission, const uint32_t *durations, uint16_t count,
                         uint32_t gap_before_us, uint32_t carrier_hz, uint8_t duty_percent);
// Appends a frame of a protocol with its bytes (checked against the
// protocol's byte counts and fields), at the protocol's own carrier.
uint8_t ir_add_protocol_frame(IrTransmission &transmission, uint8_t protocol, const uint8_t *bytes,
                              uint8_t count, uint32_t gap_before_us);

// ---------------------------------------------------------------- encoding

// A frame's marks and spaces in us, mark first and last, into out[0..count).
// Raw frames give their own durations.
uint8_t ir_encode_frame(const IrTransmission &transmission, const IrFrame &frame, uint32_t *out,
                        uint16_t capacity, uint16_t &count);

// A transmission of one protocol frame becomes what the protocol sends for
// one press (SIRC: three frames 45 ms apart, start to start; Sharp and
// Denon: the frame, then its twin 43.6 ms after its stop mark). Any other
// transmission is left as it is: a recording is sent as recorded.
uint8_t ir_apply_repeat_rule(IrTransmission &transmission);
