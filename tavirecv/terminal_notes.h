// What the receiver tells a person at a terminal, on standard error: that it
// waits (on which port and line, through which interface, for what, how
// long) and why it refused each frame that it passed over. Off a terminal
// it says nothing, so that a script sees exactly the results.
//
// The loops call these after an attempt has ended and before they wait
// again, never while a frame is timed. A reason is said once, then its
// repeats are counted: a noisy line refuses hundreds of frames a second.
#pragma once

#include "ir_decoder.h"
#include "ir_frame.h"
#include "recording_modes.h"

#include <cstdint>

// Lines come at least this far apart while frames are refused; the repeats
// of a reason said before are said at most this often.
inline constexpr int64_t NOTE_LINE_INTERVAL_US = 250'000;
inline constexpr int64_t NOTE_REPEAT_INTERVAL_US = 1'000'000;

// Whether standard error is a terminal, asked once at start-up; every other
// call does nothing when it is not.
void notes_start();

// Before the first wait, once the line is open: the port, its sysfs line
// (used on the value file), what is waited for and the wait in seconds
// (negative: none). The classic mode's format, or a recording mode's request.
void note_waiting_for_frame(int32_t port, int32_t sysfs_line, uint8_t mode, int32_t wait);
void note_waiting_for_recording(int32_t port, int32_t sysfs_line, const RecordingRequest &request,
                                int32_t wait);

// A classic attempt refused, and why (lost edges where the frame's timing
// says so, whatever the decoder made of it).
void note_frame_refused(const IrReadRefusal &why);

// A recording passed over: RECORD_NOISE, RECORD_HELD_LOW, RECORD_LOST, or
// RECORD_OVER_LIMIT with the status that names the limit.
void note_recording_passed_over(uint8_t recorded, uint8_t status);

// A transmission that holds no frame of the protocol asked for.
void note_protocol_missing(const IrTransmission &transmission, uint8_t protocol);

// A value refused that would be a wait after a value: a lone number after
// the port is the value, and a wait needs one before it.
void note_value_refused(int32_t value);

// The run ends: the repeats not said yet, before the result.
void notes_end();

// Whether standard error is a terminal (notes_start asked).
bool notes_on_terminal();
// A line of the modes' own to the person at the terminal, "tavirecv: "
// before it and a newline after; nothing off a terminal.
[[gnu::format(printf, 1, 2)]] void note_say(const char *format, ...);
