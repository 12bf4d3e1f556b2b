#include "lirc_samples.h"

#include "line_events.h"
#include "line_sampling.h"
#include "run_end.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/lirc.h>
#include <sys/ioctl.h>
#include <unistd.h>

char lirc_input_path[64] = "";

namespace {

constexpr int64_t NS_PER_US = 1000;
// The space before anything was read has lasted for ever, as far as any
// timing is concerned.
constexpr uint32_t UNKNOWN_QUIET_US = UINT32_MAX;

// The signals that end a waiting receiver; the timeout goes back first.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

struct Reader {
    int fd = -1;
    uint32_t samples[LIRC_SAMPLES_PER_READ];
    size_t count = 0;
    size_t next = 0;
    // The level under way, after the samples taken.
    int32_t level = LEVEL_HIGH;
    // The space under way began at a timeout (or before the first sample):
    // the driver has said how long it had lasted then, and its next sample
    // is the wall time since.
    bool idle = true;
    uint32_t idle_us = UNKNOWN_QUIET_US;
    int64_t idle_seen_ns = 0;
    // The pulse under way lasted past the receive timeout: the driver's gap
    // space comes before the pulse's own sample.
    bool pulse_timed_out = false;
    // The pulse under way began with the sample that ended an idle space:
    // a driver that times the whole space itself sends that one too.
    bool after_idle = false;
    // When the sample that began the level under way was taken.
    int64_t level_seen_ns = 0;
    uint32_t losses = 0;
    bool gone = false;
    bool outlasted = false;
};
Reader reader;

// The timeout as it was before the run, while it is changed.
bool timeout_changed = false;
uint32_t timeout_before = 0;

void restore_timeout() {
    if (timeout_changed) {
        (void)ioctl(reader.fd, LIRC_SET_REC_TIMEOUT, &timeout_before);
        timeout_changed = false;
    }
}

// Only system calls here: the timeout back, then the signal's own effect.
void restore_and_end(int signal_number) {
    restore_timeout();
    (void)std::signal(signal_number, SIG_DFL);
    (void)std::raise(signal_number);
}

void restore_at_the_end() {
    (void)std::atexit(restore_timeout);
    for (const int s : ENDING_SIGNALS) {
        struct sigaction action {};
        action.sa_handler = restore_and_end;
        sigemptyset(&action.sa_mask);
        (void)sigaction(s, &action, nullptr);
    }
}

// The receive timeout that the run needs, inside what the device allows.
// Nothing is changed where it cannot be set or is set so already.
void set_receive_timeout(uint32_t features) {
    if ((features & LIRC_CAN_SET_REC_TIMEOUT) == 0) {
        return;
    }
    uint32_t current = 0;
    uint32_t min = 0;
    uint32_t max = 0;
    if (ioctl(reader.fd, LIRC_GET_REC_TIMEOUT, &current) != 0 ||
        ioctl(reader.fd, LIRC_GET_MIN_TIMEOUT, &min) != 0 ||
        ioctl(reader.fd, LIRC_GET_MAX_TIMEOUT, &max) != 0) {
        return;
    }
    uint32_t wanted = std::clamp(LIRC_RECEIVE_TIMEOUT_US, min, std::max(min, max));
    if (wanted == current || ioctl(reader.fd, LIRC_SET_REC_TIMEOUT, &wanted) != 0) {
        return;
    }
    timeout_before = current;
    timeout_changed = true;
    restore_at_the_end();
}

int refuse_device(const char *path, const char *what, int error) {
    return refuse("IO Error %s: %s%s\n", path, what, std::strerror(error));
}

// Reads what the kernel holds, after poll said there is some. A reading
// that empties a full buffer may have lost samples.
bool read_samples() {
    for (;;) {
        const ssize_t got = read(reader.fd, reader.samples, sizeof reader.samples);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            return false;
        }
        if (got < static_cast<ssize_t>(sizeof reader.samples[0])) {
            reader.gone = true;
            return false;
        }
        reader.count = static_cast<size_t>(got) / sizeof reader.samples[0];
        reader.next = 0;
        if (reader.count >= LIRC_KERNEL_BUFFER_SAMPLES) {
            ++reader.losses;
        }
        return true;
    }
}

