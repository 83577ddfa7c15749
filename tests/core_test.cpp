// Lookup, insertion, update in place, handles, and copying whole arrays.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"
#include "support/values.hpp"

namespace {

// ---- behaviour that must hold for every value type ---------------------------------

template <typename T>
class AnyValue : public ::testing::Test {
protected:
    // The tests need equal n to give equal values and different n to give unequal ones: entriesOf
    // compares whole lists by value, and CursorElement finds its element by value alone.
    static T v(int n) { return Values<T>::make(n); }
    AssocArray<T> array;
};

// Whatever is neither int nor double is named charPointer, so a type added to ValueTypes needs a
// branch of its own to keep the test names apart.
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
        // The subscript on its own just makes a handle; the cast to TypeParam is the read, and so
        // the step that throws.
        EXPECT_THROW(static_cast<void>(static_cast<TypeParam>(a[index])), IndexOutOfBound);
    }
    for (const char* key : {"", "a", "1"}) {
        EXPECT_FALSE(a.contains(key));
        EXPECT_THROW(static_cast<void>(a.get(key)), IndexOutOfBound);
        EXPECT_THROW(static_cast<void>(static_cast<TypeParam>(a[key])), IndexOutOfBound);
    }
    // The failed reads above must not have inserted anything on the way, as a lookup that creates
    // missing elements would.
    EXPECT_EQ(a.head, nullptr);
    EXPECT_EQ(a.count, 0);
}

TYPED_TEST(AnyValue, WritesInsertNewestFirstAndReadBack) {
    auto& a = this->array;
    a["a"] = this->v(1);
    a["b"] = this->v(2);
    a[7] = this->v(3);
    // entriesOf starts at head, and a first write goes to the front, so the list reads in the
    // reverse of the order written: 7, "b", "a".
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
    // "a" was rewritten while 7 stood ahead of it, yet 7 is still first: an update changes the
    // value where the element stands, and neither moves it nor counts it twice.
    EXPECT_EQ(entriesOf(a), (std::vector{at(7, this->v(4)), at("a", this->v(3))}));
    EXPECT_EQ(a.count, 2);
}

TYPED_TEST(AnyValue, HandleToHandleCopiesTheValue) {
    auto& a = this->array;
    AssocArray<TypeParam> other;
    a["k"] = this->v(1);
    // Both sides are handles, so the assignment has to read the value under "k" and store it under
    // 1. Copying the right handle into the left one would leave the array as it was.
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
    // The read must fail before the write begins: here an early write would insert index 2, and in
    // the next line it would overwrite the value under 1.
    EXPECT_THROW(a[2] = a["missing"], IndexOutOfBound);
    EXPECT_THROW(a[1] = a["missing"], IndexOutOfBound);
    // cppcheck-suppress selfAssignment ; a handle reads through, so this throws
    EXPECT_THROW(a["missing"] = a["missing"], IndexOutOfBound);
    // The text "1" and the index 1 are different addresses, so the element present does not answer
    // for the key.
    EXPECT_THROW(static_cast<void>(a.get("1")), IndexOutOfBound);
    EXPECT_EQ(entriesOf(a), before);
    EXPECT_EQ(a.count, 1);
}

// A const array's subscript reads the value itself, by every key form, in either mode.
TYPED_TEST(AnyValue, ConstSubscriptReadsTheValueOrThrows) {
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        AssocArray<TypeParam> a;
        if (indexed) {
            a.useHashIndex();
            // Room is asked for ahead of the writes because three elements on their own are what
            // the arrangements below call indexed without a table.
            a.reserve(64);
        }
        a[1] = this->v(1);
        a["k"] = this->v(2);
        a[-7] = this->v(3);
        const auto before = entriesOf(a);
        // Reading through a const reference picks the const subscript, which returns a reference
        // to the value; the subscript of a non-const array makes a handle instead.
        const AssocArray<TypeParam>& ca = a;
        static_assert(std::is_same_v<decltype(ca[1]), const TypeParam&>);
        static_assert(std::is_same_v<decltype(ca["k"]), const TypeParam&>);
        // Addresses are compared rather than values, so a subscript that returned an equal copy
        // would fail here.
        EXPECT_EQ(&ca[1], &a.find(1)->value);
        EXPECT_EQ(&ca["k"], &a.find("k")->value);
        EXPECT_EQ(&ca[std::string_view("k")], &a.find("k")->value);
        EXPECT_EQ(&ca[std::string("k")], &a.find("k")->value);
        EXPECT_EQ(&ca[-7L], &a.find(-7)->value);
        EXPECT_EQ(&ca[1U], &a.find(1)->value);
        EXPECT_EQ(&ca[std::uint64_t{1}], &a.find(1)->value);
        EXPECT_THROW(static_cast<void>(ca[2]), IndexOutOfBound);
        EXPECT_THROW(static_cast<void>(ca["1"]), IndexOutOfBound);
        EXPECT_EQ(&ca[std::string_view("kk", 1)], &a.find("k")->value);  // its own length
        EXPECT_THROW(static_cast<void>(ca[std::string_view("kk")]), IndexOutOfBound);
        // An index beyond 32 bits finds nothing, not the element it would wrap to.
        EXPECT_THROW(static_cast<void>(ca[std::int64_t{1} + (std::int64_t{1} << 32)]),
                     IndexOutOfBound);
        // 0xFFFFFFF9 is 4294967289, which cut to a signed 32-bit number would be -7, an index this
        // array does hold. In the case above, 1 + 2^32 would be cut to 1 in the same way.
        EXPECT_THROW(static_cast<void>(ca[std::uint32_t{0xFFFFFFF9}]), IndexOutOfBound);
        // The view covers 'k' and a zero byte. Read as a C string it would end after the 'k' and
        // match the element present, so it is refused with an exception of its own and not
        // reported as missing.
        EXPECT_THROW(static_cast<void>(ca[std::string_view("k\0", 2)]), std::invalid_argument);
        EXPECT_EQ(entriesOf(a), before);
    }
}

// ---- the cursor's element used as a handle ----------------------------------------

// Where an element sits and what it holds, with the list left once it is removed.
template <typename T>
struct Placed {
    const char* name;
    int held;                    // it holds v(held)
    Entry<T> address;            // its index or key, and v(held)
    std::size_t position;        // from head, while linked
    std::vector<Entry<T>> rest;  // from head, once removed
};

// [3]=v3, ["k"]=v2, [1]=v1 from head; `other` has its cursor on ["o"]=v6.
template <typename T>
class CursorElement : public AnyValue<T> {
protected:
    using AnyValue<T>::v;

