// Whether a transmission came back as it was sent: what the bench's loop
// says of whole transmissions.
#pragma once

#include "ir_frame.h"

#include <cstdint>
#include <string>

// Two protocol frames that their encoders send as the same marks and spaces:
// one code written two ways (sirc 15 01 is sirc15 15 01 on the air, rc5 05 35
// is rc5 05 35 00).
bool same_marks_and_spaces(const IrTransmission &sent, const IrFrame &a, const IrTransmission &got,
                           const IrFrame &b);

// The same frames in the same order: each protocol frame with the same
// protocol and bytes, or written another way with the same marks and
// spaces (same_marks_and_spaces), each raw frame with as many marks and spaces, each
// within tolerance_us of the one sent, and every gap within tolerance_us
// too. False with the first difference, in words.
bool same_transmission(const IrTransmission &sent, const IrTransmission &got, uint32_t tolerance_us,
                       std::string &difference);
