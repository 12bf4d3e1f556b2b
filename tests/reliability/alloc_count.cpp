// Preloaded under a program: counts the heap allocations of the whole
// process and writes "heap allocations N" to standard error when it exits.
// The C library's allocator does the work.

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <unistd.h>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *block, size_t size);
extern "C" void *__libc_memalign(size_t alignment, size_t size);

namespace {

// Static storage, zero before any constructor: allocations start early.
unsigned long allocations;

__attribute__((destructor)) void report() {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "heap allocations %lu\n", allocations);
    if (n > 0) {
        (void)write(STDERR_FILENO, line, static_cast<size_t>(n));
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void *malloc(size_t size) noexcept {
    ++allocations;
    return __libc_malloc(size);
}

extern "C" __attribute__((visibility("default"))) void *calloc(size_t count, size_t size) noexcept {
    ++allocations;
    return __libc_calloc(count, size);
}

extern "C" __attribute__((visibility("default"))) void *realloc(void *block, size_t size) noexcept {
    ++allocations;
    return __libc_realloc(block, size);
}

extern "C" __attribute__((visibility("default"))) void *aligned_alloc(size_t alignment,
                                                                      size_t size) noexcept {
    ++allocations;
    return __libc_memalign(alignment, size);
}

extern "C" __attribute__((visibility("default"))) int posix_memalign(void **block, size_t alignment,
                                                                     size_t size) noexcept {
    ++allocations;
    *block = __libc_memalign(alignment, size);
    return *block != nullptr ? 0 : ENOMEM;
}
