// Misuse the array can tell from the inside: erase of a position that is not linked
// in it, and a cursor set by hand where next() cannot go on. Debug builds assert;
// this file is also built with NDEBUG, where erase must change nothing and return
// end(), and no build may loop.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>

#include "array_state.hpp"
#include "container/assoc_array.hpp"

namespace {

using IntArray = AssocArray<int>;

#ifdef NDEBUG
constexpr bool asserted = false;
#else
constexpr bool asserted = true;
#endif

// A re-executed child, which valgrind leaves alone: a forked one would report the
// memory it holds when it aborts as if the whole run had leaked it.
class Misuse : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Both arrays have 24 elements, so that an indexed one has its table; a and b hold
// the same keys, so that b's nodes look like a's to anything but their address.
struct Pair {
    IntArray a;
    IntArray b;

    Pair(bool aIndexed, bool bIndexed) {
        if (aIndexed) a.useHashIndex();
        if (bIndexed) b.useHashIndex();
        for (int i = 0; i < 24; ++i) {
            a[i] = i;
            b[i] = 100 + i;
        }
    }
};

Element<int>* nth(IntArray& array, int n) {
    Element<int>* e = array.head;
    while (n-- > 0) e = e->next;
    return e;
}

IntArray::const_iterator positionOf(IntArray& array, const Element<int>* e) {
    for (auto it = array.cbegin(); it != array.cend(); ++it) {
        if (&*it == e) return it;
    }
    return array.cend();
}

struct Modes {
    bool aIndexed;
    bool bIndexed;
    const char* name;
};

// By name: the bytes gtest would print otherwise include padding.
void PrintTo(const Modes& m, std::ostream* os) { *os << m.name; }

class EraseMisuse : public Misuse, public ::testing::WithParamInterface<Modes> {};

// Erases pos from `a` where the precondition fails: the assertion names the fault in
// debug builds; otherwise neither array changes and the result is end().
void expectRefused(Pair& p, IntArray::const_iterator pos, const char* message) {
    const auto aBefore = entriesOf(p.a);
    const auto bBefore = entriesOf(p.b);
    IntArray::iterator result = p.a.begin();
    EXPECT_DEBUG_DEATH(result = p.a.erase(pos), message);
#ifdef NDEBUG
    EXPECT_TRUE(result == p.a.end());
#endif
    EXPECT_EQ(entriesOf(p.a), aBefore);
    EXPECT_EQ(entriesOf(p.b), bBefore);
    for (const auto& e : aBefore) EXPECT_EQ(p.a.get(e.index), e.value) << e.index;
    for (const auto& e : bBefore) EXPECT_EQ(p.b.get(e.index), e.value) << e.index;
}

TEST_P(EraseMisuse, OfTheEndIsRefused) {
    Pair p(GetParam().aIndexed, GetParam().bIndexed);
    expectRefused(p, p.a.cend(), "erase of end\\(\\)");
}

// Its head, a middle element and its oldest: each records a neighbour of its own.
// Those of a larger table record slots past the end of a's.
TEST_P(EraseMisuse, OfAnotherArraysElementIsRefused) {
    for (const int n : {0, 11, 23}) {
        SCOPED_TRACE(n);
        Pair p(GetParam().aIndexed, GetParam().bIndexed);
        expectRefused(p, positionOf(p.b, nth(p.b, n)), "erase of another array's element");
    }
    Pair p(GetParam().aIndexed, GetParam().bIndexed);
    for (int i = 24; i < 600; ++i) p.b[i] = 100 + i;
    for (const int n : {0, 1, 2, 3, 300, 597, 598, 599}) {
        SCOPED_TRACE(n);
        expectRefused(p, positionOf(p.b, nth(p.b, n)), "erase of another array's element");
    }
}

// A kept element left behind by a cursor set by hand: its old successor, removed
// since, was released at once, so its link leads to freed memory.
TEST_P(EraseMisuse, OfAKeptElementWhoseSuccessorWasReleasedIsRefused) {
    Pair p(GetParam().aIndexed, GetParam().bIndexed);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.a.next());
    const auto kept = positionOf(p.a, p.a.cursor);
    const auto following = std::next(kept);
    p.a.erase(kept);
    p.a.cursor = nullptr;
    p.a.erase(following);
    expectRefused(p, kept, "erase of an element removed and kept for the cursor");
    EXPECT_EQ(p.a.size(), 22U);
}

