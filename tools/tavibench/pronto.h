// Pronto hex learned codes, as IR code databases publish them:
// "0000 FREQ ONCE REPEAT" and then ONCE burst pairs followed by REPEAT burst
// pairs, each an on time and an off time. Every number is a four-digit
// hexadecimal word and every time a count of carrier periods; FREQ is the
// carrier period in ticks of the Pronto clock.
#pragma once

#include "wave_text.h"
#include "waveform.h"

#include <string>
#include <string_view>
#include <vector>

// One tick of the Pronto clock (4.145146 MHz).
inline constexpr double PRONTO_CLOCK_TICK_US = 0.241246;
// The dark that closes a waveform ending with a mark, as every burst pair
// needs an off time: long enough that a player repeating the code leaves a
// pause between frames that every format's receiver takes for one.
inline constexpr uint32_t PRONTO_LEAD_OUT_US = 40'000;

// Two four-digit hexadecimal words, the second (the frequency word)
// beginning with 0, as no raw list's leader space does.
bool looks_like_pronto(const std::vector<Token> &tokens);

// The once sequence followed by the repeat sequence, each played once, with
// every time rounded to whole microseconds; the carrier from the frequency
// word.
bool parse_pronto(const std::vector<Token> &tokens, std::string_view name, IrSignal &out,
                  std::string &error);

// The waveform (beginning with a mark) as a once sequence without repeat,
// on a carrier of carrier_hz (above 0); times are rounded to whole carrier
// periods (at least one, at most 0xFFFF). False when the waveform has more
// burst pairs than a Pronto code can count.
bool write_pronto(const Waveform &wave, uint32_t carrier_hz, std::string &text, std::string &error);
