// Sorting, reversing, comparing and printing whole arrays.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"
#include "support/values.hpp"

namespace {

// ---- values, and what a comparator sees of an element ------------------------------

// Values repeat every seven elements, so that orderings by value have ties.
constexpr int distinctValues = 7;

// GoogleTest calls GetName once per type in the list, and the result replaces the bare number in
// the names of the typed tests.
struct ValueTypeName {
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, int> ? "int" : "charPointer";
    }
};

using ValueTypes = ::testing::Types<int, char*>;

// An element as a comparator sees it, linked or in a snapshot.
struct Shape {
    bool isIndex;
    std::int32_t index;
    // Borrowed from the element or the snapshot, so a Shape must not outlive it. The orderings
    // below read it only for key elements.
    const char* key;
    int rank;
};

template <typename T>
Shape shapeOf(const Element<T>& e) {
    return {e.isIndex, e.index, e.key, Values<T>::rank(e.value)};
}

template <typename T>
Shape shapeOf(const Entry<T>& e) {
    // The snapshot owns its key as a std::string, and c_str() points into it. The Shape is used up
    // within the comparison, while the entry is still there.
    return {e.isIndex, e.index, e.key.c_str(), Values<T>::rank(e.value)};
}

using Less = bool (*)(const Shape&, const Shape&);

struct Ordering {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture. The same function
    // orders both live elements and snapshots.
    Less less;
};

// Index elements tie with each other and with the empty key.
const char* textOf(const Shape& s) { return s.isIndex ? "" : s.key; }

// Index elements come before keys, then indexes go by number and keys by their bytes. For index 5
// against key "k1" the kinds differ, so the first line answers true. No two distinct elements of
// one array tie, which makes this order total.
bool indexThenKeyText(const Shape& a, const Shape& b) {
    if (a.isIndex != b.isIndex) return a.isIndex;
    return a.isIndex ? a.index < b.index : std::strcmp(a.key, b.key) < 0;
}

// Their positions matter: the cursor test below picks AllEqual as orderings[4], so an entry added
// before it would change what that test sorts by.
const Ordering orderings[] = {
    {"IndexThenKeyText", indexThenKeyText},
    {"KeyTextOnly",
     [](const Shape& a, const Shape& b) { return std::strcmp(textOf(a), textOf(b)) < 0; }},
    {"Value", [](const Shape& a, const Shape& b) { return a.rank < b.rank; }},
    {"ValueDescending", [](const Shape& a, const Shape& b) { return a.rank > b.rank; }},
    {"AllEqual", [](const Shape&, const Shape&) { return false; }},
};

// Turns an ordering on Shapes into the comparator on elements that sort expects. The function
// pointer is captured by value, so the result can be kept.
template <typename T>
auto onElements(Less less) {
    return
        [less](const Element<T>& x, const Element<T>& y) { return less(shapeOf(x), shapeOf(y)); };
}

// ---- arrays, and what is held across a reordering -----------------------------------

// n elements: every third an index, the others keys, both scattered so that no
// ordering matches the order of insertion.
template <typename T>
void fill(AssocArray<T>& a, int n) {
    for (int i = 0; i < n; ++i) {
        // 1009 is prime and larger than any n used here, so i * 389 gives a different remainder
        // for each i and no key repeats. For i = 3, 1167 % 1009 is 158.
        const int scattered = (i * 389) % 1009;
        // Multiplying by 5 runs through all seven values in a mixed order: 0, 5, 3, 1, 6, 4, 2,
        // and then again from 0.
        const T v = Values<T>::make((i * 5) % distinctValues);
        if (i % 3 == 0) {
            // The shift gives indexes on both sides of zero, from -500 to 508; the 158 of i = 3
            // becomes -342.
            a.set(scattered - 500, v);
        } else {
            a.set(("k" + std::to_string(scattered)).c_str(), v);
        }
    }
}

// Plain, or indexed with a table from the start.
template <typename T>
void prepare(AssocArray<T>& a, bool indexed) {
    // Callers run this before filling the array, so insertions already go through the chosen mode.
    // A plain array is left exactly as constructed.
    if (!indexed) return;
    a.useHashIndex();
    a.reserve(32);
}

const char* modeName(bool indexed) { return indexed ? "indexed" : "plain"; }

