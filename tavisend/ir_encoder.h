// The classic codes: wiringPi set up, and a mode and code bytes sent as
// marks and spaces counted in carrier cycles of 13 us dark and 13 us lit,
// through the one sender (transmission_sender.h).
#pragma once

#include "ir_elements.h"

#include <cstdint>

// wiringPi number of the output pin; set by main before ir_init.
extern int32_t IR_OUT;

// Sets wiringPi up and makes IR_OUT an output driven low. Returns what
// wiringPiSetup returned; when that is negative the set-up failed and no
// pin was touched. Puts WIRINGPI_CODES in the environment first, so that
// the board library returns a failure instead of ending the process.
int32_t ir_init();
// `cycles` carrier cycles on IR_OUT, each a dark half then a lit half; the
// pin ends low. Fewer when a signal is held (stop_request.h).
void ir_flash(uint8_t cycles);
// `cycles` cycle times with the pin low, at the same cost per cycle as a
// carrier cycle; fewer, like ir_flash, under a held signal.
void ir_wait(uint8_t cycles);
// The classic frames of `mode` (IR_NEC, IR_SIRC: three frames; every other
// value is AEHA) and code[0 .. count-1], element by element in carrier
// cycles, to `sink`.
void ir_encode_classic(const uint8_t *code, uint8_t count, uint8_t mode, const IrSink &sink);
// One transmission of code[0 .. count-1] in the format of `mode` (IR_NEC,
// IR_SIRC; every other value is AEHA). Fewer than two bytes send nothing.
// Each element is exactly the cycles that ir_flash and ir_wait calls of its
// length would make. Signals are dealt with as send_frames deals with them.
void ir_send(const uint8_t *code, uint8_t count, uint8_t mode);
