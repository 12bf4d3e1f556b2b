// What the system uses of the kernel's sysfs GPIO interface: the paths, the
// line number of a port, and the release of a port back to the kernel. Only
// the opening of these files is ever checked; writes and closes are not.
#pragma once

#include <cstdint>
#include <cstdio>

// Macros, not constants, so that path templates can be built by literal
// concatenation (the receiver's path buffers start out as such templates).
#define SYSFS_GPIO_DIR "/sys/class/gpio"
#define SYSFS_GPIO_EXPORT SYSFS_GPIO_DIR "/export"
#define SYSFS_GPIO_UNEXPORT SYSFS_GPIO_DIR "/unexport"
// Followed by the line number in decimal, e.g. /sys/class/gpio/gpio17.
#define SYSFS_GPIO_PORT_PREFIX SYSFS_GPIO_DIR "/gpio"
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
// Digits of the largest line number, INT32_MAX.
#define SYSFS_GPIO_LINE_MAX_DIGITS 10

// The one file handle through which each program opens its sysfs files,
// one at a time.
extern FILE *fgpio;

// The sysfs line number of a BCM port: the port plus the base of the GPIO
// chip that drives the header (its entry gpiochipN labelled pinctrl-bcm2835,
// pinctrl-bcm2711 or pinctrl-rp1, with the port among its ngpio lines).
// Kernels from 6.6 on give that chip a base of 512 or more; older ones 0.
// Without such a chip, or when its files do not read, the port itself.
int32_t gpio_line(int32_t port);

// Whether the kernel offers the global export file. Kernels built without
// CONFIG_GPIO_SYSFS_LEGACY (6.17 on) have only per-chip export files, or no
// sysfs GPIO interface at all; the receiver then uses the character device.
bool sysfs_gpio_export_exists();

// Whether the unexport file is not there at all (no sysfs GPIO interface:
// off the board, or a kernel without the legacy export), asked apart from
// opening it, which would try to create it.
bool sysfs_gpio_unexport_missing();

// Writes the port's line number to the sysfs unexport file through fgpio.
// True when the file opened; what the kernel makes of the number is not
// checked.
bool gpio_unexport(int32_t port);
