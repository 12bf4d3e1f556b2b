/*
 * Replaces the C allocation functions with versions that count the call, tell the observer and
 * pass the request to the C library. With address sanitizer the replacements are left out and the
 * count stays 0.
 */
#include "heap_count.h"

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested because a compiler without __has_feature could not parse the call in the same condition
// as the defined test.
#define SANITIZED_HEAP 1
#endif
#endif

namespace {
// Static storage, zero before any constructor: allocations start early.
long heap_allocations;
void (*heap_observer)();
} // namespace

#ifndef SANITIZED_HEAP
namespace {
void count_allocation() {
    // Raised first, so an observer that reads the count sees this allocation included. The
    // observer must not allocate, or it would be called again from within itself.
    ++heap_allocations;
    if (heap_observer != nullptr) {
        heap_observer();
    }
}
} // namespace

// The C library's allocator does the work; these only count.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *block, size_t size);
extern "C" void *__libc_memalign(size_t alignment, size_t size);
extern "C" void *malloc(size_t size) noexcept {
    count_allocation();
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) noexcept {
    count_allocation();
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *block, size_t size) noexcept {
    count_allocation();
    return __libc_realloc(block, size);
}
extern "C" void *aligned_alloc(size_t alignment, size_t size) noexcept {
    count_allocation();
    return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void **block, size_t alignment, size_t size) noexcept {
    count_allocation();
    *block = __libc_memalign(alignment, size);
    // Failure is told by the return value, not through errno.
    return *block != nullptr ? 0 : ENOMEM;
}
#endif

bool heap_counting_available() {
#ifdef SANITIZED_HEAP
    return false;
#else
    return true;
#endif
}

long heap_allocation_count() {
    return heap_allocations;
}

void set_heap_allocation_observer(void (*observer)()) {
    heap_observer = observer;
}
