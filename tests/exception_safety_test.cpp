// Allocation failure at every point, what never allocates, and noexcept promises.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"
#include "counting_heap.hpp"

namespace {

// ---- noexcept promises -------------------------------------------------------------

// Declared only, for unevaluated operands; noexcept, like std::declval, so that only
// the call under test decides.
template <typename T>
AssocArray<T>& anArray() noexcept;
template <typename T>
const AssocArray<T>& aConstArray() noexcept;
template <typename Iterator>
Iterator& anIterator() noexcept;

template <typename T>
constexpr bool promisesHold() {
    using Array = AssocArray<T>;
    static_assert(noexcept(aConstArray<T>().contains(1)));
    static_assert(noexcept(aConstArray<T>().contains("k")));
    static_assert(noexcept(aConstArray<T>().contains(std::declval<std::string_view>())));
    static_assert(noexcept(aConstArray<T>().size()));
    static_assert(noexcept(aConstArray<T>().empty()));
    static_assert(noexcept(anArray<T>().next()));
    static_assert(noexcept(anArray<T>().reset()));
    static_assert(noexcept(anArray<T>().remove("k")));
    static_assert(noexcept(anArray<T>().remove(std::declval<std::string_view>())));
    static_assert(noexcept(anArray<T>().removeValue(std::declval<T>())));
    static_assert(noexcept(anArray<T>().clear()));

    static_assert(noexcept(anArray<T>().begin()));
    static_assert(noexcept(anArray<T>().end()));
    static_assert(noexcept(aConstArray<T>().begin()));
    static_assert(noexcept(aConstArray<T>().end()));
    static_assert(noexcept(aConstArray<T>().cbegin()));
    static_assert(noexcept(aConstArray<T>().cend()));
    static_assert(noexcept(++anIterator<typename Array::iterator>()));
    static_assert(noexcept(anIterator<typename Array::iterator>()++));
    static_assert(noexcept(*anIterator<typename Array::iterator>()));
    static_assert(noexcept(anIterator<typename Array::iterator>().operator->()));
    static_assert(noexcept(++anIterator<typename Array::const_iterator>()));
    static_assert(noexcept(anIterator<typename Array::const_iterator>()++));
    static_assert(noexcept(*anIterator<typename Array::const_iterator>()));
    static_assert(noexcept(typename Array::const_iterator(anIterator<typename Array::iterator>())));
    static_assert(noexcept(anIterator<typename Array::iterator>() ==
                           anIterator<typename Array::const_iterator>()));

    static_assert(std::is_nothrow_default_constructible_v<Array>);
    static_assert(std::is_nothrow_move_constructible_v<Array>);
    static_assert(std::is_nothrow_move_assignable_v<Array>);
    static_assert(std::is_nothrow_destructible_v<Array>);
    static_assert(std::is_nothrow_destructible_v<Element<T>>);
    static_assert(std::is_nothrow_constructible_v<Element<T>, Array*, std::int32_t>);
    return true;
}

static_assert(promisesHold<int>());
static_assert(promisesHold<char*>());
static_assert(promisesHold<double>());
static_assert(std::is_nothrow_default_constructible_v<IndexOutOfBound>);

// ---- allocation failure at every point ---------------------------------------------

// Two filled arrays; an operation may use either.
struct Arrays {
    AssocArray<int> a;
    AssocArray<int> b;
    Arrays() {
        a["a"] = 1;
        a[2] = 2;
        b["b"] = 3;
        b.next();
    }
};

struct AllocatingOp {
    const char* name;
    void (*run)(Arrays&);
    long points;  // allocations the operation makes when nothing fails
};

void PrintTo(const AllocatingOp& op, std::ostream* os) { *os << op.name; }

class AllocationFailure : public ::testing::TestWithParam<std::tuple<AllocatingOp, bool>> {};

TEST_P(AllocationFailure, LeavesBothArraysAsTheyWereAndLeaksNothing) {
    const AllocatingOp& op = std::get<0>(GetParam());
    const bool everyAfter = std::get<1>(GetParam());
    long points = 0;
    for (long n = 1;; ++n) {
        Arrays arrays;
        const auto beforeA = entriesOf(arrays.a);
        const auto beforeB = entriesOf(arrays.b);
        Element<int>* const cursorB = arrays.b.cursor;

        const long live = heap::live();
        const long made = heap::made();
        heap::failAt(n, everyAfter);
        const bool threw = heap::throwsBadAlloc([&] { op.run(arrays); });
        heap::stopFailing();
        const long liveAfter = heap::live();
        const long madeAfter = heap::made();

        if (!threw) {
            points = madeAfter - made;
            break;
        }
        ASSERT_EQ(liveAfter, live) << "leak after failing allocation " << n;
        ASSERT_EQ(entriesOf(arrays.a), beforeA) << "allocation " << n;
        ASSERT_EQ(entriesOf(arrays.b), beforeB) << "allocation " << n;
        ASSERT_EQ(arrays.a.count, static_cast<std::int32_t>(beforeA.size()));
        ASSERT_EQ(arrays.b.cursor, cursorB);
        ASSERT_LT(n, 100) << "the operation never stopped failing";
    }
    EXPECT_EQ(points, op.points) << "allocation points of " << op.name;
}

const AllocatingOp allocatingOps[] = {
    {"SubscriptByKey", [](Arrays& s) { static_cast<void>(s.a["k"]); }, 1},
    {"SubscriptByIndex", [](Arrays& s) { static_cast<void>(s.a[5]); }, 0},
    {"InsertByIndex", [](Arrays& s) { s.a[9] = 9; }, 1},
    {"InsertByKey", [](Arrays& s) { s.a["new"] = 9; }, 2},  // the handle's key, the node
    {"SetByKey", [](Arrays& s) { s.a.set("new", 9); }, 1},  // a node holds its key text
    {"UpdateByKey", [](Arrays& s) { s.a["a"] = 9; }, 1},
    {"UpdateByIndex", [](Arrays& s) { s.a[2] = 9; }, 0},
    {"HandleToHandleInsert", [](Arrays& s) { s.b[7] = s.a["a"]; }, 2},
    {"HandleCopy",
     [](Arrays& s) {
         const Element<int> handle = s.a["a"];
         const Element<int> copy(handle);
         static_cast<void>(copy);
     },
     2},
    {"SubscriptByView", [](Arrays& s) { static_cast<void>(s.a[std::string_view("k")]); }, 1},
    {"InsertByView", [](Arrays& s) { s.a[std::string_view("new")] = 9; }, 2},
    {"SetByView", [](Arrays& s) { s.a.set(std::string_view("new"), 9); }, 1},
    {"GetOrInsertMissByIndex", [](Arrays& s) { static_cast<void>(s.a.getOrInsert(9, 9)); }, 1},
    {"GetOrInsertMissByKey", [](Arrays& s) { static_cast<void>(s.a.getOrInsert("new", 9)); }, 1},
    {"GetOrInsertMissByView",
     [](Arrays& s) { static_cast<void>(s.a.getOrInsert(std::string_view("new"), 9)); }, 1},
    {"GetOrInsertHit",
     [](Arrays& s) {
         static_cast<void>(s.a.getOrInsert(2, 9));
         static_cast<void>(s.a.getOrInsert("a", 9));
         static_cast<void>(s.a.getOrInsert(std::string_view("a"), 9));
     },
     0},
    {"ArrayCopy", [](Arrays& s) { const AssocArray<int> copy(s.a); }, 2},
    {"ArrayCopyAssignment", [](Arrays& s) { s.b = s.a; }, 2},
};

INSTANTIATE_TEST_SUITE_P(EveryPoint, AllocationFailure,
                         ::testing::Combine(::testing::ValuesIn(allocatingOps), ::testing::Bool()),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) ? "_FailEveryAfter" : "_FailOnce");
                         });

