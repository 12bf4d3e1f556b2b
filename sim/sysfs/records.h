// What the stand-in writes down: the event log (TAVI_SIM_LOG), one line per
// event, and the policy record (TAVI_SIM_POLICY), the scheduling policy of
// the sampling thread. Both are appended with one write per line, so that
// they keep every line however the process ends.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace tavisim {

constexpr size_t MAX_LOG_LINE = 8192;

// Formats one line with its newline into `line`, cut to fit; returns its length.
__attribute__((format(printf, 2, 0))) size_t format_line(char (&line)[MAX_LOG_LINE],
                                                         const char *format, va_list args);

// C-escapes text (\n, \t, \r, \\, other control bytes as \NNN) into out,
// cut to fit.
void escape(const char *text, size_t length, char *out, size_t out_size);

// Appends one event to the log, when there is one.
__attribute__((format(printf, 1, 2))) void log_event(const char *format, ...);

void open_log();
// Closes both records; the policy record starts over from no policy seen.
void close_records();

// Notes the sampling thread's policy at `when` when it changed.
void note_policy(int64_t when);
// Notes the policy at exit and closes the policy record.
void finish_policy_record();

} // namespace tavisim
