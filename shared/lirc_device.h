// Which LIRC device (/dev/lircN) stands for a port: the one of the kernel IR
// driver that holds the port's line. On a Raspberry Pi the overlays gpio-ir
// (driver gpio-ir-recv) and gpio-ir-tx put a device-tree node of their own
// under the driver, with the header line in its "gpios" property (the
// controller's handle, the pin, the flags: big-endian words); the driver's
// rc device (/sys/class/rc/rcN, whose "device" is that node's device) has
// the LIRC device as a child (lircM, its uevent naming /dev/lircM). While
// such a driver holds the line, neither sysfs nor the character device can
// have it, so both programs go through the driver instead.
//
// pwm-ir-tx names no GPIO (the pin is in its PWM function, set by pinctrl):
// its device is used only where --lirc names it.
#pragma once

#include <cstddef>
#include <cstdint>

#define RC_CLASS_DIR "/sys/class/rc"
// rc devices and LIRC devices looked at: rc0 and on, lirc0 and on.
inline constexpr int32_t RC_DEVICES_SCANNED = 16;
// The device-tree "compatible" of the drivers' nodes.
inline constexpr char GPIO_IR_RECEIVER_COMPATIBLE[] = "gpio-ir-receiver";
inline constexpr char GPIO_IR_TRANSMITTER_COMPATIBLE[] = "gpio-ir-tx";
inline constexpr size_t LIRC_PATH_CAPACITY = 64;

// The LIRC device of the driver whose node is `compatible` and holds
// `port`'s line, into `path`; false where there is none.
bool lirc_device_holding_port(int32_t port, const char *compatible,
                              char (&path)[LIRC_PATH_CAPACITY]);
