// How a run of either program ends. Standard output carries the result, and
// success is claimed only once it has been written; a refusal gives its
// reason on standard error and the line "9" on standard output.
#pragma once

#include <cstdint>

// main's result for a refusal and for a run whose output was lost: exit
// status 255.
inline constexpr int EXIT_REFUSED = -1;

// Flushes standard output. 0 when everything printed on it so far has been
// written; otherwise the errno of the failed write (EIO when only the error
// flag of an earlier one is left).
int32_t flush_stdout();

// main's result for a run that has done its work: 0 when `output_error`
// (from flush_stdout) is 0; otherwise "Output Error, REASON" and `done` on
// standard error, and EXIT_REFUSED.
int finish_run(int32_t output_error, const char *done);

// finish_run for a run whose output is all printed: flushes it first.
int finish_output(const char *done);

// main's result for a refused run. The message (a printf format) comes after
// everything printed so far on standard output, and the line "9" after the
// message.
[[gnu::format(printf, 1, 2)]] int refuse(const char *format, ...);
