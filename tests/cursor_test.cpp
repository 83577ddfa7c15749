// The built-in cursor, and removal by key and by value.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"

namespace {

// ---- walks -----------------------------------------------------------------------

class Walk : public ::testing::TestWithParam<int> {};

// For size 3 the values 100, 101, 102 are written and must be seen as 102, 101, 100, because a new
// element goes in at the head.
TEST_P(Walk, VisitsNewestFirstThenStopsOnTheLast) {
    const int size = GetParam();
    AssocArray<int> a;
    std::vector<int> newestFirst;
    for (int i = 0; i < size; ++i) {
        a[i] = 100 + i;
        newestFirst.insert(newestFirst.begin(), 100 + i);
    }
    std::vector<int> seen;
    while (a.next()) seen.push_back(a.cursor->value);
    EXPECT_EQ(seen, newestFirst);

    // Finds the last element through the links alone, independently of next(). For size 0 it stays
    // null, and the cursor must then be null too.
    Element<int>* last = nullptr;
    for (Element<int>* e = a.head; e != nullptr; e = e->next) last = e;
    EXPECT_EQ(a.cursor, last);
    // A finished walk must neither wrap round to the head nor drop the cursor, however often
    // next() is called.
    for (int again = 0; again < 3; ++again) {
        EXPECT_FALSE(a.next());
        EXPECT_EQ(a.cursor, last);
    }
    a.reset();
    EXPECT_EQ(a.cursor, nullptr);
    EXPECT_EQ(walk(a), newestFirst);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Walk, ::testing::Values(0, 1, 3));

// The list is b, a when the walk starts, and the first next() stands on b. "during" becomes the
// head, behind the cursor, so the second next() reaches a with value 1.
TEST(Cursor, InsertionIsReachedOnlyAfterReset) {
    AssocArray<int> a;
    a["a"] = 1;
    a["b"] = 2;
    ASSERT_TRUE(a.next());
    a["during"] = 3;  // goes in front of the cursor
    ASSERT_TRUE(a.next());
    EXPECT_EQ(a.cursor->value, 1);
    EXPECT_FALSE(a.next());
    a["after"] = 4;
    // The cursor is still on the last element, so a new head does not revive the walk.
    EXPECT_FALSE(a.next());
    EXPECT_EQ(a.cursor->value, 1);
    EXPECT_EQ(walk(a), (std::vector{4, 3, 2, 1}));
}

// ---- removal by key --------------------------------------------------------------

struct KeyRemoval {
    const char* name;
    std::vector<const char*> keys;  // written in this order, values 1, 2, ...
    const char* removed;
    // Expected entries from the head, so newest first.
    std::vector<Entry<int>> left;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes.
void PrintTo(const KeyRemoval& c, std::ostream* os) { *os << c.name; }

class RemoveKey : public ::testing::TestWithParam<KeyRemoval> {};

// Values number the writes, which tells equal-looking keys apart: with keys "1" and index 1, the
// string gets 1 and the index gets 2, so the entry left must hold 2.
TEST_P(RemoveKey, UnlinksOnlyThatStringKey) {
    const KeyRemoval& c = GetParam();
    AssocArray<int> a;
    int value = 0;
    for (const char* key : c.keys) {
        ++value;
        // Wrapped in std::string to compare the text; two const char* would compare addresses.
        if (std::string(key) == "#1") {
            a[1] = value;
        } else {
            a[key] = value;
        }
    }
    a.remove(c.removed);
    EXPECT_EQ(entriesOf(a), c.left);
    EXPECT_EQ(a.count, static_cast<std::int32_t>(c.left.size()));
}

// "#1" stands for index 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveKey,
    ::testing::Values(KeyRemoval{"Head", {"a", "b", "c"}, "c", {at("b", 2), at("a", 1)}},
                      KeyRemoval{"Middle", {"a", "b", "c"}, "b", {at("c", 3), at("a", 1)}},
                      KeyRemoval{"Last", {"a", "b", "c"}, "a", {at("c", 3), at("b", 2)}},
                      KeyRemoval{"Only", {"a"}, "a", {}},
                      KeyRemoval{"Missing", {"a", "b"}, "z", {at("b", 2), at("a", 1)}},
                      KeyRemoval{"Empty", {}, "a", {}},
                      KeyRemoval{"EmptyKey", {"", "a"}, "", {at("a", 2)}},
                      KeyRemoval{"DigitKeyLeavesTheIndex", {"#1"}, "1", {at(1, 1)}},
                      KeyRemoval{"DigitKeyBesideTheIndex", {"1", "#1"}, "1", {at(1, 2)}},
                      KeyRemoval{
                          "BehindAnIndex", {"age", "dob", "#1"}, "dob", {at(1, 3), at("age", 1)}}),
    caseName);

// Each head is removed by the text it holds itself; with the cursor on the middle
// element, it and all behind it are kept, and the walk goes on through them.
TEST(RemoveKey, EveryHeadByItsOwnKeyText) {
    struct Case {
        const char* name;
        int steps;  // of the cursor, before the removals
        std::vector<int> walkOn;
    };
    for (const Case& c : {Case{"NoCursor", 0, {}}, Case{"CursorInTheMiddle", 3, {1, 0}}}) {
        SCOPED_TRACE(c.name);
        AssocArray<int> a;
        // The key string is a temporary, gone after this statement, yet its text is read back
        // through head->key below.
        for (int i = 0; i < 5; ++i) a[std::string(40, '~') + std::to_string(i)] = i;
        // Three steps from the head stand on 4, 3 and then 2, which leaves 1 and 0 for the walk
        // after the removals.
        for (int i = 0; i < c.steps; ++i) a.next();
        std::vector<int> removed;
        // The bound ends the loop even if remove() fails to unlink the head; the test then fails
        // instead of hanging.
        for (int bound = 5; a.head != nullptr && bound > 0; --bound) {
            removed.push_back(a.head->value);
            // The argument points into the element being removed, so remove() must not read it
            // after releasing that element.
            a.remove(a.head->key);
        }
        EXPECT_EQ(removed, (std::vector{4, 3, 2, 1, 0}));
        EXPECT_EQ(a.head, nullptr);
        EXPECT_EQ(a.count, 0);
        std::vector<int> seen;
        while (a.next()) seen.push_back(a.cursor->value);
        EXPECT_EQ(seen, c.walkOn);
    }
}

// ---- removal by value ------------------------------------------------------------

char p[] = "same";
char q[] = "other";
char pText[] = "same";  // equal text, another address

// Values here are pointers and match by address, which is why p and pText differ despite equal
// text.
struct ValueRemoval {
    const char* name;
    std::vector<char*> newestFirst;
    char* removed;
    std::vector<char*> left;
};

void PrintTo(const ValueRemoval& c, std::ostream* os) { *os << c.name; }

class RemoveValue : public ::testing::TestWithParam<ValueRemoval> {};

TEST_P(RemoveValue, UnlinksTheHeadAndTheFirstLaterMatch) {
    const ValueRemoval& c = GetParam();
    AssocArray<char*> a;
    // Written in reverse, because each write to a new index becomes the head. The current count
    // serves as that index: 0, 1, 2 and so on.
    for (auto it = c.newestFirst.rbegin(); it != c.newestFirst.rend(); ++it) {
        a[a.count] = *it;
    }
    a.removeValue(c.removed);
    EXPECT_EQ(walk(a), c.left);
    EXPECT_EQ(a.count, static_cast<std::int32_t>(c.left.size()));
}

// One call tests the head, then looks for one match behind the element that is head afterwards.
// From {p, p, p, p} the first goes, the second becomes head and is passed over, the third goes,
// and {p, p} is left. From {p, p, q} the passed-over p therefore survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveValue,
    ::testing::Values(ValueRemoval{"HeadAndLaterMatch", {p, q, p}, p, {q}},
                      ValueRemoval{"NewHeadIsNotExamined", {p, p, q}, p, {p, q}},
                      ValueRemoval{"OnlyTheFirstLaterMatch", {q, p, p}, p, {q, p}},
                      ValueRemoval{"AtMostTwoPerCall", {p, p, p, p}, p, {p, p}},
                      ValueRemoval{"Only", {p}, p, {}}, ValueRemoval{"Last", {q, q, p}, p, {q, q}},
                      ValueRemoval{"EqualTextIsNotEnough", {p, q}, pText, {p, q}},
                      ValueRemoval{"Empty", {}, p, {}}),
    caseName);