TEST(AllocationFailure, InjectionIsLive) {
    heap::failAt(1, false);
    EXPECT_TRUE(heap::throwsBadAlloc([] { delete new int(1); }));
    EXPECT_FALSE(heap::throwsBadAlloc([] { delete new int(1); }));
    heap::stopFailing();
}

// ---- what never allocates ----------------------------------------------------------

class NoAllocation : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i) {
            a[i] = i;
            a[std::to_string(i).c_str()] = 10 + i;
        }
    }
    template <typename Op>
    long allocationsOf(Op&& op) {
        const long made = heap::made();
        op();
        return heap::made() - made;
    }
    AssocArray<int> a;
};

TEST_F(NoAllocation, LookupsReadsAndIndexWrites) {
    int sink = 0;
    EXPECT_EQ(allocationsOf([&] {
                  sink += a.get(2) + a.get("2");
                  sink += a.contains(3) + a.contains("9") + a.contains(-1);
                  sink += a[1];
                  a[1] = 5;
                  a.set(3, sink);
              }),
              0);
    EXPECT_EQ(a.get(1), 5);
}

TEST_F(NoAllocation, LookupsByViewAndGetOrInsertHits) {
    const std::string_view two("2x", 1);  // no terminator right after it
    const std::string_view longKey("longer than a short string buffer holds");
    a[longKey] = 1;
    int sink = 0;
    EXPECT_EQ(allocationsOf([&] {
                  sink += a.get(longKey) + std::as_const(a).get(longKey) + a.contains(longKey);
                  sink += a.getOrInsert(longKey, 0);
                  sink += a.get(two) + std::as_const(a).get(two);
                  sink += a.contains(two) + a.contains(std::string_view("9"));
                  sink += a.contains(std::string_view("2\0", 2));
                  sink += a.getOrInsert(1, 0) + a.getOrInsert("1", 0) + a.getOrInsert(two, 0);
                  ++a.getOrInsert(two, 0);
                  a.set(two, sink);
                  a.remove(std::string_view("3\0", 2));
                  a.remove(std::string_view("missing"));
                  a.remove(std::string_view("3"));
              }),
              0);
    EXPECT_EQ(a.size(), 8U);
    EXPECT_FALSE(a.contains("3"));
}

