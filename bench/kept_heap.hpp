// A heap kept whole, for the benchmarks that report a footprint.
// SPDX-License-Identifier: MIT
#ifndef ASSOC_ARRAY_BENCH_KEPT_HEAP_HPP
#define ASSOC_ARRAY_BENCH_KEPT_HEAP_HPP

#ifdef __GLIBC__
#include <malloc.h>

#include <limits>

namespace {
// glibc hands the top of the heap back to the kernel when enough of it is free, inside
// a timed removal, and the next fill faults it in again: which container pays then
// depends on whether a block of its own, such as a table, happens to lie at the top
// (a removal of 20,000 4 KiB keys took 13 times as long without a table). So every
// block up to 32 MiB comes from the heap, which only malloc_trim gives back.
struct KeptHeap {
    KeptHeap() noexcept {
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
} const keptHeap;
}  // namespace
#endif

#endif  // ASSOC_ARRAY_BENCH_KEPT_HEAP_HPP