// Waits until a sample is there, or until `until_ns`; true when one is.
bool await_sample(int64_t until_ns) {
    while (reader.next >= reader.count) {
        if (reader.gone) {
            sleep_while_gone(until_ns);
            return false;
        }
        const KernelNews news = await_kernel_news(reader.fd, until_ns);
        if (news == KernelNews::none_by_then) {
            return false;
        }
        if (news == KernelNews::gone) {
            reader.gone = true; // the driver was unbound under the reader
            return false;
        }
        (void)read_samples();
    }
    return true;
}

void begin_level(int32_t level) {
    reader.level = level;
    reader.level_seen_ns = monotonic_now_ns();
    reader.outlasted = false;
    reader.pulse_timed_out = false;
    reader.after_idle = false;
}

void go_idle(uint32_t quiet_us) {
    begin_level(LEVEL_HIGH);
    reader.idle = true;
    reader.idle_us = quiet_us;
    reader.idle_seen_ns = reader.level_seen_ns;
}

// What the next sample does to the level under way.
enum class Step : uint8_t {
    ends_level,   // its length is the level's
    begins_pulse, // a pulse whose space was not sent: the line is low, the sample stays
    timeout,
    ignored,
    lost,
};

Step step_of(uint32_t sample) {
    const uint32_t kind = LIRC_MODE2(sample);
    const bool low = reader.level == LEVEL_LOW;
    switch (kind) {
    case LIRC_MODE2_PULSE:
        if (low) {
            return Step::ends_level;
        }
        // Only the first pulse after a quiet stretch may come without its
        // space; two pulses in a row lost the space between them.
        return reader.idle ? Step::begins_pulse : Step::lost;
    case LIRC_MODE2_SPACE:
        if (!low) {
            return Step::ends_level;
        }
        return reader.pulse_timed_out || reader.after_idle ? Step::ignored : Step::lost;
    case LIRC_MODE2_TIMEOUT:
        return Step::timeout;
    case LIRC_MODE2_OVERFLOW:
        return Step::lost;
    default: // carrier reports
        return Step::ignored;
    }
}

// The length of the level that `sample` ends.
uint32_t length_ended_by(uint32_t sample) {
    const uint32_t value = LIRC_VALUE(sample);
    if (reader.level == LEVEL_HIGH && reader.idle) {
        return reader.idle_us == UNKNOWN_QUIET_US ? UNKNOWN_QUIET_US : reader.idle_us + value;
    }
    return value;
}

// Carries out the next sample's step.
void take_step() {
    const uint32_t sample = reader.samples[reader.next];
    switch (step_of(sample)) {
    case Step::ends_level: {
        ++reader.next;
        const bool ended_idle = reader.level == LEVEL_HIGH && reader.idle;
        reader.idle = false;
        begin_level(reader.level == LEVEL_LOW ? LEVEL_HIGH : LEVEL_LOW);
        reader.after_idle = ended_idle;
        break;
    }
    case Step::begins_pulse:
        reader.idle = false;
        begin_level(LEVEL_LOW);
        break;
    case Step::timeout:
        ++reader.next;
        if (reader.level == LEVEL_LOW) {
            reader.pulse_timed_out = true;
            reader.outlasted = true;
        } else {
            go_idle(LIRC_VALUE(sample));
        }
        break;
    case Step::ignored:
        ++reader.next;
        break;
    case Step::lost:
        // The sample is taken as it comes, from a quiet line: what came
        // before it is not known.
        ++reader.losses;
        if (LIRC_IS_PULSE(sample)) {
            reader.idle = false;
            begin_level(LEVEL_LOW);
        } else {
            ++reader.next;
            go_idle(UNKNOWN_QUIET_US);
        }
        break;
    }
}

