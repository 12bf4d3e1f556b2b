// Writing Pronto hex learned codes: "0000 FREQ ONCE REPEAT", then burst
// pairs of an on and an off time, every number a four-digit hexadecimal word
// and every time a count of carrier periods; FREQ is the carrier period in
// ticks of the Pronto clock. The reader is the programs' own
// (shared/forms/form_pronto.cpp).
#pragma once

#include "waveform.h"

#include <cstdint>
#include <string>

// One tick of the Pronto clock (4.145146 MHz).
inline constexpr double PRONTO_CLOCK_TICK_US = 0.241246;
// The dark that closes a waveform ending with a mark, as every burst pair
// needs an off time: long enough that a player repeating the code leaves a
// pause between frames that every format's receiver takes for one.
inline constexpr uint32_t PRONTO_LEAD_OUT_US = 40'000;
inline constexpr uint32_t PRONTO_WORD_MAX = 0xFFFF;

// The waveform (beginning with a mark) as a once sequence without repeat,
// on a carrier of carrier_hz; times are rounded to whole carrier periods.
// False with a reason for what a Pronto code cannot hold: an element of
// fewer than half a period (it would round to none) or more than 0xFFFF
// periods, more than 0xFFFF burst pairs, or a carrier outside the range the
// programs send.
bool write_pronto(const Waveform &wave, uint32_t carrier_hz, std::string &text, std::string &error);
