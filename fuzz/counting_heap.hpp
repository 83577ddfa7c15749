// A global heap for the fuzz target that counts blocks and fails an allocation on request.
// SPDX-License-Identifier: MIT
#ifndef FUZZ_COUNTING_HEAP_HPP
#define FUZZ_COUNTING_HEAP_HPP

#include <cstddef>

namespace heap {

// Larger blocks are refused, counted as asked for: a request for a huge table then
// fails at once, the same way in every build, instead of exhausting the machine.
constexpr std::size_t largest = std::size_t{1} << 28;

// What this thread's allocations did while the heap was armed.
struct Report {
    bool refused;     // the allocation chosen to fail was reached, and failed
    int allocations;  // allocations asked for, the refused one included
    long live;        // blocks allocated minus blocks released
};

// Starts counting on the calling thread only, so that libFuzzer's threads and the
// harness's own work outside the armed span are never failed. The failAt-th
// allocation from now fails (1: the next one); 0 fails none.
void arm(int failAt) noexcept;
Report disarm() noexcept;

}  // namespace heap

#endif  // FUZZ_COUNTING_HEAP_HPP
