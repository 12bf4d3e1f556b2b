// The receiver's modes that record whole transmissions (transmission_recorder.h)
// and print them as transmission text (transmission_text.h):
//   --all: every frame, each named by its protocol where one is recognised
//          with certainty, else raw, with the gaps between them;
//   --raw: every frame raw, the line's marks and spaces as measured;
//   a protocol's name (or raw) as the value: the first frame of that
//          protocol (or the first frame, raw), on its line.
#pragma once

#include "ir_frame.h"
#include "transmission_recorder.h"

#include <cstdint>

enum class RecordingKind : uint8_t { ALL, RAW, ONE_FRAME };

struct RecordingRequest {
    RecordingKind kind = RecordingKind::ALL;
    uint8_t protocol = 0; // ONE_FRAME: the protocol wanted, IR_RAW for any frame
};

// The wait and what follows it, after the port's set-up: from the first
// line state, until a transmission is printed (status 0), the wait of
// `wait` seconds (none when negative) runs out ("00 ", status 0), or a
// transmission exceeds the limits (a message, "9", status 255). Noise, a
// line held low and transmissions without the frame wanted are passed over,
// said why only on a terminal (terminal_notes.h). Returns main's result.
int run_recording_mode(const RecordingRequest &request, int32_t wait, int32_t first_state);

// What record_next_press gives when the wait ran out: no IrStatus.
inline constexpr uint8_t PRESS_WAIT_OVER = 0xFF;

// The next press, for every mode that records: waits from `line_state`
// (LEVEL_LOW: the line is low now) until a transmission is recorded, passing
// over noise, a line held low, transmissions beyond the limits and
// recordings whose edges went missing (said why on a terminal), or until
// the deadline; then its frames into `out` (every frame raw where `raw`).
// IR_OK, the status of frames that would not go into `out`, or
// PRESS_WAIT_OVER (nothing printed yet). `watch`, where given, is told of
// each frame as it ends (transmission_recorder.h). The thread is at its own
// priority again on return.
uint8_t record_next_press(int32_t &line_state, const RecordDeadline &deadline, bool raw,
                          IrTransmission &out, const RecordWatch *watch = nullptr);

// A press refused by record_next_press, as every recording mode refuses it
// ("Recording Error, ..."); returns main's result.
int refuse_press(uint8_t status);
