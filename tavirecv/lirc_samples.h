// The line as one of the kernel's IR drivers reports it through its LIRC
// device (/dev/lircN) in mode2: the length of each pulse and space, timed by
// the driver (gpio-ir-recv stamps every edge in its interrupt handler), read
// in order. Samples carry lengths, not times: each level begins where the
// one before it ended, however late the samples are read, and the driver
// hands them over in batches (gpio-ir-recv every 15 ms or so). After a quiet
// stretch as long as the device's receive timeout the driver reports a
// TIMEOUT and nothing until the next pulse; the space before that pulse is
// then the wall time since the timeout. An OVERFLOW, a reading that emptied
// a full buffer (the kernel drops what does not fit, silently), or two
// samples of one kind in a row mean that samples went missing.
#pragma once

#include <cstdint>

#define LIRC_DEVICE_PREFIX "/dev/lirc"

// The reader's buffer in the kernel (per open file): a reading that takes
// this many samples or more may have lost some.
inline constexpr uint32_t LIRC_KERNEL_BUFFER_SAMPLES = 512;
// Samples taken from the kernel with one read: more than its buffer holds.
inline constexpr uint32_t LIRC_SAMPLES_PER_READ = 2 * LIRC_KERNEL_BUFFER_SAMPLES;
// How late a sample may reach the reader after the level it ends: the
// driver's batches, the kernel's thread that delivers them and the
// scheduler together. A level is taken to outlast a limit only when no
// sample has ended it this long past the limit.
inline constexpr int64_t LIRC_DELIVERY_SLACK_US = 50'000;
// The receive timeout set for the run: no mode times a space longer than
// the end of a transmission, so within one the driver never goes idle.
inline constexpr uint32_t LIRC_RECEIVE_TIMEOUT_US = 200'000;

// The device that the receiver reads, for its notes ("" before one opens).
extern char lirc_input_path[64];

// Opens the device for receiving: it must receive mode2 samples; sets mode2
// and, where the device lets it, the receive timeout (put back as it was
// when the program ends, by a signal too); then makes it the receiver's
// line source. Returns 0, or main's result after the refusal has been
// printed ("IO Error PATH: REASON", "9").
int open_lirc_input(const char *path);

// The level that the samples taken so far leave (LEVEL_LOW, LEVEL_HIGH), or
// LEVEL_UNREADABLE once the device has gone.
int32_t lirc_level();

// Whether the level under way has been timed past a limit already (the wait
// passes over it to the next sample).
bool lirc_level_outlasted();

// How many times samples went missing since the start.
uint32_t lirc_losses();

// Takes the next step of the samples, when one comes up to `by_ns` on
// CLOCK_MONOTONIC (EVENTS_FOREVER: whenever), waiting for it until then;
// false when none does.
bool take_lirc_sample_by(int64_t by_ns);

// ir_sens_for on the samples: waits up to limit_us for the target level,
// then returns its length as the driver timed it; IR_SENS_NOT_REACHED,
// IR_SENS_NOT_ENDED (a sample longer than the limit, a timeout past it, or
// nothing for the limit and LIRC_DELIVERY_SLACK_US), or IR_SENS_LOST_EVENTS
// where samples went missing or the device has gone.
int32_t lirc_sens_for(int32_t target, int32_t limit_us);
