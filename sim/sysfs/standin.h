// What the intercepted C library calls (interpose.cpp) ask of the stand-in:
// the simulated kernel's files under SYSFS_GPIO_ROOT and the descriptors and
// streams opened on them, the virtual clock, the outside utilities and the
// real-time line. Each concern has a file of its own: kernel, openings,
// line, clock, system, records (the event log), settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <sys/types.h>

namespace tavisim {

// Everything below this directory is served virtually.
#define SYSFS_GPIO_ROOT "/sys/class/gpio"

// Files open at the same time; a program opens its sysfs files one at a time.
constexpr size_t MAX_OPENINGS = 32;

struct Opening;

// Reads the settings and builds the start state, once; every entry point
// calls it first, since interceptors may run before the constructor.
void ensure_ready();
void reset();

bool is_sysfs_path(const char *path);

// Opens a served file; nullptr with errno set when the opening is refused
// (the refusal is logged). A close-on-exec opening is not inherited by a
// child that system() would start. `creates`: the opening would create a
// missing file (O_CREAT, fopen's "w" and "a").
Opening *open_file(const char *path, bool readable, bool writable, bool close_on_exec,
                   bool creates);
void set_descriptor(Opening *opening, int fd);
Opening *find_descriptor(int fd);
// A real descriptor (on /dev/null) that nothing else in the process can
// take while a served file or device holds it, and its release.
int reserve_descriptor();
void release_descriptor(int fd);
// What a poll of a served device's descriptors returns: every one hung up
// (the device is gone), or each one's reading events when `ready`.
int poll_hung_up(pollfd *fds, nfds_t count);
int poll_readable(pollfd *fds, nfds_t count, bool ready);
// Whether fd is a number that a served file had and gave back (closed, as
// far as the program knows); if so it is no longer kept, and the caller
// closes it.
bool take_spare(int fd);

// Streams name their opening by a handle that goes stale when the slot is
// freed, so a stream left open across a reset cannot reach a reused slot.
uintptr_t stream_handle(const Opening *opening);
Opening *find_stream(uintptr_t handle);
ssize_t read_file(Opening *opening, char *buf, size_t count);
ssize_t write_file(Opening *opening, const char *buf, size_t count);
// Logs what was written and frees the slot; the reserved descriptor, if any,
// is the caller's to close.
void close_file(Opening *opening);
// Frees the slot without logging anything (a descriptor could not be reserved).
void discard_file(Opening *opening);

// The listing of SYSFS_GPIO_ROOT itself: false with errno set when it does
// not open (the refusal is logged). Entry `index` of the listing as it stands
// now; false past its end.
bool open_listing(const char *path);
bool listing_entry(size_t index, char *name, size_t name_size, unsigned char *type);

// Whether PATH is one of the outside utilities the stand-in knows
// ("/usr/bin/gpio", "/usr/bin/pinctrl"); if so, whether it is installed.
bool is_known_tool(const char *path);
bool tool_installed(const char *path);

int64_t now_us();
void sleep_for_us(uint64_t us);
void log_usleep(uint64_t us);
void log_nanosleep(uint64_t ns);
int run_system(const char *command);
int64_t sample_count();

// The real-time line (TAVI_SIM_LINE_FILE): the clock and the sleeps are the
// system's, and a read-only opening of the value file of an exported port
// opens the line file instead, for real, so that a sample costs what one
// costs on the board.
bool real_time();
// The file to open in place of `path`, or nullptr when the opening goes the
// virtual way (any other file, a writable opening, a refusal).
const char *line_file_for(const char *path, bool writable);
// The value file's descriptor, whose reads are samples of the line.
void track_line_descriptor(int fd);
bool is_line_descriptor(int fd);
void untrack_line_descriptor(int fd);
// One read of the line file: counts the sample, logs the first low sample
// after a high one (and when the next sample came) and notes the policy.
void note_line_sample(const char *text, ssize_t length);

} // namespace tavisim