    // Index 1 was written first and so stands last, at position 2, with "k" at position 1 before
    // it. Each `rest` is the same list of three without that element.
    std::vector<Placed<T>> placements() const {
        return {{"index", 1, at(1, v(1)), 2, {at(3, v(3)), at("k", v(2))}},
                {"key", 2, at("k", v(2)), 1, {at(3, v(3)), at(1, v(1))}}};
    }

    // Fresh contents, and the cursor on the element of `p`.
    void standOn(const Placed<T>& p) {
        auto& a = this->array;
        // The tests run through several placements with the same two arrays, so what an earlier
        // round left must go first.
        a.clear();
        a[1] = v(1);
        a["k"] = v(2);
        a[3] = v(3);
        // The walk stops on the element whose value matches, going 3, "k", 1. For held = 2 it
        // takes two steps, for held = 1 three. The loop needs no body, since next() moves the
        // cursor.
        while (a.next() && a.cursor->value != v(p.held)) {
        }
        other.clear();
        other["o"] = v(6);
        other.next();
    }

    // The cursor stands on the element of `p` after its removal: the array keeps it.
    void keep(const Placed<T>& p) {
        standOn(p);
        // The values 1 to 3 are distinct, so this removes just the element under the cursor.
        this->array.removeValue(v(p.held));
    }

    // Through the array, not through any handle.
    void setAgain(const Placed<T>& p, T value) {
        if (p.address.isIndex) {
            this->array.set(p.address.index, value);
        } else {
            this->array.set(p.address.key.c_str(), value);
        }
    }

    // The list expected after writing through a kept element: its address is no longer linked, so
    // the write inserts it anew at the front. For "k" and v(4) that is ["k"]=v4, [3]=v3, [1]=v1.
    static std::vector<Entry<T>> withFront(const Placed<T>& p, T value) {
        std::vector<Entry<T>> list = p.rest;
        Entry<T> front = p.address;
        front.value = value;
        list.insert(list.begin(), front);
        return list;
    }

    // The list expected after writing to an element that is still linked: the order stays and one
    // value changes. For "k", at position 1, that is [3]=v3, ["k"]=value, [1]=v1.
    std::vector<Entry<T>> linkedWith(const Placed<T>& p, T value) const {
        std::vector<Entry<T>> list{at(3, v(3)), at("k", v(2)), at(1, v(1))};
        list[p.position].value = value;
        return list;
    }

    AssocArray<T> other;
};

TYPED_TEST_SUITE(CursorElement, ValueTypes, ValueTypeName);

TYPED_TEST(CursorElement, LinkedOneReadsAndWritesInPlace) {
    for (const auto& p : this->placements()) {
        SCOPED_TRACE(p.name);
        this->standOn(p);
        auto& a = this->array;
        // Held on to so that the end of the round can show that no read or write replaced the node
        // or moved the cursor.
        Element<TypeParam>* const node = a.cursor;
        const TypeParam read = *a.cursor;
        EXPECT_EQ(read, this->v(p.held));

        *a.cursor = this->v(4);
        EXPECT_EQ(entriesOf(a), this->linkedWith(p, this->v(4)));
        EXPECT_EQ(node->value, this->v(4));

        Element<TypeParam> copy = *a.cursor;  // a snapshot, which the array never sees
        copy = this->v(5);
        EXPECT_EQ(static_cast<TypeParam>(copy), this->v(5));
        EXPECT_EQ(entriesOf(a), this->linkedWith(p, this->v(4)));
        *a.cursor = copy;
        EXPECT_EQ(entriesOf(a), this->linkedWith(p, this->v(5)));

        // The right side is the node itself, so its present value v(5) is what must arrive under
        // "x", not the v(p.held) it began with.
        this->other["x"] = *a.cursor;
        EXPECT_EQ(this->other.get("x"), this->v(5));
        *a.cursor = *this->other.cursor;
        // The other cursor still stands on "o", which holds v(6); the insertion of "x" ahead of it
        // has not moved it.
        EXPECT_EQ(entriesOf(a), this->linkedWith(p, this->v(6)));
        EXPECT_EQ(a.cursor, node);
    }
}

TYPED_TEST(CursorElement, KeptOneReadsThroughItsArray) {
    for (const auto& p : this->placements()) {
        SCOPED_TRACE(p.name);
        this->keep(p);
        auto& a = this->array;
        ASSERT_EQ(entriesOf(a), p.rest);
        EXPECT_EQ(a.cursor->owner, &a);
        // The kept node is still there, but reading it looks its address up in the owning array,
        // where nothing is linked under it until setAgain.
        EXPECT_THROW(static_cast<void>(static_cast<TypeParam>(*a.cursor)), IndexOutOfBound);
        const Element<TypeParam> copy = *a.cursor;
        EXPECT_EQ(copy.owner, &a);
        EXPECT_THROW(static_cast<void>(static_cast<TypeParam>(copy)), IndexOutOfBound);
        EXPECT_THROW(this->other["x"] = *a.cursor, IndexOutOfBound);
        // Here the target is a linked element, and it must keep its v(6): the source is read, and
        // throws, before anything is stored.
        EXPECT_THROW(*this->other.cursor = *a.cursor, IndexOutOfBound);
        EXPECT_EQ(entriesOf(this->other), (std::vector{at("o", this->v(6))}));
        EXPECT_EQ(entriesOf(a), p.rest);

        this->setAgain(p, this->v(4));  // then it is found once more
        EXPECT_EQ(static_cast<TypeParam>(*a.cursor), this->v(4));
        // The copy was made while the address was missing. It finds the value now because a read
        // looks the address up at that moment and holds no earlier result.
        EXPECT_EQ(static_cast<TypeParam>(copy), this->v(4));
        this->other["x"] = *a.cursor;
        EXPECT_EQ(this->other.get("x"), this->v(4));
    }
}

TYPED_TEST(CursorElement, KeptOneWritesThroughItsArray) {
    for (const auto& p : this->placements()) {
        SCOPED_TRACE(p.name);
        this->keep(p);
        auto& a = this->array;
        Element<TypeParam>* const kept = a.cursor;

        *a.cursor = *this->other.cursor;  // inserts at the front
        // "o" in the other array holds v(6), so this also shows that a kept element takes the
        // value of another element and not its address.
        EXPECT_EQ(entriesOf(a), this->withFront(p, this->v(6)));
        *a.cursor = this->v(4);  // now updates that new element
        EXPECT_EQ(entriesOf(a), this->withFront(p, this->v(4)));
        // A copy of a kept element is one more handle for the same address. Writing to it reaches
        // the array, unlike the copy of a linked element in LinkedOneReadsAndWritesInPlace.
        Element<TypeParam> copy = *a.cursor;
        copy = this->v(5);
        EXPECT_EQ(entriesOf(a), this->withFront(p, this->v(5)));
        // Although a linked element has the same address again, the cursor stays on the kept node;
        // the writes went past it and did not relink it.
        EXPECT_EQ(a.cursor, kept);
    }
}