template <typename T>
struct Held {
    // Iterator, address and contents are kept separately, so a later check can tell a relinked
    // element from one that was copied elsewhere or had its value swapped.
    typename AssocArray<T>::iterator at;
    const Element<T>* node;
    Entry<T> was;
};

// Every element, in list order.
template <typename T>
std::vector<Held<T>> holdAll(AssocArray<T>& a) {
    std::vector<Held<T>> held;
    const auto entries = entriesOf(a);
    auto entry = entries.begin();
    // entriesOf lists in the same order as the iteration, so the two advance in step and each
    // iterator is stored beside its own snapshot.
    for (auto it = a.begin(); it != a.end(); ++it) held.push_back({it, &*it, *entry++});
    return held;
}

template <typename T>
void stableSortHeld(std::vector<Held<T>>& held, Less less) {
    // Compares the snapshots and not the live elements, so the expected order is worked out
    // independently of the array. Ties keep their list order, which is what the array's own sort
    // is held to.
    std::stable_sort(held.begin(), held.end(), [less](const Held<T>& x, const Held<T>& y) {
        return less(shapeOf(x.was), shapeOf(y.was));
    });
}

// The list is exactly the held nodes in this order, each unchanged and still where
// its iterator points.
template <typename T>
void expectLinkedAs(const AssocArray<T>& a, const std::vector<Held<T>>& order) {
    std::vector<Entry<T>> was;
    was.reserve(order.size());
    for (const Held<T>& h : order) was.push_back(h.was);
    EXPECT_EQ(entriesOf(a), was);
    // Has to stop the check on a mismatch: the loop below follows next once per expected element
    // and would run off the end of a shorter list.
    ASSERT_EQ(a.size(), order.size());
    const Element<T>* e = a.head;
    for (std::size_t i = 0; i < order.size(); ++i, e = e->next) {
        ASSERT_EQ(e, order[i].node) << "position " << i;
        // An iterator taken before the reordering must still lead to its own element, not to
        // whatever now stands at its old position.
        ASSERT_EQ(&*order[i].at, order[i].node) << "position " << i;
    }
    // After order.size() steps the list must end, so a surplus element or a cycle shows up here.
    EXPECT_EQ(e, nullptr);
}

template <typename T>
typename AssocArray<T>::const_iterator findEntry(const AssocArray<T>& a, const Entry<T>& e) {
    // An index and a key with the same digits are different elements, so the snapshot's kind
    // decides which lookup is asked.
    return e.isIndex ? a.find(e.index) : a.find(e.key);
}

// Every linked element is found where it is, by its index or key.
template <typename T>
::testing::AssertionResult findsEach(const AssocArray<T>& a) {
    std::size_t position = 0;
    for (auto it = a.begin(); it != a.end(); ++it, ++position) {
        // Compares positions, not contents, so a lookup that returned some other element with an
        // equal value would fail.
        if ((it->isIndex ? a.find(it->index) : a.find(it->key)) != it) {
            return ::testing::AssertionFailure() << "element " << position << " not found";
        }
    }
    return ::testing::AssertionSuccess();
}

// Erases the newest, the oldest and scattered others (each removal form), inserts 100
// more, and checks the list, the lookups and the walk against the same steps on a
// snapshot: a table whose neighbour records went wrong unlinks the wrong element.
template <typename T>
void expectStillWorks(AssocArray<T>& a) {
    ASSERT_TRUE(findsEach(a));
    std::vector<Entry<T>> model = entriesOf(a);
    std::vector<Entry<T>> gone;
    const std::size_t n = model.size();
    // Goes from the oldest to the newest, so removing position i leaves the smaller positions
    // still to be visited unchanged. With n = 0 the body does not run.
    for (std::size_t i = n; i-- > 0;) {
        // Goes on to the removal for the first and last positions, and for those with i % 7 == 3
        // or i % 5 == 1. In a long list 1, 3, 6 and 10 go, while 2, 4 and 5 stay.
        if (i != 0 && i + 1 != n && i % 7 != 3 && i % 5 != 1) continue;
        const Entry<T> e = model[i];
        // Keys at even positions go by remove, all others by iterator, so both ways of unlinking
        // are used on one list.
        if (!e.isIndex && i % 2 == 0) {
            a.remove(e.key.c_str());
        } else {
            a.erase(findEntry(std::as_const(a), e));
        }
        // The snapshot gives up the same position, which keeps it in step with the array for the
        // comparison below.
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
        gone.push_back(e);
    }
    for (int i = 0; i < 100; ++i) {
        const T v = Values<T>::make(i % distinctValues);
        if (i % 2 == 0) {
            // Outside the range that fill uses, as the "new" prefix is for keys, so these
            // insertions cannot bring back a removed element and spoil the last check.
            a[20000 + i] = v;
            // A new element goes to the front of the list, so the model inserts at its beginning.
            model.insert(model.begin(), at(20000 + i, v));
        } else {
            const std::string key = "new" + std::to_string(i);
            a[key] = v;
            model.insert(model.begin(), at(key, v));
        }
    }
    EXPECT_EQ(entriesOf(a), model);
    EXPECT_EQ(a.size(), model.size());
    // The walk uses the cursor rather than iterators, so it checks the links through next() as
    // well.
    EXPECT_EQ(walk(a).size(), model.size());
    EXPECT_TRUE(findsEach(a));
    // A removed element must not be found again, even after a hundred insertions that might have
    // reused its place.
    for (const Entry<T>& e : gone) EXPECT_EQ(findEntry(std::as_const(a), e), a.cend());
}

