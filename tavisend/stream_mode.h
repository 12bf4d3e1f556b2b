// tavisend --stream: transmissions read from standard input, one a line, each
// sent as a press of its own as soon as its line is complete, for whatever
// feeds codes through a pipe (a home-automation broker's client). A line is
// transmission text (transmission_text.h) of one transmission, its frames
// and gaps on the one line, a ';' allowed between them; blank lines and
// comment lines are passed over. No line ever reaches a shell.
//
// Standard output carries a line for each transmission: what went out, on
// one line with its carriers named, or "9" where it was refused; standard
// error says why, with the line's number, and the stream goes on. After
// each press the LED stays dark STREAM_PRESS_GAP_US before the next line is
// read: a line that comes later goes out at once. At the end of the input
// the status is 0 when every transmission went out, else 255.
#pragma once

#include "transmission_text.h"

#include <cstdint>

// Longer than the 200 ms of idle line that ends a recording, so that every
// receiver, this project's included, takes each line for a press of its
// own and not for the next frame of the one before.
inline constexpr uint32_t STREAM_PRESS_GAP_US = 250'000;

// The longest line read; a longer one is refused whole.
inline constexpr uint32_t STREAM_LINE_MAX_BYTES = 65'536;

// Runs the stream on IR_OUT, which main has set and announced, or, where
// `lirc` names one, through that LIRC device (lirc_output.h); raw frames
// without a carrier of their own go out at `carrier`. Returns main's result.
int run_stream(const IrRawCarrier &carrier, const char *lirc);
