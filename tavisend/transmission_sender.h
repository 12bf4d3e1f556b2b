// Sends a whole transmission (ir_frame.h): each frame's marks and spaces at
// its own carrier, each gap as dark time before its frame.
#pragma once

#include "ir_frame.h"
#include "press_toggle.h"

#include <cstddef>
#include <cstdint>

// The longest transmission sent, frames and gaps together: far beyond a
// button held for seconds, short enough that no slip of a gap's digits
// keeps the program busy for long.
inline constexpr uint64_t TRANSMISSION_MAX_US = 60'000'000;

// A mark shorter than one cycle of its carrier cannot be sent as it is
// meant: the carrier makes whole cycles.
struct ShortMark {
    uint16_t element = 0; // from 1 in its frame; 0: none
    uint32_t us = 0;
    uint32_t cycle_us = 0; // the carrier's cycle as it is made
    uint32_t carrier_hz = 0;
};

struct TransmissionCheck {
    uint8_t status = IR_OK; // of the first frame that cannot be encoded
    uint8_t frame = 0;      // its index, or the index of the frame with a short mark
    uint64_t length_us = 0; // of the whole transmission, as far as it was encoded
    ShortMark short_mark;   // its first mark shorter than a cycle of its carrier
};

// Whether every frame can be sent: encoded (ir_encode_frame) into marks and
// spaces that begin and end with a mark, each mark one carrier cycle or
// longer; and how long it all lasts.
TransmissionCheck check_transmission(const IrTransmission &transmission);

// A transmission made ready to go out as one press: a lone protocol frame
// by its protocol's repeat rule, every frame checked (check_transmission,
// no mark shorter than a carrier cycle),
// no longer than TRANSMISSION_MAX_US, then the press's toggle
// (press_toggle.h). False, with the reason on one line in `why`, for one
// that cannot go out; nothing is kept of it then.
inline constexpr size_t PRESS_REASON_CHARS = 160;
bool prepare_press(IrTransmission &transmission, ToggleMemory &toggle, char *why, size_t capacity);

// Sends a transmission that check_transmission passed, on IR_OUT after
// ir_init. Signals are dealt with as ir_send deals with them: one that ends
// the process ends the transmission at the end of the carrier cycle under
// way, with the pin dark, and then takes its effect; after a stop the whole
// transmission is sent again from its start. The caller's real-time
// priority is left for the long dark stretches (carrier.h).
void send_transmission(const IrTransmission &transmission);
