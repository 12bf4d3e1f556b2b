// Presses of a button, compared as a person means them: what a button sends
// once, whatever the remote added while it was held (NEC's repeat codes, the
// same frame again) and whichever toggle it carried. The learning receiver
// asks whether two presses agree and whether a button records like another;
// the watching receiver names presses by a file of buttons.
#pragma once

#include "ir_frame.h"

#include <cstdint>

// Two measurements of one mark, space or gap agree within this share of the
// longer one plus this slack: a receiver module stretches marks by up to
// some 100 us and a sample takes up to 100 us, while the levels that tell a
// code from another (one and zero spaces, halves and whole bits) differ by
// half or more.
inline constexpr uint32_t IR_PRESS_ALIKE_PERCENT = 25;
inline constexpr uint32_t IR_PRESS_ALIKE_SLACK_US = 100;

// Every mark and space of a transmission in one row, mark first and last:
// each frame's (a protocol frame as its encoder makes it, a raw one as
// recorded) with the gaps between them as spaces.
uint8_t ir_flatten(const IrTransmission &transmission, uint32_t *out, uint16_t capacity,
                   uint16_t &count);

// The button's part of a press, into `core`: the frames in order without the
// repeat codes after a frame, without a protocol frame that repeats the one
// before it (a held RC5 or SIRC button), every toggle 0. Raw frames stay.
uint8_t ir_press_core(const IrTransmission &press, IrTransmission &core);

// A transmission as a press from a file: what it sends for one press (a
// lone frame by its protocol's repeat rule), as the receiver would record
// and decode it, then its core. So a parsed signal and a raw one of the same
// marks and spaces give the same core.
uint8_t ir_sent_press_core(const IrTransmission &sent, IrTransmission &core);

// Whether two cores are the same button: the same frames, protocol frames
// with the same bytes, raw frames with as many marks and spaces, every mark,
// space and gap alike.
bool ir_cores_alike(const IrTransmission &a, const IrTransmission &b);

// A held button's frames follow one another after less dark than this: the
// longest is NEC's 96 ms between repeat codes; a person lets go for longer
// between two presses.
inline constexpr uint32_t IR_HELD_GAP_MAX_US = 150'000;

// Whether `frame`, `gap_before_us` after `previous`, is what a held button
// sends after it: NEC's repeat code after a NEC, Samsung32 or repeat frame,
// or a protocol frame with the same code, toggle included; either within
// IR_HELD_GAP_MAX_US.
bool ir_frame_repeats(const IrFrame &previous, const IrFrame &frame, uint32_t gap_before_us);

// A protocol frame's code without its toggle: the code of the button.
bool ir_same_button_code(const IrCode &a, const IrCode &b);