template <typename T>
class Order : public ::testing::Test {};
TYPED_TEST_SUITE(Order, ValueTypes, ValueTypeName);

// ---- sort -------------------------------------------------------------------------------

TYPED_TEST(Order, SortIsStableAndRelinksTheSameElements) {
    for (const bool indexed : {false, true}) {
        for (const int n : {0, 1, 2, 1000}) {
            for (const Ordering& o : orderings) {
                SCOPED_TRACE(std::string(modeName(indexed)) + ", " + std::to_string(n) +
                             " elements, by " + o.name);
                AssocArray<TypeParam> a;
                prepare(a, indexed);
                fill(a, n);
                // Held before the sort, so the expected order comes from the original list and the
                // checks can follow each element to its new place.
                auto held = holdAll(a);
                stableSortHeld(held, o.less);
                a.sort(onElements<TypeParam>(o.less));
                expectLinkedAs(a, held);
                EXPECT_EQ(a.usesHashIndex(), indexed);
                // Comes last in each round because it removes and inserts elements, after which
                // held no longer describes the list.
                expectStillWorks(a);
            }
        }
    }
}

struct Thrown {};

// Every call in turn throws; the elements stay linked once each, and every member
// works on them.
TYPED_TEST(Order, AComparatorThatThrowsLeavesEveryElementLinkedOnce) {
    constexpr int n = 64;
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(modeName(indexed));
        // Filled by a trial sort that does not throw. Its count sets how many times the test below
        // is repeated, with the exception at a different call each time.
        long calls = 0;
        {
            AssocArray<TypeParam> a;
            fill(a, n);
            a.sort([&calls](const Element<TypeParam>& x, const Element<TypeParam>& y) {
                ++calls;
                return shapeOf(x).rank < shapeOf(y).rank;
            });
        }
        // Makes sure the trial really compared more than 64 times, so that the loop covers
        // exceptions well into the sort.
        ASSERT_GT(calls, n);
        for (long k = 1; k <= calls; ++k) {
            SCOPED_TRACE("throws at call " + std::to_string(k));
            AssocArray<TypeParam> a;
            prepare(a, indexed);
            fill(a, n);
            // Records the nodes before the sort is interrupted, since the order they are left in
            // is not specified.
            auto held = holdAll(a);
            long call = 0;
            EXPECT_THROW(a.sort([&](const Element<TypeParam>& x, const Element<TypeParam>& y) {
                // Throws before giving an answer. For k = 1 the sort has no result at all to work
                // with; for k = calls it is stopped at its last comparison.
                if (++call == k) throw Thrown();
                return shapeOf(x).rank < shapeOf(y).rank;
            }),
                         Thrown);
            // Shows both that the k-th call was reached and that sort made no further comparison
            // after the exception.
            EXPECT_EQ(call, k);
            ASSERT_EQ(a.count, n);
            ASSERT_EQ(walk(a).size(), static_cast<std::size_t>(n));
            // The same nodes, once each, in some order.
            std::vector<const Element<TypeParam>*> linked;
            for (const Element<TypeParam>* e = a.head; e != nullptr; e = e->next) {
                linked.push_back(e);
            }
            std::vector<const Element<TypeParam>*> before;
            before.reserve(held.size());
            for (const auto& h : held) before.push_back(h.node);
            // std::less gives a total order on pointers even between separate allocations, where
            // the built-in < need not.
            std::sort(linked.begin(), linked.end(), std::less<>());
            std::sort(before.begin(), before.end(), std::less<>());
            // Once both are sorted by address, a lost, repeated or replaced node makes the lists
            // differ, whatever order the sort left behind.
            ASSERT_EQ(linked, before);
            ASSERT_TRUE(findsEach(a));
            // Keys are unique, so this order is total: one outcome from any start.
            stableSortHeld(held, indexThenKeyText);
            a.sort(onElements<TypeParam>(indexThenKeyText));
            expectLinkedAs(a, held);
            // The array must be fully usable after the failure, so it goes through the same
            // removals, insertions and lookups as after a normal sort.
            expectStillWorks(a);
        }
    }
}

