// Sends transmissions through a kernel IR driver's LIRC device (/dev/lircN)
// instead of the software carrier: gpio-ir-tx makes the carrier with
// interrupts off, pwm-ir-tx with the PWM hardware, each from the marks and
// spaces written to the device in LIRC_MODE_PULSE, at the carrier and duty
// cycle set by ioctl. The kernel times the light, so no real-time priority
// is needed.
//
// What one write may hold (the kernel refuses the rest with EINVAL): an odd
// count of marks and spaces, mark first and last, at most
// LIRC_WRITE_MAX_VALUES of them, none zero, LIRC_WRITE_MAX_US in all. A
// write returns once the signal has been sent. A transmission goes out in
// as few writes as that allows: frames of one carrier and duty cycle are
// joined with their gaps as spaces, so that the driver times those gaps
// too; where the next frame does not fit, the write ends at its gap, and the
// gap is slept.
#pragma once

#include "ir_format.h"
#include "ir_frame.h"

#include <cstdint>

inline constexpr uint16_t LIRC_WRITE_MAX_VALUES = 1024;
inline constexpr uint32_t LIRC_WRITE_MAX_US = 1'000'000;

// The classic frames' carrier: one cycle every CARRIER_CYCLE_US (26 us; to
// the nearest hertz, 38462 Hz), lit for half of it.
inline constexpr uint32_t LIRC_CLASSIC_CARRIER_HZ =
    (1'000'000 + CARRIER_CYCLE_US / 2) / CARRIER_CYCLE_US;
inline constexpr uint8_t LIRC_CLASSIC_DUTY_PERCENT = 50;

// Opens the device for sending: it must send pulses; sets LIRC_MODE_PULSE.
// Returns 0, or main's result after the refusal has been printed
// ("IO Error PATH: REASON", "9").
int open_lirc_output(const char *path);

// Sends a transmission that check_transmission passed through the device
// that open_lirc_output opened. Returns 0, or main's result after the
// refusal: a frame longer than one write takes, or any error of the device
// (the write or ioctl that failed, and the kernel's reason).
int lirc_send_transmission(const IrTransmission &transmission);

// What the classic send of `mode` (IR_NEC, IR_SIRC, anything else AEHA)
// and code[0 .. count-1] lights, as raw frames at the classic carrier: each
// element its carrier cycles times CARRIER_CYCLE_US, split at the gaps.
uint8_t lirc_classic_transmission(const uint8_t *code, uint8_t count, uint8_t mode,
                                  IrTransmission &transmission);
