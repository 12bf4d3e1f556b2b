// The three infrared frame formats as they go on the air. Every length is a
// whole number of carrier cycles of the transmitter's software carrier; the
// receiver derives its own tolerances from these (see tavirecv/).
#pragma once

#include <cstdint>

// Mode numbers, as given on the command line and passed to the encoder and
// the decoder as unsigned 8-bit values.
inline constexpr uint8_t IR_AEHA = 0;
inline constexpr uint8_t IR_NEC = 1;
inline constexpr uint8_t IR_SIRC = 2;
inline constexpr uint8_t IR_AUTO = 255; // receiver only: recognise by the leader
// In the mode position, -1 asks either program to release the port instead.
inline constexpr int32_t MODE_RELEASE_PORT = -1;

// Software carrier: each cycle is a dark half then a lit half.
inline constexpr uint32_t CARRIER_HALF_US = 13;
inline constexpr uint32_t CARRIER_CYCLE_US = 2 * CARRIER_HALF_US;

// A frame: leader mark, leader space, data bits (LSB first, bytes in order),
// then a stop mark (AEHA, NEC) or a dark fill up to the frame period (SIRC).
// Lengths below are in time units T of the format unless named *_CYCLES.

// AEHA: pulse distance, T = 18 cycles (468 us).
inline constexpr uint8_t AEHA_UNIT_CYCLES = 18;
inline constexpr uint8_t AEHA_LEADER_MARK_UNITS = 8;
inline constexpr uint8_t AEHA_LEADER_SPACE_UNITS = 4;

// NEC: pulse distance, T = 21 cycles (546 us).
inline constexpr uint8_t NEC_UNIT_CYCLES = 21;
inline constexpr uint8_t NEC_LEADER_MARK_UNITS = 16;
inline constexpr uint8_t NEC_LEADER_SPACE_UNITS = 8;

// Pulse-distance bits (AEHA and NEC): mark T, space T for 0 and 3 T for 1;
// the frame ends with a stop mark of T.
inline constexpr uint8_t PD_BIT_MARK_UNITS = 1;
inline constexpr uint8_t PD_ZERO_SPACE_UNITS = 1;
inline constexpr uint8_t PD_ONE_SPACE_UNITS = 3;
inline constexpr uint8_t PD_STOP_MARK_UNITS = 1;

// SIRC: pulse width, T = 23 cycles (598 us).
inline constexpr uint8_t SIRC_UNIT_CYCLES = 23;
inline constexpr uint8_t SIRC_LEADER_MARK_UNITS = 4;
inline constexpr uint8_t SIRC_LEADER_SPACE_UNITS = 1;
inline constexpr uint8_t SIRC_ZERO_MARK_UNITS = 1;
inline constexpr uint8_t SIRC_ONE_MARK_UNITS = 2;
inline constexpr uint8_t SIRC_BIT_SPACE_UNITS = 1;
// Bit 7 of byte 0 is never sent: the command has 7 bits.
inline constexpr uint8_t SIRC_COMMAND_BITS = 7;
// From one leader start to the next; shorter frames get a dark fill.
inline constexpr uint8_t SIRC_FRAME_PERIOD_UNITS = 76;
inline constexpr uint8_t SIRC_FRAMES_PER_TRANSMISSION = 3;

// Every format needs at least two bytes.
inline constexpr uint8_t IR_MIN_FRAME_BYTES = 2;
// Size of the code buffers of both programs.
inline constexpr uint8_t IR_CODE_BUFFER_BYTES = 32;