// Sorted, reversed and all-equal inputs are the worst and the best cases of the runs
// sorted by insertion; a merge of two runs compares at most once per element it takes.
TEST(SortCost, ComparesAtMostNLogNAndHalfN) {
    for (const bool indexed : {false, true}) {
        // Several sizes sit at or next to a power of two, where the number of merge levels
        // changes: 8 needs three and 9 needs four.
        for (const int n : {2, 3, 7, 8, 9, 16, 17, 100, 1000}) {
            for (const int slope : {1, -1, 0}) {
                SCOPED_TRACE(std::string(modeName(indexed)) + ", " + std::to_string(n) +
                             " elements, slope " + std::to_string(slope));
                AssocArray<int> a;
                prepare(a, indexed);
                // Insertion is at the front, so slope 1 gives a list in descending order, -1 one
                // already ascending, and 0 one where all values tie.
                for (int i = 0; i < n; ++i) a[i] = slope * i;
                std::size_t calls = 0;
                a.sort([&calls](const Element<int>& x, const Element<int>& y) {
                    ++calls;
                    return x.value < y.value;
                });
                // Becomes the smallest power of two exponent that covers n. For n = 9 it is 4, so
                // the limit is 9 * 4 + 4 = 40 comparisons.
                std::size_t levels = 0;
                while ((std::size_t{1} << levels) < static_cast<std::size_t>(n)) ++levels;
                const auto size = static_cast<std::size_t>(n);
                EXPECT_LE(calls, size * levels + size / 2);
                // Fewer than n - 1 comparisons could not relate all n elements to one another, so
                // a lower count would mean that some were not looked at.
                EXPECT_GE(calls, size - 1);
                EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), [](const auto& x, const auto& y) {
                    return x.value < y.value;
                }));
            }
        }
    }
}

// ---- reverse --------------------------------------------------------------------------

TYPED_TEST(Order, ReverseGivesOldestFirstAndTwiceTheSameList) {
    for (const bool indexed : {false, true}) {
        for (const int n : {0, 1, 2, 1000}) {
            SCOPED_TRACE(std::string(modeName(indexed)) + ", " + std::to_string(n) + " elements");
            AssocArray<TypeParam> a;
            prepare(a, indexed);
            fill(a, n);
            const auto held = holdAll(a);
            a.reverse();
            // The same held nodes read backwards: reverse has to relink them, not move their
            // values about.
            expectLinkedAs(a, std::vector<Held<TypeParam>>(held.rbegin(), held.rend()));
            std::vector<TypeParam> oldestFirst;
            oldestFirst.reserve(static_cast<std::size_t>(n));
            // Repeats the value formula of fill in order of insertion, which is the order a
            // reversed list must be walked in.
            for (int i = 0; i < n; ++i)
                oldestFirst.push_back(Values<TypeParam>::make(i * 5 % distinctValues));
            EXPECT_EQ(walk(a), oldestFirst);
            a.reverse();
            expectLinkedAs(a, held);
            // Reversed a third time so that the removals and insertions that follow run on a
            // reversed list, not on one back in its original order.
            a.reverse();
            expectStillWorks(a);
        }
    }
}

// ---- the cursor ----------------------------------------------------------------------

// The cursor walked `steps` elements in, then `removed` elements from it on taken
// out: those stay kept for the cursor.
struct CursorScene {
    const char* name;
    int elements;
    // Number of next() calls. The first puts the cursor on the head, so 2 leaves it on the second
    // element.
    int steps;
    // Counted from the element under the cursor onwards. In ThreeOfSixKept these are the second,
    // third and fourth, which leaves three linked.
    int removed;
};

