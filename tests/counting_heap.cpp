// Replaces the global heap operators of the binary it is linked into.
// SPDX-License-Identifier: MIT
#include "counting_heap.hpp"

#include <cstdlib>
#include <new>

namespace {

long liveBlocks = 0;
long allocations = 0;
long countdown = 0;  // 0: no failure armed
bool failEveryAfter = false;
bool failing = false;

bool nextAllocationFails() noexcept {
    if (failing) return failEveryAfter;
    if (countdown == 0) return false;
    if (--countdown != 0) return false;
    failing = true;
    return true;
}

void* allocate(std::size_t size) {
    if (nextAllocationFails()) throw std::bad_alloc();
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    ++liveBlocks;
    ++allocations;
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    --liveBlocks;
    std::free(block);
}

}  // namespace

namespace heap {

long live() noexcept { return liveBlocks; }
long made() noexcept { return allocations; }

void failAt(long n, bool everyAfter) noexcept {
    countdown = n;
    failEveryAfter = everyAfter;
    failing = false;
}

void stopFailing() noexcept {
    countdown = 0;
    failing = false;
}

}  // namespace heap

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