TEST_F(NoAllocation, Iteration) {
    long sum = 0;
    EXPECT_EQ(allocationsOf([&] {
                  for (Element<int>& e : a) ++e.value;
                  const AssocArray<int>& constArray = a;
                  for (const Element<int>& e : constArray) sum += e.value;
                  sum += std::count_if(a.cbegin(), a.cend(),
                                       [](const Element<int>& e) { return e.isIndex; });
                  sum += std::distance(a.begin(), a.end());
              }),
              0);
    EXPECT_EQ(sum, 60 + 4 + 8);
}

TEST_F(NoAllocation, ClearReleasesEveryBlockKeptOrLinked) {
    a.next();
    a.next();  // onto index 3
    a.removeValue(3);
    a.remove("2");  // its successor: kept too
    const long live = heap::live();
    EXPECT_EQ(allocationsOf([&] { a.clear(); }), 0);
    EXPECT_EQ(heap::live(), live - 8);  // one block per node, its key text included
    EXPECT_EQ(allocationsOf([&] { a.clear(); }), 0);
}

TEST_F(NoAllocation, CursorAndRemovals) {
    EXPECT_EQ(allocationsOf([&] {
                  a.next();
                  a.next();
                  a.remove("3");  // behind the cursor
                  a.removeValue(a.cursor->value);
                  a.removeValue(1234);
                  while (a.next()) {
                  }
                  a.reset();
              }),
              0);
    EXPECT_EQ(a.count, 6);
}

TEST_F(NoAllocation, Destruction) {
    std::optional<AssocArray<int>> copy(a);
    copy->next();
    copy->remove("3");
    EXPECT_EQ(allocationsOf([&] { copy.reset(); }), 0);
}

// ---- what removal releases ---------------------------------------------------------

class Footprint : public ::testing::TestWithParam<int> {};

// Parameter: how many steps the cursor has walked before the churn (0: at rest).
TEST_P(Footprint, StaysFlatOverInsertRemoveCycles) {
    AssocArray<int> a;
    a["keep"] = 1;
    a[1] = 2;
    for (int step = 0; step < GetParam(); ++step) a.next();
    const long live = heap::live();
    for (int i = 1000; i < 2000; ++i) {
        a["tmp"] = i;
        a[100] = i;
        a.remove("tmp");
        a.removeValue(i);
    }
    EXPECT_EQ(heap::live(), live);
    EXPECT_EQ(entriesOf(a), (std::vector{at(1, 2), at("keep", 1)}));
}

INSTANTIATE_TEST_SUITE_P(CursorSteps, Footprint, ::testing::Values(0, 1, 2));

TEST(Footprint, ElementsKeptForTheCursorGoAtResetAndWithTheArray) {
    const long live = heap::live();
    {
        AssocArray<int> a;
        for (int i = 0; i < 4; ++i) a[i] = i;
        a.next();
        a.removeValue(3);  // the head, under the cursor: kept
        a.removeValue(2);  // its old successor: kept
        const long kept = heap::live();
        a.reset();
        EXPECT_EQ(heap::live(), kept - 2);

        a.next();
        a.removeValue(1);
        a.removeValue(0);
        EXPECT_EQ(a.head, nullptr);
    }
    EXPECT_EQ(heap::live(), live);
}

TEST(Footprint, WalkingPastKeptElementsReleasesThem) {
    AssocArray<int> a;
    for (int i = 0; i < 4; ++i) a[i] = i;
    a.next();
    a.removeValue(3);
    a.removeValue(2);
    const long kept = heap::live();
    ASSERT_TRUE(a.next());  // onto the removed 2
    EXPECT_EQ(heap::live(), kept - 1);
    ASSERT_TRUE(a.next());  // onto the linked 1
    EXPECT_EQ(heap::live(), kept - 2);
    EXPECT_EQ(a.cursor->value, 1);
}

}  // namespace