TYPED_TEST(CursorElement, KeptOneNamesTheArrayItMovedTo) {
    for (const auto& p : this->placements()) {
        SCOPED_TRACE(p.name);
        this->keep(p);
        AssocArray<TypeParam> moved(std::move(this->array));
        // The move has to change the owner named in the kept node, too, though a walk from head no
        // longer reaches it. Otherwise the write below would land in the array moved from.
        EXPECT_EQ(moved.cursor->owner, &moved);
        EXPECT_THROW(static_cast<void>(static_cast<TypeParam>(*moved.cursor)), IndexOutOfBound);
        *moved.cursor = this->v(4);
        EXPECT_EQ(static_cast<TypeParam>(*moved.cursor), this->v(4));
        EXPECT_EQ(entriesOf(moved), this->withFront(p, this->v(4)));

        // The target begins with an element and a cursor of its own, so the assignment has to let
        // go of both before it takes over the other array's.
        AssocArray<TypeParam> target;
        target[9] = this->v(0);
        target.next();
        target = std::move(moved);
        EXPECT_EQ(target.cursor->owner, &target);
        // The v(4) written through the cursor of `moved` came along as a linked element, so the
        // kept node, which now names `target`, finds it there.
        EXPECT_EQ(static_cast<TypeParam>(*target.cursor), this->v(4));
        *target.cursor = this->v(5);
        EXPECT_EQ(entriesOf(target), this->withFront(p, this->v(5)));
        EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move): moved-from state
    }
}

// ---- fingerprints ------------------------------------------------------------------

// Two keys with one fingerprint, found once by a birthday search: every five-character
// string over [a-z0-9] in order (a to z, then 0 to 9, the last character fastest),
// fingerprints kept in a hash map until one came twice.
constexpr const char* collidingA = "aasnk";
constexpr const char* collidingB = "aa7bq";
// A text element stores its key's fingerprint in the field where an index element stores its
// index. Used below as a plain index, this number makes the two kinds agree in that field.
constexpr std::int32_t collidingPrint = 258164364;  // 0x0f63468c

// ---- write scripts: which element each write lands on ------------------------------

using Address = std::variant<std::int32_t, std::string>;

struct Write {
    // A braced {1, 2} becomes an index and {"1", 2} a key text, so a script can set the two side
    // by side.
    Address where;
    int value;
};

struct Script {
    const char* name;
    std::vector<Write> writes;
    std::vector<Entry<int>> expected;  // from head
};

// GoogleTest finds this by argument-dependent lookup and so reports a failing script by its name.
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class WriteScript : public ::testing::TestWithParam<Script> {};

TEST_P(WriteScript, LeavesTheExpectedList) {
    AssocArray<int> a;
    for (const Write& w : GetParam().writes) {
        // get_if gives null when the address holds a text, which the other branch then handles.
        if (const auto* index = std::get_if<std::int32_t>(&w.where)) {
            a[*index] = w.value;
        } else {
            a[std::get<std::string>(w.where).c_str()] = w.value;
        }
    }
    EXPECT_EQ(entriesOf(a), GetParam().expected);
    // The count is checked apart from the list, since an update that wrongly counted as an
    // insertion would leave the list itself correct.
    EXPECT_EQ(a.count, static_cast<std::int32_t>(GetParam().expected.size()));
    for (const Entry<int>& e : GetParam().expected) {
        // Reading back by address shows that a lookup lands on the same element the list shows,
        // which matters most where two elements share a fingerprint.
        EXPECT_EQ(e.isIndex ? a.get(e.index) : a.get(e.key.c_str()), e.value);
    }
}

// First writes go to the front and later ones stay in place: in KeyUpdateBehindAnIndex, 5 is
// inserted ahead of "k", and the second write turns the 1 of "k" into 3 behind it. The colliding
// rows write each address twice, so that one rewrite must pass over the element with the same
// number to reach its target, and the other finds its target at head.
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
               {at("y", 3), at("x", 2), at(0, 4)}},
        Script{"CollidingKeysAreApart",
               {{collidingA, 1}, {collidingB, 2}, {collidingA, 3}, {collidingB, 4}},
               {at(collidingB, 4), at(collidingA, 3)}},
        Script{"CollidingKeysAreApartWrittenTheOtherWay",
               {{collidingB, 1}, {collidingA, 2}, {collidingB, 3}, {collidingA, 4}},
               {at(collidingA, 4), at(collidingB, 3)}},
        Script{"KeyAndTheIndexOfItsFingerprintAreApart",
               {{collidingPrint, 1}, {collidingA, 2}, {collidingPrint, 3}, {collidingA, 4}},
               {at(collidingA, 4), at(collidingPrint, 3)}},
        Script{"IndexOfAKeysFingerprintAndTheKeyAreApart",
               {{collidingA, 1}, {collidingPrint, 2}, {collidingA, 3}, {collidingPrint, 4}},
               {at(collidingPrint, 4), at(collidingA, 3)}}),
    caseName);

TEST(Fingerprint, CollidingKeysStayTwoElements) {
    const char* const keys[] = {collidingA, collidingB};
    // Each key is removed once from a fresh array: "aa7bq", written last, is the head, and "aasnk"
    // stands behind it, so the removal is tried at both places.
    for (std::size_t removed = 0; removed < 2; ++removed) {
        SCOPED_TRACE(keys[removed]);
        AssocArray<int> a;
        a[collidingA] = 1;
        a[collidingB] = 2;
        ASSERT_EQ(a.head->index, collidingPrint) << "no longer colliding: search for a new pair";
        ASSERT_EQ(a.head->next->index, collidingPrint);
        EXPECT_TRUE(a.contains(collidingA));
        EXPECT_TRUE(a.contains(collidingB));
        EXPECT_EQ(walk(a), (std::vector{2, 1}));
        std::vector<std::string> iterated;
        for (const Element<int>& e : std::as_const(a)) iterated.emplace_back(e.key);
        EXPECT_EQ(iterated, (std::vector<std::string>{collidingB, collidingA}));

        a.remove(keys[removed]);
        // keys[i] was given the value i + 1. With removed = 0, left is 1, and the survivor must be
        // "aa7bq" with the value 2.
        const std::size_t left = 1 - removed;
        EXPECT_FALSE(a.contains(keys[removed]));
        EXPECT_EQ(a.get(keys[left]), static_cast<int>(left) + 1);
        EXPECT_EQ(entriesOf(a), (std::vector{at(keys[left], static_cast<int>(left) + 1)}));
    }
}

