// The three classic infrared frame formats: their mode numbers and the
// transmitter's software carrier, whose cycles count every length.
#pragma once

// Each format's timing lives with its encoder and decoder in shared/ir/:
// the time unit T in carrier cycles and every element in units of T.
#include "aeha.h"
#include "nec.h"
#include "pulse_distance.h"
#include "sirc.h"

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

// Every format needs at least two bytes.
inline constexpr uint8_t IR_MIN_FRAME_BYTES = 2;
// Size of the code buffers of both programs.
inline constexpr uint8_t IR_CODE_BUFFER_BYTES = 32;