// 7 is both a value and an index here; the element stored under index 7 holds 1 and must stay.
TEST(RemoveValue, ComparesIntsByValue) {
    AssocArray<int> a;
    a["x"] = 7;
    a[7] = 1;
    a.removeValue(7);
    EXPECT_EQ(entriesOf(a), (std::vector{at(7, 1)}));
}

// ---- removal under the cursor ----------------------------------------------------

// Keys e, d, c, b, a from head; values 5 to 1. Run under AddressSanitizer, every
// case below also proves that the walk never touches a released element.
class RemovalUnderCursor : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= 5; ++i) {
            const std::string key(1, static_cast<char>('a' + i - 1));
            a[key.c_str()] = i;
        }
    }
    // Starts again from the head. If no element holds the value, the cursor ends up on the last
    // one.
    void walkTo(int value) {
        a.reset();
        while (a.next() && a.cursor->value != value) {
        }
    }
    // Continues from where the cursor stands and leaves it at the end, so a second call in the
    // same test would return nothing.
    std::vector<int> rest() {
        std::vector<int> seen;
        while (a.next()) seen.push_back(a.cursor->value);
        return seen;
    }
    AssocArray<int> a;
};

// The removed c leaves the list and the count at once, but its link still leads the cursor to b.
TEST_F(RemovalUnderCursor, CursorKeepsTheRemovedElementAndGoesOn) {
    walkTo(3);
    a.remove("c");
    EXPECT_EQ(a.cursor->value, 3);
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(rest(), (std::vector{2, 1}));
    EXPECT_EQ(walk(a), (std::vector{5, 4, 2, 1}));
}

