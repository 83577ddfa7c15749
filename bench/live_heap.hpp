// SPDX-License-Identifier: MIT
// Live heap bytes for the benchmarks that report a footprint, and a heap kept whole.
// Included by one file of a program only: it replaces new and delete.
#ifndef ASSOC_ARRAY_BENCH_LIVE_HEAP_HPP
#define ASSOC_ARRAY_BENCH_LIVE_HEAP_HPP

#ifdef __GLIBC__
#include <malloc.h>

#include <cstdlib>
#include <limits>
#include <new>

// Each block as glibc holds it: its usable size and the 8-byte size word before it.
// Counted only while a measurement is open, so that timed runs pay one branch.
namespace {
bool countingHeap = false;
long long liveHeapBytes = 0;

void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (countingHeap) liveHeapBytes += static_cast<long long>(malloc_usable_size(p) + 8);
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    if (countingHeap) liveHeapBytes -= static_cast<long long>(malloc_usable_size(p) + 8);
    std::free(p);
}
}  // namespace

#include "replaced_new.hpp"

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

#endif  // ASSOC_ARRAY_BENCH_LIVE_HEAP_HPP