TEST(Fingerprint, KeyAndTheIndexOfItsFingerprintStayTwoElements) {
    AssocArray<int> a;
    a[collidingPrint] = 1;
    a[collidingA] = 2;
    // The head is the text element, and its index field holds the very number the other element
    // has as its index. Just isIndex tells them apart, which the removals below depend on.
    ASSERT_EQ(a.head->index, collidingPrint);
    a.remove(collidingA);
    EXPECT_FALSE(a.contains(collidingA));
    EXPECT_TRUE(a.contains(collidingPrint));
    a.remove(collidingA);  // the index is no candidate
    EXPECT_EQ(entriesOf(a), (std::vector{at(collidingPrint, 1)}));
}

// ---- handles ---------------------------------------------------------------------

TEST(Handle, UnusedSubscriptChangesNothing) {
    AssocArray<int> a;
    a["present"] = 1;
    {
        // The inner scope ends the handles' lives before the list is checked, so neither making
        // nor destroying one may insert an element or change one.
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
    // The handle carries a value member like any element, but it stays at its default; reading
    // goes through the array.
    EXPECT_EQ(handle.value, 0);

    Element<int> copy = handle;
    // Each handle has a key text of its own, so the copy stays usable whatever becomes of the
    // handle it was made from.
    EXPECT_NE(copy.key, handle.key);
    EXPECT_STREQ(copy.key, "name");
    handle = 5;
    // The write through one handle is visible through the other because both look "name" up in
    // `a`; no value passes between them.
    EXPECT_EQ(static_cast<int>(copy), 5);
    EXPECT_EQ(a.count, 1);
}

TEST(Handle, CopiedIndexHandleAddressesTheSameIndex) {
    AssocArray<int> a;
    a[0] = 1;  // where a copy that lost its index would write
    const Element<int> handle = a[7];
    Element<int> copy = handle;
    ASSERT_TRUE(copy.isIndex);
    EXPECT_EQ(copy.index, 7);
    // The copy writes to index 7, and the later a[7] = 6 updates the same element. The final list
    // thus has 7 ahead of 0, with the 1 under index 0 untouched.
    copy = 5;
    EXPECT_EQ(a.get(7), 5);
    a[7] = 6;
    EXPECT_EQ(static_cast<int>(copy), 6);
    const Element<int> copyOfCopy = copy;
    EXPECT_EQ(static_cast<int>(copyOfCopy), 6);
    EXPECT_EQ(entriesOf(a), (std::vector{at(7, 6), at(0, 1)}));
}

// std::any is constructible from anything, the handle included: a handle must
// still pass on the value it reads.
TEST(Handle, HandleToHandleStoresTheValueForAConvertingValueType) {
    AssocArray<std::any> a;
    a["a"] = 5;
    a["b"] = a["a"];
    a[1] = a["b"];
    // A named const handle, unlike the temporaries above, so that assigning from a const lvalue is
    // covered as well.
    const Element<std::any> handle = a[1];
    a["c"] = handle;
    // cppcheck-suppress selfAssignment ; a handle writes through, so this stores again
    a["a"] = a["a"];
    // The pointer form of any_cast gives null on a type mismatch and does not throw. Had the array
    // stored a handle inside the std::any, this would return nullopt and the comparison with 5
    // would fail.
    const auto heldInt = [](const std::any& held) -> std::optional<int> {
        const int* i = std::any_cast<int>(&held);
        return i != nullptr ? std::optional(*i) : std::nullopt;
    };
    for (const char* key : {"a", "b", "c"}) EXPECT_EQ(heldInt(a.get(key)), 5) << key;
    EXPECT_EQ(heldInt(a.get(1)), 5);
}

TEST(Handle, KeyIsCopiedAtWriteTime) {
    AssocArray<int> a;
    char key[] = "one";
    a[key] = 1;
    // "two" is as long as "one", so it fits the buffer; the array must still know the element by
    // the text it had when written.
    std::strcpy(key, "two");
    EXPECT_TRUE(a.contains("one"));
    EXPECT_FALSE(a.contains("two"));
    EXPECT_NE(a.head->key, key);
}

TEST(Handle, PointerValuesAreStoredNotCopied) {
    AssocArray<char*> a;
    char text[] = "before";
    a["t"] = text;
    // "after!" has the six characters of "before", so it fits. The array stores the pointer, and
    // the change therefore shows through it.
    std::strcpy(text, "after!");
    // With char* on both sides, EXPECT_EQ compares the addresses; the line after it compares the
    // texts.
    EXPECT_EQ(a.get("t"), text);
    EXPECT_STREQ(static_cast<char*>(a["t"]), "after!");
}

TEST(Handle, GetReturnsTheStoredValueByReference) {
    AssocArray<int> a;
    a[3] = 1;
    // Assigning to the result of get changes the stored element, without any handle between.
    a.get(3) = 2;
    const AssocArray<int>& view = a;
    EXPECT_EQ(view.get(3), 2);
    EXPECT_TRUE(view.contains(3));
    EXPECT_FALSE(view.contains("3"));
    EXPECT_THROW(static_cast<void>(view.get("3")), IndexOutOfBound);
}

// ---- key texts the array itself owns -------------------------------------------------

// Long enough that a key text read after its release would not pass unnoticed.
std::string longKey(const char* name) { return std::string(40, '~') + name; }

// Which node's key text fill returns. Passing the array a pointer into its own memory is the hard
// case: an operation that frees or replaces that text too early would go on reading it. With
// KeptCursor the node is already unlinked, and its text lives on just because the cursor holds it.
enum class KeyFrom { Head, Middle, Cursor, KeptCursor };

struct OwnedKey {
    const char* name;
    KeyFrom from;
    // Empty when the key's element has been removed, so that reads are expected to throw.
    std::optional<int> found;          // what a read finds under that key
    std::vector<Entry<int>> afterSet;  // once 9 is written under it
    std::vector<Entry<int>> afterRemove;
};

void PrintTo(const OwnedKey& c, std::ostream* os) { *os << c.name; }

class KeyOwnedByTheArray : public ::testing::TestWithParam<OwnedKey> {
protected:
    // Values 1, 2, 3 from oldest to newest; returns a key text `a` holds itself.
    static const char* fill(AssocArray<int>& a, KeyFrom from) {
        a[longKey("oldest")] = 1;
        a[longKey("middle")] = 2;
        a[longKey("newest")] = 3;
        switch (from) {
            case KeyFrom::Head:
                return a.head->key;
            case KeyFrom::Middle:
                return a.head->next->key;
            case KeyFrom::Cursor:
                // When next() returns false the cursor stays on the last element reached, here the
                // oldest with value 1.
                while (a.next()) {
                }
                return a.cursor->key;
            case KeyFrom::KeptCursor:
                // Newest first, the first step reaches "newest" and the second "middle". The
                // removal then happens under the cursor, which is what makes the array keep the
                // node.
                a.next();
                a.next();
                a.remove(longKey("middle"));
                return a.cursor->key;
        }
        return nullptr;
    }

    // Turns the exception for a missing element into an empty optional, so that one comparison
    // covers rows that find a value and the row that does not.
    template <typename Read>
    static std::optional<int> found(Read read) {
        try {
            return read();
        } catch (const IndexOutOfBound&) {
            return std::nullopt;
        }
    }
};

TEST_P(KeyOwnedByTheArray, ReadsFindThatElementAndChangeNothing) {
    AssocArray<int> a;
    const char* key = fill(a, GetParam().from);
    const auto before = entriesOf(a);
    const AssocArray<int>& view = a;
    EXPECT_EQ(a.contains(key), GetParam().found.has_value());
    EXPECT_EQ(found([&] { return a.get(key); }), GetParam().found);
    EXPECT_EQ(found([&] { return view.get(key); }), GetParam().found);
    EXPECT_EQ(found([&] { return static_cast<int>(a[key]); }), GetParam().found);
    EXPECT_EQ(entriesOf(a), before);
}

TEST_P(KeyOwnedByTheArray, WritesUpdateThatElementOrInsertAtTheFront) {
    using Writer = void (*)(AssocArray<int>&, const char*);
    const std::pair<const char*, Writer> writes[] = {
        {"set", [](AssocArray<int>& a, const char* key) { a.set(key, 9); }},
        {"subscript", [](AssocArray<int>& a, const char* key) { a[key] = 9; }},
    };
    // Every writer gets a fresh array, because the write changes the list the next one would start
    // from.
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        AssocArray<int> a;
        const char* key = fill(a, GetParam().from);
        Element<int>* const cursor = a.cursor;
        write(a, key);
        EXPECT_EQ(entriesOf(a), GetParam().afterSet);
        // On the KeptCursor row the write inserts a new node under the same key, and the cursor
        // must still stand on the old one.
        EXPECT_EQ(a.cursor, cursor);
    }
}

