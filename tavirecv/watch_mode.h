// tavirecv --watch [--names FILE] port: the receiver keeps receiving and
// prints a line for every press, flushed as soon as it is known, for
// whatever runs commands on a remote's buttons (a home-automation broker's
// client). The line is what the button sent, as one line of transmission
// text (it pastes into tavisend and feeds tavisend --stream), or, with a
// .ir file of named buttons (--names), the name of the button whose signal
// the press is (ir_press.h), and "? " before the text for a press of no
// button of the file.
//
// A held button: each frame that repeats the press while it is held, less
// than IR_HELD_GAP_MAX_US after the frame before (NEC's repeat code after a
// NEC frame, the press's frame again: the same SIRC, RC5 or RC6 frame with
// the same toggle, beyond the frames its protocol sends for one press),
// prints the press's line again with " # repeat N" after it, N counting from
// 1; '#' begins a comment in transmission text, so that a repeat line still
// reads as the press. A frame of no protocol amid the repeats (one that
// interference broke) is passed over. Frames are taken as the recorder
// decides them (its RecordWatch), while the button is still held: a press's
// line comes at its first repeat or once the line has been dark for
// IR_HELD_GAP_MAX_US after its last frame, so that a press of several
// frames (an air conditioner's) comes whole.
//
// The run ends at SIGINT, SIGTERM or SIGHUP with status 0, after the line
// under way; noise, a line held low and transmissions beyond the limits
// are passed over (said why on a terminal). Its priority and CPU are those
// of the recording modes: real-time priority while a frame is timed, on
// the budget of realtime.h, and a sleeping wait between frames.
#pragma once

#include <cstdint>

struct WatchRequest {
    const char *names_file = nullptr; // null: the text of each press
    int32_t port = 0;
};

// Reads the file of names, if any. False with the refusal printed and main's
// result in result when it cannot be read.
bool prepare_watch(const WatchRequest &request, int &result);

// Watches from the first line state on, once the line is open. Returns
// main's result.
int run_watch_mode(const WatchRequest &request, int32_t first_state);
