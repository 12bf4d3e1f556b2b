// The bi-phase family: every bit is two equal halves of opposite levels, so
// that its value lies in the direction of the change in its middle.
// RC5 and RC5X (t = 889 us): 14 bits, most significant first, a 1 is a dark
// half then a lit one: two start bits (the second, in RC5X, the inverse of
// command bit 6), a toggle bit that flips at every new press, 5 address and
// 6 command bits. RC6 (t = 444 us): a 6 t leader mark and 2 t space, a start
// bit, 3 mode bits, a trailer bit of double length (the toggle), then 16
// bits in mode 0 (address, command) or 32 in mode 6 (the 32-bit form of
// media-centre remotes, whose toggle is bit 15); a 1 is a lit half then a
// dark one.
#pragma once

#include "ir_code.h"
#include "ir_elements.h"

#include <cstdint>

inline constexpr uint32_t RC5_HALF_BIT_US = 889;
inline constexpr uint32_t RC6_HALF_BIT_US = 444;

// RC5X's command bit 6, which the second start bit carries inverted: set, it
// is what makes a frame RC5X.
inline constexpr uint8_t RC5X_COMMAND_BIT = 0x40;

// Held, RC5 remotes repeat every 64 bit times, start to start.
inline constexpr uint32_t RC5_FRAME_PERIOD_US = 113'778;

// After a frame the line stays dark at least this long (frames of a press
// start some 107 to 114 ms apart).
inline constexpr uint32_t BIPHASE_QUIET_US = 6000;

// The toggle bit that a remote flips at every new press: byte 2 of rc5,
// rc5x and rc6 (a frame of two bytes carries 0), bit 7 of rc6-mce's byte 2.
uint8_t philips_toggle(const IrCode &frame);
// The frame with that toggle (0 or 1); a two-byte frame gains its third
// for a 1.
void philips_set_toggle(IrCode &frame, uint8_t toggle);

// The transmission side: rc5, rc5x, rc6, rc6-mce.
uint8_t philips_check(uint8_t protocol, const uint8_t *bytes, uint8_t count);
bool philips_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us,
                    IrCode &frame);
uint8_t philips_encode(const IrCode &frame, const IrSink &sink);
