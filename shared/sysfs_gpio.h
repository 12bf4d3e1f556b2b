// What the system uses of the kernel's sysfs GPIO interface. Only the opening
// of these files is ever checked; writes and closes are not. And the release
// of a port back to the kernel.
#pragma once

#include <cstdint>
#include <cstdio>

// Macros, not constants, so that path templates can be built by literal
// concatenation (the receiver's path buffers start out as such templates).
#define SYSFS_GPIO_EXPORT "/sys/class/gpio/export"
#define SYSFS_GPIO_UNEXPORT "/sys/class/gpio/unexport"
// Followed by the port in decimal, e.g. /sys/class/gpio/gpio17.
#define SYSFS_GPIO_PORT_PREFIX "/sys/class/gpio/gpio"
#define SYSFS_GPIO_VALUE_NAME "/value"
#define SYSFS_GPIO_DIRECTION_NAME "/direction"
// Written to the direction file to make the line an input.
#define SYSFS_GPIO_DIRECTION_IN "in\n"
// Every sysfs file is opened close-on-exec, so that the pull-resistor
// utility's shell inherits none of them (the value file stays open across it).
#define SYSFS_GPIO_READ_MODE "re"
#define SYSFS_GPIO_WRITE_MODE "we"
// Written to export and unexport.
#define SYSFS_GPIO_PORT_FORMAT "%d\n"
// A value line is read as at most this many characters.
#define SYSFS_GPIO_VALUE_MAX_CHARS 7

// The one file handle through which each program opens its sysfs files,
// one at a time.
extern FILE *fgpio;

// Writes the port to the sysfs unexport file through fgpio. True when the
// file opened; what the kernel makes of the number is not checked.
bool gpio_unexport(int32_t port);
