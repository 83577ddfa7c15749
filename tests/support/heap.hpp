// The global heap of the tests, the fuzzer and the benchmarks: counts, refuses on request.
// SPDX-License-Identifier: MIT
#ifndef TESTS_SUPPORT_HEAP_HPP
#define TESTS_SUPPORT_HEAP_HPP

#include <cstddef>
#include <new>

// Linking heap.cpp replaces every replaceable form of operator new and delete of the
// program. Two builds of it:
// - assoc_array_test_support (tests, fuzzer): each block carries a tag that its release
//   is checked against, so that a release by the wrong form of delete is seen;
// - assoc_array_bench_support (benchmarks): blocks straight from malloc, as an ordinary
//   program's are, and nothing checked.
//
// Every count is the calling thread's own, so that other threads (libFuzzer's) neither
// disturb one nor get failed, and the benchmarks pay an uncontended increment.
namespace heap {

long live() noexcept;   // blocks made and not yet released
long made() noexcept;   // allocations that succeeded
long asked() noexcept;  // allocations asked for, refused ones included

// Releases whose form does not fit the block: array or not, over-aligned or not (and
// the alignment), a size other than the one asked for, released twice, or a block this
// heap never made. Such a block is counted and kept, never freed by the wrong means;
// after abortOnMismatch(true) (for every thread) the program aborts at once instead.
// Always 0 in the benchmarks' build.
long mismatches() noexcept;
void abortOnMismatch(bool abort) noexcept;

// The n-th allocation from now on (1-based) fails; with everyAfter, so does every later
// one, until stopFailing(). A failed request throws std::bad_alloc, or gives null to
// the nothrow forms.
void failAt(long n, bool everyAfter = false) noexcept;
void stopFailing() noexcept;

// Requests over the limit (for every thread) fail at once, the same way in every build,
// instead of exhausting the machine. None is refused for its size before this is called.
constexpr std::size_t largest = std::size_t{1} << 28;
void refuseOver(std::size_t limit) noexcept;

// Bytes the live blocks cost the allocator (glibc: usable size and the size word;
// elsewhere the size asked for, and nothing in the benchmarks' build), made or released
// while counting: timed runs outside a measurement pay one branch.
void countBytes(bool on) noexcept;
long long liveBytes() noexcept;

// A span of the calling thread's allocations, the failAt-th of them failing (0: none).
struct Report {
    bool refused;      // the allocation chosen to fail was reached, and failed
    long allocations;  // asked for, the refused one included
    long live;         // blocks made minus blocks released
};
void arm(long failAt) noexcept;
Report disarm() noexcept;

// Runs op and tells whether std::bad_alloc came out of it.
template <typename Op>
bool throwsBadAlloc(Op&& op) {
    try {
        op();
    } catch (const std::bad_alloc&) {
        return true;
    }
    return false;
}

}  // namespace heap

#endif  // TESTS_SUPPORT_HEAP_HPP
