// The port's line on the GPIO character device (/dev/gpiochipN, uAPI v2):
// found by the name the board gives it ("GPIO17") or by the header chip's
// label and the BCM number as its offset, never by a global number, and
// requested as an input with both edges, its bias disabled (the pull
// resistors off), the largest event buffer and timestamps on
// CLOCK_MONOTONIC. The kernel frees the request when the process ends.
#pragma once

#include <cstdint>

#define GPIO_CHIP_PREFIX "/dev/gpiochip"
// Chips looked at: /dev/gpiochip0 and on, past any gaps in the numbers.
inline constexpr int32_t GPIO_CHIPS_SCANNED = 64;
// The name in the line's consumer field while the receiver holds it.
inline constexpr char LINE_CONSUMER[] = "tavirecv";

// The line that open_line_events requested: its chip's number N
// (/dev/gpiochipN) and its offset there; chip -1 before a request.
struct ChardevLine {
    int32_t chip = -1;
    uint32_t offset = 0;
};
extern ChardevLine chardev_line;

// Requests the port's line, starts reading its edges (line_events.h) and
// makes it the receiver's line source. Returns 0, or main's result after
// the refusal has been printed ("IO Error ...", "9").
int open_line_events(int32_t port);

// The line's name as the Raspberry Pi's device trees give it.
void line_name_of(int32_t port, char (&name)[32]);