const CursorScene cursorScenes[] = {
    {"Empty", 0, 0, 0},
    {"EmptyWithOneKept", 1, 1, 1},
    {"OneUnderTheCursor", 1, 1, 0},
    {"OneLinkedOneKept", 2, 1, 1},
    {"ThreeOfSixKept", 6, 2, 3},
    {"AtTheEnd", 5, 5, 0},
};

TYPED_TEST(Order, SortAndReverseResetTheCursorAndReleaseWhatItKept) {
    using Array = AssocArray<TypeParam>;
    // Sorting by nothing leaves the order as it was, yet must still reset the cursor, so a
    // shortcut for input already in order would be caught.
    const std::pair<const char*, void (*)(Array&)> reorderings[] = {
        {"sort", [](Array& a) { a.sort(onElements<TypeParam>(indexThenKeyText)); }},
        {"sort by nothing", [](Array& a) { a.sort(onElements<TypeParam>(orderings[4].less)); }},
        {"reverse", [](Array& a) { a.reverse(); }},
    };
    for (const bool indexed : {false, true}) {
        for (const CursorScene& scene : cursorScenes) {
            for (const auto& [name, reorder] : reorderings) {
                SCOPED_TRACE(std::string(modeName(indexed)) + ", " + scene.name + ", " + name);
                Array a;
                prepare(a, indexed);
                fill(a, scene.elements);
                for (int i = 0; i < scene.steps; ++i) a.next();
                std::vector<Entry<TypeParam>> removed;
                const auto kept = static_cast<std::size_t>(scene.removed);
                // Stops on the count, so with nothing to remove it does not follow the cursor,
                // which is null in the Empty scene. The entries are copied out first because
                // erasing changes the links that this loop follows.
                for (const Element<TypeParam>* e = a.cursor; removed.size() < kept; e = e->next) {
                    removed.push_back(e->isIndex ? at(e->index, e->value)
                                                 : at(std::string(e->key), e->value));
                }
                // The first erased is the one under the cursor. The rest follow it in list order,
                // so each is the successor of an element already kept.
                for (const auto& e : removed) a.erase(findEntry(std::as_const(a), e));
                reorder(a);
                // With the cursor back at null, the walk below starts from the head of the new
                // order.
                EXPECT_EQ(a.cursor, nullptr);
                const std::size_t left = static_cast<std::size_t>(scene.elements - scene.removed);
                EXPECT_EQ(a.size(), left);
                std::vector<TypeParam> listed;
                for (const auto& e : entriesOf(a)) listed.push_back(e.value);
                EXPECT_EQ(listed.size(), left);
                // Elements kept for the cursor before the reordering must not turn up in the walk,
                // and none of the linked ones may be missing.
                EXPECT_EQ(walk(a), listed);
            }
        }
    }
}

// ---- == and != ---------------------------------------------------------------------------

void xTwoY(AssocArray<int>& a) {
    // Gives the list "y", 2, "x", as new elements go to the front.
    a["x"] = 1;
    a[2] = 2;
    a["y"] = 3;
}

struct Comparison {
    const char* name;
    // Fills both arrays from empty, so a case can differ in content, in order or in how it got
    // there.
    void (*build)(AssocArray<int>& a, AssocArray<int>& b);
    bool equal;
};

void PrintTo(const Comparison& c, std::ostream* os) { *os << c.name; }

