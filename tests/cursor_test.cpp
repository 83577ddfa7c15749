// The built-in cursor, and removal by key and by value.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"

namespace {

// ---- walks -----------------------------------------------------------------------

class Walk : public ::testing::TestWithParam<int> {};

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

    Element<int>* last = nullptr;
    for (Element<int>* e = a.head; e != nullptr; e = e->next) last = e;
    EXPECT_EQ(a.cursor, last);
    for (int again = 0; again < 3; ++again) {
        EXPECT_FALSE(a.next());
        EXPECT_EQ(a.cursor, last);
    }
    a.reset();
    EXPECT_EQ(a.cursor, nullptr);
    EXPECT_EQ(walk(a), newestFirst);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Walk, ::testing::Values(0, 1, 3));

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
    EXPECT_FALSE(a.next());
    EXPECT_EQ(a.cursor->value, 1);
    EXPECT_EQ(walk(a), (std::vector{4, 3, 2, 1}));
}

// ---- removal by key --------------------------------------------------------------

struct KeyRemoval {
    const char* name;
    std::vector<const char*> keys;  // written in this order, values 1, 2, ...
    const char* removed;
    std::vector<Entry<int>> left;
};

void PrintTo(const KeyRemoval& c, std::ostream* os) { *os << c.name; }

class RemoveKey : public ::testing::TestWithParam<KeyRemoval> {};

TEST_P(RemoveKey, UnlinksOnlyThatStringKey) {
    const KeyRemoval& c = GetParam();
    AssocArray<int> a;
    int value = 0;
    for (const char* key : c.keys) {
        ++value;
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

// ---- removal by value ------------------------------------------------------------

char p[] = "same";
char q[] = "other";
char pText[] = "same";  // equal text, another address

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
    for (auto it = c.newestFirst.rbegin(); it != c.newestFirst.rend(); ++it) {
        a[a.count] = *it;
    }
    a.removeValue(c.removed);
    EXPECT_EQ(walk(a), c.left);
    EXPECT_EQ(a.count, static_cast<std::int32_t>(c.left.size()));
}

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
    void walkTo(int value) {
        a.reset();
        while (a.next() && a.cursor->value != value) {
        }
    }
    std::vector<int> rest() {
        std::vector<int> seen;
        while (a.next()) seen.push_back(a.cursor->value);
        return seen;
    }
    AssocArray<int> a;
};

TEST_F(RemovalUnderCursor, CursorKeepsTheRemovedElementAndGoesOn) {
    walkTo(3);
    a.remove("c");
    EXPECT_EQ(a.cursor->value, 3);
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(rest(), (std::vector{2, 1}));
    EXPECT_EQ(walk(a), (std::vector{5, 4, 2, 1}));
}

TEST_F(RemovalUnderCursor, RemovingTheSuccessorSkipsIt) {
    walkTo(3);
    a.remove("b");
    EXPECT_EQ(rest(), (std::vector{1}));
}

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

TEST_F(RemovalUnderCursor, RemovingEverythingAheadOfTheCursor) {
    walkTo(4);
    for (const char* key : {"d", "c", "b", "a", "e"}) a.remove(key);
    EXPECT_EQ(a.head, nullptr);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(rest(), (std::vector{3, 2, 1}));
    EXPECT_EQ(walk(a), std::vector<int>{});
}

TEST_F(RemovalUnderCursor, RemovingTheHeadUnderTheCursor) {
    walkTo(5);
    a.removeValue(5);
    EXPECT_EQ(a.cursor->value, 5);
    EXPECT_EQ(rest(), (std::vector{4, 3, 2, 1}));
}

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

TEST_F(RemovalUnderCursor, MoveCarriesTheKeptElements) {
    walkTo(3);
    a.remove("c");
    AssocArray<int> moved(std::move(a));
    EXPECT_EQ(moved.cursor->value, 3);
    std::vector<int> seen;
    while (moved.next()) seen.push_back(moved.cursor->value);
    EXPECT_EQ(seen, (std::vector{2, 1}));
}

}  // namespace