TEST_P(KeyOwnedByTheArray, GetOrInsertFindsThatElementOrInsertsAtTheFront) {
    AssocArray<int> a;
    const char* key = fill(a, GetParam().from);
    const auto before = entriesOf(a);
    // The 9 is returned just where the key was missing. On the Head row the element holds 3, so 3
    // comes back and the list stays as it was.
    EXPECT_EQ(a.getOrInsert(key, 9), GetParam().found.value_or(9));
    EXPECT_EQ(entriesOf(a), GetParam().found ? before : GetParam().afterSet);
}

TEST_P(KeyOwnedByTheArray, RemoveUnlinksExactlyThatElement) {
    AssocArray<int> a;
    // The text passed in belongs to the very node being unlinked, so remove has to be done with
    // the key before that node can go. On the KeptCursor row nothing is linked under the key, and
    // the call changes nothing more.
    a.remove(fill(a, GetParam().from));
    EXPECT_EQ(entriesOf(a), GetParam().afterRemove);
    EXPECT_EQ(a.size(), GetParam().afterRemove.size());
}

// The same texts that fill writes, spelled out once for the expected lists.
const std::string oldest = longKey("oldest");
const std::string middle = longKey("middle");
const std::string newest = longKey("newest");

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyOwnedByTheArray,
    ::testing::Values(OwnedKey{"Head",
                               KeyFrom::Head,
                               3,
                               {at(newest, 9), at(middle, 2), at(oldest, 1)},
                               {at(middle, 2), at(oldest, 1)}},
                      OwnedKey{"Middle",
                               KeyFrom::Middle,
                               2,
                               {at(newest, 3), at(middle, 9), at(oldest, 1)},
                               {at(newest, 3), at(oldest, 1)}},
                      OwnedKey{"Cursor",
                               KeyFrom::Cursor,
                               1,
                               {at(newest, 3), at(middle, 2), at(oldest, 9)},
                               {at(newest, 3), at(middle, 2)}},
                      // The kept element's key is no longer in the array: writes insert it anew.
                      OwnedKey{"KeptCursor",
                               KeyFrom::KeptCursor,
                               std::nullopt,
                               {at(middle, 9), at(newest, 3), at(oldest, 1)},
                               {at(newest, 3), at(oldest, 1)}}),
    caseName);

// ---- null and integer keys ----------------------------------------------------------

TEST(NullKeyDeathTest, EveryKeyTakingOperationAssertsInDebugBuilds) {
#ifdef NDEBUG
    // The skip returns from the test body. Without assertions EXPECT_DEBUG_DEATH would run the
    // operation in this process, and a null key would really be looked up.
    GTEST_SKIP() << "the precondition is asserted in debug builds only";
#endif
    // A re-executed child, which valgrind leaves alone: a forked one would report the
    // memory it holds when it aborts as if the whole run had leaked it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Operation = void (*)(AssocArray<int>&, const char*);
    const std::pair<const char*, Operation> operations[] = {
        {"contains", [](AssocArray<int>& a, const char* k) { static_cast<void>(a.contains(k)); }},
        {"get", [](AssocArray<int>& a, const char* k) { static_cast<void>(a.get(k)); }},
        {"const get",
         [](AssocArray<int>& a, const char* k) { static_cast<void>(std::as_const(a).get(k)); }},
        {"set", [](AssocArray<int>& a, const char* k) { a.set(k, 1); }},
        {"subscript read",
         [](AssocArray<int>& a, const char* k) { static_cast<void>(static_cast<int>(a[k])); }},
        {"subscript write", [](AssocArray<int>& a, const char* k) { a[k] = 1; }},
        {"remove", [](AssocArray<int>& a, const char* k) { a.remove(k); }},
        {"getOrInsert", [](AssocArray<int>& a, const char* k) { a.getOrInsert(k, 1); }},
    };
    // The operations run in child processes, so this array stays as it is here for the next one in
    // the table.
    AssocArray<int> a;
    a["k"] = 1;
    // A typed null pointer, because a literal nullptr does not compile as an argument of remove or
    // the subscript, as the static assertions below check.
    const char* const none = nullptr;
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        EXPECT_DEBUG_DEATH(operation(a, none), "a key must not be null");
    }
}

// The specialisation is chosen when the call to remove is well formed for K; otherwise its void_t
// argument fails to substitute and this primary template answers false. The unnamed third
// parameter exists for that choice.
template <typename A, typename K, typename = void>
struct CanRemove : std::false_type {};
template <typename A, typename K>
struct CanRemove<A, K, std::void_t<decltype(std::declval<A&>().remove(std::declval<K>()))>>
    : std::true_type {};

template <typename A, typename K, typename = void>
struct CanSubscript : std::false_type {};
template <typename A, typename K>
struct CanSubscript<A, K, std::void_t<decltype(std::declval<A&>()[std::declval<K>()])>>
    : std::true_type {};

