#include "line.h"

#include "clock.h"
#include "libc_next.h"
#include "records.h"
#include "settings.h"
#include "standin.h"
#include "waveform.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace tavisim {

namespace {

constinit Waveform wave{};
constinit int64_t samples;
// Samples that opened, so read a text; the empty and vanishing faults count these.
constinit int64_t readings;

// On the real-time line: the descriptor of the value file open now, and
// the time of the first low sample after a high one, until the sample after
// it (the decoder's first) is taken, on CLOCK_MONOTONIC.
constinit int line_fd = -1;
constinit bool line_was_low;
constinit bool low_pending;
constinit int64_t low_seen_ns;

int line_level() {
    const uint64_t elapsed = static_cast<uint64_t>(clock_now_us() - settings.clock_us);
    const uint64_t start = static_cast<uint64_t>(settings.wave_start_us);
    if (elapsed < start) {
        return 1;
    }
    return wave_level_at(&wave, elapsed - start);
}

} // namespace

int virtual_line_level() {
    return line_level();
}

const Waveform &line_waveform() {
    return wave;
}

void clear_line() {
    line_fd = -1;
    line_was_low = false;
    low_pending = false;
    samples = 0;
    readings = 0;
}

void load_line() {
    if (settings.wave_path[0] != '\0') {
        char message[MAX_LOG_LINE];
        if (!load_waveform(settings.wave_path, &wave, message, sizeof message)) {
            bad_setting("%s", message);
        }
    } else {
        wave.count = 0;
        wave.cursor = 0;
    }
    if (on_real_time_line()) {
        // The first reading of the clock costs a page fault; not in a frame.
        low_seen_ns = monotonic_ns();
    }
}

bool on_real_time_line() {
    return settings.line_path[0] != '\0';
}

// One sample costs the sampling period; the limit ends runaway loops.
void count_sample() {
    if (samples >= settings.max_samples) {
        static const char message[] = "tavisim: sample limit reached\n";
        (void)next_write(STDERR_FILENO, message, sizeof message - 1);
        std::exit(TAVI_SIM_STATUS_SAMPLE_LIMIT);
    }
    ++samples;
    advance_clock(static_cast<uint64_t>(settings.sample_us));
    // On the waveform's time scale: 0 is its start.
    note_policy(clock_now_us() - settings.clock_us - settings.wave_start_us);
}

size_t sample_value(int port, char (&text)[MAX_TEXT]) {
    count_sample();
    const int level = line_level();
    ++readings;
    const bool empty = readings <= settings.value_empty;
    size_t length = 0;
    if (!empty && settings.has_value_text) {
        std::memcpy(text, settings.value_text, settings.value_text_length);
        length = settings.value_text_length;
    } else if (!empty) {
        text[0] = level == 0 ? '0' : '1';
        text[1] = '\n';
        length = 2;
    }
    if (readings == settings.vanish_after) {
        unexport_port(port);
    }
    return length;
}

int64_t sample_count() {
    return samples;
}

bool real_time() {
    ensure_ready();
    return on_real_time_line();
}

const char *line_file_for(const char *path, bool writable) {
    ensure_ready();
    if (!on_real_time_line() || writable) {
        return nullptr;
    }
    int port = -1;
    const Chip *chip = nullptr;
    if (classify(path, &port, &chip) != FileKind::value ||
        refusal(FileKind::value, port, false) != 0) {
        return nullptr;
    }
    return settings.line_path;
}

void track_line_descriptor(int fd) {
    line_fd = fd;
}

bool is_line_descriptor(int fd) {
    return fd >= 0 && fd == line_fd;
}

void untrack_line_descriptor(int fd) {
    if (fd == line_fd) {
        line_fd = -1;
    }
}

void note_line_sample(const char *text, ssize_t length) {
    ++samples;
    const bool low = length > 0 && text[0] == '0';
    if (low_pending) {
        // Written at once, so that a process ended by a signal keeps it: a
        // single write, after the sample that it times.
        log_event("low %lld +%lld", static_cast<long long>(low_seen_ns),
                  static_cast<long long>(monotonic_ns() - low_seen_ns));
        low_pending = false;
    } else if (low && !line_was_low) {
        low_seen_ns = monotonic_ns();
        low_pending = true;
    }
    line_was_low = low;
    if (settings.policy_path[0] != '\0') {
        note_policy(monotonic_ns() / 1000);
    }
}

} // namespace tavisim
