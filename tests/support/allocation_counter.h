#pragma once
// A program linking zd_testsupport_allocation_counter counts every global
// operator new, so its benchmarks can report allocations per frame.
#include <cstdint>

namespace AllocationCounter {
// Allocations so far, on every thread.
uint64_t count();
// Counts an allocation made outside operator new (an allocator callback).
void add();
}  // namespace AllocationCounter
