// Replaces the global heap operators of the binary it is linked into.
// SPDX-License-Identifier: MIT
#include "counting_heap.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Hands out malloc memory with a tag in front of each block and checks that tag when the block
// comes back. All the operator new forms end in allocate and all the operator delete forms in
// release, each passing its form, size and alignment. The heap functions read the shared counters
// and arm or disarm the failure that allocate asks about first. The counters are plain variables
// without locking, so counts are exact only while one thread at a time allocates.
long liveBlocks = 0;
long allocations = 0;
long wrongReleases = 0;
long countdown = 0;  // 0: no failure armed
bool failEveryAfter = false;
// Set when the countdown runs out; from then on failEveryAfter alone decides.
bool failing = false;

enum class Form : unsigned { single, array };

// Written right before each block, so that its release can be checked against it.
struct Tag {
    void* base;             // what malloc gave
    std::size_t size;       // as asked for
    std::size_t alignment;  // 0: asked for without std::align_val_t
    Form form;
    std::uint32_t magic;
};
constexpr std::uint32_t tagMagic = 0x7a6b5c4dU;

// After failAt(2, false) the first call takes countdown from 2 to 1 and passes, the second reaches
// 0 and fails, and the third passes because failEveryAfter is false. With true, the third fails as
// well.
bool nextAllocationFails() noexcept {
    if (failing) return failEveryAfter;
    if (countdown == 0) return false;
    if (--countdown != 0) return false;
    failing = true;
    return true;
}

void* allocate(std::size_t size, std::size_t alignment, Form form) {
    if (nextAllocationFails()) throw std::bad_alloc();
    const std::size_t align = alignment != 0 ? alignment : __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    void* base = std::malloc(sizeof(Tag) + align + size);
    if (base == nullptr) throw std::bad_alloc();
    // The padding is below align, so the extra align bytes requested cover it. With a 32-byte Tag,
    // align 64 and base at 16, past is 48, 16 bytes are skipped and the block starts at 64.
    const std::size_t past = (reinterpret_cast<std::uintptr_t>(base) + sizeof(Tag)) % align;
    char* block = static_cast<char*>(base) + sizeof(Tag) + (past == 0 ? 0 : align - past);
    const Tag tag{base, size, alignment, form, tagMagic};
    // Copied bytewise, since a small requested alignment can leave this address unaligned for a
    // Tag.
    std::memcpy(block - sizeof(Tag), &tag, sizeof tag);
    ++liveBlocks;
    ++allocations;
    return block;
}

// Passed by the delete forms that get no size; it turns the size check off.
constexpr std::size_t anySize = SIZE_MAX;

void release(void* block, std::size_t size, std::size_t alignment, Form form) noexcept {
    if (block == nullptr) return;
    Tag tag;
    std::memcpy(&tag, static_cast<char*>(block) - sizeof(Tag), sizeof tag);
    // A block from the aligned form has a nonzero alignment in its tag, so a plain delete, which
    // passes 0, does not match.
    if (tag.magic != tagMagic || tag.form != form || tag.alignment != alignment ||
        (size != anySize && size != tag.size)) {
        ++wrongReleases;
        // The block stays in liveBlocks too, so a wrong release also shows up as a live block.
        return;
    }
    // Must come before free, while the tag still belongs to this block.
    tag.magic = 0;
    std::memcpy(static_cast<char*>(block) - sizeof(Tag), &tag, sizeof tag);
    --liveBlocks;
    std::free(tag.base);
}

std::size_t alignmentOf(std::align_val_t a) noexcept { return static_cast<std::size_t>(a); }

}  // namespace

namespace heap {

long live() noexcept { return liveBlocks; }
long made() noexcept { return allocations; }
long mismatches() noexcept { return wrongReleases; }

// Replaces an earlier request, even one already failing; n of 0 arms nothing.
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

void* operator new(std::size_t size) { return allocate(size, 0, Form::single); }
void* operator new[](std::size_t size) { return allocate(size, 0, Form::array); }
void* operator new(std::size_t size, std::align_val_t a) {
    return allocate(size, alignmentOf(a), Form::single);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocate(size, alignmentOf(a), Form::array);
}
// Shares the countdown with the throwing forms, so an armed failure shows up here as a null
// result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0, Form::single);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0, Form::array);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept { release(block, anySize, 0, Form::single); }
void operator delete[](void* block) noexcept { release(block, anySize, 0, Form::array); }
void operator delete(void* block, std::size_t size) noexcept {
    release(block, size, 0, Form::single);
}
void operator delete[](void* block, std::size_t size) noexcept {
    release(block, size, 0, Form::array);
}
void operator delete(void* block, std::align_val_t a) noexcept {
    release(block, anySize, alignmentOf(a), Form::single);
}
void operator delete[](void* block, std::align_val_t a) noexcept {
    release(block, anySize, alignmentOf(a), Form::array);
}
void operator delete(void* block, std::size_t size, std::align_val_t a) noexcept {
    release(block, size, alignmentOf(a), Form::single);
}
void operator delete[](void* block, std::size_t size, std::align_val_t a) noexcept {
    release(block, size, alignmentOf(a), Form::array);
}
// The language calls this form when a constructor throws inside new (std::nothrow).
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block, anySize, 0, Form::single);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block, anySize, 0, Form::array);
}
