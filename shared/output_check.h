// Standard output carries each program's result: success is claimed only
// once it has been written.
#pragma once

#include <cstdint>

// Flushes standard output. 0 when everything printed on it so far has been
// written; otherwise the errno of the failed write (EIO when only the error
// flag of an earlier one is left).
int32_t flush_stdout();