const Comparison comparisons[] = {
    {"BothEmpty", [](AssocArray<int>&, AssocArray<int>&) {}, true},
    {"Same",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         xTwoY(a);
         xTwoY(b);
     },
     true},
    {"AValueDiffers",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         xTwoY(a);
         xTwoY(b);
         // The key is present, so only its value changes and its place in the list stays the same.
         b["x"] = 4;
     },
     false},
    {"SameElementsInAnotherOrder",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         xTwoY(a);
         // The opposite order of insertion gives "x", 2, "y". Equality depends on the order of the
         // list as well as on its elements.
         b["y"] = 3;
         b[2] = 2;
         b["x"] = 1;
     },
     false},
    {"OneLongerAtTheFront",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         xTwoY(a);
         xTwoY(b);
         // The newest element stands first, so the lists differ from their heads on.
         b[9] = 9;
     },
     false},
    {"OneLongerAtTheEnd",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         xTwoY(a);
         // Inserted before the common three, "z" ends up behind them. The lists match until a runs
         // out, so the comparison must notice that b goes on.
         b["z"] = 0;
         xTwoY(b);
     },
     false},
    {"EmptyAndNot", [](AssocArray<int>&, AssocArray<int>& b) { b[0] = 0; }, false},
    {"IndexAgainstTheSameKeyText",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         // Index 1 and key "1" look alike when written out but are different kinds of element.
         a[1] = 5;
         b["1"] = 5;
     },
     false},
    {"IndexesDiffer",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         a[1] = 5;
         b[-1] = 5;
     },
     false},
    {"KeysWithOneFingerprint",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         a["aasnk"] = 5;
         b["aa7bq"] = 5;
         // For a key element the index member holds its fingerprint. If these two stopped sharing
         // one, the case would pass without showing that == compares the text as well, so it fails
         // instead.
         ASSERT_EQ(a.head->index, b.head->index) << "no longer one fingerprint";
     },
     false},
    {"KeyAndItsPrefix",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         // One key continues where the other ends, so a comparison limited to the shorter length
         // would call them equal.
         a["aa7bqb"] = 5;
         b["aa7b"] = 5;
     },
     false},
    {"ModesAndCursorsDiffer",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         // a gets an index and has its cursor on its second element, while b is plain and
         // unwalked. Neither is part of an array's value.
         a.useHashIndex();
         a.reserve(8);
         xTwoY(a);
         a.next();
         a.next();
         xTwoY(b);
     },
     true},
    {"ElementsKeptForTheCursorDoNotCount",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         xTwoY(a);
         // Puts the cursor on "y", the head, so that removing "y" keeps it for the cursor. Only 2
         // and "x" remain linked, the same as in b.
         a.next();
         a.remove("y");
         b["x"] = 1;
         b[2] = 2;
     },
     true},
    {"ReorderedIntoTheSameOrder",
     [](AssocArray<int>& a, AssocArray<int>& b) {
         xTwoY(a);
         // Turns "y", 2, "x" into the list that b reaches by inserting in the opposite order, so
         // equality must not depend on the history.
         a.reverse();
         b["y"] = 3;
         b[2] = 2;
         b["x"] = 1;
     },
     true},
};

class WholeArrayEquality : public ::testing::TestWithParam<Comparison> {};

TEST_P(WholeArrayEquality, BothWaysAndBothOperators) {
    AssocArray<int> a;
    AssocArray<int> b;
    GetParam().build(a, b);
    const bool equal = GetParam().equal;
    EXPECT_EQ(a == b, equal);
    // The unequal lengths and kinds are built on one side only, so asking both ways round covers
    // each case from the other side too.
    EXPECT_EQ(b == a, equal);
    EXPECT_EQ(a != b, !equal);
    EXPECT_EQ(b != a, !equal);
    // An array compared with itself must be equal in every case, including those with a cursor set
    // or an element kept for it.
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(b != b);
}

INSTANTIATE_TEST_SUITE_P(Pairs, WholeArrayEquality, ::testing::ValuesIn(comparisons), caseName);

TEST(WholeArrayEquality, PointerValuesCompareByAddress) {
    // Two arrays with equal text at different addresses. As char* values they must compare
    // unequal, which a comparison by strcmp would miss.
    char one[] = "txt";
    char two[] = "txt";
    const std::pair<char*, char*> pairs[] = {
        {one, one}, {one, two}, {nullptr, nullptr}, {nullptr, one}};
    for (const auto& [x, y] : pairs) {
        AssocArray<char*> a;
        AssocArray<char*> b;
        a["k"] = x;
        b["k"] = y;
        EXPECT_EQ(a == b, x == y);
        EXPECT_EQ(a != b, x != y);
    }
}

// ---- printing ---------------------------------------------------------------------------

template <typename A>
std::string printed(const A& a) {
    std::ostringstream os;
    os << "<" << a << ">";  // nothing before or after it is touched
    return os.str();
}