// Here the cursor's own element stays linked, so its link is updated past b and the walk goes from
// 3 straight to 1.
TEST_F(RemovalUnderCursor, RemovingTheSuccessorSkipsIt) {
    walkTo(3);
    a.remove("b");
    EXPECT_EQ(rest(), (std::vector{1}));
}

// The walk still yields 2 although b is unlinked, because c was removed first and its link was not
// updated. From the head just e and a remain, hence {5, 1}.
TEST_F(RemovalUnderCursor, RemovingTheCurrentThenItsSuccessor) {
    walkTo(3);
    a.remove("c");
    a.remove("b");  // still reachable through the removed element's old link
    a.remove("d");  // behind the cursor: released at once
    EXPECT_EQ(a.cursor->value, 3);
    EXPECT_EQ(rest(), (std::vector{2, 1}));
    EXPECT_EQ(walk(a), (std::vector{5, 1}));
    EXPECT_EQ(a.count, 2);
}

// The cursor stands on d, so c, b and a must all be kept for it while the linked list becomes
// empty; e lies behind it.
TEST_F(RemovalUnderCursor, RemovingEverythingAheadOfTheCursor) {
    walkTo(4);
    for (const char* key : {"d", "c", "b", "a", "e"}) a.remove(key);
    EXPECT_EQ(a.head, nullptr);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(rest(), (std::vector{3, 2, 1}));
    EXPECT_EQ(walk(a), std::vector<int>{});
}

// Removing the head changes a.head, while the cursor must stay on the old head and go on to 4.
TEST_F(RemovalUnderCursor, RemovingTheHeadUnderTheCursor) {
    walkTo(5);
    a.removeValue(5);
    EXPECT_EQ(a.cursor->value, 5);
    EXPECT_EQ(rest(), (std::vector{4, 3, 2, 1}));
}

// With nothing behind the removed element, next() must keep returning false and not start over at
// the new list's head.
TEST_F(RemovalUnderCursor, RemovingTheLastAfterTheWalkEnded) {
    walkTo(1);
    EXPECT_FALSE(a.next());
    a.removeValue(1);
    EXPECT_FALSE(a.next());
    EXPECT_EQ(a.cursor->value, 1);
    EXPECT_EQ(walk(a), (std::vector{5, 4, 3, 2}));
}

TEST_F(RemovalUnderCursor, ArrayDestroyedWithTheCursorOnARemovedElement) {
    walkTo(3);
    a.remove("c");
    a.remove("b");
    // The fixture's destructor releases both; LeakSanitizer and valgrind check it.
}

// The moved array is destroyed at the end of this test and the fixture's array after it, so the
// kept c must belong to just one of them.
TEST_F(RemovalUnderCursor, MoveCarriesTheKeptElements) {
    walkTo(3);
    a.remove("c");
    AssocArray<int> moved(std::move(a));
    EXPECT_EQ(moved.cursor->value, 3);
    std::vector<int> seen;
    while (moved.next()) seen.push_back(moved.cursor->value);
    EXPECT_EQ(seen, (std::vector{2, 1}));
}