// The literal 0 is also a null pointer constant, unlike any value of type int: only
// an expression that depends on A can try it.
template <typename A, typename = void>
struct CanRemoveLiteralZero : std::false_type {};
template <typename A>
struct CanRemoveLiteralZero<A, std::void_t<decltype(std::declval<A&>().remove(0))>>
    : std::true_type {};

template <typename A, typename = void>
struct CanSubscriptLiteralZero : std::false_type {};
template <typename A>
struct CanSubscriptLiteralZero<A, std::void_t<decltype(std::declval<A&>()[0])>> : std::true_type {};

// The checks are the assertions in the body, which take effect when the function is instantiated
// for an A. It returns true so that the static_assert further down can call it.
template <typename A>
constexpr bool refusesNullAndIntegerKeysToRemove() {
    static_assert(CanRemove<A, const char*>::value && CanRemove<A, char*>::value);
    static_assert(!CanRemove<A, std::nullptr_t>::value);
    static_assert(!CanRemoveLiteralZero<A>::value);
    // An integer is not taken as an index to remove, so it cannot pass for a key unnoticed. To
    // remove by index, the code below uses erase(find(2)).
    static_assert(!CanRemove<A, int>::value && !CanRemove<A, std::int32_t>::value);
    static_assert(!CanRemove<A, char>::value && !CanRemove<A, bool>::value);
    static_assert(!CanRemove<A, unsigned>::value && !CanRemove<A, std::int64_t>::value);
    static_assert(!CanRemove<A, std::size_t>::value && !CanRemove<A, short>::value);
    return true;
}

template <typename A>
constexpr bool subscriptTakesIndexesAndTexts() {
    static_assert(CanSubscript<A, const char*>::value && CanSubscript<A, std::int32_t>::value);
    // The subscript does take the literal 0, as an index. It is the nullptr literal in the next
    // line that must find no overload.
    static_assert(CanSubscriptLiteralZero<A>::value);
    static_assert(!CanSubscript<A, std::nullptr_t>::value);
    return true;
}

static_assert(refusesNullAndIntegerKeysToRemove<AssocArray<int>>());
static_assert(refusesNullAndIntegerKeysToRemove<AssocArray<char*>>());
static_assert(subscriptTakesIndexesAndTexts<AssocArray<int>>());
static_assert(subscriptTakesIndexesAndTexts<AssocArray<char*>>());

// A null key would assert (or crash): 0 must choose the index overloads.
TEST(IntegerKey, LiteralZeroAddressesIndexZero) {
    AssocArray<int> a;
    // This element must still hold 7 at the end: index 0 and the empty key are two addresses.
    a[""] = 7;
    a.set(0, 1);
    EXPECT_TRUE(a.contains(0));
    EXPECT_EQ(a.get(0), 1);
    a[0] = 2;
    EXPECT_EQ(static_cast<int>(a[0]), 2);
    // Index 0 already holds 2, so the offered 3 is dropped.
    EXPECT_EQ(a.getOrInsert(0, 3), 2);
    EXPECT_EQ(std::as_const(a).get(0), 2);
    EXPECT_EQ(entriesOf(a), (std::vector{at(0, 2), at("", 7)}));
}

// ---- copying and moving whole arrays -----------------------------------------------

class WholeArray : public ::testing::Test {
protected:
    void SetUp() override {
        source["a"] = 1;
        source[2] = 2;
        source["c"] = 3;
        // Puts the cursor on the head, "c", so that the tests can see whether a copy or a move
        // takes the cursor along.
        source.next();
    }
    const std::vector<Entry<int>> filled{at("c", 3), at(2, 2), at("a", 1)};
    AssocArray<int> source;
};

TEST_F(WholeArray, CopyIsDeepAndIndependent) {
    AssocArray<int> copy(source);
    EXPECT_EQ(entriesOf(copy), filled);
    EXPECT_EQ(copy.count, 3);
    // A copy starts without a cursor, whereas the source's stays on its head, as the last line of
    // this test checks.
    EXPECT_EQ(copy.cursor, nullptr);
    EXPECT_NE(copy.head, source.head);
    EXPECT_NE(copy.head->key, source.head->key);

    // One update and one insertion on the copy; had the two arrays shared a node, the source's
    // list would show it.
    copy["c"] = 30;
    copy["new"] = 4;
    EXPECT_EQ(entriesOf(source), filled);
    EXPECT_EQ(source.cursor, source.head);
}

TEST_F(WholeArray, CopyAssignmentReplacesEverything) {
    AssocArray<int> target;
    // Old contents and a cursor on them, so that the assignment has something to discard.
    target["old"] = 9;
    target.next();
    target = source;
    EXPECT_EQ(entriesOf(target), filled);
    EXPECT_EQ(target.cursor, nullptr);

    // Assigning an array to itself must leave its contents in place, so it cannot release its
    // elements before it has copied them. The reference avoids a compiler warning about plain
    // self-assignment.
    auto& self = target;
    target = self;
    EXPECT_EQ(entriesOf(target), filled);
}

TEST_F(WholeArray, MoveTransfersAndLeavesTheSourceEmptyAndUsable) {
    // A move hands over the nodes themselves, so the cursor must come out as the same pointer.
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
    // Moving an array onto itself must keep its contents too, which a generic
    // release-then-take-over would lose.
    target = std::move(self);
    EXPECT_EQ(entriesOf(target), filled);
}

// ---- swapping whole arrays -----------------------------------------------------------

static_assert(noexcept(std::declval<AssocArray<int>&>().swap(std::declval<AssocArray<int>&>())));
// Unqualified, with no `using std::swap` anywhere in this file: found by its argument.
static_assert(noexcept(swap(std::declval<AssocArray<int>&>(), std::declval<AssocArray<int>&>())));
static_assert(std::is_nothrow_swappable_v<AssocArray<int>>);
static_assert(std::is_nothrow_swappable_v<AssocArray<std::string>>);

// An array built in one of several states, its values offset by `base` so that two
// arrays built alike still differ.
struct Arrangement {
    const char* name;
    // A plain function pointer, so a lambda used in the table below cannot capture anything.
    void (*build)(AssocArray<int>&, int base);
};

void PrintTo(const Arrangement& a, std::ostream* os) { *os << a.name; }

void fillThree(AssocArray<int>& x, int base) {
    x["a"] = base + 1;
    x[2] = base + 2;
    x["c"] = base + 3;
}