TEST(WholeArrayPrinting, EveryElementInListOrderOnOneLine) {
    // Functions rather than finished arrays, so each case builds, prints and destroys its own.
    const std::pair<std::string (*)(), const char*> cases[] = {
        {[] { return printed(AssocArray<int>()); }, "<{}>"},
        {[] {
             AssocArray<int> a;
             // Index keys are printed bare and text keys in quotes, so 7 and "7" would not look
             // the same.
             a[7] = 1;
             a["dob"] = 23;
             return printed(a);
         },
         R"(<{["dob"] = 23, [7] = 1}>)"},
        {[] {
             AssocArray<int> a;
             a[-3] = 0;
             a[""] = 4;
             // Quotes inside a key are escaped, while the two UTF-8 bytes go through as they are.
             a["say \"hi\", \xC3\xA9"] = 5;
             return printed(a);
         },
         "<{[\"say \\\"hi\\\", \xC3\xA9\"] = 5, [\"\"] = 4, [-3] = 0}>"},
        {[] {
             AssocArray<int> a;
             a[1] = 1;
             a["two"] = 2;
             // Printing follows the list and not the time of insertion, so after the reversal the
             // oldest element comes first.
             a.reverse();
             return printed(a);
         },
         R"(<{[1] = 1, ["two"] = 2}>)"},
        {[] {
             static char name[] = "Tolbern";
             static char born[] = "23-nov-1972";
             AssocArray<char*> a;
             a[7] = name;
             a["dob"] = born;
             // A null pointer is printed as (null) without quotes, which tells it from a string
             // with that text.
             a["none"] = nullptr;
             return printed(a);
         },
         R"(<{["none"] = (null), ["dob"] = "23-nov-1972", [7] = "Tolbern"}>)"},
        {[] {
             AssocArray<std::string> a;
             // An empty string still gets its quotes, so the value stays visible.
             a[1] = "";
             a["s"] = "two words";
             return printed(a);
         },
         R"(<{["s"] = "two words", [1] = ""}>)"},
    };
    for (const auto& [print, expected] : cases) EXPECT_EQ(print(), expected);
}

// ---- only for values that have the operator ---------------------------------------------

struct NoEquality {
    // This type can be streamed but not compared, and NoStreaming is the reverse, so each operator
    // of the array is tested without the other.
    int n = 0;
    friend std::ostream& operator<<(std::ostream& os, const NoEquality& v) { return os << v.n; }
};

struct NoStreaming {
    int n = 0;
    friend bool operator==(const NoStreaming& a, const NoStreaming& b) { return a.n == b.n; }
};

// Chosen by default. The specialization below takes over only if comparing two const arrays is a
// valid expression.
template <typename A, typename = void>
struct HasEqual : std::false_type {};
template <typename A>
struct HasEqual<A, std::void_t<decltype(std::declval<const A&>() == std::declval<const A&>())>>
    : std::true_type {};

// Asked separately because C++17 does not derive != from ==.
template <typename A, typename = void>
struct HasUnequal : std::false_type {};
template <typename A>
struct HasUnequal<A, std::void_t<decltype(std::declval<const A&>() != std::declval<const A&>())>>
    : std::true_type {};

template <typename A, typename = void>
struct Streams : std::false_type {};
template <typename A>
struct Streams<A, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const A&>())>>
    : std::true_type {};

static_assert(HasEqual<AssocArray<int>>::value && HasUnequal<AssocArray<int>>::value);
static_assert(HasEqual<AssocArray<NoStreaming>>::value);
// Holds only if the array's == drops out of overload resolution for such values. An operator that
// was declared anyway and failed inside its body would be reported as present.
static_assert(!HasEqual<AssocArray<NoEquality>>::value);
static_assert(!HasUnequal<AssocArray<NoEquality>>::value);
static_assert(Streams<AssocArray<int>>::value && Streams<AssocArray<NoEquality>>::value);
static_assert(!Streams<AssocArray<NoStreaming>>::value);

// GoogleTest's printer takes either, with the operator or without it (an empty array:
// a full one would print its elements' bytes, padding included); == still compares
// where << is missing.
TEST(WholeArrayPrinting, GoogleTestPrintsArraysWithAndWithoutTheOperator) {
    AssocArray<NoEquality> streams;
    streams[1] = NoEquality{5};
    // Finding the value shows that GoogleTest went through the array's own operator.
    EXPECT_NE(::testing::PrintToString(streams).find('5'), std::string::npos);
    AssocArray<NoStreaming> silent;
    // Without the operator GoogleTest falls back to some text of its own, so the test asks only
    // that there is any.
    EXPECT_FALSE(::testing::PrintToString(silent).empty());
    AssocArray<NoStreaming> other;
    silent[1] = NoStreaming{5};
    other[1] = NoStreaming{5};
    EXPECT_TRUE(silent == other);
    other[1] = NoStreaming{6};
    EXPECT_TRUE(silent != other);
}

}  // namespace
