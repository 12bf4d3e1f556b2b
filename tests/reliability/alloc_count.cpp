// Preloaded under a program: the heap counter (heap_count.h) in a library of
// its own, which writes "heap allocations N" to standard error when the
// process exits.

#include "heap_count.h"

#include <cstdio>
#include <unistd.h>

namespace {

__attribute__((destructor)) void report() {
    char line[64];
    const int n =
        std::snprintf(line, sizeof line, "heap allocations %ld\n", heap_allocation_count());
    if (n > 0) {
        (void)write(STDERR_FILENO, line, static_cast<size_t>(n));
    }
}

} // namespace
