// Replaces every global operator new and delete of the binary it is linked into.
// SPDX-License-Identifier: MIT
#include "counting_heap.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace {

// Serves the global new and delete from malloc and aligned_alloc, with a header in front of each
// block that lets a release be checked against its allocation. The forms of new funnel into
// allocate() and those of delete into release(); both also update a per-thread state while it is
// armed. heap::arm() opens a span on the calling thread and heap::disarm() closes it and returns
// the totals, so both belong on the thread being measured. The sanitizer and terminate hooks close
// the span early.
struct State {
    bool armed;
    // Armed allocations left, up to and including the one to refuse; 0 refuses none.
    int countdown;
    bool refused;
    int allocations;
    // Goes negative when blocks allocated before the span are released within it.
    long live;
};

// Per thread: the allocations of libFuzzer's own threads are never counted or failed.
thread_local State state{};

enum class Form : std::uint32_t { single = 0x5146'1e00, array = 0xa77a'7500, released = 0 };

// In front of every block: how it was allocated, so that a release by the wrong
// form of delete is caught, as the sanitizer's own operators would have.
struct Header {
    std::size_t size;
    Form form;
    std::uint32_t offset;  // from the start of the underlying block
};

constexpr std::size_t plainAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
static_assert(sizeof(Header) <= plainAlignment, "the header must fit in front of a block");

// Passed when delete was given no size. No header can hold it, since requests above heap::largest
// are refused.
constexpr std::size_t anySize = SIZE_MAX;

// Distance from the underlying block to the caller's. Where the default alignment is 16, an
// alignment of 0 gives 16 and one of 64 gives 64: room for the header, and the caller's block
// stays aligned.
std::size_t offsetFor(std::size_t alignment) noexcept {
    return alignment > plainAlignment ? alignment : plainAlignment;
}

void* allocate(std::size_t size, std::size_t alignment, Form form) noexcept {
    State& s = state;
    if (s.armed) ++s.allocations;
    // With a countdown of 3, two allocations bring it to 1 and the third is refused. It then rests
    // at 0, so later ones go through.
    if (s.armed && s.countdown > 0 && --s.countdown == 0) {
        s.refused = true;
        return nullptr;
    }
    // Tested after the counting, so an oversized request still uses up a step of the countdown,
    // but it returns null without setting refused.
    if (size > heap::largest) return nullptr;
    const std::size_t offset = offsetFor(alignment);
    if (size > SIZE_MAX - 2 * offset) return nullptr;
    // aligned_alloc wants a multiple of the alignment.
    void* const raw =
        alignment > plainAlignment
            ? std::aligned_alloc(offset, (offset + size + offset - 1) / offset * offset)
            : std::malloc(offset + size);
    if (raw == nullptr) return nullptr;
    // For 100 bytes aligned to 64, the request above is (64 + 100 + 63) / 64 * 64 = 192: the block
    // starts at byte 64, with the header in the bytes just below it.
    char* const block = static_cast<char*>(raw) + offset;
    const Header header{size, form, static_cast<std::uint32_t>(offset)};
    std::memcpy(block - sizeof header, &header, sizeof header);
    if (s.armed) ++s.live;
    return block;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment, Form form) {
    void* const block = allocate(size, alignment, form);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void release(void* block, std::size_t size, std::size_t alignment, Form form) noexcept {
    if (block == nullptr) return;
    char* const at = static_cast<char*>(block);
    Header header{};
    std::memcpy(&header, at - sizeof header, sizeof header);
    const std::size_t offset = offsetFor(alignment);
    // The offset has to match because it leads back to the pointer that free() needs.
    if (header.form != form || header.offset != offset ||
        (size != anySize && size != header.size)) {
        std::fputs("counting heap: a block released by the wrong form of delete, or twice\n",
                   stderr);
        std::abort();
    }
    header.form = Form::released;
    std::memcpy(at - sizeof header, &header, sizeof header);
    State& s = state;
    if (s.armed) --s.live;
    std::free(at - offset);
}

std::size_t toSize(std::align_val_t alignment) noexcept {
    return static_cast<std::size_t>(alignment);
}

}  // namespace

// Replaces the whole state, so arming again drops the counts of a span still open.
void heap::arm(int failAt) noexcept { state = {true, failAt, false, 0, 0}; }

// Clears the state as well: once a hook has disarmed, a later call reports zeros.
heap::Report heap::disarm() noexcept {
    const State was = state;
    state = {};
    return {was.refused, was.allocations, was.live};
}

// A fault may be caught while the heap is armed; libFuzzer then allocates to save
// the input, and must not be refused. Sanitizer reports and std::terminate come
// here first (the sanitizer runtimes call these hooks when they are linked in).
extern "C" void __asan_on_error() { heap::disarm(); }    // NOLINT(bugprone-reserved-identifier)
extern "C" void __ubsan_on_report() { heap::disarm(); }  // NOLINT(bugprone-reserved-identifier)

namespace {

std::terminate_handler terminateBefore = nullptr;

// Ends in abort() if there was no earlier handler or it returns.
[[noreturn]] void disarmAndTerminate() {
    heap::disarm();
    if (terminateBefore != nullptr) terminateBefore();
    std::abort();
}

// Initialized for its side effect: the handler is installed during static initialization and the
// previous one saved; the comma makes the value true.
const bool terminateHooked = (terminateBefore = std::set_terminate(disarmAndTerminate), true);

}  // namespace

// Alignment 0 selects the default through offsetFor(), here and in the matching delete.
void* operator new(std::size_t size) { return allocateOrThrow(size, 0, Form::single); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0, Form::array); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0, Form::single);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0, Form::array);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, toSize(alignment), Form::single);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, toSize(alignment), Form::array);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, toSize(alignment), Form::single);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, toSize(alignment), Form::array);
}

void operator delete(void* block) noexcept { release(block, anySize, 0, Form::single); }
void operator delete[](void* block) noexcept { release(block, anySize, 0, Form::array); }
void operator delete(void* block, std::size_t size) noexcept {
    release(block, size, 0, Form::single);
}
void operator delete[](void* block, std::size_t size) noexcept {
    release(block, size, 0, Form::array);
}
void operator delete(void* block, std::align_val_t alignment) noexcept {
    release(block, anySize, toSize(alignment), Form::single);
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
    release(block, anySize, toSize(alignment), Form::array);
}
void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept {
    release(block, size, toSize(alignment), Form::single);
}
void operator delete[](void* block, std::size_t size, std::align_val_t alignment) noexcept {
    release(block, size, toSize(alignment), Form::array);
}
// A new-expression calls the nothrow forms of delete when the constructor throws after a nothrow
// new.
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block, anySize, 0, Form::single);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block, anySize, 0, Form::array);
}
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(block, anySize, toSize(alignment), Form::single);
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(block, anySize, toSize(alignment), Form::array);
}
