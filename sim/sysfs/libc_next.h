// The C library's own versions of the calls that the stand-in intercepts,
// found lazily: interceptors can run before any constructor (under ASan, or
// from another library's constructor), so nothing may depend on start-up order.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace tavisim {

int next_open(const char *path, int flags, mode_t mode);
ssize_t next_read(int fd, void *buf, size_t count);
ssize_t next_write(int fd, const void *buf, size_t count);
int next_close(int fd);
// Finds the four above now, so that the first sample does not have to: the
// dynamic linker may allocate while it looks a name up.
void resolve_next_calls();

} // namespace tavisim
