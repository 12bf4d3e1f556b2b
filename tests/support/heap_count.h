// Counts the heap allocations of the whole process (malloc, calloc, realloc,
// aligned_alloc, posix_memalign, and operator new through them), for tests
// and benchmarks that show some code allocates nothing, linked in or
// preloaded (tests/reliability/alloc_count.cpp). Under a sanitizer its own
// allocator stands in and nothing is counted.
#pragma once

bool heap_counting_available();
long heap_allocation_count();
// Called on every counted allocation, while set; nullptr stops it.
void set_heap_allocation_observer(void (*observer)());
