// The parsed codes of the IR databases (a Flipper .ir file's parsed
// signals, the rows of the IRDB tables) as frames, and back.
#pragma once

#include "ir_frame.h"

#include <cstdint>

// A parsed signal of a Flipper .ir file (its protocol, address and command
// fields, each read as a little-endian number) appended as a frame.
uint8_t ir_add_flipper_frame(IrTransmission &transmission, const char *protocol, uint32_t address,
                             uint32_t command, uint32_t gap_before_us);
// A protocol frame as a parsed signal of a Flipper .ir file, toggle aside:
// the inverse of ir_add_flipper_frame, checked against it. False for a frame
// that none of Flipper's protocols carries as it is (aeha, jvc, sharp, ...).
struct IrFlipperFields {
    const char *protocol; // "NEC", "NECext", "Samsung32", "SIRC", ...
    uint32_t address;
    uint32_t command;
};
bool ir_flipper_fields(const IrCode &code, IrFlipperFields &fields);
// An IRDB row (protocol, device, subdevice, function; subdevice -1 where
// there is none) appended as the frames it stands for.
uint8_t ir_add_irdb_frames(IrTransmission &transmission, const char *protocol, int32_t device,
                           int32_t subdevice, int32_t function, uint32_t gap_before_us);
