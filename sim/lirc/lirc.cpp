/*
 * Stands in for an infrared driver's character device and its sysfs files, all timed on a virtual
 * clock. An open hands out an entry in a small descriptor table, which refers either to the device
 * or to a fixed text. For receiving, the waveform is turned once into timed samples, and reads and
 * polls then move the due ones into a single ring buffer. For sending, a write is checked, traced
 * and then paid for by advancing the clock. The device state is shared by its descriptors and
 * outlives a close; clear_lirc() readies it for a fresh start.
 */
#include "lirc.h"

#include "clock.h"
#include "libc_next.h"
#include "line.h"
#include "records.h"
#include "settings.h"
#include "standin.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/lirc.h>
#include <unistd.h>

namespace tavisim {

namespace {

constexpr char DEVICE_PATH[] = "/dev/lirc0";
constexpr char DEVICE_PREFIX[] = "/dev/lirc";
constexpr char RC_ROOT[] = "/sys/class/rc";
constexpr char COMPATIBLE_PATH[] = "/sys/class/rc/rc0/device/of_node/compatible";
constexpr char GPIOS_PATH[] = "/sys/class/rc/rc0/device/of_node/gpios";
constexpr char UEVENT_PATH[] = "/sys/class/rc/rc0/lirc0/uevent";

// The kernel's limits: the reader's buffer, one write.
constexpr uint32_t READER_BUFFER = 512;
constexpr uint32_t WRITE_MAX_VALUES = 1024;
constexpr uint64_t WRITE_MAX_US = 1000000;
// gpio-ir-recv's range for the receive timeout; its carriers for sending.
constexpr uint32_t MIN_TIMEOUT_US = 1;
constexpr uint32_t MAX_CARRIER_HZ = 500000;
// The handle of the header's GPIO controller in the node's gpios cells.
constexpr uint32_t GPIO_CONTROLLER_HANDLE = 0x12;

// Times are absolute virtual microseconds, comparable with clock_now_us(); the value is a ready
// mode2 word, its type in the top byte and its length in the low 24 bits.
struct Sample {
    int64_t at_us; // when the reader can have it
    uint32_t value;
};
// Every sample of the waveform, made when the device opens.
constexpr size_t MAX_SAMPLES = 3 * WAVE_MAX_ELEMENTS + 4;
// A closed level makes at most three samples: a timeout, the space since it, and the level itself.
// That gives 3 for the quiet before the waveform, 3 for each element and 1 for the last timeout,
// hence the 4.
constinit Sample samples[MAX_SAMPLES]{};
constinit size_t made_count = 0;
// Also the index of the next sample to hand over, so it never exceeds made_count.
constinit size_t delivered = 0; // samples handed to the reader's buffer so far

// A ring: the oldest sample is at buffer_first, and the next free place is buffer_first +
// buffer_count modulo the size.
constinit uint32_t buffer[READER_BUFFER]{};
constinit uint32_t buffer_first = 0;
constinit uint32_t buffer_count = 0;

// The open descriptors: the device's, or a file's with its text.
constexpr size_t MAX_DESCRIPTORS = 8;
// The text is borrowed, so it must outlive the descriptor; rc_file() returns only static storage.
// Each descriptor has its own read offset.
struct Descriptor {
    int fd;
    bool device;
    const char *text;
    size_t length;
    size_t offset;
};
// The first descriptor_count entries are the live ones, in no lasting order, because a close moves
// the last entry into the gap.
constinit Descriptor descriptors[MAX_DESCRIPTORS]{};
constinit size_t descriptor_count = 0;

// Once true, the samples are fixed: a later change of the timeout does not reshape them.
constinit bool samples_made = false;
constinit int64_t opened_us = 0;
// The device's state from its first opening on.
constinit bool started = false;
constinit uint32_t timeout_us = 0;
constinit uint32_t carrier_hz = 38000;
constinit uint32_t duty_percent = 50;
// Counts device reads, writes and polls; opens, ioctls and reads of the rc files do not count.
constinit int64_t looks = 0;
// Stays -1 until a first write is sent, which is how transmit() knows there is no gap to trace.
constinit int64_t last_write_end_us = -1;

int fail(int error) {
    errno = error;
    return -1;
}

bool receives() {
    return settings.lirc_kind == LircKind::loopback || settings.lirc_kind == LircKind::gpio_ir;
}

bool sends() {
    return settings.lirc_kind != LircKind::none && settings.lirc_kind != LircKind::gpio_ir;
}

// Callers count their own look first, so a limit of 1 lets the first one through and fails the
// second. Zero turns this off.
bool device_gone() {
    return settings.lirc_gone_after > 0 && looks > settings.lirc_gone_after;
}

void look() {
    ++looks;
}

// The pointer refers into the table and may denote another descriptor after a close.
Descriptor *find(int fd) {
    for (size_t i = 0; i < descriptor_count; ++i) {
        if (descriptors[i].fd == fd) {
            return &descriptors[i];
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- the samples

void add_sample(int64_t at_us, uint32_t value) {
    if (made_count < MAX_SAMPLES) {
        samples[made_count++] = {at_us, value};
    }
}

// The driver's batches: an edge's samples reach the reader when the batch
// that the first edge after the last one started is handed over.
struct Batches {
    int64_t due_us = -1;
};

// With a batch of 15000, an edge at 0 sets the hand-over to 15000, and edges at 500, 1100 and 1600
// share it. An edge at 31600 is past it and starts a new batch due at 46600. An edge exactly at
// the due time still joins the old batch.
int64_t batch_time(Batches &b, int64_t edge_us) {
    if (settings.lirc_batch_us == 0) {
        return edge_us;
    }
    if (b.due_us < edge_us) {
        b.due_us = edge_us + settings.lirc_batch_us;
    }
    return b.due_us;
}

// The length field has 24 bits; a longer level is clamped, since its upper bits would otherwise
// spill into the sample's type.
uint32_t value_of(int64_t us) {
    return static_cast<uint32_t>(us > LIRC_VALUE_MASK ? LIRC_VALUE_MASK : us);
}

// One level from `start` to `end` (the next edge), or for ever (end < 0);
// `since_timeout` is when the last timeout came, -1 when none is pending.
void add_level(Batches &b, bool pulse, int64_t start, int64_t end, int64_t &since_timeout) {
    const int64_t timed_out_at = start + timeout_us;
    // A level lasting exactly the timeout counts as timed out, whether it is a pulse or a space.
    const bool times_out = end < 0 || end - start >= static_cast<int64_t>(timeout_us);
    if (times_out) {
        // The timeout carries its own time rather than a batch's, so it can be earlier than
        // samples stored before it.
        add_sample(timed_out_at, LIRC_TIMEOUT(timeout_us));
        since_timeout = timed_out_at;
    }
    // The last level has no closing edge, so its length is never reported.
    if (end < 0) {
        return;
    }
    const int64_t at = batch_time(b, end);
    // With a timeout of 10000, a space from 1600 to 31600 times out at 11600. Its closing edge
    // then adds a space of 20000, followed by the full 30000, both at the same batch time.
    if (since_timeout >= 0) {
        add_sample(at, LIRC_SPACE(value_of(end - since_timeout)));
        since_timeout = -1;
    }
    const uint32_t length = value_of(end - start);
    add_sample(at, pulse ? LIRC_PULSE(length) : LIRC_SPACE(length));
}

// The waveform's samples. Before it the line has been quiet for longer than
// the timeout, which came before the device was opened.
void make_samples() {
    const Waveform &w = line_waveform();
    const int64_t start = settings.clock_us + settings.wave_start_us;
    Batches b;
    int64_t since_timeout = -1;
    // Starting one microsecond more than the timeout before the clock's start puts this timeout at
    // clock_us - 1, where deliver_until() skips it as older than the opening. The first edge still
    // yields both the space since that timeout and the whole space.
    int64_t level_start = settings.clock_us - static_cast<int64_t>(timeout_us) - 1;
    bool pulse = false;
    for (size_t i = 0; i < w.count; ++i) {
        // The receiver is active low, so a low line is a pulse.
        const bool low = w.level[i] == 0;
        // Neighbouring elements of the same level merge into one, because only a change makes an
        // edge. High elements at the start just lengthen the quiet.
        if (low != pulse) {
            const int64_t edge = start + static_cast<int64_t>(i == 0 ? 0 : w.end_us[i - 1]);
            add_level(b, pulse, level_start, edge, since_timeout);
            level_start = edge;
            pulse = low;
        }
    }
    // A waveform that ends low returns to idle at its end, which supplies the edge that closes the
    // last pulse.
    if (pulse) {
        const int64_t end = start + static_cast<int64_t>(w.end_us[w.count - 1]);
        add_level(b, true, level_start, end, since_timeout);
        level_start = end;
    }
    add_level(b, false, level_start, -1, since_timeout);
    samples_made = true;
}

// Hands the reader what is due by now; a full buffer drops the rest, and
// nothing from before the opening reaches it. The samples are made at the
// first look, with the timeout that the reader has set by then.
void deliver_until(int64_t now_us) {
    if (!samples_made) {
        make_samples();
    }
    // Samples go out strictly in stored order, and the first one not yet due stops the loop. A
    // timeout due at 11600 behind a batch due at 15000 therefore reaches the reader at 15000,
    // after the batch's samples.
    for (; delivered < made_count && samples[delivered].at_us <= now_us; ++delivered) {
        if (samples[delivered].at_us < opened_us) {
            continue;
        }
        // The newest samples are the ones lost: the index still moves on, so a dropped sample is
        // not offered again.
        if (buffer_count == READER_BUFFER) {
            log_event("lirc dropped a sample");
            continue;
        }
        buffer[(buffer_first + buffer_count) % READER_BUFFER] = samples[delivered].value;
        ++buffer_count;
    }
}

// Ends the process with the sample-limit status, because nothing on the virtual clock would ever
// end the wait.
[[noreturn]] void wait_for_ever() {
    static const char message[] = "tavisim: waiting for a LIRC sample that never comes\n";
    (void)next_write(STDERR_FILENO, message, sizeof message - 1);
    std::exit(TAVI_SIM_STATUS_SAMPLE_LIMIT);
}

// The virtual time that the line's sample limit stands for: a reader that
// keeps polling after the last sample (the watch) ends there, as a sampling
// reader ends at the limit.
bool past_sample_limit_time() {
    // Samples still to come mean the reader has a reason to wait. A sample period of zero or less
    // switches the limit off and keeps the division below from dividing by zero.
    if (delivered < made_count || settings.sample_us <= 0) {
        return false;
    }
    const int64_t waited_us = clock_now_us() - settings.clock_us;
    return waited_us / settings.sample_us >= settings.max_samples;
}

// Waits until the buffer holds a sample or timeout_ns has passed (negative:
// for ever); true when it holds one.
bool wait_for_sample(int64_t timeout_ns) {
    deliver_until(clock_now_us());
    // A zero timeout only reports what is due now and never moves the clock.
    if (buffer_count > 0 || timeout_ns == 0) {
        return buffer_count > 0;
    }
    // Nanoseconds round up, so 1500 ns waits 2 us and a positive timeout always moves the clock.
    const int64_t deadline =
        timeout_ns < 0 ? INT64_MAX : clock_now_us() + (timeout_ns + 999) / 1000;
    if (delivered < made_count && samples[delivered].at_us <= deadline) {
        // The difference is positive, because deliver_until() has just stopped at this sample for
        // being later than now. Jumping there makes it due, and the buffer was empty, so it fits.
        advance_clock(static_cast<uint64_t>(samples[delivered].at_us - clock_now_us()));
        deliver_until(clock_now_us());
        return true;
    }
    if (timeout_ns < 0 || past_sample_limit_time()) {
        wait_for_ever();
    }
    advance_clock(static_cast<uint64_t>(deadline - clock_now_us()));
    return false;
}

// ---------------------------------------------------------------- sending

void trace_line(const char *format, uint64_t value) {
    if (settings.lirc_trace[0] == '\0') {
        return;
    }
    // The file is opened in append mode for each line, so earlier lines are kept and no descriptor
    // stays open in between. If it cannot be opened, the line is skipped and the send goes on.
    const int fd = next_open(settings.lirc_trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    char line[64];
    // snprintf returns the length it wanted, not what it stored. The formats used here fit in 64
    // bytes even with a 20-digit value; a longer one would need a larger array.
    const int n = std::snprintf(line, sizeof line, format, static_cast<unsigned long long>(value));
    (void)next_write(fd, line, static_cast<size_t>(n));
    next_close(fd);
}

// All values are checked before anything is traced or the clock moves, so a refused write leaves
// only a log line.
ssize_t transmit(const uint32_t *values, size_t count) {
    uint64_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        // Comparing with the room left keeps the sum from passing the limit or wrapping: after
        // 600000 and 300000, a value of 100000 is taken and 100001 is refused.
        if (values[i] == 0 || values[i] > WRITE_MAX_US - length) {
            log_event("lirc refused write of %zu values", count);
            return fail(EINVAL);
        }
        length += values[i];
    }
    const int64_t now = clock_now_us();
    // Each write starts and ends with a pulse, so the gap since the last signal's end keeps pulses
    // and spaces alternating across writes in the trace.
    if (last_write_end_us >= 0) {
        trace_line("space %llu\n", static_cast<uint64_t>(now - last_write_end_us));
    }
    trace_line("# carrier %llu\n", carrier_hz);
    trace_line("# duty %llu\n", duty_percent);
    for (size_t i = 0; i < count; ++i) {
        trace_line(i % 2 == 0 ? "pulse %llu\n" : "space %llu\n", values[i]);
    }
    log_event("lirc write %zu values %llu us", count, static_cast<unsigned long long>(length));
    // The write returns once the signal has been sent.
    advance_clock(length);
    // Taken after the clock has advanced, so the next gap excludes this signal's own length.
    last_write_end_us = clock_now_us();
    // The result is in bytes, as write() reports it: three values give 12.
    return static_cast<ssize_t>(count * sizeof values[0]);
}

// ---------------------------------------------------------------- ioctls

uint32_t features() {
    uint32_t f = 0;
    if (receives()) {
        f |= LIRC_CAN_REC_MODE2 | LIRC_CAN_SET_REC_TIMEOUT;
    }
    if (sends()) {
        f |= LIRC_CAN_SEND_PULSE | LIRC_CAN_SET_SEND_CARRIER | LIRC_CAN_SET_SEND_DUTY_CYCLE;
    }
    return f;
}

// Zero is out of range. A refused value leaves the old timeout in force.
int set_timeout(uint32_t value) {
    if (value < MIN_TIMEOUT_US || value > settings.lirc_max_timeout_us) {
        return fail(EINVAL);
    }
    timeout_us = value;
    log_event("lirc timeout %u", value);
    return 0;
}

// ENOTTY means that the command is not a receiving one, and lirc_ioctl() then tries send_ioctl().
// A bad argument must give EINVAL instead, which ends the search.
int receive_ioctl(unsigned long command, uint32_t *value) {
    switch (command) {
    case LIRC_GET_REC_MODE:
        *value = LIRC_MODE_MODE2;
        return 0;
    case LIRC_SET_REC_MODE:
        return *value == LIRC_MODE_MODE2 ? 0 : fail(EINVAL);
    case LIRC_GET_REC_TIMEOUT:
        *value = timeout_us;
        return 0;
    case LIRC_GET_MIN_TIMEOUT:
        *value = MIN_TIMEOUT_US;
        return 0;
    case LIRC_GET_MAX_TIMEOUT:
        *value = static_cast<uint32_t>(settings.lirc_max_timeout_us);
        return 0;
    case LIRC_SET_REC_TIMEOUT:
        return set_timeout(*value);
    default:
        return fail(ENOTTY);
    }
}

int send_ioctl(unsigned long command, uint32_t *value) {
    switch (command) {
    case LIRC_GET_SEND_MODE:
        *value = LIRC_MODE_PULSE;
        return 0;
    case LIRC_SET_SEND_MODE:
        return *value == LIRC_MODE_PULSE ? 0 : fail(EINVAL);
    case LIRC_SET_SEND_CARRIER:
        if (*value == 0 || *value > MAX_CARRIER_HZ) {
            return fail(EINVAL);
        }
        // The carrier and the duty cycle appear in the trace but do not affect how long a write
        // takes. They hold for later writes, even after a close.
        carrier_hz = *value;
        return 0;
    case LIRC_SET_SEND_DUTY_CYCLE:
        if (*value == 0 || *value >= 100) {
            return fail(EINVAL);
        }
        duty_percent = *value;
        return 0;
    default:
        return fail(ENOTTY);
    }
}

// ---------------------------------------------------------------- the rc files

// A device-tree property of big-endian cells: the controller, the pin, the
// flags (active low for the receiver).
constinit char gpios[12]{};

// Shifting gives big-endian bytes on any host: pin 23 becomes 00 00 00 17 in hexadecimal.
void cell(char *at, uint32_t value) {
    at[0] = static_cast<char>(value >> 24U);
    at[1] = static_cast<char>(value >> 16U);
    at[2] = static_cast<char>(value >> 8U);
    at[3] = static_cast<char>(value);
}

// The text of a file under /sys/class/rc, nullptr where there is none.
const char *rc_file(const char *path, size_t *length) {
    static constexpr char UEVENT[] = "MAJOR=244\nMINOR=0\nDEVNAME=lirc0\n";
    if (settings.lirc_kind == LircKind::none) {
        return nullptr;
    }
    // Answered before the kind is looked at, because the loopback has this file too.
    if (std::strcmp(path, UEVENT_PATH) == 0) {
        *length = sizeof UEVENT - 1;
        return UEVENT;
    }
    // The loopback has no device-tree node.
    const char *compatible = nullptr;
    switch (settings.lirc_kind) {
    case LircKind::gpio_ir:
        compatible = "gpio-ir-receiver";
        break;
    case LircKind::gpio_ir_tx:
        compatible = "gpio-ir-tx";
        break;
    case LircKind::pwm_ir_tx:
        compatible = "pwm-ir-tx";
        break;
    default:
        return nullptr;
    }
    if (std::strcmp(path, COMPATIBLE_PATH) == 0) {
        *length = std::strlen(compatible) + 1; // the list's strings end with a NUL
        return compatible;
    }
    if (std::strcmp(path, GPIOS_PATH) == 0 && settings.lirc_kind != LircKind::pwm_ir_tx) {
        // All openings share this one array. Refilling it is harmless to earlier ones while the
        // settings stand, as the cells depend on nothing else.
        cell(gpios, GPIO_CONTROLLER_HANDLE);
        cell(gpios + 4, static_cast<uint32_t>(settings.lirc_pin));
        cell(gpios + 8, settings.lirc_kind == LircKind::gpio_ir ? 1 : 0);
        *length = sizeof gpios;
        return gpios;
    }
    return nullptr;
}

int add_descriptor(bool device, const char *text, size_t length) {
    // Checked before a descriptor is reserved, so a full table leaves none to give back.
    if (descriptor_count == MAX_DESCRIPTORS) {
        return fail(EMFILE);
    }
    const int fd = reserve_descriptor();
    if (fd < 0) {
        return -1;
    }
    descriptors[descriptor_count++] = {fd, device, text, length, 0};
    return fd;
}

} // namespace

bool is_lirc_path(const char *path) {
    if (path == nullptr) {
        return false;
    }
    const size_t root = sizeof RC_ROOT - 1;
    // Any name starting with the device prefix matches, so /dev/lirc1 comes here and lirc_open()
    // answers ENOENT. The class directory must match as a whole component: /sys/class/rcfoo does
    // not.
    return std::strncmp(path, DEVICE_PREFIX, sizeof DEVICE_PREFIX - 1) == 0 ||
           (std::strncmp(path, RC_ROOT, root) == 0 && (path[root] == '\0' || path[root] == '/'));
}

int lirc_open(const char *path, int flags) {
    ensure_ready();
    if (std::strncmp(path, DEVICE_PREFIX, sizeof DEVICE_PREFIX - 1) != 0) {
        size_t length = 0;
        const char *text = rc_file(path, &length);
        if (text == nullptr) {
            return fail(ENOENT);
        }
        return add_descriptor(false, text, length);
    }
    if (settings.lirc_kind == LircKind::none || std::strcmp(path, DEVICE_PATH) != 0) {
        return fail(ENOENT);
    }
    // Only the device disappears; the rc files opened above stay available.
    if (device_gone()) {
        return fail(ENODEV);
    }
    const int fd = add_descriptor(true, nullptr, 0);
    if (fd >= 0) {
        // The access mode only labels the log line and is not stored; the driver's kind decides
        // whether reads and writes work.
        log_event("lirc open %s %s", path, (flags & O_ACCMODE) == O_RDONLY ? "read" : "write");
        // Only the first opening loads the default, so a timeout set by ioctl survives a close and
        // a new open.
        if (!started) {
            started = true;
            timeout_us = static_cast<uint32_t>(settings.lirc_timeout_us);
        }
        // Each opening before the samples are made moves this mark; afterwards it stays, along
        // with the shared buffer.
        if (receives() && !samples_made) {
            opened_us = clock_now_us();
        }
    }
    return fd;
}

bool is_lirc_descriptor(int fd) {
    return fd >= 0 && find(fd) != nullptr;
}

int lirc_close(int fd) {
    for (size_t i = 0; i < descriptor_count; ++i) {
        if (descriptors[i].fd == fd) {
            // The last entry fills the gap, which also works when it is the one being closed.
            // Samples and device state are left alone.
            descriptors[i] = descriptors[--descriptor_count];
            release_descriptor(fd);
            return 0;
        }
    }
    return fail(EBADF);
}

int lirc_ioctl(int fd, unsigned long command, void *arg) {
    const Descriptor *d = find(fd);
    if (d == nullptr || !d->device) {
        return fail(ENOTTY);
    }
    if (device_gone()) {
        return fail(ENODEV);
    }
    auto *value = static_cast<uint32_t *>(arg);
    if (command == LIRC_GET_FEATURES) {
        *value = features();
        return 0;
    }
    const int received = receives() ? receive_ioctl(command, value) : fail(ENOTTY);
    // errno is examined only after a failure, since a success leaves an old value in it. On the
    // loopback, setting the carrier fails here with ENOTTY and goes on to send_ioctl().
    if (received == 0 || errno != ENOTTY || !sends()) {
        return received;
    }
    return send_ioctl(command, value);
}

ssize_t lirc_read(int fd, void *buf, size_t count) {
    // The descriptor must be one that is_lirc_descriptor() accepts, since the result is used
    // without a check; lirc_write() relies on the same.
    Descriptor *d = find(fd);
    if (!d->device) {
        // At the end of the text nothing remains, so the read returns 0, the usual end of file.
        const size_t n = count < d->length - d->offset ? count : d->length - d->offset;
        std::memcpy(buf, d->text + d->offset, n);
        d->offset += n;
        return static_cast<ssize_t>(n);
    }
    look();
    if (device_gone()) {
        return fail(ENODEV);
    }
    if (!receives() || count < sizeof(uint32_t) || count % sizeof(uint32_t) != 0) {
        return fail(EINVAL);
    }
    deliver_until(clock_now_us());
    if (buffer_count == 0) {
        return fail(EAGAIN); // the receiver opens the device without blocking
    }
    size_t n = 0;
    auto *out = static_cast<uint32_t *>(buf);
    // Takes as many whole samples as fit and leaves the rest for the next read. The buffer is
    // shared, so a sample read through one descriptor is gone for the others.
    while (buffer_count > 0 && (n + 1) * sizeof(uint32_t) <= count) {
        out[n++] = buffer[buffer_first];
        buffer_first = (buffer_first + 1) % READER_BUFFER;
        --buffer_count;
    }
    return static_cast<ssize_t>(n * sizeof(uint32_t));
}

ssize_t lirc_write(int fd, const void *buf, size_t count) {
    const Descriptor *d = find(fd);
    if (!d->device) {
        return fail(EBADF);
    }
    look();
    if (device_gone()) {
        return fail(ENODEV);
    }
    const size_t values = count / sizeof(uint32_t);
    // An odd count makes the signal start and end with a pulse. As 1024 is even, the longest write
    // taken has 1023 values.
    if (!sends() || count % sizeof(uint32_t) != 0 || values == 0 || values > WRITE_MAX_VALUES ||
        values % 2 == 0) {
        log_event("lirc refused write of %zu bytes", count);
        return fail(EINVAL);
    }
    return transmit(static_cast<const uint32_t *>(buf), values);
}

bool lirc_polls(const pollfd *fds, nfds_t count) {
    // An empty set would pass the loop below, so it is turned away here.
    if (count == 0) {
        return false;
    }
    for (nfds_t i = 0; i < count; ++i) {
        const Descriptor *d = find(fds[i].fd);
        if (d == nullptr || !d->device) {
            return false;
        }
    }
    return true;
}

int lirc_poll(pollfd *fds, nfds_t count, int64_t timeout_ns) {
    look();
    if (device_gone()) {
        return poll_hung_up(fds, count);
    }
    const bool ready = receives() && wait_for_sample(timeout_ns);
    // A device that only sends never becomes readable, so the poll spends its timeout on the
    // clock, rounded up as in wait_for_sample().
    if (!receives() && timeout_ns > 0) {
        advance_clock(static_cast<uint64_t>((timeout_ns + 999) / 1000));
    }
    return poll_readable(fds, count, ready);
}

void clear_lirc() {
    for (size_t i = 0; i < descriptor_count; ++i) {
        next_close(descriptors[i].fd);
    }
    descriptor_count = 0;
    made_count = 0;
    delivered = 0;
    buffer_first = 0;
    buffer_count = 0;
    samples_made = false;
    // Makes the next opening load the timeout from the settings again, which is why timeout_us is
    // not reset here.
    started = false;
    carrier_hz = 38000;
    duty_percent = 50;
    looks = 0;
    last_write_end_us = -1;
}

} // namespace tavisim