// When the level under way counts as outlasting `limit_us` if no sample has
// ended it: the limit from where the driver last said how long it had
// lasted, and the slack for its batches.
int64_t outlast_deadline(uint32_t limit_us) {
    const int64_t slack_ns = LIRC_DELIVERY_SLACK_US * NS_PER_US;
    if (reader.level == LEVEL_HIGH && reader.idle) {
        const uint32_t left = limit_us > reader.idle_us ? limit_us - reader.idle_us : 0;
        return reader.idle_seen_ns + static_cast<int64_t>(left) * NS_PER_US + slack_ns;
    }
    return reader.level_seen_ns + static_cast<int64_t>(limit_us) * NS_PER_US + slack_ns;
}

bool outlasts(uint32_t limit_us) {
    if (reader.level == LEVEL_LOW) {
        return reader.pulse_timed_out;
    }
    return reader.idle && reader.idle_us >= limit_us;
}

int32_t not_ended() {
    reader.outlasted = !reader.gone;
    return reader.gone ? IR_SENS_LOST_EVENTS : IR_SENS_NOT_ENDED;
}

} // namespace

int open_lirc_input(const char *path) {
    std::snprintf(lirc_input_path, sizeof lirc_input_path, "%s", path);
    reader.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader.fd < 0) {
        return refuse_device(path, "", errno);
    }
    uint32_t features = 0;
    if (ioctl(reader.fd, LIRC_GET_FEATURES, &features) != 0) {
        return refuse_device(path, "not a LIRC device: ", errno);
    }
    if ((features & LIRC_CAN_REC_MODE2) == 0) {
        return refuse("IO Error %s: the device does not receive pulses and spaces (mode2)\n", path);
    }
    uint32_t mode = LIRC_MODE_MODE2;
    if (ioctl(reader.fd, LIRC_SET_REC_MODE, &mode) != 0) {
        return refuse_device(path, "mode2: ", errno);
    }
    set_receive_timeout(features);
    line_source = LineSource::lirc_mode2;
    return 0;
}

int32_t lirc_level() {
    return reader.gone ? LEVEL_UNREADABLE : reader.level;
}

bool lirc_level_outlasted() {
    return reader.outlasted;
}

uint32_t lirc_losses() {
    return reader.losses;
}

bool take_lirc_sample_by(int64_t by_ns) {
    if (!await_sample(by_ns)) {
        return false;
    }
    take_step();
    return true;
}

int32_t lirc_sens_for(int32_t target, int32_t limit_us) {
    const uint32_t losses_before = reader.losses;
    const auto limit = static_cast<uint32_t>(limit_us);
    const int64_t reach_by = monotonic_now_ns() + static_cast<int64_t>(limit_us) * NS_PER_US +
                             LIRC_DELIVERY_SLACK_US * NS_PER_US;
    while (reader.level != target && !reader.gone) {
        if (!take_lirc_sample_by(reach_by)) {
            return reader.gone ? IR_SENS_LOST_EVENTS : IR_SENS_NOT_REACHED;
        }
    }
    for (;;) {
        if (reader.gone || reader.losses != losses_before) {
            return IR_SENS_LOST_EVENTS;
        }
        if (outlasts(limit)) {
            return not_ended();
        }
        if (!await_sample(outlast_deadline(limit))) {
            return not_ended();
        }
        const uint32_t sample = reader.samples[reader.next];
        if (step_of(sample) != Step::ends_level) {
            take_step();
            continue;
        }
        const uint32_t length = length_ended_by(sample);
        if (length > limit) {
            // The sample stays: it ends this level for whoever times the next.
            return not_ended();
        }
        take_step();
        return static_cast<int32_t>(length);
    }
}
