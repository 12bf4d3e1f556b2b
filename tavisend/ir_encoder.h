// Software carrier and frame encoder: turns a mode and code bytes into marks
// and spaces on the output pin, one carrier cycle at a time.
#pragma once

#include <cstdint>

// wiringPi number of the output pin; set by main before ir_init.
extern int32_t IR_OUT;

// Sets wiringPi up and makes IR_OUT an output driven low. Returns what
// wiringPiSetup returned; when that is negative the set-up failed and no
// pin was touched.
int32_t ir_init();
// `cycles` carrier cycles on IR_OUT, each a dark half then a lit half; the
// pin ends low. Fewer when a stop request is held (stop_request.h).
void ir_flash(uint8_t cycles);
// `cycles` cycle times with the pin low, at the same cost per cycle as a
// carrier cycle; fewer, like ir_flash, under a held stop request.
void ir_wait(uint8_t cycles);
// One transmission of code[0 .. count-1] in the format of `mode` (IR_NEC,
// IR_SIRC; every other value is AEHA). Fewer than two bytes send nothing.
// A stop request (SIGTERM, SIGINT, SIGHUP) during the transmission ends it
// at the end of the carrier cycle under way, with the pin dark, and then
// takes its ordinary effect.
void ir_send(const uint8_t *code, uint8_t count, uint8_t mode);
