// tavirecv --learn FILE port [NAME...]: a whole remote learned into one
// Flipper .ir file, button by button. Each button is pressed twice and kept
// only when both presses are the same button (ir_press.h: repeats and the
// toggle aside, raw marks and spaces alike); otherwise it is pressed twice
// again, which a terminal is told. It goes into the file as a parsed signal
// where one of Flipper's protocols carries it, else raw, every frame and gap
// of the first press (form_flipper_write.cpp), in place of a signal of the
// same name or after the others, the rest of the file kept as it is. The
// file is replaced after each button (learn_file.h), so that a run ended
// halfway keeps every button learned so far.
//
// Standard output carries a line per button learned, "NAME: " and what the
// button sends as one line of transmission text. A button that records
// the same as another of the file is learned all the same and warned about
// on standard error. On a terminal each press is asked for by name, and,
// where no names are given and standard input is a terminal too, the names
// are asked one by one (an empty line ends).
#pragma once

#include <cstdint>

struct LearnRequest {
    const char *file = nullptr;
    // The names given after the port; none: asked at a terminal.
    char *const *names = nullptr;
    int name_count = 0;
    // The carrier of raw signals (--carrier); 0: their protocol frames' own,
    // else 38 kHz.
    uint32_t carrier_hz = 0;
    int32_t port = 0;
};

// False when the names given cannot all be learned (or none are given and
// none can be asked), with the refusal printed and main's result in result.
bool check_learn_request(const LearnRequest &request, int &result);

// The buttons learned from the first line state on, once the line is open.
// Returns main's result.
int run_learn_mode(const LearnRequest &request, int32_t first_state);
