/*
 * Writes the event log and the policy record through two descriptors kept here. Each line is built
 * in a buffer on the stack and handed over in a single next_write. open_log opens the log when its
 * setting is present, and until then log_event does nothing; the policy record is opened by the
 * first note_policy. close_records closes both, while finish_policy_record first adds the exit
 * line to the policy record.
 */
#include "records.h"

#include "libc_next.h"
#include "policy_note.h"
#include "settings.h"
#include "standin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavisim {

namespace {

// -1 stands for not open, for both descriptors.
constinit int log_fd = -1;
constinit int policy_fd = -1;
// Lives across notes, so that a change can be told from a repeat; close_records starts it afresh.
constinit PolicySeen policy_seen{};

// Appended, so that a record given to several processes keeps all their
// lines; clear of the standard streams' numbers, so that a program started
// with one of them closed does not write into the record through it.
int open_record(const char *name, const char *path) {
    int fd = next_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        // Takes the lowest free number from 3 up and keeps close-on-exec. If that fails, moved is
        // -1 and the check below reports it.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        next_close(fd);
        fd = moved;
    }
    if (fd < 0) {
        bad_setting("%s: cannot open %s: %s", name, path, std::strerror(errno));
    }
    return fd;
}

void close_log() {
    if (log_fd >= 0) {
        next_close(log_fd);
        // Makes a second call harmless and turns log_event off.
        log_fd = -1;
    }
}

void close_policy_record(bool note_exit) {
    // Without a sample no record was opened, so no exit line is written either.
    if (policy_fd < 0) {
        return;
    }
    if (note_exit) {
        char line[POLICY_LINE_MAX];
        const size_t length = policy_exit_line(line);
        (void)next_write(policy_fd, line, length);
    }
    next_close(policy_fd);
    policy_fd = -1;
}

} // namespace

size_t format_line(char (&line)[MAX_LOG_LINE], const char *format, va_list args) {
    // The limit is one less than the buffer, which keeps a place for the newline: at most 8190
    // characters of text, then the newline, for a length of 8191. The newline replaces the
    // terminating null, so the line is to be used with its length.
    const int n = std::vsnprintf(line, sizeof line - 1, format, args);
    size_t length = n < 0 ? 0 : static_cast<size_t>(n);
    if (length > sizeof line - 2) {
        length = sizeof line - 2;
    }
    line[length++] = '\n';
    return length;
}

void escape(const char *text, size_t length, char *out, size_t out_size) {
    size_t n = 0;
    // Leaves room for the longest escape, four characters, and the null, so an escape is not cut
    // in the middle. out_size must be at least 1 for the closing null.
    for (size_t i = 0; i < length && n + 5 < out_size; ++i) {
        // Unsigned, so that a byte such as 0xff prints as \377; a negative value would print more
        // than three octal digits.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char *named = c == '\n'   ? "\\n"
                            : c == '\t' ? "\\t"
                            : c == '\r' ? "\\r"
                            : c == '\\' ? "\\\\"
                                        : nullptr;
        if (named != nullptr) {
            out[n++] = named[0];
            out[n++] = named[1];
        } else if (c < 0x20 || c >= 0x7f) {
            n += static_cast<size_t>(std::snprintf(out + n, out_size - n, "\\%03o", c));
        } else {
            out[n++] = static_cast<char>(c);
        }
    }
    out[n] = '\0';
}

void log_event(const char *format, ...) {
    if (log_fd < 0) {
        return;
    }
    char line[MAX_LOG_LINE];
    va_list args;
    va_start(args, format);
    const size_t length = format_line(line, format, args);
    va_end(args);
    (void)next_write(log_fd, line, length);
}

void log_usleep(uint64_t us) {
    log_event("usleep %llu", static_cast<unsigned long long>(us));
}

void log_nanosleep(uint64_t ns) {
    log_event("nanosleep %llu", static_cast<unsigned long long>(ns));
}

void open_log() {
    const char *path = setting(TAVI_SIM_LOG);
    if (path != nullptr) {
        log_fd = open_record(TAVI_SIM_LOG, path);
    }
}

void close_records() {
    close_log();
    // No exit line here: closing the records is not the end of the process's sampling record.
    close_policy_record(false);
    policy_seen = PolicySeen{};
}

// Opened at the first note, so that a process that takes no sample (the
// transmitter, preloaded for its release) writes nothing.
void note_policy(int64_t when) {
    if (settings.policy_path[0] == '\0') {
        return;
    }
    if (policy_fd < 0) {
        policy_fd = open_record(TAVI_SIM_POLICY, settings.policy_path);
    }
    char line[POLICY_LINE_MAX];
    const size_t length = policy_change_line(policy_seen, when, line);
    // A length of 0 means there is nothing new to note.
    if (length > 0) {
        (void)next_write(policy_fd, line, length);
    }
}

void finish_policy_record() {
    close_policy_record(true);
}

} // namespace tavisim
