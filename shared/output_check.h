// Standard output carries each program's result: success is claimed only
// once it has been written.
#pragma once

#include <cstdint>

// Flushes standard output. 0 when everything printed on it so far has been
// written; otherwise the errno of the failed write (EIO when only the error
// flag of an earlier one is left).
int32_t flush_stdout();

// main's result for a run that has done its work: 0 when `output_error`
// (from flush_stdout) is 0; otherwise "Output Error, REASON" and `done` on
// standard error, and -1 (status 255), as for every refusal.
int finish_run(int32_t output_error, const char *done);
