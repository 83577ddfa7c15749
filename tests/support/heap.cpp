// Replaces every global operator new and delete of the program it is linked into.
// SPDX-License-Identifier: MIT
#include "heap.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

#ifdef ASSOC_ARRAY_SUPPORT_UNTAGGED
// Implements the replaceable operator new and delete on top of malloc, with per-thread counts and
// failures on request. Every new ends in allocate, which may refuse, takes memory from rawBlock
// and, in the tagged build, writes a Tag in front of the block; every delete ends in release,
// which checks that Tag before freeing. The heap functions read and arm the calling thread's
// State, while the size limit and the abort switch are atomics shared by all threads. This
// constant picks the build at compile time.
constexpr bool tagged = false;
#else
constexpr bool tagged = true;
#endif

// made = asked - refused, live = made - released: one increment per call.
struct State {
    long asked;
    long refused;
    long released;
    long mismatches;
    long long bytes;
    bool watching;  // a failure armed or bytes counted: the fast path is off
    bool countingBytes;
    long countdown;  // 0: no failure armed
    bool everyAfter;
    bool failing;  // the chosen allocation was reached
    long spanAsked;
    long spanLive;
};

// Constant-initialised, so that reaching it costs no guard, not even before main.
thread_local State state{};

// Past any allocator's reach, and far enough from SIZE_MAX that a tag and an alignment
// added to a request never wrap.
constexpr std::size_t noLimit = SIZE_MAX / 2;
std::atomic<std::size_t> sizeLimit{noLimit};
std::atomic<bool> abortOnMismatch{false};

// The heap functions call it after changing a field it reads. failing counts too, because
// countdown is back at 0 once the failure is reached and everyAfter must still take effect.
void watchIfNeeded(State& s) noexcept {
    s.watching = s.countingBytes || s.countdown != 0 || s.failing;
}

long liveOf(const State& s) noexcept { return s.asked - s.refused - s.released; }

// released equals neither form a delete passes, so a tag marked with it fails the check in
// release().
enum class Form : std::uint32_t { single = 0x5146'1e00, array = 0xa77a'7500, released = 0 };

// Written right before each tagged block, so that its release can be checked against it.
struct Tag {
    void* base;             // what malloc gave
    std::size_t size;       // as asked for
    std::size_t alignment;  // 0: asked for without std::align_val_t
    Form form;
};

constexpr std::size_t anySize = SIZE_MAX;
constexpr std::size_t plainAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Takes the pointer malloc gave, not the block handed out. Allocation and release compute the same
// figure for a block, so the two cancel.
std::size_t footprint(void* base, std::size_t size) noexcept {
#ifdef __GLIBC__
    static_cast<void>(size);
    return malloc_usable_size(base) + sizeof(std::size_t);
#else
    static_cast<void>(base);
    return tagged ? size : 0;  // unknown at an unsized release
#endif
}

bool refuseNext(State& s) noexcept {
    // failAt(3) goes 3, 2, 1, 0: the third call refuses and sets failing. Testing failing first
    // lets everyAfter decide the later calls, when countdown is already 0.
    if (s.failing) return s.everyAfter;
    if (s.countdown == 0 || --s.countdown != 0) return false;
    s.failing = true;
    return true;
}

void* tag(void* base, std::size_t size, std::size_t alignment, Form form) noexcept {
    const std::size_t align = alignment != 0 ? alignment : plainAlignment;
    // With a 32-byte Tag, alignment 64 and a base 16 past a multiple of 64, past is 48, so 16
    // bytes are skipped and the block starts at the next multiple.
    const std::size_t past = (reinterpret_cast<std::uintptr_t>(base) + sizeof(Tag)) % align;
    char* const block = static_cast<char*>(base) + sizeof(Tag) + (past == 0 ? 0 : align - past);
    const Tag t{base, size, alignment, form};
    std::memcpy(block - sizeof t, &t, sizeof t);
    return block;
}

