// The NEC family: pulse distance with a leader of 16 T mark and 8 T space
// (T = 562.5 us), 32 bits (address, its complement or the high byte of an
// extended address, command, its complement) and a stop mark; held, a
// remote sends the repeat code (the leader mark, a 4 T space, a stop mark)
// every 108 ms. Samsung32 has the same bits under a 4.5 ms leader mark, JVC
// 16 bits under an 8.4 ms / 4.2 ms leader, NEC42 42 bits (a 13-bit address,
// its complement, command, its complement) under NEC's. Pioneer is NEC's
// frame from remotes of a 40 kHz carrier, whose unit is shorter in the same
// proportion (534 us); a receiver module passes no carrier, so a received
// Pioneer frame reads as NEC. RCA: a 4 ms leader mark and space, 500 us
// marks, a 1 ms space for 0 and a 2 ms one for 1, 24 bits most significant
// first (a 4-bit address, an 8-bit command, both again inverted), 56 kHz.
// And the classic format of tavisend's mode 1 (T = 21 carrier cycles).
#pragma once

#include "ir_code.h"
#include "pulse_distance.h"

#include <cstdint>

// The classic format, in the transmitter's carrier cycles: T = 21 (546 us).
inline constexpr uint8_t NEC_UNIT_CYCLES = 21;
inline constexpr uint8_t NEC_LEADER_MARK_UNITS = 16;
inline constexpr uint8_t NEC_LEADER_SPACE_UNITS = 8;

// tavirecv's IR_AUTO takes a leader space of 3000 us or more for NEC.
inline constexpr int32_t NEC_LEADER_SPACE_MIN_US = 3000;

inline constexpr uint16_t NEC_BITS = 32;

// NEC42's address (and the 13 bits after it), and RCA's fields: a 4-bit
// address and an 8-bit command.
inline constexpr uint8_t NEC42_ADDRESS_BITS = 13;
inline constexpr uint8_t RCA_ADDRESS_BITS = 4;
inline constexpr uint8_t RCA_COMMAND_BITS = 8;

// The published units: NEC's, Samsung32's and NEC42's 562 us, JVC's 525 us,
// Pioneer's 534 us (NEC's at 40 kHz), RCA's 500 us.
inline constexpr uint32_t NEC_UNIT_US = 562;
inline constexpr uint32_t JVC_UNIT_US = 525;
inline constexpr uint32_t PIONEER_UNIT_US = 534;
inline constexpr uint32_t RCA_UNIT_US = 500;

// Held, NEC-like remotes repeat every 108 ms, start to start (NEC42's
// frames, of one length, too).
inline constexpr uint32_t NEC_FRAME_PERIOD_US = 108'000;
// Pioneer's frames follow one another 26 ms after the stop mark: the second
// part of its two-part codes, and its repeats.
inline constexpr uint32_t PIONEER_REPEAT_GAP_US = 26'000;
// RCA's frames, all of one length (every bit is sent once inverted), repeat
// every 64 ms, start to start.
inline constexpr uint32_t RCA_FRAME_PERIOD_US = 64'000;

// As AEHA's, and for the same reasons (a NEC frame's longest space inside
// is its 4.5 ms leader space).
inline constexpr uint32_t NEC_QUIET_US = 7500;

// The classic frame: leader, the bytes, stop mark (in carrier cycles).
void nec_encode_classic(const uint8_t *code, uint8_t count, const IrSink &sink);

// What the decoder takes of a NEC frame: its leader within some 25 %, 32
// bits exactly and the quiet after the stop mark.
extern const PulseDistanceRules NEC_RULES;

// The transmission side: nec, nec-repeat, samsung32, jvc, nec42, pioneer, rca.
uint8_t nec_check(uint8_t protocol, const uint8_t *bytes, uint8_t count);
bool nec_decode(const uint32_t *durations, uint16_t count, uint32_t quiet_after_us, IrCode &frame);
uint8_t nec_encode(const IrCode &frame, const IrSink &sink);
