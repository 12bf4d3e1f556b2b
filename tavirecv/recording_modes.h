// The receiver's modes that record whole transmissions (transmission_recorder.h)
// and print them as transmission text (transmission_text.h):
//   --all: every frame, each named by its protocol where one is recognised
//          with certainty, else raw, with the gaps between them;
//   --raw: every frame raw, the line's marks and spaces as measured;
//   a protocol's name (or raw) as the value: the first frame of that
//          protocol (or the first frame, raw), on its line.
#pragma once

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
