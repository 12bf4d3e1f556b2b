// Whether a transmission came back as it was sent: what the bench's loop
// says of whole transmissions.
#pragma once

#include "ir_frame.h"

#include <cstdint>
#include <string>

// The same frames in the same order: each protocol frame with the same
// protocol and bytes, each raw frame with as many marks and spaces, each
// within tolerance_us of the one sent, and every gap within tolerance_us
// too. False with the first difference, in words.
bool same_transmission(const IrTransmission &sent, const IrTransmission &got, uint32_t tolerance_us,
                       std::string &difference);
