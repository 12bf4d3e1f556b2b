// Software carrier and frame encoder: turns a mode and code bytes into marks
// and spaces on the output pin, one carrier cycle at a time.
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
// The classic frame of `mode` (IR_NEC, IR_SIRC; every other value is AEHA)
// and code[0 .. count-1], element by element in carrier cycles, to `sink`.
void ir_encode_classic(const uint8_t *code, uint8_t count, uint8_t mode, const IrSink &sink);
// One transmission of code[0 .. count-1] in the format of `mode` (IR_NEC,
// IR_SIRC; every other value is AEHA). Fewer than two bytes send nothing.
// A signal that ends the process ends the transmission at the end of the
// carrier cycle under way, with the pin dark, and then takes its effect; a
// stop (stop_request.h) stops the process with the pin dark, and once it
// goes on the transmission is sent again from its start.
void ir_send(const uint8_t *code, uint8_t count, uint8_t mode);
// For a sender that holds signals as ir_send does, after each attempt:
//   hold_stop_requests();
//   do { ...ir_flash and ir_wait calls... } while (ir_start_over_after_stop());
//   release_stop_requests();
// True when a stop broke the attempt; the process has then been stopped
// and continued, and the pin has stayed dark for the restart gap since.
bool ir_start_over_after_stop();