// Enough for a table: index and key elements in turn, 29 at head.
void fillThirty(AssocArray<int>& x, int base) {
    x.useHashIndex();
    // Odd numbers become indexes and even ones key texts. With base = 100 the list from head
    // begins [29]=129, ["k28"]=128, [27]=127.
    for (int i = 0; i < 30; ++i) {
        if (i % 2 == 1) {
            x[i] = base + i;
        } else {
            // Not "k" + ...: g++ 12 at -O3 in C++20 warns falsely of that insert.
            x[std::string("k").append(std::to_string(i)).c_str()] = base + i;
        }
    }
}

void stepOn(AssocArray<int>& x, int steps) {
    // On an array just filled, the first step reaches the head. Five steps after fillThirty pass
    // 29, "k28", 27 and "k26" and stop on 25.
    for (int i = 0; i < steps; ++i) x.next();
}

// "c" and 2 kept, then the walk goes on to "a".
void fillKeptChain(AssocArray<int>& x, int base) {
    // With "d" added, the list from head is "d", "c", 2, "a", and two steps stop on "c". Its
    // removal keeps it for the cursor; 2 is the element it leads on to, so erasing that one
    // extends the chain of kept elements.
    fillThree(x, base);
    x["d"] = base + 4;
    stepOn(x, 2);
    x.remove("c");
    x.erase(x.find(2));
}

// The rows vary whether the array is indexed, how much it holds and where its cursor stands, since
// a swap or a move has to carry all of that over. everyPair pairs each row with every row, itself
// included, so nine rows give 81 cases.
const Arrangement arrangements[] = {
    {"Empty", [](AssocArray<int>&, int) {}},
    {"EmptyIndexed", [](AssocArray<int>& x, int) { x.useHashIndex(); }},
    {"EmptyWithAKeptCursor",
     [](AssocArray<int>& x, int base) {
         // The cursor stands on the sole element when it is removed, which leaves an empty list
         // and a cursor on a kept node.
         x["only"] = base;
         x.next();
         x.remove("only");
     }},
    {"BeforeAWalk", fillThree},
    {"OnAnElement",
     [](AssocArray<int>& x, int base) {
         fillThree(x, base);
         stepOn(x, 2);
     }},
    {"OnAKeptChain", fillKeptChain},
    {"IndexedWithoutATable",
     [](AssocArray<int>& x, int base) {
         // The index is switched on, but there are just three elements; the cursor then stands on
         // "c", the head, which is removed under it.
         x.useHashIndex();
         fillThree(x, base);
         x.next();
         x.remove("c");
     }},
    {"IndexedOnAnElement",
     [](AssocArray<int>& x, int base) {
         fillThirty(x, base);
         stepOn(x, 5);
     }},
    {"IndexedOnAKeptChain",  // 25 and "k24" kept, then the walk goes on to 23
     [](AssocArray<int>& x, int base) {
         fillThirty(x, base);
         stepOn(x, 5);
         // The order matters: 25 is under the cursor and is kept first, and "k24", the next in the
         // list, joins it when removed.
         x.erase(x.find(25));
         x.remove("k24");
     }},
};

// An element's address and value, marked when it names another array.
Entry<int> entryOf(const Element<int>& e, const AssocArray<int>& x) {
    Entry<int> out = e.isIndex ? at(e.index, e.value) : at(std::string(e.key), e.value);
    // An element [2] that names another array comes out as the key " (wrong owner)", and so
    // compares unequal to the plain [2] expected.
    if (e.owner != &x) {
        out.isIndex = false;  // so that the mark counts for index elements too
        out.key += " (wrong owner)";
    }
    return out;
}

int valueAt(AssocArray<int>& x, const Entry<int>& address) {
    return address.isIndex ? x.get(address.index) : x.get(address.key.c_str());
}

// What can be seen of an array: its list, and where its cursor stands and goes on to.
struct ArrayState {
    std::vector<Entry<int>> entries;  // from head
    std::size_t size;
    bool indexed;
    bool cursorLinked;               // false before a walk and on a kept element
    std::vector<Entry<int>> walkOn;  // the cursor's element, then each one next() reaches

    friend bool operator==(const ArrayState& l, const ArrayState& r) {
        return l.entries == r.entries && l.size == r.size && l.indexed == r.indexed &&
               l.cursorLinked == r.cursorLinked && l.walkOn == r.walkOn;
    }
    friend void PrintTo(const ArrayState& s, std::ostream* os) {
        *os << ::testing::PrintToString(s.entries) << " size " << s.size
            << (s.indexed ? " indexed" : " plain") << (s.cursorLinked ? ", cursor linked" : "")
            << ", walk on " << ::testing::PrintToString(s.walkOn);
    }
};

// Walks the cursor to its end.
ArrayState stateOf(AssocArray<int>& x) {
    // The list and the cursor's place are recorded before next() moves the cursor, and nothing
    // rewinds it afterwards. A second call on the same array would thus report another state, so
    // callers keep the result.
    ArrayState s{{}, x.size(), x.usesHashIndex(), false, {}};
    for (const Element<int>& e : x) {
        s.entries.push_back(entryOf(e, x));
        s.cursorLinked = s.cursorLinked || &e == x.cursor;
    }
    // The cursor's own element goes in first, as next() would step past it. For OnAKeptChain with
    // base 0, entries is "d"=4, "a"=1, and walkOn is the kept "c"=3 followed by "a"=1.
    if (x.cursor != nullptr) s.walkOn.push_back(entryOf(*x.cursor, x));
    while (x.next()) s.walkOn.push_back(entryOf(*x.cursor, x));
    return s;
}

// Every element is found where it is linked, and insertions (growing any table) and
// removals go on working.
void expectWorking(AssocArray<int>& x) {
    for (auto it = x.begin(); it != x.end(); ++it) {
        // Comparing positions and not values shows that the lookup reaches the very node linked
        // here, not an equal one elsewhere.
        EXPECT_TRUE((it->isIndex ? x.find(it->index) : x.find(it->key)) == it) << it->value;
    }
    const std::size_t before = x.size();
    // These keys must not occur in the arrangements, or some of the writes would be updates and
    // the size below would not add up.
    for (int i = 0; i < 40; ++i) x[("new" + std::to_string(i)).c_str()] = i;
    for (int i = 0; i < 40; ++i) EXPECT_EQ(x.get(("new" + std::to_string(i)).c_str()), i);
    x.erase(x.begin());  // debug builds assert that it names this array
    x.remove("new0");
    // Forty insertions less two removals. The last key written, "new39", is at the front and goes
    // with erase(begin()); "new0" goes by its key.
    EXPECT_EQ(x.size(), before + 38);
    EXPECT_FALSE(x.contains("new39") || x.contains("new0"));
}

using Swapper = void (*)(AssocArray<int>&, AssocArray<int>&);
const std::pair<const char*, Swapper> swappers[] = {
    {"member", [](AssocArray<int>& x, AssocArray<int>& y) { x.swap(y); }},
    {"unqualified", [](AssocArray<int>& x, AssocArray<int>& y) { swap(x, y); }},
};

