// The GPIO character devices of the simulated kernel (uAPI v2, as
// drivers/gpio/gpiolib-cdev.c serves it): /dev/gpiochipN for each chip of
// the layout, their chip and line information, one line request at a time,
// its level, and its edge events with timestamps on the virtual
// CLOCK_MONOTONIC from the waveform, queued as the kernel queues them (a
// buffer that drops its oldest event when full). The interceptors
// (sysfs/interpose.cpp) hand these calls over; the settings can remove the
// devices, refuse an opening or a request, miss interrupts, stall the
// reader, or unregister the chip under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <sys/types.h>

namespace tavisim {

// /dev/gpiochipN, for any N.
bool is_chardev_path(const char *path);
// A descriptor on the chip, or -1 with errno set.
int chardev_open(const char *path, int flags);

// A chip's descriptor or a line request's that the stand-in serves
// (reads and polls of a request on the real-time line are the system's).
bool is_chardev_descriptor(int fd);
bool is_virtual_request(int fd);
int chardev_close(int fd);
int chardev_ioctl(int fd, unsigned long command, void *arg);
ssize_t chardev_read(int fd, void *buf, size_t count);

// Whether every descriptor of a poll set is a virtual line request.
bool chardev_polls(const pollfd *fds, nfds_t count);
// A poll of line requests, waiting timeout_ns at most (negative: for ever).
int chardev_poll(pollfd *fds, nfds_t count, int64_t timeout_ns);

// Forgets every chip descriptor and the request.
void clear_chardev();

} // namespace tavisim
