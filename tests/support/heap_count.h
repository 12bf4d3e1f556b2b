// Counts the heap allocations of the whole process (malloc, calloc, realloc,
// and operator new through them), for tests and benchmarks that show some
// code allocates nothing. Under a sanitizer its own allocator stands in and
// nothing is counted.
#pragma once

bool heap_counting_available();
long heap_allocation_count();
// Called on every counted allocation, while set; nullptr stops it.
void set_heap_allocation_observer(void (*observer)());
