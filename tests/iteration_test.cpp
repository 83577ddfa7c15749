// Iterators over the linked elements, what they and find give, snapshots taken by
// value, and size, empty and clear.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"

namespace {

// ---- what the iterators are ------------------------------------------------------

template <typename T>
constexpr bool iteratorTypesHold() {
    using Array = AssocArray<T>;
    using It = typename Array::iterator;
    using ConstIt = typename Array::const_iterator;
    // The operands sit in decltype with std::declval, so no array is built and nothing runs. Each
    // check looks at a type alone, and a mismatch stops the build.
    static_assert(std::is_same_v<decltype(*std::declval<Array&>().begin()), Element<T>&>);
    static_assert(
        std::is_same_v<decltype(*std::declval<const Array&>().begin()), const Element<T>&>);
    static_assert(std::is_same_v<decltype(std::declval<const Array&>().end()), ConstIt>);
    static_assert(std::is_same_v<decltype(std::declval<Array&>().cbegin()), ConstIt>);
    static_assert(std::is_same_v<decltype(std::declval<Array&>().cend()), ConstIt>);
    static_assert(
        std::is_same_v<decltype(std::declval<const ConstIt&>().operator->()), const Element<T>*>);
    static_assert(std::is_same_v<typename std::iterator_traits<It>::iterator_category,
                                 std::forward_iterator_tag>);
    static_assert(std::is_same_v<typename std::iterator_traits<ConstIt>::value_type, Element<T>>);
    static_assert(std::is_convertible_v<It, ConstIt>);
    // Conversion runs one way only. A const_iterator that could turn back into an iterator would
    // give write access to the elements of a const array.
    static_assert(!std::is_constructible_v<It, ConstIt>);
    return true;
}
// The function's result is always true. Naming it here forces the template to be instantiated, and
// that is what makes its inner assertions fire for this value type.
static_assert(iteratorTypesHold<int>());
static_assert(iteratorTypesHold<char*>());

// ---- behaviour that must hold for int and pointer values ---------------------------

template <typename T>
void fillSix(AssocArray<T>& a);

// Declared without a general body, so a value type other than the two specialised below fails at
// link time instead of getting a meaningless value.
template <typename T>
T sample(int n);

template <>
int sample<int>(int n) {
    return n * 10;
}

// Pointer values compare by address, so the pool is static: the same n gives the same pointer in
// each call, and it stays valid after the function returns. n must be 0 to 9, since there is no
// bounds check.
template <>
char* sample<char*>(int n) {
    static char pool[10][4] = {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"};
    return pool[n];
}

// isIndex has to be tested before either field is used, because a string-keyed element carries a
// number in index too. The key text goes into a std::string, separate from the element's own
// buffer.
template <typename T>
Entry<T> entryOf(const Element<T>& e) {
    return e.isIndex ? at(e.index, e.value) : at(std::string(e.key), e.value);
}

// The pointer type follows the range: a const array gives const Element pointers, a mutable one
// plain pointers. The loop must bind by reference, since with a copy it would collect the address
// of the loop variable.
template <typename Range>
auto addressesOf(Range& range) {
    std::vector<decltype(&*range.begin())> out;
    for (auto& e : range) out.push_back(&e);
    return out;
}

// Records addresses through the array's own cursor rather than its iterators, which makes it an
// independent reference for them. It rewinds and moves that cursor, so a caller loses any position
// it had.
template <typename T>
std::vector<const Element<T>*> cursorWalk(AssocArray<T>& a) {
    std::vector<const Element<T>*> out;
    a.reset();
    while (a.next()) out.push_back(a.cursor);
    return out;
}

// The null test comes first because building a string_view from a null pointer is undefined.
// Comparing with a string_view compares the characters, not the addresses.
bool keyIs(const char* key, std::string_view text) { return key != nullptr && key == text; }

// GoogleTest makes a new fixture object for each test, so array starts empty each time. The tests
// reach the members through this-> because the base class depends on the type parameter.
template <typename T>
class Iterating : public ::testing::Test {
protected:
    static T v(int n) { return sample<T>(n); }
    AssocArray<T> array;
};

struct ValueTypeName {
    template <typename T>
    static std::string GetName(int) {
        // GoogleTest appends this to the suite name, so a failure names the value type and not its
        // position in the list.
        return std::is_same_v<T, int> ? "int" : "charPointer";
    }
};

using ValueTypes = ::testing::Types<int, char*>;
TYPED_TEST_SUITE(Iterating, ValueTypes, ValueTypeName);

TYPED_TEST(Iterating, VisitsTheElementsTheCursorWalksInItsOrder) {
    auto& a = this->array;
    EXPECT_TRUE(a.begin() == a.end());
    EXPECT_TRUE(a.cbegin() == a.cend());

    a["a"] = this->v(1);
    a[2] = this->v(2);
    a["c"] = this->v(3);
    a[4] = this->v(4);
    a["a"] = this->v(5);  // in place: no move to the front
    a.remove("c");
    a.set(-1, this->v(6));
    a.getOrInsert("g", this->v(7));

    std::vector<Entry<TypeParam>> seen;
    for (const Element<TypeParam>& e : a) seen.push_back(entryOf(e));
    // A new element goes to the front. The first four inserts give 4, "c", 2, "a"; removing "c"
    // and adding -1 and then "g" gives "g", -1, 4, 2, "a", with "a" still last but holding its new
    // value.
    EXPECT_EQ(seen, (std::vector{at("g", this->v(7)), at(-1, this->v(6)), at(4, this->v(4)),
                                 at(2, this->v(2)), at("a", this->v(5))}));

    const auto walked = cursorWalk(a);
    const auto& constArray = a;
    std::vector<const Element<TypeParam>*> viaCbegin;
    for (auto it = a.cbegin(); it != a.cend(); ++it) viaCbegin.push_back(&*it);
    const auto viaMutable = addressesOf(a);
    // The mutable walk yields pointers to non-const elements, so they are copied into a vector of
    // const pointers before the two can be compared.
    EXPECT_EQ(std::vector<const Element<TypeParam>*>(viaMutable.begin(), viaMutable.end()), walked);
    EXPECT_EQ(addressesOf(constArray), walked);
    EXPECT_EQ(viaCbegin, walked);
}

TYPED_TEST(Iterating, MutableIteratorsConvertToConstOnesAndCompareWithThem) {
    using Array = AssocArray<TypeParam>;
    auto& a = this->array;
    a[1] = this->v(1);
    a["b"] = this->v(2);

    typename Array::iterator it = a.begin();
    typename Array::const_iterator constIt = it;
    EXPECT_EQ(&*constIt, &*it);
    EXPECT_TRUE(constIt == it && it == constIt && constIt == a.cbegin());
    EXPECT_FALSE(constIt != it || it != constIt);

    // it starts on "b", the newer element. The postfix step leaves was on "b" and moves it to
    // index 1, whose value is checked below; one more step reaches the end.
    const typename Array::iterator was = it++;
    EXPECT_TRUE(was == constIt);
    EXPECT_TRUE(it != constIt && constIt != it);
    EXPECT_EQ(it->value, this->v(1));
    EXPECT_TRUE(++it == a.cend());
    EXPECT_TRUE(a.cend() == it);

    // Value-initialised forward iterators of one type must compare equal, even though they belong
    // to no array.
    EXPECT_TRUE(typename Array::iterator() == typename Array::iterator());
    EXPECT_TRUE(typename Array::const_iterator() == typename Array::const_iterator());
}

// Prefix gives the iterator itself, advanced; postfix a copy of where it was.
template <typename It, typename Array>
void expectIncrementResults(Array& a) {
    static_assert(std::is_same_v<decltype(++std::declval<It&>()), It&>);
    static_assert(std::is_same_v<decltype(std::declval<It&>()++), It>);
    using Pointer = typename std::iterator_traits<It>::pointer;
    // The node addresses are gathered first with a plain loop, so that each increment form below
    // can be checked against a known position.
    std::vector<Pointer> nodes;
    for (It it = a.begin(); it != a.end(); ++it) nodes.push_back(&*it);
    // A failed ASSERT returns from this helper only, which is enough to keep nodes[1] and nodes[2]
    // from being read out of range.
    ASSERT_EQ(nodes.size(), 3U);

    It it = a.begin();
    It& advanced = ++it;
    EXPECT_EQ(&advanced, &it);
    EXPECT_EQ(&*it, nodes[1]);
    const It was = it++;
    EXPECT_EQ(&*was, nodes[1]);
    EXPECT_EQ(&*it, nodes[2]);
    EXPECT_EQ(it.operator->(), nodes[2]);
    // The dereference applies to the position before the step, so this still reads the last node
    // while it itself moves to the end.
    EXPECT_EQ(&*it++, nodes[2]);
    EXPECT_TRUE(it == a.end());
    It other = a.begin();
    // Chaining two prefix steps works on one object only if the first returns a reference. If it
    // returned a copy, the second step would advance a temporary; the expected result is two nodes
    // on from the head.
    EXPECT_EQ(&*++ ++other, nodes[2]);
}

TYPED_TEST(Iterating, IncrementsGiveTheIteratorOrWhereItWas) {
    auto& a = this->array;
    a["a"] = this->v(1);
    a[2] = this->v(2);
    a["c"] = this->v(3);
    using Array = AssocArray<TypeParam>;
    expectIncrementResults<typename Array::iterator>(a);
    // std::as_const makes Array deduce as a const type, so begin() and end() inside the helper are
    // the const overloads.
    expectIncrementResults<typename Array::const_iterator>(std::as_const(a));
}

TYPED_TEST(Iterating, FindGivesAPositionThatIterationGoesOnFrom) {
    auto& a = this->array;
    fillSix(a);
    const auto& constArray = a;
    std::size_t position = 0;
    for (const Element<TypeParam>& e : constArray) {
        // The overload depends on the kind of element: an index looks up by number, a key by text.
        // Passing the index of a string-keyed element would search for a different entry.
        const auto found = e.isIndex ? a.find(e.index) : a.find(e.key);
        const auto constFound = e.isIndex ? constArray.find(e.index) : constArray.find(e.key);
        EXPECT_EQ(&*found, &e);
        EXPECT_TRUE(constFound == found);
        // With six elements, the one at position 2 must be 4 steps from the end and 2 from the
        // start. Together the two distances show that find returns a real place in the chain, not
        // a detached iterator.
        EXPECT_EQ(std::distance(found, a.end()), static_cast<std::ptrdiff_t>(6 - position));
        EXPECT_EQ(std::distance(a.begin(), found), static_cast<std::ptrdiff_t>(position));
        ++position;
    }
}

TYPED_TEST(Iterating, StandardAlgorithmsReadAndWriteThroughElements) {
    auto& a = this->array;
    a[1] = this->v(1);
    a["two"] = this->v(2);
    a[3] = this->v(3);
    a["four"] = this->v(4);

    const auto two = std::find_if(a.begin(), a.end(), [](const Element<TypeParam>& e) {
        return !e.isIndex && keyIs(e.key, "two");
    });
    ASSERT_TRUE(two != a.end());
    EXPECT_EQ(two->value, this->v(2));
    EXPECT_EQ(std::distance(a.begin(), a.end()), 4);
    // The order from the head is "four", 3, "two", 1, so "two" and 1 remain.
    EXPECT_EQ(std::distance(two, a.end()), 2);

    const auto& constArray = a;
    EXPECT_EQ(std::count_if(constArray.begin(), constArray.end(),
                            [](const Element<TypeParam>& e) { return e.isIndex; }),
              2);

    int n = 5;
    // n is captured by reference and grows by one per visit, so the values written also record the
    // visiting order: 5 for "four", then 6, 7 and 8 for index 1.
    std::for_each(a.begin(), a.end(),
                  [&n](Element<TypeParam>& e) { e.value = sample<TypeParam>(n++); });
    EXPECT_EQ(entriesOf(a), (std::vector{at("four", this->v(5)), at(3, this->v(6)),
                                         at("two", this->v(7)), at(1, this->v(8))}));

    // An element is also a handle: assigning to it updates it in place.
    std::for_each(a.begin(), a.end(), [](Element<TypeParam>& e) { e = sample<TypeParam>(9); });
    EXPECT_EQ(entriesOf(a), (std::vector{at("four", this->v(9)), at(3, this->v(9)),
                                         at("two", this->v(9)), at(1, this->v(9))}));
}

// ---- iterating by value ------------------------------------------------------------

// `for (auto e : a)` copies each element: a snapshot of its key and value, which the
// array never sees again, as a copy of a map's pair would be.
TYPED_TEST(Iterating, ByValueGivesSnapshotsThatTheArrayNeverSees) {
    auto& a = this->array;
    a["k"] = this->v(1);
    a[2] = this->v(2);
    const auto before = entriesOf(a);
    std::vector<TypeParam> read;
    for (auto e : a) {
        read.push_back(e);
        // Looks up the linked element behind the snapshot, so that each change made to the copy
        // below can be checked against what the array still holds.
        const Element<TypeParam>& node = e.isIndex ? *a.find(e.index) : *a.find(e.key);
        EXPECT_EQ(e.next, nullptr);
        EXPECT_EQ(e.owner, &a);
        if (!e.isIndex) {
            // The key pointers must differ while the text matches: the snapshot owns its own copy
            // of the key. A shared pointer would dangle once the element was removed.
            EXPECT_NE(e.key, node.key);
            EXPECT_STREQ(e.key, node.key);
        }
        e = this->v(5);
        auto again = e;  // a copy of a snapshot is one too
        again = this->v(6);
        EXPECT_EQ(static_cast<TypeParam>(e), this->v(5));
        EXPECT_EQ(static_cast<TypeParam>(again), this->v(6));
        EXPECT_EQ(again.next, nullptr);
        // Swapping exchanges the two snapshots' values. For int, e goes from 50 to 60 and again
        // from 60 to 50.
        swap(e, again);
        EXPECT_EQ(static_cast<TypeParam>(e), this->v(6));
        if constexpr (std::is_same_v<TypeParam, int>) {
            e += 10;
            ++again;
            // again was 50 after the swap and 51 after the prefix step. The postfix step returns
            // 51 and leaves 52, while e went from 60 to 70.
            EXPECT_EQ(again++, 51);
            EXPECT_EQ(static_cast<int>(e), 70);
            EXPECT_EQ(static_cast<int>(again), 52);
        }
        // Checked after all the writes above: the linked element still has the value it was given
        // before the loop.
        EXPECT_EQ(node.value, e.isIndex ? this->v(2) : this->v(1));
    }
    EXPECT_EQ(read, (std::vector{this->v(2), this->v(1)}));
    EXPECT_EQ(entriesOf(a), before);
    // The range constructor builds each TypeParam from an element, so this relies on the element's
    // conversion to its value type.
    EXPECT_EQ(std::vector<TypeParam>(a.cbegin(), a.cend()), read);  // each element read as T
}

TYPED_TEST(Iterating, ASnapshotOutlivesItsElementAndItsArray) {
    std::optional<Element<TypeParam>> snapshot;
    std::optional<Element<TypeParam>> ofTheSnapshot;
    {
        AssocArray<TypeParam> a;
        // The temporary string dies at the end of this statement, yet the key is found again
        // below, so the array has to keep its own copy of the text.
        a[std::string(40, 'g').c_str()] = this->v(3);
        a[4] = this->v(4);
        snapshot.emplace(*a.find(std::string(40, 'g')));
        a.remove(std::string(40, 'g'));
        // Copied after the source element was removed, so the text can come only from the first
        // snapshot.
        ofTheSnapshot.emplace(*snapshot);
        a[std::string(40, 'g').c_str()] = this->v(5);  // another element of that key
        EXPECT_EQ(static_cast<TypeParam>(*snapshot), this->v(3));
    }
    // The array has been destroyed by now. These reads work only if the snapshots hold their value
    // and key themselves and do not go through the array.
    EXPECT_EQ(static_cast<TypeParam>(*snapshot), this->v(3));
    EXPECT_EQ(static_cast<TypeParam>(*ofTheSnapshot), this->v(3));
    EXPECT_EQ(snapshot->key, std::string(40, 'g'));
    EXPECT_EQ(ofTheSnapshot->key, std::string(40, 'g'));
    *snapshot = this->v(6);
    EXPECT_EQ(static_cast<TypeParam>(*snapshot), this->v(6));
}

// ---- iteration leaves the cursor alone ---------------------------------------------

struct CursorPlace {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing and so
    // convert to one.
    void (*place)(AssocArray<int>&);
    std::vector<int> linked;      // what iteration yields, from head
    std::vector<int> restOfWalk;  // what next() yields from there
};

// Rewinds, then steps until the cursor is on the first element with this value, or until the walk
// ends if there is none. cursor is read only after next() has returned true.
void walkTo(AssocArray<int>& a, int value) {
    a.reset();
    while (a.next() && a.cursor->value != value) {
    }
}

// The array behind each row is built from keys "a" to "e" with values 1 to 5, and newer elements
// come first, so the full order is 5, 4, 3, 2, 1.
const CursorPlace cursorPlaces[] = {
    {"BeforeAWalk", [](AssocArray<int>&) {}, {5, 4, 3, 2, 1}, {5, 4, 3, 2, 1}},
    {"MidWalk", [](AssocArray<int>& a) { walkTo(a, 4); }, {5, 4, 3, 2, 1}, {3, 2, 1}},
    {"AtTheEnd", [](AssocArray<int>& a) { walkTo(a, 1); }, {5, 4, 3, 2, 1}, {}},
    {"OnARemovedElement",
     [](AssocArray<int>& a) {
         // The cursor rests on "c" when it is removed. Iteration skips it at once, while the walk
         // still continues from it to 2 and 1.
         walkTo(a, 3);
         a.remove("c");
     },
     {5, 4, 2, 1},
     {2, 1}},
    {"OnARemovedElementAndItsRemovedSuccessor",
     [](AssocArray<int>& a) {
         // Removing "b" after "c" leaves 5, 4, 1 linked, yet the walk still yields 2 first: the
         // removed "c" keeps its old link to "b", and the cursor follows that link.
         walkTo(a, 3);
         a.remove("c");
         a.remove("b");
     },
     {5, 4, 1},
     {2, 1}},
};

TEST(IteratingBesideTheCursor, LeavesItWhereItWasAndTheWalkGoesOn) {
    for (const CursorPlace& c : cursorPlaces) {
        SCOPED_TRACE(c.name);
        AssocArray<int> a;
        for (const char* key : {"a", "b", "c", "d", "e"}) a[key] = key[0] - 'a' + 1;
        c.place(a);
        // Kept so that the address can be compared after three kinds of iteration: a range loop,
        // std::distance and std::find_if.
        const Element<int>* const cursor = a.cursor;

        std::vector<int> linked;
        for (const Element<int>& e : a) linked.push_back(e.value);
        const AssocArray<int>& constArray = a;
        EXPECT_EQ(std::distance(constArray.begin(), constArray.end()),
                  static_cast<std::ptrdiff_t>(c.linked.size()));
        // The predicate never matches, so the search visits all the linked elements. The cast
        // discards a result that is of no interest here.
        static_cast<void>(
            std::find_if(a.begin(), a.end(), [](const Element<int>&) { return false; }));

        EXPECT_EQ(linked, c.linked);
        EXPECT_EQ(a.cursor, cursor);
        std::vector<int> rest;
        while (a.next()) rest.push_back(a.cursor->value);
        // The walk is not rewound first, so it shows what remains from the place the row chose and
        // not the whole array.
        EXPECT_EQ(rest, c.restOfWalk);
    }
}

// ---- invalidation ------------------------------------------------------------------

TYPED_TEST(Iterating, AHeldIteratorOutlivesInsertions) {
    auto& a = this->array;
    a["x"] = this->v(1);
    a[2] = this->v(2);
    a["z"] = this->v(3);
    const auto first = a.begin();
    const auto middle = std::next(first);
    // The end iterator is also taken before the insertions, and must still stop the loop below
    // afterwards.
    const auto end = a.end();
    const Element<TypeParam>* const element = &*middle;

    for (int i = 0; i < 20; ++i) a[100 + i] = this->v(4);
    a["new"] = this->v(5);
    a.set("set", this->v(6));
    a.getOrInsert(7, this->v(7));
    a["x"] = this->v(8);

    EXPECT_EQ(&*middle, element);
    std::vector<Entry<TypeParam>> fromFirst;
    for (auto it = first; it != end; ++it) fromFirst.push_back(entryOf(*it));
    EXPECT_EQ(fromFirst,
              (std::vector{at("z", this->v(3)), at(2, this->v(2)), at("x", this->v(8))}));
    EXPECT_TRUE(end == a.end());
    // Twenty indices, "new", "set" and 7 are 23 new elements, all in front of first. Writing to
    // "x" updates an existing element and adds none.
    EXPECT_EQ(std::distance(a.begin(), first), 23);
}

// The elements from head: keys at even positions, indices at odd ones.
template <typename T>
void fillSix(AssocArray<T>& a) {
    // Counts down because each insert goes to the front. The element made from n therefore ends at
    // position n, with sample(n) as its value: "a", 1, "c", 3, "e", 5.
    for (int n = 5; n >= 0; --n) {
        if (n % 2 == 0) {
            a[std::string(1, static_cast<char>('a' + n)).c_str()] = sample<T>(n);
        } else {
            a[n] = sample<T>(n);
        }
    }
}

enum class RemovalBy { keyOrValue, erase, removeIf };

// held[position] must still be linked when this is called, so a position may appear only once in a
// removal list. e refers to the element itself, which means its own key or value is passed to the
// call that removes it.
template <typename T>
void removeAt(AssocArray<T>& a, const std::vector<typename AssocArray<T>::iterator>& held,
              std::size_t position, RemovalBy by) {
    const Element<T>& e = *held[position];
    switch (by) {
        case RemovalBy::keyOrValue:
            if (e.isIndex) {
                a.removeValue(e.value);  // values are distinct: only this element goes
            } else {
                a.remove(e.key);
            }
            break;
        case RemovalBy::erase:
            a.erase(held[position]);
            break;
        case RemovalBy::removeIf:
            // Matches by address, so exactly one element can satisfy the predicate, whatever its
            // key or value. The returned count confirms it.
            EXPECT_EQ(a.removeIf([&e](const Element<T>& x) { return &x == &e; }), 1U);
            break;
    }
}

// Parameter: how each element goes, and whether the array keeps a hash index (then 14
// more elements, older than the six held, make its table).
template <typename T>
void expectHeldIteratorsValid(RemovalBy by, bool indexed) {
    // Positions from head, removed in this order.
    const std::vector<std::vector<std::size_t>> removals = {
        {0}, {5}, {2}, {3}, {1, 4}, {4, 1}, {0, 2, 4}, {5, 3, 1}, {0, 1, 2, 3, 4}};
    for (const auto& removed : removals) {
        AssocArray<T> a;
        if (indexed) {
            a.useHashIndex();
            // These go in before the six, so they end up behind them. Their value, sample(9),
            // differs from sample(0) to sample(5), which keeps removal by value from touching
            // them.
            for (int i = 0; i < 14; ++i) a[1000 + i] = sample<T>(9);
        }
        fillSix(a);
        std::vector<typename AssocArray<T>::iterator> held;
        // Stops at six, so only the elements from fillSix are held even when the older ones follow
        // them.
        for (auto it = a.begin(); held.size() < 6; ++it) held.push_back(it);
        const auto before = entriesOf(a);

        for (const std::size_t position : removed) removeAt(a, held, position, by);

        for (std::size_t p = 0; p < held.size(); ++p) {
            // An iterator to a removed element may not be used, so only the survivors are
            // followed.
            if (std::find(removed.begin(), removed.end(), p) != removed.end()) continue;
            SCOPED_TRACE(::testing::Message()
                         << "held at " << p << ", removed " << ::testing::PrintToString(removed));
            std::vector<Entry<T>> suffix;
            // Builds the expected rest from the entries recorded before the removals. With 1 and 4
            // removed and p at 2, it is "c", 3, 5, then the 14 older elements if the array is
            // indexed.
            for (std::size_t q = p; q < before.size(); ++q) {
                if (std::find(removed.begin(), removed.end(), q) == removed.end()) {
                    suffix.push_back(before[q]);
                }
            }
            std::vector<Entry<T>> fromHeld;
            for (auto it = held[p]; it != a.end(); ++it) fromHeld.push_back(entryOf(*it));
            EXPECT_EQ(fromHeld, suffix);
        }
    }
}

TYPED_TEST(Iterating, RemovingOtherElementsLeavesHeldIteratorsValid) {
    for (const bool indexed : {false, true}) {
        // Three ways of removing, each with and without the hash index, since the links have to
        // stay intact on each route.
        for (const auto& [name, by] : {std::pair{"by key or value", RemovalBy::keyOrValue},
                                       std::pair{"by erase", RemovalBy::erase},
                                       std::pair{"by removeIf", RemovalBy::removeIf}}) {
            SCOPED_TRACE(::testing::Message() << name << (indexed ? ", indexed" : ", plain"));
            expectHeldIteratorsValid<TypeParam>(by, indexed);
        }
    }
}

// Takes the next iterator first, then removes by the element's own key text, which
// the removal releases with the element.
template <typename T, typename Remove>
void removeKeyedAsItGoes(AssocArray<T>& a, Remove remove) {
    for (auto it = a.begin(); it != a.end();) {
        // Taken before the removal, which invalidates it. The successor stays usable because
        // removing one element leaves iterators to the others valid.
        const auto following = std::next(it);
        if (!it->isIndex) remove(a, it->key);
        it = following;
    }
}

// From head: "traps", 1, "shrewdnesses", 3, "flagmen", 5, "confinements", 7, values
// sample(0) to sample(7). The first two keys share their fingerprints with the last
// two, so a removal that read its key text again after releasing the element would
// compare freed bytes.
template <typename T>
void fillWithEqualFingerprints(AssocArray<T>& a) {
    // Each round inserts an odd index and then a key in front of it. The first round stores 7
    // under index 7 and 6 under "confinements"; the last stores 0 under "traps", which ends at the
    // head.
    int n = 7;
    for (const char* key : {"confinements", "flagmen", "shrewdnesses", "traps"}) {
        a[n] = sample<T>(n);
        --n;
        a[key] = sample<T>(n);
        --n;
    }
}

TYPED_TEST(Iterating, ALoopRemovesElementsByTheirOwnKeyAsItGoes) {
    using Array = AssocArray<TypeParam>;
    void (*const forms[])(Array&, const char*) = {
        [](Array& a, const char* key) { a.remove(key); },
        [](Array& a, const char* key) { a.remove(std::string_view(key)); },
    };
    for (const auto remove : forms) {
        for (const bool cursorOnARemovedElement : {false, true}) {
            SCOPED_TRACE(cursorOnARemovedElement ? "cursor on a removed element"
                                                 : "cursor at rest");
            Array a;
            fillWithEqualFingerprints(a);
            // For a string-keyed element, index holds the fingerprint. These checks confirm that
            // the pairs really collide; without that the test would pass but no longer cover the
            // case it is built for.
            ASSERT_EQ(a.find("traps")->index, a.find("flagmen")->index);
            ASSERT_EQ(a.find("shrewdnesses")->index, a.find("confinements")->index);
            if (cursorOnARemovedElement) {
                a.next();
                a.next();
                a.next();  // onto "shrewdnesses"
            }
            removeKeyedAsItGoes(a, remove);
            EXPECT_EQ(entriesOf(a), (std::vector{at(1, this->v(1)), at(3, this->v(3)),
                                                 at(5, this->v(5)), at(7, this->v(7))}));
            std::vector<TypeParam> rest;
            while (a.next()) rest.push_back(a.cursor->value);
            const std::vector<TypeParam> linked{this->v(1), this->v(3), this->v(5), this->v(7)};
            // The cursor had already passed index 1 when it stopped on "shrewdnesses", so 3, 5 and
            // 7 remain. A cursor at rest starts from the head and gives all four.
            EXPECT_EQ(rest, cursorOnARemovedElement
                                ? std::vector<TypeParam>(linked.begin() + 1, linked.end())
                                : linked);
        }
    }
}

TYPED_TEST(Iterating, ALoopCanRemoveEveryElement) {
    auto& a = this->array;
    for (const char* key : {"p", "q", "r"}) a[key] = this->v(1);
    // Puts the cursor on "r", the head, so the first removal in the loop takes the element under
    // the cursor.
    a.next();
    removeKeyedAsItGoes(a,
                        [](AssocArray<TypeParam>& target, const char* key) { target.remove(key); });
    EXPECT_TRUE(a.begin() == a.end());
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(walk(a), std::vector<TypeParam>{});
}

// ---- size, empty and clear ---------------------------------------------------------

TYPED_TEST(Iterating, SizeAndEmptyCountTheLinkedElements) {
    auto& a = this->array;
    // Checks size(), empty() and the length of the chain together, so a counter that drifted from
    // the links would show up at the step that caused it.
    const auto expectSize = [&a](std::size_t n) {
        EXPECT_EQ(a.size(), n);
        EXPECT_EQ(a.empty(), n == 0);
        EXPECT_EQ(static_cast<std::size_t>(std::distance(a.begin(), a.end())), n);
    };
    expectSize(0);
    a["k"] = this->v(1);
    expectSize(1);
    a["k"] = this->v(2);
    a.set("k", this->v(3));
    expectSize(1);
    a[1] = this->v(1);
    // Index 1 already exists, so its value stays sample(1) and the offered one is dropped. The
    // removal by value further down depends on that.
    a.getOrInsert(1, this->v(9));
    expectSize(2);
    // The text "1" and the number 1 are different keys, so this adds a third element.
    a.getOrInsert("1", this->v(4));
    expectSize(3);
    a.remove("missing");
    expectSize(3);
    a.next();
    a.remove("1");  // kept for the cursor, but no longer counted
    expectSize(2);
    a.removeValue(this->v(1));
    a.removeValue(this->v(3));
    expectSize(0);
}

TYPED_TEST(Iterating, ClearReleasesEverythingAndRewindsTheCursor) {
    auto& a = this->array;
    for (int n = 1; n <= 5; ++n) a[n] = this->v(n);
    a["k"] = this->v(6);
    a.next();
    a.next();
    a.next();  // onto index 4
    a.removeValue(this->v(4));
    a.removeValue(this->v(3));  // its successor: kept along its old link
    // The cursor's element was removed two steps earlier but is still held for it. This confirms
    // that clear() below has unlinked elements to release, not just linked ones.
    ASSERT_NE(a.cursor, nullptr);

    a.clear();  // LeakSanitizer and valgrind check that the kept elements went too
    EXPECT_EQ(a.head, nullptr);
    EXPECT_EQ(a.cursor, nullptr);
    EXPECT_EQ(a.count, 0);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(a.begin() == a.end());
    EXPECT_FALSE(a.contains("k") || a.contains(1));
    // With nothing linked, next() reports false and leaves the cursor null, so a failed step does
    // not disturb a later walk.
    EXPECT_FALSE(a.next());
    EXPECT_EQ(a.cursor, nullptr);

    a["k"] = this->v(7);
    a[1] = this->v(8);
    // After the clear, a walk begins at the new head, index 1, which was inserted last.
    ASSERT_TRUE(a.next());
    EXPECT_EQ(a.cursor, a.head);
    EXPECT_EQ(a.cursor->value, this->v(8));
    EXPECT_EQ(walk(a), (std::vector{this->v(8), this->v(7)}));
    EXPECT_EQ(a.size(), 2U);
}

// Whatever the table held goes with the elements; the mode stays.
TYPED_TEST(Iterating, ClearForgetsEveryElementWithTheHashIndexToo) {
    auto& a = this->array;
    a.useHashIndex();
    // Stores each number both as an index and as text, 40 elements in all. The values are taken
    // modulo 10 to stay within the range sample accepts.
    for (int n = 0; n < 20; ++n) {
        a[n] = this->v(n % 10);
        a[std::to_string(n).c_str()] = this->v(n % 10);
    }
    a.clear();
    EXPECT_TRUE(a.usesHashIndex());
    for (int n = 0; n < 20; ++n) {
        EXPECT_FALSE(a.contains(n) || a.contains(std::to_string(n)));
        EXPECT_TRUE(a.find(n) == a.end() && a.find(std::to_string(n)) == a.end());
    }
    // Reuses keys that were present before the clear. A leftover table entry for either would lead
    // to a released element instead of creating a new one.
    a[7] = this->v(1);
    a["7"] = this->v(2);
    EXPECT_EQ(entriesOf(a), (std::vector{at("7", this->v(2)), at(7, this->v(1))}));
    EXPECT_EQ(a.get(7), this->v(1));
}

TYPED_TEST(Iterating, ClearOnAnEmptyOrClearedArrayChangesNothing) {
    auto& a = this->array;
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.cursor, nullptr);
    a[1] = this->v(1);
    a.clear();
    // The second call meets an array that has been filled and emptied, a different state from the
    // one never used at the top.
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.head, nullptr);
}

TYPED_TEST(Iterating, AClearedArrayIsUsableAsANewOne) {
    auto& a = this->array;
    a["a"] = this->v(1);
    a[2] = this->v(2);
    a.next();
    a.clear();
    a["a"] = this->v(3);
    // Index 2 existed before the clear with sample(2). Getting sample(4) shows that it was
    // inserted anew and not found.
    a.getOrInsert(2, this->v(4));
    a.set("c", this->v(5));
    EXPECT_EQ(entriesOf(a),
              (std::vector{at("c", this->v(5)), at(2, this->v(4)), at("a", this->v(3))}));
    EXPECT_EQ(a.size(), 3U);

    // The copy is made before the original is cleared, and must keep its three elements: it owns
    // its own and shares none with the source.
    AssocArray<TypeParam> copy(a);
    a.clear();
    EXPECT_EQ(entriesOf(copy),
              (std::vector{at("c", this->v(5)), at(2, this->v(4)), at("a", this->v(3))}));
    // Assigning from an empty array has to drop the elements the target already holds, not leave
    // them in place.
    copy = a;
    EXPECT_TRUE(copy.empty());
}

}  // namespace
