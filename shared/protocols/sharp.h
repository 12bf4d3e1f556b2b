// The Sharp family (Sharp and Denon): pulse distance without a leader, unit
// 264 us: a 1-unit mark, a 3-unit space for 0 and a 7-unit one for 1, 15
// bits least significant first (5 address bits, 8 command bits, 2 trailing
// bits) and a stop mark. A press sends the frame and then its twin, with
// the command and the trailing bits inverted, after a space of 165 units
// (43.6 ms) from the frame's stop mark. The trailing bits tell the two
// apart: Sharp's frame has 1 and its twin 2, Denon's 0 and 3.
#pragma once

#include "ir_code.h"
#include "ir_elements.h"

#include <cstdint>

inline constexpr uint32_t SHARP_UNIT_US = 264;
// The dark between the frame's stop mark and its twin: a space, not a
// period, so that the twin of the longest frame comes as late as that of the
// shortest (receivers look for it some 30 to 50 ms after the stop mark).
inline constexpr uint32_t SHARP_TWIN_SPACE_US = 165 * SHARP_UNIT_US;

// The transmission side: sharp and denon, bytes address, command and (when
// given) the trailing bits; without them the first frame's.
uint8_t sharp_check(uint8_t protocol, const uint8_t *bytes, uint8_t count);
bool sharp_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                  IrCode &frame);
uint8_t sharp_encode(const IrCode &frame, const IrSink &sink);
// The twin of a frame: the command and the trailing bits inverted.
void sharp_second_frame(const IrCode &first, IrCode &second);
// True when b is a's twin (or a is b's).
bool sharp_twins(const IrCode &a, const IrCode &b);