struct SwapPair {
    // The combined name is built at run time, so it is an owned string here, unlike the literals
    // in Arrangement.
    std::string name;
    Arrangement first;
    Arrangement second;
};

void PrintTo(const SwapPair& p, std::ostream* os) { *os << p.name; }

std::vector<SwapPair> everyPair() {
    std::vector<SwapPair> pairs;
    for (const Arrangement& f : arrangements) {
        for (const Arrangement& s : arrangements) {
            pairs.push_back({std::string(f.name) + "With" + s.name, f, s});
        }
    }
    return pairs;
}

class WholeArraySwap : public ::testing::TestWithParam<SwapPair> {
protected:
    // The state an arrangement has when built on its own, with no swap involved: the yardstick for
    // what each side should hold afterwards.
    static ArrayState fresh(const Arrangement& arrangement, int base) {
        AssocArray<int> x;
        arrangement.build(x, base);
        return stateOf(x);
    }
};

TEST_P(WholeArraySwap, ExchangesEverythingAsStdSwapDoes) {
    const SwapPair& p = GetParam();
    for (const auto& [name, swapper] : swappers) {
        SCOPED_TRACE(name);
        // The arrays are built anew for both swappers, since reading the state walks the cursors
        // on and expectWorking changes the lists.
        AssocArray<int> a;
        AssocArray<int> b;
        AssocArray<int> byStd;
        AssocArray<int> byStdOther;
        p.first.build(a, 0);
        p.first.build(byStd, 0);
        // The second array's values start from 100, so when both are built alike, a swap that did
        // nothing would still be noticed.
        p.second.build(b, 100);
        p.second.build(byStdOther, 100);
        const auto headOfB = b.begin();
        swapper(a, b);
        // Qualified, so that the standard library's swap, made of moves, serves as the comparison
        // for the container's own.
        std::swap(byStd, byStdOther);
        EXPECT_TRUE(a.begin() == headOfB);  // positions stay valid, in the other array

        const ArrayState stateA = stateOf(a);
        const ArrayState stateB = stateOf(b);
        ASSERT_EQ(stateA, stateOf(byStd));
        ASSERT_EQ(stateB, stateOf(byStdOther));
        ASSERT_EQ(stateA, fresh(p.second, 100));
        ASSERT_EQ(stateB, fresh(p.first, 0));
        // Comes after all comparisons because it inserts and removes elements.
        expectWorking(a);
        expectWorking(b);
    }
}

TEST_P(WholeArraySwap, WritesThroughACursorGoToTheArrayItNowBelongsTo) {
    const SwapPair& p = GetParam();
    for (const auto& [name, swapper] : swappers) {
        SCOPED_TRACE(name);
        AssocArray<int> a;
        AssocArray<int> b;
        p.first.build(a, 0);
        p.second.build(b, 100);
        swapper(a, b);
        // Each array takes a turn as the one written through, with the other watched for stray
        // writes.
        for (auto [x, other] : {std::pair(&a, &b), std::pair(&b, &a)}) {
            if (x->cursor == nullptr) continue;
            // Taken before the write. If the cursor's element still named the other array, entryOf
            // would mark the address and the lookup below would not find it.
            const Entry<int> address = entryOf(*x->cursor, *x);
            const auto otherBefore = entriesOf(*other);
            *x->cursor = 7777;
            // This holds for both kinds of cursor: a linked element is updated in place, and a
            // kept one inserts its address at the front again.
            EXPECT_EQ(valueAt(*x, address), 7777);
            EXPECT_EQ(entriesOf(*other), otherBefore);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Arrangements, WholeArraySwap, ::testing::ValuesIn(everyPair()), caseName);

class WholeArraySelfSwap : public ::testing::TestWithParam<Arrangement> {};

TEST_P(WholeArraySelfSwap, ChangesNothing) {
    for (const auto& [name, swapper] : swappers) {
        SCOPED_TRACE(name);
        AssocArray<int> a;
        GetParam().build(a, 0);
        swapper(a, a);
        // Built the same way but not swapped, this array supplies the expected state.
        AssocArray<int> again;
        GetParam().build(again, 0);
        EXPECT_EQ(stateOf(a), stateOf(again));
        expectWorking(a);
    }
}

INSTANTIATE_TEST_SUITE_P(Arrangements, WholeArraySelfSwap, ::testing::ValuesIn(arrangements),
                         caseName);

bool standsOnAKeptElement(const AssocArray<int>& x) {
    if (x.cursor == nullptr) return false;
    // A kept node is not reachable from head, so comparing addresses along the list decides it; a
    // kept node may well share its key with a linked one.
    for (const Element<int>& e : x) {
        if (&e == x.cursor) return false;
    }
    return true;
}

// A kept element writes through the array it names, which a move must change.
TEST(WholeArrayMove, WritesThroughAKeptCursorGoToTheArrayMovedTo) {
    for (const Arrangement& arrangement : arrangements) {
        for (const bool assign : {false, true}) {
            AssocArray<int> a;
            arrangement.build(a, 0);
            // Building is repeatable, so an arrangement without a kept cursor would fail this test
            // for the other value of `assign` too; break leaves just the inner loop.
            if (!standsOnAKeptElement(a)) break;
            SCOPED_TRACE(std::string(arrangement.name) + (assign ? " assigned" : " constructed"));
            const Entry<int> address = entryOf(*a.cursor, a);
            // The write of 5 will insert at the front, ahead of the values now linked. For
            // OnAKeptChain, which has "d"=4 and "a"=1 left, that makes 5, 4, 1.
            std::vector<int> expected{5};
            for (const Element<int>& e : a) expected.push_back(e.value);

            // An optional lets both ways of moving end in the same variable: one constructs it
            // from `a`, the other assigns to an array already there.
            std::optional<AssocArray<int>> b;
            if (assign) {
                b.emplace();
                fillKeptChain(*b, 500);  // a kept chain of its own, released
                *b = std::move(a);
            } else {
                b.emplace(std::move(a));
            }
            *b->cursor = 5;
            EXPECT_EQ(valueAt(*b, address), 5);
            // walk rewinds the cursor first, so it must follow the write and the lookup that rely
            // on where the cursor stands.
            EXPECT_EQ(walk(*b), expected);
            // NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move): the moved-from
            // state
            EXPECT_TRUE(a.empty());
            EXPECT_EQ(a.head, nullptr);
            EXPECT_EQ(a.cursor, nullptr);
            // Had the kept element gone on naming `a`, the 5 would have been inserted here.
            EXPECT_FALSE(address.isIndex ? a.contains(address.index)
                                         : a.contains(address.key.c_str()));
            // NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        }
    }
}

}  // namespace