void* rawBlock(std::size_t size, std::size_t alignment) noexcept {
    if (size > sizeLimit.load(std::memory_order_relaxed)) return nullptr;
    const std::size_t align = alignment > plainAlignment ? alignment : plainAlignment;
    // tag() skips at most align - 1 bytes of padding, so one extra align is enough.
    if (tagged) return std::malloc(sizeof(Tag) + align + size);
    // malloc(0) may return null, which would count as a refusal, so an empty request asks for one
    // byte.
    if (alignment <= plainAlignment) return std::malloc(size == 0 ? 1 : size);
    // aligned_alloc wants a multiple of the alignment.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void* allocate(std::size_t size, std::size_t alignment, Form form) noexcept {
    State& s = state;
    ++s.asked;
    // With watching off the countdown is not consulted, and a request refused by it does not reach
    // malloc.
    void* const base = s.watching && refuseNext(s) ? nullptr : rawBlock(size, alignment);
    if (base == nullptr) {
        ++s.refused;
        return nullptr;
    }
    if (s.watching && s.countingBytes) s.bytes += static_cast<long long>(footprint(base, size));
    return tagged ? tag(base, size, alignment, form) : base;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment, Form form) {
    void* const block = allocate(size, alignment, form);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void mismatch(State& s) noexcept {
    if (abortOnMismatch.load(std::memory_order_relaxed)) {
        std::fputs("heap: a block released by the wrong form of delete, or twice\n", stderr);
        std::abort();
    }
    ++s.mismatches;
}

void release(void* block, std::size_t size, std::size_t alignment, Form form) noexcept {
    if (block == nullptr) return;
    State& s = state;
    void* base = block;
    std::size_t asked = size;
    if (tagged) {
        char* const at = static_cast<char*>(block);
        Tag t{};
        std::memcpy(&t, at - sizeof t, sizeof t);
        if (t.form != form || t.alignment != alignment || (size != anySize && size != t.size)) {
            mismatch(s);
            // Returning before the count keeps the block live in the figures, and its memory is
            // not freed.
            return;
        }
        t.form = Form::released;
        std::memcpy(at - sizeof t, &t, sizeof t);
        base = t.base;
        asked = t.size;
    }
    ++s.released;
    if (s.watching && s.countingBytes) {
        // Has to come before free, as the allocator can be asked only about a block it still
        // holds.
        s.bytes -= static_cast<long long>(footprint(base, asked));
    }
    std::free(base);
}

std::size_t alignmentOf(std::align_val_t a) noexcept { return static_cast<std::size_t>(a); }

}  // namespace

namespace heap {

long live() noexcept { return liveOf(state); }
long made() noexcept { return state.asked - state.refused; }
long asked() noexcept { return state.asked; }
long mismatches() noexcept { return state.mismatches; }

// Inside this namespace the bare name means this function, so the leading :: is what reaches the
// atomic.
void abortOnMismatch(bool abort) noexcept {
    ::abortOnMismatch.store(abort, std::memory_order_relaxed);
}

void failAt(long n, bool everyAfter) noexcept {
    State& s = state;
    s.countdown = n;
    s.everyAfter = everyAfter;
    // Clears an earlier failure, so that counting starts afresh; n = 0 arms nothing.
    s.failing = false;
    watchIfNeeded(s);
}

void stopFailing() noexcept {
    State& s = state;
    s.countdown = 0;
    s.failing = false;
    watchIfNeeded(s);
}

void refuseOver(std::size_t limit) noexcept {
    sizeLimit.store(limit < noLimit ? limit : noLimit, std::memory_order_relaxed);
}

void countBytes(bool on) noexcept {
    State& s = state;
    // The total is not reset, and a block made while counting was off still lowers it when
    // released while it is on.
    s.countingBytes = on;
    watchIfNeeded(s);
}
long long liveBytes() noexcept { return state.bytes; }

void arm(long n) noexcept {
    failAt(n, false);
    State& s = state;
    s.spanAsked = s.asked;
    s.spanLive = liveOf(s);
}

Report disarm() noexcept {
    State& s = state;
    // Built before stopFailing(), which clears failing. With 10 asked at arm() and 14 now,
    // allocations is 4.
    const Report report{s.failing, s.asked - s.spanAsked, liveOf(s) - s.spanLive};
    stopFailing();
    return report;
}

}  // namespace heap

// A fault may be caught while a failure is armed; whoever reports it (libFuzzer saving
// the input) must not be refused. Sanitizer reports and std::terminate come here first
// (the sanitizer runtimes call these hooks when they are linked in).
// NOLINTBEGIN(bugprone-reserved-identifier): the names the runtimes call
extern "C" void __asan_on_error() { heap::stopFailing(); }
extern "C" void __ubsan_on_report() { heap::stopFailing(); }
// NOLINTEND(bugprone-reserved-identifier)

namespace {

std::terminate_handler terminateBefore = nullptr;

[[noreturn]] void stopFailingAndTerminate() {
    heap::stopFailing();
    // The former handler normally ends the program; abort covers having none or one that returns.
    if (terminateBefore != nullptr) terminateBefore();
    std::abort();
}

// The comma expression exists for its effect: initialising this constant installs the handler at
// startup and keeps the former one.
const bool terminateHooked = (terminateBefore = std::set_terminate(stopFailingAndTerminate), true);

}  // namespace

// Alignment 0 records that no std::align_val_t was given, which the matching delete must repeat.
void* operator new(std::size_t size) { return allocateOrThrow(size, 0, Form::single); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0, Form::array); }
// Goes to allocate directly, so a refusal comes back as null instead of an exception.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0, Form::single);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0, Form::array);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocateOrThrow(size, alignmentOf(a), Form::single);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocateOrThrow(size, alignmentOf(a), Form::array);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, alignmentOf(a), Form::single);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, alignmentOf(a), Form::array);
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
// The language calls the nothrow deletes when a constructor throws after a nothrow new; no size is
// passed then.
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block, anySize, 0, Form::single);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block, anySize, 0, Form::array);
}
void operator delete(void* block, std::align_val_t a, const std::nothrow_t&) noexcept {
    release(block, anySize, alignmentOf(a), Form::single);
}
void operator delete[](void* block, std::align_val_t a, const std::nothrow_t&) noexcept {
    release(block, anySize, alignmentOf(a), Form::array);
}
