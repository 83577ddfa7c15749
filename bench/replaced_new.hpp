// SPDX-License-Identifier: MIT
// Every replaceable form of new and delete, on the allocate(size) and release(p) that
// the including file defines first. Included by one file of a program only.
#ifndef ASSOC_ARRAY_BENCH_REPLACED_NEW_HPP
#define ASSOC_ARRAY_BENCH_REPLACED_NEW_HPP

#include <cstddef>
#include <new>

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Nothrow requests too: std::stable_sort's buffer comes through them.
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t /*unused*/) noexcept { release(p); }
void operator delete[](void* p, std::size_t /*unused*/) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t& /*unused*/) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t& /*unused*/) noexcept { release(p); }

#endif  // ASSOC_ARRAY_BENCH_REPLACED_NEW_HPP
