// The one sender: frames one at a time from a source, the classic codes'
// (ir_encoder.h) or a whole transmission's (ir_frame.h), each on the
// carrier (carrier.h), with the gaps between them slept through and the
// core never held beyond the rule of hold_rule.h.
#pragma once

#include "carrier.h"
#include "ir_frame.h"
#include "press_toggle.h"

#include <cstddef>
#include <cstdint>

// How a frame's lengths count.
enum class FrameUnit : uint8_t {
    // Carrier cycles, each element exactly that many, every dark one a dark
    // cycle (the classic codes): nothing is timed by the clock, nothing slept.
    CYCLES,
    // Microseconds on the send's time line (carrier.h); long dark stretches
    // are slept.
    MICROSECONDS,
};

struct SendFrame {
    FrameUnit unit = FrameUnit::MICROSECONDS;
    CarrierCycle cycle{};
    uint32_t gap_before_us = 0; // the dark before it (MICROSECONDS), 0 for the first
    // Mark first; a trailing space is dark that belongs to the frame.
    const uint32_t *lengths = nullptr;
    uint16_t count = 0;
};

// Frame `index` of `frame_count`, its lengths written to `buffer` (room
// for `capacity`); false when it cannot be encoded.
struct FrameSource {
    uint8_t frame_count;
    bool (*frame)(const void *context, uint8_t index, uint32_t *buffer, uint16_t capacity,
                  SendFrame &frame);
    const void *context;
};

// Sends the source's frames on IR_OUT after ir_init. Every signal that ends
// or stops the process is held (stop_request.h): one that ends it ends the
// send at the end of the carrier cycle under way, with the pin dark, and
// then takes its effect; after a stop the pin stays dark for longer than
// the gaps of a press and the whole send starts over. A frame counted in
// cycles that would break the hold rule is preceded by HOLD_GIVE_BACK_US
// asleep, in the dark (only a classic SIRC code of some 19 bytes or more
// is that long); frames in microseconds are checked beforehand
// (check_transmission).
void send_frames(const FrameSource &source);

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

// Where a transmission would hold the core against the hold rule: the
// first busy stretch at whose end too little of the window was slept.
struct HoldBreach {
    bool found = false;
    uint8_t first_frame = 0; // where the stretch began
    uint8_t frame = 0;       // where it ended
    int64_t stretch_us = 0;
    int64_t given_back_us = 0; // of the HOLD_WINDOW_US up to its end
};

struct TransmissionCheck {
    uint8_t status = IR_OK; // of the first frame that cannot be encoded
    uint8_t frame = 0;      // its index, or the index of the frame with a short mark
    uint64_t length_us = 0; // of the whole transmission, as far as it was encoded
    ShortMark short_mark;   // its first mark shorter than a cycle of its carrier
    HoldBreach hold;
};

// Whether every frame can be sent: encoded (ir_encode_frame) into marks and
// spaces that begin and end with a mark, each mark one carrier cycle or
// longer; how long it all lasts; and whether it keeps the hold rule.
TransmissionCheck check_transmission(const IrTransmission &transmission);

// A transmission made ready to go out as one press: a lone protocol frame
// by its protocol's repeat rule, every frame checked (check_transmission,
// no mark shorter than a carrier cycle), no longer than
// TRANSMISSION_MAX_US, then the press's toggle (press_toggle.h). False,
// with the reason on one line in `why`, for one that cannot go out; nothing
// is kept of it then. `hold` is where the prepared transmission breaks the
// hold rule, for carrier_may_send: found before the toggle, it holds after
// it, as the toggled codes are bi-phase, every bit as long whatever its
// value, so no frame gets longer or shorter and none gets a space long
// enough to be slept.
inline constexpr size_t PRESS_REASON_CHARS = 256;
bool prepare_press(IrTransmission &transmission, ToggleMemory &toggle, HoldBreach &hold, char *why,
                   size_t capacity);

// Whether the software carrier may send a prepared transmission: whether it
// keeps the hold rule (hold_rule.h), by prepare_press's `hold`. A LIRC
// device's driver sends by rules of its own. False with the reason in `why`.
bool carrier_may_send(const HoldBreach &hold, char *why, size_t capacity);

// Sends a transmission that prepare_press and carrier_may_send passed.
void send_transmission(const IrTransmission &transmission);
