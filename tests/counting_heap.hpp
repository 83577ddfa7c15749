// Test helpers: a global operator new that counts blocks and fails on request.
// SPDX-License-Identifier: MIT
#ifndef TESTS_COUNTING_HEAP_HPP
#define TESTS_COUNTING_HEAP_HPP

#include <new>

namespace heap {

long live() noexcept;  // blocks allocated and not yet released
long made() noexcept;  // allocations that succeeded so far

// Releases whose form does not fit the block: array or not, over-aligned or not (and
// the alignment), a size other than the one asked for, or a block this heap never
// made. Such a block is counted here and kept, never freed by the wrong means.
long mismatches() noexcept;

// The n-th allocation from now on (1-based) fails; with everyAfter, so does every
// later one, until stopFailing().
void failAt(long n, bool everyAfter) noexcept;
void stopFailing() noexcept;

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

#endif  // TESTS_COUNTING_HEAP_HPP
