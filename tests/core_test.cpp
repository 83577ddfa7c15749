// Lookup, insertion, update in place, handles, and copying whole arrays.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"

namespace {

// ---- behaviour that must hold for every value type ---------------------------------

template <typename T>
struct Values;

template <>
struct Values<int> {
    static int make(int n) { return n * 10; }
};

template <>
struct Values<double> {
    static double make(int n) { return n + 0.5; }
};

template <>
struct Values<char*> {
    static char* make(int n) {
        static char pool[8][4] = {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7"};
        return pool[n];
    }
};

template <typename T>
class AnyValue : public ::testing::Test {
protected:
    static T v(int n) { return Values<T>::make(n); }
    AssocArray<T> array;
};

struct ValueTypeName {
    template <typename T>
    static std::string GetName(int) {
        if (std::is_same_v<T, int>) return "int";
        if (std::is_same_v<T, double>) return "double";
        return "charPointer";
    }
};

using ValueTypes = ::testing::Types<int, double, char*>;
TYPED_TEST_SUITE(AnyValue, ValueTypes, ValueTypeName);

TYPED_TEST(AnyValue, EmptyArrayFindsNothing) {
    auto& a = this->array;
    for (int index : {0, 1, -1}) {
        EXPECT_FALSE(a.contains(index));
        EXPECT_THROW(static_cast<void>(a.get(index)), IndexOutOfBound);
        EXPECT_THROW(static_cast<void>(static_cast<TypeParam>(a[index])), IndexOutOfBound);
    }
    for (const char* key : {"", "a", "1"}) {
        EXPECT_FALSE(a.contains(key));
        EXPECT_THROW(static_cast<void>(a.get(key)), IndexOutOfBound);
        EXPECT_THROW(static_cast<void>(static_cast<TypeParam>(a[key])), IndexOutOfBound);
    }
    EXPECT_EQ(a.head, nullptr);
    EXPECT_EQ(a.count, 0);
}

TYPED_TEST(AnyValue, WritesInsertNewestFirstAndReadBack) {
    auto& a = this->array;
    a["a"] = this->v(1);
    a["b"] = this->v(2);
    a[7] = this->v(3);
    EXPECT_EQ(entriesOf(a),
              (std::vector{at(7, this->v(3)), at("b", this->v(2)), at("a", this->v(1))}));
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(static_cast<TypeParam>(a["a"]), this->v(1));
    EXPECT_EQ(a.get(7), this->v(3));
    EXPECT_EQ(a.endLink, nullptr);
}

TYPED_TEST(AnyValue, RewriteUpdatesInPlace) {
    auto& a = this->array;
    a["a"] = this->v(1);
    a[7] = this->v(2);
    a["a"] = this->v(3);
    a[7] = this->v(4);
    EXPECT_EQ(entriesOf(a), (std::vector{at(7, this->v(4)), at("a", this->v(3))}));
    EXPECT_EQ(a.count, 2);
}

TYPED_TEST(AnyValue, HandleToHandleCopiesTheValue) {
    auto& a = this->array;
    AssocArray<TypeParam> other;
    a["k"] = this->v(1);
    a[1] = a["k"];
    other["x"] = a[1];
    // cppcheck-suppress selfAssignment ; a handle writes through, so this stores again
    a[1] = a[1];
    EXPECT_EQ(entriesOf(a), (std::vector{at(1, this->v(1)), at("k", this->v(1))}));
    EXPECT_EQ(entriesOf(other), (std::vector{at("x", this->v(1))}));
}

TYPED_TEST(AnyValue, ReadingAMissingElementChangesNothing) {
    auto& a = this->array;
    a[1] = this->v(1);
    const auto before = entriesOf(a);
    EXPECT_THROW(a[2] = a["missing"], IndexOutOfBound);
    EXPECT_THROW(a[1] = a["missing"], IndexOutOfBound);
    // cppcheck-suppress selfAssignment ; a handle reads through, so this throws
    EXPECT_THROW(a["missing"] = a["missing"], IndexOutOfBound);
    EXPECT_THROW(static_cast<void>(a.get("1")), IndexOutOfBound);
    EXPECT_EQ(entriesOf(a), before);
    EXPECT_EQ(a.count, 1);
}

// ---- write scripts: which element each write lands on ------------------------------

using Address = std::variant<std::int32_t, std::string>;

struct Write {
    Address where;
    int value;
};

struct Script {
    const char* name;
    std::vector<Write> writes;
    std::vector<Entry<int>> expected;  // from head
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class WriteScript : public ::testing::TestWithParam<Script> {};

TEST_P(WriteScript, LeavesTheExpectedList) {
    AssocArray<int> a;
    for (const Write& w : GetParam().writes) {
        if (const auto* index = std::get_if<std::int32_t>(&w.where)) {
            a[*index] = w.value;
        } else {
            a[std::get<std::string>(w.where).c_str()] = w.value;
        }
    }
    EXPECT_EQ(entriesOf(a), GetParam().expected);
    EXPECT_EQ(a.count, static_cast<std::int32_t>(GetParam().expected.size()));
    for (const Entry<int>& e : GetParam().expected) {
        EXPECT_EQ(e.isIndex ? a.get(e.index) : a.get(e.key.c_str()), e.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WriteScript,
    ::testing::Values(
        Script{"IndexAndDigitKeyAreApart", {{1, 1}, {"1", 2}}, {at("1", 2), at(1, 1)}},
        Script{"ZeroNegativeAndEmptyKeyAreOrdinary",
               {{0, 1}, {-1, 2}, {"", 3}, {INT32_MIN, 4}, {INT32_MAX, 5}},
               {at(INT32_MAX, 5), at(INT32_MIN, 4), at("", 3), at(-1, 2), at(0, 1)}},
        Script{"KeysAreCaseSensitiveAndExact",
               {{"ab", 1}, {"AB", 2}, {"ab ", 3}, {"a", 4}},
               {at("a", 4), at("ab ", 3), at("AB", 2), at("ab", 1)}},
        Script{"KeyUpdateBehindAnIndex", {{"k", 1}, {5, 2}, {"k", 3}}, {at(5, 2), at("k", 3)}},
        Script{"IndexUpdateBehindAKey", {{5, 2}, {"k", 1}, {5, 4}}, {at("k", 1), at(5, 4)}},
        Script{"IndexUpdateBehindKeysWithIndexZero",
               {{0, 1}, {"x", 2}, {"y", 3}, {0, 4}},
               {at("y", 3), at("x", 2), at(0, 4)}}),
    caseName);

// ---- handles ---------------------------------------------------------------------

TEST(Handle, UnusedSubscriptChangesNothing) {
    AssocArray<int> a;
    a["present"] = 1;
    {
        [[maybe_unused]] auto missingIndex = a[9];
        [[maybe_unused]] auto missingKey = a["missing"];
        [[maybe_unused]] auto present = a["present"];
    }
    EXPECT_EQ(entriesOf(a), (std::vector{at("present", 1)}));
}

TEST(Handle, HoldsItsOwnKeyCopyAndNoValue) {
    AssocArray<int> a;
    char key[] = "name";
    Element<int> handle = a[key];
    EXPECT_NE(handle.key, key);
    EXPECT_STREQ(handle.key, "name");
    EXPECT_FALSE(handle.isIndex);
    EXPECT_EQ(handle.owner, &a);
    EXPECT_EQ(handle.next, nullptr);
    EXPECT_EQ(handle.value, 0);

    Element<int> copy = handle;
    EXPECT_NE(copy.key, handle.key);
    EXPECT_STREQ(copy.key, "name");
    handle = 5;
    EXPECT_EQ(static_cast<int>(copy), 5);
    EXPECT_EQ(a.count, 1);
}

TEST(Handle, KeyIsCopiedAtWriteTime) {
    AssocArray<int> a;
    char key[] = "one";
    a[key] = 1;
    std::strcpy(key, "two");
    EXPECT_TRUE(a.contains("one"));
    EXPECT_FALSE(a.contains("two"));
    EXPECT_NE(a.head->key, key);
}

TEST(Handle, PointerValuesAreStoredNotCopied) {
    AssocArray<char*> a;
    char text[] = "before";
    a["t"] = text;
    std::strcpy(text, "after!");
    EXPECT_EQ(a.get("t"), text);
    EXPECT_STREQ(static_cast<char*>(a["t"]), "after!");
}

TEST(Handle, GetReturnsTheStoredValueByReference) {
    AssocArray<int> a;
    a[3] = 1;
    a.get(3) = 2;
    const AssocArray<int>& view = a;
    EXPECT_EQ(view.get(3), 2);
    EXPECT_TRUE(view.contains(3));
    EXPECT_FALSE(view.contains("3"));
    EXPECT_THROW(static_cast<void>(view.get("3")), IndexOutOfBound);
}

// ---- copying and moving whole arrays -----------------------------------------------

class WholeArray : public ::testing::Test {
protected:
    void SetUp() override {
        source["a"] = 1;
        source[2] = 2;
        source["c"] = 3;
        source.next();
    }
    const std::vector<Entry<int>> filled{at("c", 3), at(2, 2), at("a", 1)};
    AssocArray<int> source;
};

TEST_F(WholeArray, CopyIsDeepAndIndependent) {
    AssocArray<int> copy(source);
    EXPECT_EQ(entriesOf(copy), filled);
    EXPECT_EQ(copy.count, 3);
    EXPECT_EQ(copy.cursor, nullptr);
    EXPECT_NE(copy.head, source.head);
    EXPECT_NE(copy.head->key, source.head->key);

    copy["c"] = 30;
    copy["new"] = 4;
    EXPECT_EQ(entriesOf(source), filled);
    EXPECT_EQ(source.cursor, source.head);
}

TEST_F(WholeArray, CopyAssignmentReplacesEverything) {
    AssocArray<int> target;
    target["old"] = 9;
    target.next();
    target = source;
    EXPECT_EQ(entriesOf(target), filled);
    EXPECT_EQ(target.cursor, nullptr);

    auto& self = target;
    target = self;
    EXPECT_EQ(entriesOf(target), filled);
}

TEST_F(WholeArray, MoveTransfersAndLeavesTheSourceEmptyAndUsable) {
    Element<int>* cursorBefore = source.cursor;
    AssocArray<int> moved(std::move(source));
    EXPECT_EQ(entriesOf(moved), filled);
    EXPECT_EQ(moved.cursor, cursorBefore);
    EXPECT_EQ(source.head, nullptr);
    EXPECT_EQ(source.cursor, nullptr);
    EXPECT_EQ(source.count, 0);

    source["again"] = 1;
    EXPECT_EQ(entriesOf(source), (std::vector{at("again", 1)}));

    AssocArray<int> target;
    target[1] = 1;
    target = std::move(moved);
    EXPECT_EQ(entriesOf(target), filled);
    EXPECT_EQ(moved.count, 0);  // NOLINT(bugprone-use-after-move): moved-from state

    auto& self = target;
    target = std::move(self);
    EXPECT_EQ(entriesOf(target), filled);
}

}  // namespace
