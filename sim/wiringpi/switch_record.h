// The wiringPi stand-in's switch record (TAVI_SIM_RECORD): every set-up,
// pin mode, pin write and sleep with the time it was made, in a file that the
// stand-in maps into memory. Each entry is complete in the file once the
// call that made it returns, so the record survives any end of the
// process, SIGKILL included.
//
// Layout, in the byte order of the machine that wrote it: one header, then
// `capacity` entries, of which the first `count` are written. A record cut
// by a kill keeps its full size; one closed at a normal exit is cut to its
// entries and ends with an END entry.
#pragma once

#include <cstdint>

inline constexpr char SWITCH_RECORD_MAGIC[8] = {'T', 'A', 'V', 'I', 'R', 'E', 'C', '1'};

// Header flags.
inline constexpr uint32_t SWITCH_RECORD_REALTIME = 1; // times from the monotonic clock
inline constexpr uint32_t SWITCH_RECORD_FULL = 2;     // entries were dropped for want of room

enum SwitchKind : uint32_t {
    SWITCH_SETUP = 1,    // wiringPiSetup; value: its result
    SWITCH_PIN_MODE = 2, // pinMode; pin, value: the mode
    SWITCH_WRITE = 3,    // digitalWrite; pin, value: the level
    SWITCH_SIGNAL = 4,   // the stand-in raised a signal (TAVI_SIM_SIGNAL); value: its number
    SWITCH_END = 5,      // the process ended normally (exit or return from main)
    // The program sleeps from here: a delayMicroseconds of 100 us or more
    // (the board library sleeps from there on) or a clock_nanosleep; value:
    // how long, in us (an absolute sleep: until its time, 0 when that has
    // passed).
    SWITCH_SLEEP = 6,
};

struct SwitchRecordHeader {
    char magic[8];
    uint32_t entry_size; // sizeof(SwitchEntry)
    uint32_t flags;
    uint64_t capacity;
    // Virtual mode: 0, and times are the virtual clock. Real-time mode: the
    // monotonic clock (CLOCK_MONOTONIC, in ns) when the stand-in started;
    // entry times are readings of that clock, comparable with those of any
    // other process on the machine.
    uint64_t start_ns;
    // Entries written so far; stored after the entry it counts.
    uint64_t count;
    uint8_t reserved[24];
};
static_assert(sizeof(SwitchRecordHeader) == 64);

struct SwitchEntry {
    uint64_t time_ns;
    uint32_t kind; // SwitchKind
    int32_t pin;   // 0 where the call has none
    int32_t value;
    uint32_t reserved;
};
static_assert(sizeof(SwitchEntry) == 24);
