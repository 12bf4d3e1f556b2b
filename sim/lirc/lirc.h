// A kernel IR driver's LIRC device in the simulated kernel (as
// drivers/media/rc/lirc_dev.c serves it): /dev/lirc0 of the driver that
// TAVI_SIM_LIRC names, and the files under /sys/class/rc by which a program
// finds it (the rc device's node, its "gpios" pin, its lirc0 child).
//
// Receiving (gpio-ir, loopback): the waveform's levels as mode2 samples on
// the virtual clock, as gpio-ir-recv hands them over: each level's length
// when it ends, in batches (TAVI_SIM_LIRC_BATCH_US after the first edge of
// one); a TIMEOUT once a level has lasted the receive timeout, then at the
// next edge the space since the timeout before the edge's own sample; the
// reader's buffer of 512 samples dropping what does not fit. Sending
// (gpio-ir-tx, pwm-ir-tx, loopback): each write checked as the kernel checks
// it, its marks and spaces appended to TAVI_SIM_LIRC_TRACE, with the time
// between the writes as a space, and the write returning once its signal
// has been sent on the virtual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <sys/types.h>

namespace tavisim {

// /dev/lircN, or anything under /sys/class/rc.
bool is_lirc_path(const char *path);
// A descriptor on the device or a file, or -1 with errno set.
int lirc_open(const char *path, int flags);

bool is_lirc_descriptor(int fd);
int lirc_close(int fd);
int lirc_ioctl(int fd, unsigned long command, void *arg);
ssize_t lirc_read(int fd, void *buf, size_t count);
ssize_t lirc_write(int fd, const void *buf, size_t count);

// Whether every descriptor of a poll set is the device's.
bool lirc_polls(const pollfd *fds, nfds_t count);
// A poll of the device, waiting timeout_ns at most (negative: for ever).
int lirc_poll(pollfd *fds, nfds_t count, int64_t timeout_ns);

// Forgets every descriptor, the samples and the sends.
void clear_lirc();

} // namespace tavisim
