// Comparing transmissions in tests: what a program printed against what was
// sent or recorded.
#pragma once

#include "ir_frame.h"

#include <cstdint>

// The same frames, protocol frames with the same bytes, and every mark,
// space and gap of the raw ones within `tolerance` us (gtest expectations).
void expect_alike(const IrTransmission &a, const IrTransmission &b, uint32_t tolerance);
