// Whether a transmission came back as it was sent: what the bench's loop
// says of whole transmissions.
#pragma once

#include "ir_frame.h"
#include "waveform.h"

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

// A named frame goes out at its protocol's nominal timing, which a remote's
// own may miss by a quarter of each mark and space and half of the frame's
// unit (a real remote's worst, skewed by its receiver module, misses by
// some 0.55 units): less than a bit read the other way moves it.
inline constexpr uint32_t REPLAY_ELEMENT_PERCENT = 25;
inline constexpr uint32_t REPLAY_UNIT_PERCENT = 50;

// Whether a replay is the recording it came from, on the air: the same
// frames (split where the dark lasts IR_FRAME_GAP_MIN_US or more, lone
// noise pulses passed over as the receiver passes them over), each with as
// many marks and spaces, each mark, space and gap within tolerance_us or
// REPLAY_ELEMENT_PERCENT of its recorded length and REPLAY_UNIT_PERCENT of
// its frame's unit (its middle mark or space) together, whichever is more. A frame
// named with another code comes back as other marks and spaces: this sees
// it where comparing the texts cannot. False with the first difference.
bool replays_the_recording(const Waveform &recorded, const Waveform &replayed,
                           uint32_t tolerance_us, std::string &difference);