// The only element, removed under the cursor: with a table, what the oldest's slot
// says is stale, and may name the slot the element had, so release builds try
// enough keys for one to have had that slot.
TEST_P(EraseMisuse, OfTheOnlyElementKeptForTheCursorIsRefused) {
    for (int i = 0; i < (asserted ? 1 : 256); ++i) {
        SCOPED_TRACE(i);
        Pair p(GetParam().aIndexed, GetParam().bIndexed);
        p.a.clear();
        p.a.reserve(1);
        p.a[i] = i;
        ASSERT_TRUE(p.a.next());
        const auto only = p.a.cbegin();
        p.a.erase(only);
        expectRefused(p, only, "erase of an element removed and kept for the cursor");
        EXPECT_FALSE(p.a.next());
    }
}

// The cursor stands on an erased element, and perhaps on the first of two: each is
// still reachable through the cursor and still names this array as its owner. The
// positions were taken while they were linked.
TEST_P(EraseMisuse, OfAnElementKeptForTheCursorIsRefused) {
    for (const int n : {0, 11, 22, 23}) {
        for (const bool two : {false, true}) {
            if (two && n == 23) continue;  // the oldest has no successor to erase
            SCOPED_TRACE(std::to_string(n) + (two ? ", two kept" : ", one kept"));
            Pair p(GetParam().aIndexed, GetParam().bIndexed);
            for (int i = 0; i <= n; ++i) ASSERT_TRUE(p.a.next());
            Element<int>* const standsOn = p.a.cursor;
            const auto first = positionOf(p.a, standsOn);
            const auto second = std::next(first);
            p.a.erase(first);
            if (two) p.a.erase(second);
            expectRefused(p, two ? second : first,
                          "erase of an element removed and kept for the cursor");
            EXPECT_EQ(p.a.cursor, standsOn);
            int steps = 0;
            while (p.a.next()) ++steps;
            EXPECT_EQ(steps, 23 - n);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, EraseMisuse,
                         ::testing::Values(Modes{false, false, "plain"},
                                           Modes{true, true, "indexed"},
                                           Modes{true, false, "indexedFromPlain"},
                                           Modes{false, true, "plainFromIndexed"}),
                         caseName);

// ---- the cursor set by hand -----------------------------------------------------------

// Only null and elements linked in the array are values to set it to; next() tells
// these two others in debug builds (undefined otherwise, so not run there).
TEST_F(Misuse, NextFromAnotherArraysElementAsserts) {
#ifdef NDEBUG
    GTEST_SKIP() << "asserted in debug builds only";
#endif
    for (const bool indexed : {false, true}) {
        Pair p(indexed, indexed);
        p.a.cursor = nth(p.b, 3);
        EXPECT_DEATH(p.a.next(), "the cursor stands on another array's element");
    }
}

// c is erased under the cursor, then its successor d: both kept, d reachable only
// through c. A cursor moved onto d by hand would leave c's block unreleased, and d
// would be released behind it when its successor went.
TEST_F(Misuse, NextFromAKeptElementItDidNotStandOnAsserts) {
#ifdef NDEBUG
    GTEST_SKIP() << "asserted in debug builds only";
#endif
    for (const bool indexed : {false, true}) {
        Pair p(indexed, indexed);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.a.next());
        Element<int>* const c = p.a.cursor;
        Element<int>* const d = c->next;
        p.a.erase(positionOf(p.a, c));
        p.a.erase(positionOf(p.a, d));
        p.a.cursor = d;
        EXPECT_DEATH(p.a.next(), "the cursor stands on a removed element that it did not stand on");
        p.a.cursor = c;
        ASSERT_TRUE(p.a.next());
        EXPECT_EQ(p.a.cursor, d);
    }
}

}  // namespace