// The kept element's key text must remain readable after its removal, since it is passed in again
// three times. Writing through it creates a new head with 30, as the old c is no longer linked.
TEST_F(RemovalUnderCursor, RemovingByTheCursorsOwnKeyText) {
    walkTo(3);
    a.remove(a.cursor->key);
    EXPECT_EQ(a.cursor->value, 3);
    EXPECT_EQ(a.count, 4);
    a.remove(a.cursor->key);  // no longer linked: nothing to remove
    EXPECT_EQ(a.count, 4);
    a[a.cursor->key] = 30;
    EXPECT_EQ(entriesOf(a),
              (std::vector{at("c", 30), at("e", 5), at("d", 4), at("b", 2), at("a", 1)}));
    a.remove(a.cursor->key);  // that new element, not the kept one
    EXPECT_EQ(entriesOf(a), (std::vector{at("e", 5), at("d", 4), at("b", 2), at("a", 1)}));
    EXPECT_EQ(a.cursor->value, 3);
    EXPECT_EQ(rest(), (std::vector{2, 1}));
}

// ---- the cursor set by hand ------------------------------------------------------

struct HandPlacement {
    const char* name;
    bool onHead;  // else before the walk
    std::vector<int> walkOn;
    std::vector<int> afterRemovingWhereItStood;  // then the walk from head
    // What the walk yields once "a", the element with value 1, is removed first.
    std::vector<int> walkOnWithoutTheOldest;
};

void PrintTo(const HandPlacement& c, std::ostream* os) { *os << c.name; }

// "c" and "b" are kept for the cursor, which the hand then moves off them: they wait
// for reset() or the destructor, and no linked element may go with them. Linked
// stay e, d and a.
class HandSetCursor : public RemovalUnderCursor,
                      public ::testing::WithParamInterface<HandPlacement> {
protected:
    // The base set-up has to fill the array first. The cursor must stand on c during both
    // removals, as that is what makes the array keep c and b.
    void SetUp() override {
        RemovalUnderCursor::SetUp();
        walkTo(3);
        a.remove("c");
        a.remove("b");
        // A null cursor makes next() start at the head, e; a cursor on the head makes it go on to
        // d.
        a.cursor = GetParam().onHead ? a.head : nullptr;
    }
};

TEST_P(HandSetCursor, WalksTheLinkedElementsOnly) {
    EXPECT_EQ(rest(), GetParam().walkOn);
    EXPECT_EQ(entriesOf(a), (std::vector{at("e", 5), at("d", 4), at("a", 1)}));
    EXPECT_EQ(a.count, 3);
}

// The first next() stands on e before the walk, or on d when placed on the head. That element is
// then removed under the cursor.
TEST_P(HandSetCursor, RemovingWhereItNowStands) {
    ASSERT_TRUE(a.next());
    const int standing = a.cursor->value;
    a.remove(a.cursor->key);
    EXPECT_EQ(a.cursor->value, standing);
    EXPECT_EQ(a.count, 2);
    const std::vector<int> walkOn = rest();
    // Skips the first expected value, already consumed by next() above: {5, 4, 1} becomes {4, 1},
    // and {4, 1} becomes {1}.
    EXPECT_EQ(walkOn, std::vector<int>(GetParam().walkOn.begin() + 1, GetParam().walkOn.end()));
    EXPECT_EQ(walk(a), GetParam().afterRemovingWhereItStood);
}

// The kept b still links to a when a is removed, but the cursor no longer comes through b, so the
// walk must end at d.
TEST_P(HandSetCursor, RemovingWhatTheKeptLinksLeadTo) {
    a.remove("a");
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(rest(), GetParam().walkOnWithoutTheOldest);
    EXPECT_EQ(walk(a), (std::vector{5, 4}));
}

// After reset() no kept element may influence the removals, which take the last element, then the
// new last, then the head.
TEST_P(HandSetCursor, ResetThenEmptying) {
    a.reset();
    EXPECT_EQ(walk(a), (std::vector{5, 4, 1}));
    for (const char* key : {"a", "d", "e"}) a.remove(key);
    EXPECT_EQ(a.head, nullptr);
    EXPECT_EQ(walk(a), std::vector<int>{});
}

// Before the walk, removing e leaves {4, 1}; on the head, next() moves to d first, so removing it
// leaves {5, 1}.
INSTANTIATE_TEST_SUITE_P(
    Placements, HandSetCursor,
    ::testing::Values(HandPlacement{"BeforeTheWalk", false, {5, 4, 1}, {4, 1}, {5, 4}},
                      HandPlacement{"OnHead", true, {4, 1}, {5, 1}, {4}}),
    caseName);

}  // namespace
