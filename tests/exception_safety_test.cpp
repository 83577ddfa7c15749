// Allocation failure at every point, what never allocates, and noexcept promises.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"
#include "counting_heap.hpp"

namespace {

// ---- noexcept promises -------------------------------------------------------------

template <typename T>
constexpr bool cursorAndRemovalNeverThrow() {
    using Array = AssocArray<T>;
    return noexcept(std::declval<const Array&>().contains(1))&& noexcept(
        std::declval<const Array&>().contains(
            "k"))&& noexcept(std::declval<Array&>()
                                 .next())&& noexcept(std::declval<Array&>()
                                                         .reset())&& noexcept(std::declval<Array&>()
                                                                                  .remove(
                                                                                      "k"))&& noexcept(std::declval<Array&>()
                                                                                                           .removeValue(
                                                                                                               std::declval<
                                                                                                                   T>()));
}

template <typename T>
constexpr bool lifetimeNeverThrows() {
    return std::is_nothrow_default_constructible_v<AssocArray<T>> &&
           std::is_nothrow_move_constructible_v<AssocArray<T>> &&
           std::is_nothrow_move_assignable_v<AssocArray<T>> &&
           std::is_nothrow_destructible_v<AssocArray<T>> &&
           std::is_nothrow_destructible_v<Element<T>> &&
           std::is_nothrow_constructible_v<Element<T>, AssocArray<T>*, std::int32_t>;
}

static_assert(cursorAndRemovalNeverThrow<int>() && cursorAndRemovalNeverThrow<char*>());
static_assert(cursorAndRemovalNeverThrow<double>());
static_assert(lifetimeNeverThrows<int>() && lifetimeNeverThrows<char*>());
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
