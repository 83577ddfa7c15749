// The operations a step may take, each defined in the source of its section and
// instantiated there for every value type the fuzzer runs.
// SPDX-License-Identifier: MIT
#ifndef FUZZ_OPERATIONS_HPP
#define FUZZ_OPERATIONS_HPP

#include "harness.hpp"

// Lists the value types, for each source's explicit instantiations.
#define FUZZ_FOR_EACH_VALUE(instantiate)                                                   \
    instantiate(int) instantiate(char*) instantiate(const char*) instantiate(FragileMoves) \
        instantiate(Wide)

namespace fuzz {

// ---- elements in their roles (elements.cpp) --------------------------------------------

template <typename T>
void readTarget(Step<T>& s);
template <typename T>
void streamTarget(Step<T>& s);
template <typename T>
void assignTarget(Step<T>& s);
template <typename T>
void compound(Step<T>& s);
template <typename T>
void swapTargets(Step<T>& s);
template <typename T>
void swapRanges(Step<T>& s);
template <typename T>
void compareTargets(Step<T>& s);
template <typename T>
void copyTarget(Step<T>& s);

// ---- the array's own members (members.cpp) ----------------------------------------------

template <typename T>
void writeBySet(Step<T>& s);
template <typename T>
void lookUp(Step<T>& s);
template <typename T>
void getOrInsert(Step<T>& s);
template <typename T>
void removeKey(Step<T>& s);
template <typename T>
void removeIf(Step<T>& s);
template <typename T>
void erase(Step<T>& s);
template <typename T>
void misusedErase(Step<T>& s);
template <typename T>
void grow(Step<T>& s, bool varied);
template <typename T>
void drain(Step<T>& s);
template <typename T>
void useHashIndex(Step<T>& s);
template <typename T>
void fill(Step<T>& s);
template <typename T>
void reserve(Step<T>& s);
template <typename T>
void churn(Step<T>& s);
template <typename T>
void clear(Step<T>& s);
template <typename T>
void overfull(Step<T>& s);

// ---- the cursor, iteration and whole arrays (cursor.cpp) ------------------------------

template <typename T>
void removeEntry(Step<T>& s, int id, int way);
template <typename T>
void advance(Step<T>& s, int times);
template <typename T>
void walk(Step<T>& s);
template <typename T>
void cursorScene(Step<T>& s);
template <typename T>
void iterate(Step<T>& s);
template <typename T>
void placeCursor(Step<T>& s);
template <typename T>
void wholeArrays(Step<T>& s);
template <typename T>
void swapArrays(Step<T>& s);
template <typename T>
void compareArrays(Step<T>& s);

// ---- order, moved writes and emplace (order.cpp) ----------------------------------------

template <typename T>
void reorder(Step<T>& s);
template <typename T>
void movedWrite(Step<T>& s);
template <typename T>
void emplace(Step<T>& s);

}  // namespace fuzz

#endif  // FUZZ_OPERATIONS_HPP
