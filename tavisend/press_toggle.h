// The toggle bit of RC5 and RC6 frames, which a remote flips at every new
// press so that the receiver tells a second press from a held button. Each
// transmission that tavisend sends is one press: its toggled frames all
// carry the toggle opposite to the last press's, or, where no press is
// known, the one written. The last press is kept across runs in a file of
// the user's own, "tavisend-toggle" in $XDG_RUNTIME_DIR (or, where that is
// unset, /run/user/UID); within a run (a stream) it is kept in memory too.
//
// The directory is used only when the user owns it and no one else may
// write in it, the file only when it is a regular file of the user's own
// with no other link, opened without following a link and locked while it
// is read and written; otherwise nothing is kept between runs.
#pragma once

#include "ir_frame.h"

#include <cstdint>

inline constexpr const char *TOGGLE_STATE_NAME = "tavisend-toggle";

// The last press of this run, for when no file keeps it.
struct ToggleMemory {
    bool known = false;
    uint8_t last = 0;
};

// Gives the transmission's toggled frames the new press's toggle and keeps
// it as the last press's. A transmission without such frames is left as it
// is, and so is what is kept.
void toggle_new_press(IrTransmission &transmission, ToggleMemory &memory);
