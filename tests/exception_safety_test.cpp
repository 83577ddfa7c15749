// Allocation and copy failure at every point, what never allocates, the blocks each
// array holds, value types whose copy throws or that are over-aligned, and noexcept
// promises.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"
#include "support/heap.hpp"
#include "support/values.hpp"

namespace {

// What Wide is for: its nodes need the aligned forms of new and delete.
#if !defined(__clang_analyzer__)
static_assert(alignof(Element<Wide>) > __STDCPP_DEFAULT_NEW_ALIGNMENT__);
#endif

// ---- noexcept promises -------------------------------------------------------------

// Declared only, for unevaluated operands; noexcept, like std::declval, so that only
// the call under test decides.
template <typename T>
AssocArray<T>& anArray() noexcept;
template <typename T>
const AssocArray<T>& aConstArray() noexcept;
template <typename Iterator>
Iterator& anIterator() noexcept;

struct NothrowPredicate {
    template <typename E>
    bool operator()(const E&) const noexcept {
        return true;
    }
};
struct ThrowingPredicate {
    template <typename E>
    bool operator()(const E&) const {
        return true;
    }
};

template <typename T>
constexpr bool promisesHold() {
    using Array = AssocArray<T>;
    using It = typename Array::iterator;
    using ConstIt = typename Array::const_iterator;
    static_assert(noexcept(aConstArray<T>().contains(1)));
    static_assert(noexcept(aConstArray<T>().contains("k")));
    static_assert(noexcept(aConstArray<T>().contains(std::declval<std::string_view>())));
    static_assert(noexcept(aConstArray<T>().size()));
    static_assert(noexcept(aConstArray<T>().empty()));
    static_assert(noexcept(aConstArray<T>().usesHashIndex()));
    static_assert(noexcept(anArray<T>().next()));
    static_assert(noexcept(anArray<T>().reset()));
    static_assert(noexcept(anArray<T>().remove("k")));
    static_assert(noexcept(anArray<T>().remove(std::declval<std::string_view>())));
    static_assert(noexcept(anArray<T>().removeValue(std::declval<T>())));
    static_assert(noexcept(anArray<T>().clear()));

    static_assert(noexcept(anArray<T>().find(1)));
    static_assert(noexcept(anArray<T>().find("k")));
    static_assert(noexcept(anArray<T>().find(std::declval<std::string_view>())));
    static_assert(noexcept(anArray<T>().find(std::declval<const std::string&>())));
    static_assert(noexcept(aConstArray<T>().find(1)));
    static_assert(noexcept(aConstArray<T>().find("k")));
    static_assert(noexcept(aConstArray<T>().find(std::declval<std::string_view>())));
    static_assert(noexcept(anArray<T>().erase(anIterator<It>())));
    static_assert(noexcept(anArray<T>().erase(anIterator<ConstIt>())));
    static_assert(noexcept(anArray<T>().removeIf(NothrowPredicate())));
    // These may throw, so they must be allowed to.
    static_assert(!noexcept(anArray<T>().removeIf(ThrowingPredicate())));
    static_assert(!noexcept(anArray<T>().useHashIndex()));

    static_assert(noexcept(anArray<T>().begin()));
    static_assert(noexcept(anArray<T>().end()));
    static_assert(noexcept(aConstArray<T>().begin()));
    static_assert(noexcept(aConstArray<T>().end()));
    static_assert(noexcept(aConstArray<T>().cbegin()));
    static_assert(noexcept(aConstArray<T>().cend()));
    static_assert(noexcept(++anIterator<It>()));
    static_assert(noexcept(anIterator<It>()++));
    static_assert(noexcept(*anIterator<It>()));
    static_assert(noexcept(anIterator<It>().operator->()));
    static_assert(noexcept(++anIterator<ConstIt>()));
    static_assert(noexcept(anIterator<ConstIt>()++));
    static_assert(noexcept(*anIterator<ConstIt>()));
    static_assert(noexcept(ConstIt(anIterator<It>())));
    static_assert(noexcept(anIterator<It>() == anIterator<ConstIt>()));

    static_assert(std::is_nothrow_default_constructible_v<Array>);
    static_assert(std::is_nothrow_move_constructible_v<Array>);
    static_assert(std::is_nothrow_move_assignable_v<Array>);
    static_assert(std::is_nothrow_swappable_v<Array>);
    static_assert(std::is_nothrow_destructible_v<Array>);
    static_assert(std::is_nothrow_destructible_v<Element<T>>);
    static_assert(std::is_nothrow_constructible_v<Element<T>, Array*, std::int32_t>);
    return true;
}

static_assert(promisesHold<int>());
static_assert(promisesHold<char*>());
static_assert(promisesHold<double>());
static_assert(promisesHold<Fragile>());
static_assert(promisesHold<Wide>());
static_assert(std::is_nothrow_default_constructible_v<IndexOutOfBound>);

// ---- the arrays an operation works on ------------------------------------------------

// The i-th element fill() inserts: an index (100 + i) for an even i, else a key
// ("k" + i); value i. One block, the node, as set() makes no handle.
template <typename T>
void putNth(AssocArray<T>& a, int i) {
    if (i % 2 == 0) {
        a.set(100 + i, i);
    } else {
        a.set(("k" + std::to_string(i)).c_str(), i);
    }
}

// n elements, alternately an index (100 + i) and a key ("k" + i), values i.
template <typename T>
void fill(AssocArray<T>& a, int n) {
    for (int i = 0; i < n; ++i) putNth(a, i);
}

template <typename T>
struct Arrays {
    AssocArray<T> a;  // plain: ["a"]=1, [2]=2
    AssocArray<T> b;  // plain: ["b"]=3, the cursor on it
    AssocArray<T> c;  // indexed, 19 elements: the next insertion makes the table
    AssocArray<T> d;  // indexed, 24 linked and 1 kept, 32 slots: the next insertion grows
    AssocArray<T> e;  // indexed, 21 elements: room in the table
    AssocArray<T> f;  // plain, 21 elements: indexing it makes a table
    AssocArray<T> g;  // indexed, empty: no table yet

    Arrays() {
        a["a"] = 1;
        a[2] = 2;
        b["b"] = 3;
        b.next();
        for (AssocArray<T>* indexed : {&c, &d, &e, &g}) indexed->useHashIndex();
        fill(c, 19);
        fill(d, 24);
        d.next();
        d.remove("k23");  // under the cursor: kept
        d.set("last", 24);
        fill(e, 21);
        fill(f, 21);
    }

    template <typename Visit>
    void each(Visit visit) {
        for (AssocArray<T>* array : {&a, &b, &c, &d, &e, &f, &g}) visit(*array);
    }
};

// What can be seen of an array from outside.
template <typename T>
struct Seen {
    std::vector<Entry<T>> entries;
    std::int32_t count;
    const Element<T>* cursor;
    bool indexed;

    friend bool operator==(const Seen& x, const Seen& y) {
        return x.entries == y.entries && x.count == y.count && x.cursor == y.cursor &&
               x.indexed == y.indexed;
    }
    friend void PrintTo(const Seen& s, std::ostream* os) {
        *os << ::testing::PrintToString(s.entries) << " count " << s.count << " cursor "
            << static_cast<const void*>(s.cursor) << (s.indexed ? " indexed" : " plain");
    }
};

template <typename T>
std::vector<Seen<T>> seen(Arrays<T>& s) {
    std::vector<Seen<T>> out;
    s.each([&out](const AssocArray<T>& a) {
        out.push_back({entriesOf(a), a.count, a.cursor, a.usesHashIndex()});
    });
    return out;
}

// Every linked element is found where it is, by its index or its key.
template <typename T>
bool findsEveryElement(const AssocArray<T>& a) {
    for (auto it = a.begin(); it != a.end(); ++it) {
        if ((it->isIndex ? a.find(it->index) : a.find(it->key)) != it) return false;
    }
    return a.find("missing") == a.end() && a.find(-12345) == a.end();
}

// ---- failure at every point: allocations, and copies of a Fragile --------------------

struct AllocationFaults {
    static void arm(long n, bool everyAfter) { heap::failAt(n, everyAfter); }
    static void disarm() { heap::stopFailing(); }
    static long made() { return heap::made(); }
    template <typename Op>
    static bool refused(Op&& op) {
        return heap::throwsBadAlloc(op);
    }
};

struct CopyFaults {
    static void arm(long n, bool everyAfter) { copies::failAt(n, everyAfter); }
    static void disarm() { copies::stopFailing(); }
    static long made() { return copies::counted().copies; }
    template <typename Op>
    static bool refused(Op&& op) {
        try {
            op();
        } catch (const CopyRefused&) {
            return true;
        }
        return false;
    }
};

template <typename T>
using Body = void (*)(Arrays<T>&);

struct FallibleOp {
    const char* name;
    Body<int> onInt;
    Body<Fragile> onFragile;
    Body<Wide> onWide;
    long allocations;   // when nothing fails
    bool copiesValues;  // of T: a Fragile's copy can fail in it

    // One body for every value type: a generic lambda without captures converts to each.
    template <typename Generic>
    FallibleOp(const char* opName, Generic body, long allocationPoints, bool copying)
        : name(opName),
          onInt(body),
          onFragile(body),
          onWide(body),
          allocations(allocationPoints),
          copiesValues(copying) {}

    template <typename T>
    Body<T> on() const {
        if constexpr (std::is_same_v<T, int>) {
            return onInt;
        } else if constexpr (std::is_same_v<T, Fragile>) {
            return onFragile;
        } else {
            return onWide;
        }
    }
};

void PrintTo(const FallibleOp& op, std::ostream* os) { *os << op.name; }

// Fails the first, second, ... fault point of the operation in turn; each time the
// fault must come out, with every array as it was, and no block left behind once
// they are gone. Gives the number of points the operation went through when nothing
// failed. The operation is then run again on the arrays it failed on: it must go
// through as many points as on fresh ones, so that nothing it made before the
// failure (a table grown in advance) stays in use.
template <typename T, typename Faults>
void failEveryPoint(Body<T> op, bool everyAfter, long& points) {
    std::vector<long> pointsAfterFailure;
    pointsAfterFailure.reserve(100);  // before the counts of live blocks
    for (long n = 1;; ++n) {
        const long live = heap::live();
        const long wrong = heap::mismatches();
        bool refused = false;
        {
            Arrays<T> arrays;
            const auto before = seen(arrays);
            const long made = Faults::made();
            Faults::arm(n, everyAfter);
            refused = Faults::refused([&] { op(arrays); });
            Faults::disarm();
            points = Faults::made() - made;
            if (refused) {
                ASSERT_EQ(seen(arrays), before) << "point " << n;
                bool found = true;
                arrays.each(
                    [&found](const AssocArray<T>& a) { found = found && findsEveryElement(a); });
                ASSERT_TRUE(found) << "a lookup fails after point " << n;
                const long madeAgain = Faults::made();
                op(arrays);
                pointsAfterFailure.push_back(Faults::made() - madeAgain);
            }
        }
        ASSERT_EQ(heap::live(), live) << "a block left behind, point " << n;
        ASSERT_EQ(heap::mismatches(), wrong) << "point " << n;
        if (!refused) break;
        ASSERT_LT(n, 100) << "the operation never stopped failing";
    }
    for (std::size_t n = 0; n < pointsAfterFailure.size(); ++n) {
        EXPECT_EQ(pointsAfterFailure[n], points) << "run again after a failure at point " << n + 1;
    }
}

enum class ValueKind { plain, fragile, wide };

const char* nameOf(ValueKind kind) {
    switch (kind) {
        case ValueKind::plain:
            return "Int";
        case ValueKind::fragile:
            return "Fragile";
        case ValueKind::wide:
            return "Wide";
    }
    return "?";
}

void PrintTo(ValueKind kind, std::ostream* os) { *os << nameOf(kind); }

class AllocationFailure : public ::testing::TestWithParam<std::tuple<FallibleOp, bool, ValueKind>> {
};

TEST_P(AllocationFailure, LeavesEveryArrayAsItWasAndLeaksNothing) {
    const auto& [op, everyAfter, kind] = GetParam();
    long points = -1;
    switch (kind) {
        case ValueKind::plain:
            failEveryPoint<int, AllocationFaults>(op.on<int>(), everyAfter, points);
            break;
        case ValueKind::fragile:
            failEveryPoint<Fragile, AllocationFaults>(op.on<Fragile>(), everyAfter, points);
            break;
        case ValueKind::wide:
            failEveryPoint<Wide, AllocationFaults>(op.on<Wide>(), everyAfter, points);
            break;
    }
    EXPECT_EQ(points, op.allocations) << "allocation points of " << op.name;
}

class CopyFailure : public ::testing::TestWithParam<std::tuple<FallibleOp, bool>> {};

TEST_P(CopyFailure, LeavesEveryArrayAsItWasAndLeaksNothing) {
    const auto& [op, everyAfter] = GetParam();
    long points = -1;
    failEveryPoint<Fragile, CopyFaults>(op.on<Fragile>(), everyAfter, points);
    if (op.copiesValues) {
        EXPECT_GT(points, 0) << op.name << " copies a value: the harness injected nothing";
    } else {
        EXPECT_EQ(points, 0) << op.name;
    }
}

// An optimiser may leave out a block that is made and released unread; one whose
// address has escaped must be made.
const void* volatile escaped = nullptr;

template <typename T>
void use(const Element<T>& e) {
    escaped = e.key;
}

// A node's snapshot; an index node's when the key is null.
template <typename T>
void snapshotOf(AssocArray<T>& a, const char* key) {
    const Element<T> snapshot = key != nullptr ? *a.find(key) : *a.find(2);
    use(snapshot);
}

// A value of the array's own type as an lvalue: a write of it copies, where one of a
// temporary would move it in, and these operations are about the copies.
template <typename T>
const T& nine(const Arrays<T>&) {
    static const T value(9);
    return value;
}

const FallibleOp fallibleOps[] = {
    {"SubscriptByKey", [](auto& s) { use(s.a["k"]); }, 1, false},
    {"SubscriptByIndex", [](auto& s) { use(s.a[5]); }, 0, false},
    {"InsertByIndex", [](auto& s) { s.a[9] = nine(s); }, 1, true},
    {"InsertByKey", [](auto& s) { s.a["new"] = nine(s); }, 2, true},  // the handle's key, the node
    {"SetByKey", [](auto& s) { s.a.set("new", nine(s)); }, 1, true},  // a node holds its key text
    {"UpdateByKey", [](auto& s) { s.a["a"] = nine(s); }, 1, true},
    {"UpdateByIndex", [](auto& s) { s.a[2] = nine(s); }, 0, true},
    {"HandleToHandleInsert", [](auto& s) { s.b[7] = s.a["a"]; }, 2, true},
    {"HandleCopy",
     [](auto& s) {
         const auto handle = s.a["a"];
         const auto copy(handle);  // NOLINT(performance-unnecessary-copy-initialization)
         use(copy);
     },
     2, false},
    {"SubscriptByView", [](auto& s) { use(s.a[std::string_view("k")]); }, 1, false},
    {"InsertByView", [](auto& s) { s.a[std::string_view("new")] = nine(s); }, 2, true},
    {"SetByView", [](auto& s) { s.a.set(std::string_view("new"), nine(s)); }, 1, true},
    {"GetOrInsertMissByIndex", [](auto& s) { static_cast<void>(s.a.getOrInsert(9, nine(s))); }, 1,
     true},
    {"GetOrInsertMissByKey", [](auto& s) { static_cast<void>(s.a.getOrInsert("new", nine(s))); }, 1,
     true},
    {"GetOrInsertMissByView",
     [](auto& s) { static_cast<void>(s.a.getOrInsert(std::string_view("new"), nine(s))); }, 1,
     true},
    {"GetOrInsertHit",
     [](auto& s) {
         static_cast<void>(s.a.getOrInsert(2, nine(s)));
         static_cast<void>(s.a.getOrInsert("a", nine(s)));
         static_cast<void>(s.a.getOrInsert(std::string_view("a"), nine(s)));
     },
     0, false},
    {"ArrayCopy", [](auto& s) { const auto copy(s.a); }, 2, true},
    {"ArrayCopyAssignment", [](auto& s) { s.b = s.a; }, 2, true},
    {"CompoundAssignmentThroughAHandle", [](auto& s) { s.a["a"] += 1; }, 1, false},
    {"SwapThroughHandles", [](auto& s) { swap(s.a["a"], s.b["b"]); }, 2, false},
    {"NodeSnapshot", [](auto& s) { snapshotOf(s.a, "a"); }, 1, true},
    {"IndexNodeSnapshot", [](auto& s) { snapshotOf(s.a, nullptr); }, 0, true},
    {"SnapshotOfASnapshot",
     [](auto& s) {
         const auto snapshot = *s.a.find("a");
         const auto again(snapshot);  // NOLINT(performance-unnecessary-copy-initialization)
         use(again);
     },
     2, true},
    {"KeptElementCopy",  // a handle to the kept element's key
     [](auto& s) {
         const auto copy = *s.d.cursor;
         use(copy);
     },
     1, false},
    {"IterationByValue",
     [](auto& s) {
         for (auto e : s.e) use(e);  // NOLINT(performance-for-range-copy)
     },
     10, true},

    // Members that neither allocate nor copy a value.
    {"Find",
     [](auto& s) {
         static_cast<void>(s.a.find("a") == s.a.end() || s.e.find(std::string_view("k3"))->isIndex);
     },
     0, false},
    {"Erase", [](auto& s) { s.e.erase(s.e.find("k3")); }, 0, false},
    {"EraseUnderTheCursor", [](auto& s) { s.b.erase(s.b.begin()); }, 0, false},
    {"RemoveIf",
     [](auto& s) { s.d.removeIf([](const auto& e) { return !e.isIndex || e.index == 104; }); }, 0,
     false},
    {"ComparisonOfHandles", [](auto& s) { static_cast<void>(s.a["a"] == s.e["k3"]); }, 2, false},
    {"SwapOfNodes", [](auto& s) { swap(*s.e.find(100), *s.d.find("k5")); }, 0, false},
    {"RemoveValueCopiesItsArgument",
     [](auto& s) {
         const auto& value = s.a.get(2);
         s.a.removeValue(value);
     },
     0, true},

    // The hash index.
    {"UseHashIndexUnderTwenty", [](auto& s) { s.a.useHashIndex(); }, 0, false},
    {"UseHashIndex", [](auto& s) { s.f.useHashIndex(); }, 1, false},
    {"UseHashIndexAgain", [](auto& s) { s.e.useHashIndex(); }, 0, false},
    {"InsertMakingTheTable", [](auto& s) { s.c.set(1000, nine(s)); }, 2, true},
    {"InsertByKeyMakingTheTable", [](auto& s) { s.c["new"] = nine(s); }, 3, true},
    {"GetOrInsertMakingTheTable",
     [](auto& s) { static_cast<void>(s.c.getOrInsert("new", nine(s))); }, 2, true},
    {"InsertGrowingTheTable", [](auto& s) { s.d.set("new", nine(s)); }, 2, true},
    {"InsertByViewGrowingTheTable", [](auto& s) { s.d[std::string_view("new")] = nine(s); }, 3,
     true},
    {"InsertByIndexGrowingTheTable", [](auto& s) { s.d[1000] = nine(s); }, 2, true},
    {"InsertIntoTheTable", [](auto& s) { s.e.set(1000, nine(s)); }, 1, true},
    {"HandleToHandleIntoTheTable", [](auto& s) { s.e["new"] = s.d["k3"]; }, 3, true},
    {"UpdateThroughTheTable", [](auto& s) { s.e["k3"] = nine(s); }, 1, true},
    {"GetOrInsertHitThroughTheTable",
     [](auto& s) {
         static_cast<void>(s.e.getOrInsert("k3", nine(s)));
         static_cast<void>(s.e.getOrInsert(100, nine(s)));
     },
     0, false},
    // One element short of the table: a hit must not make it.
    {"UpdateBeforeTheTable", [](auto& s) { s.c.set("k1", nine(s)); }, 0, true},
    {"UpdateByIndexBeforeTheTable", [](auto& s) { s.c.set(100, nine(s)); }, 0, true},
    {"GetOrInsertHitBeforeTheTable",
     [](auto& s) {
         static_cast<void>(s.c.getOrInsert(100, nine(s)));
         static_cast<void>(s.c.getOrInsert("k1", nine(s)));
         static_cast<void>(s.c.getOrInsert(std::string_view("k3"), nine(s)));
     },
     0, false},
    {"IndexedArrayCopy", [](auto& s) { const auto copy(s.e); }, 22, true},
    {"IndexedArrayWithKeptCopy", [](auto& s) { const auto copy(s.d); }, 25, true},
    {"IndexedOverPlainCopyAssignment", [](auto& s) { s.a = s.e; }, 22, true},
    {"PlainOverIndexedCopyAssignment", [](auto& s) { s.e = s.a; }, 2, true},
    {"IndexedOverIndexedCopyAssignment", [](auto& s) { s.c = s.d; }, 25, true},
    {"ReserveWithoutTheIndex", [](auto& s) { s.a.reserve(1000); }, 0, false},
    {"ReserveOnAnEmptyIndexedArray", [](auto& s) { s.g.reserve(1); }, 1, false},
    {"ReserveMakingTheTableBelowTwenty", [](auto& s) { s.c.reserve(20); }, 1, false},
    {"ReserveGrowingTheTable", [](auto& s) { s.d.reserve(25); }, 1, false},
    {"ReserveGrowingTheTableByFar", [](auto& s) { s.e.reserve(5000); }, 1, false},
    {"ReserveWithinTheTable",
     [](auto& s) {
         s.d.reserve(24);
         s.e.reserve(3);
         s.e.reserve(0);
         s.g.reserve(0);
     },
     0, false},
};

// The operation, whether every allocation after the first fails too, and the value type.
const auto allocationFailureName = [](const auto& row) {
    return std::string(std::get<0>(row.param).name) +
           (std::get<1>(row.param) ? "_FailEveryAfter_" : "_FailOnce_") +
           nameOf(std::get<2>(row.param));
};

// The operation, and whether every copy after the first fails too.
const auto copyFailureName = [](const auto& row) {
    return std::string(std::get<0>(row.param).name) +
           (std::get<1>(row.param) ? "_FailEveryAfter" : "_FailOnce");
};

INSTANTIATE_TEST_SUITE_P(EveryPoint, AllocationFailure,
                         ::testing::Combine(::testing::ValuesIn(fallibleOps), ::testing::Bool(),
                                            ::testing::Values(ValueKind::plain, ValueKind::fragile,
                                                              ValueKind::wide)),
                         allocationFailureName);

INSTANTIATE_TEST_SUITE_P(EveryPoint, CopyFailure,
                         ::testing::Combine(::testing::ValuesIn(fallibleOps), ::testing::Bool()),
                         copyFailureName);

TEST(AllocationFailure, InjectionIsLive) {
    heap::failAt(1, false);
    const auto allocate = [] {
        int* const block = new int(1);
        escaped = block;
        delete block;
    };
    EXPECT_TRUE(heap::throwsBadAlloc(allocate));
    EXPECT_FALSE(heap::throwsBadAlloc(allocate));
    heap::stopFailing();
}

// What the fuzzer arms around each call.
TEST(AllocationFailure, ASpanReportsWhatItsThreadAllocated) {
    heap::arm(2);
    int* const kept = new int(1);
    escaped = kept;
    EXPECT_TRUE(heap::throwsBadAlloc([] { escaped = new int(2); }));
    const heap::Report report = heap::disarm();
    delete kept;
    EXPECT_TRUE(report.refused);
    EXPECT_EQ(report.allocations, 2);
    EXPECT_EQ(report.live, 1);
    EXPECT_FALSE(heap::disarm().refused);
}

TEST(AllocationFailure, ARequestOverTheLimitIsRefused) {
    heap::refuseOver(heap::largest);
    EXPECT_TRUE(heap::throwsBadAlloc([] { escaped = new char[heap::largest + 1]; }));
    heap::refuseOver(SIZE_MAX);
}

TEST(CopyFailure, ASpanCountsCopiesAndMovesAndFailsTheChosenOne) {
    FragileMoves source(1);
    copies::arm(2);
    const FragileMoves copy(source);
    EXPECT_THROW(FragileMoves taken(std::move(source)), CopyRefused);
    const copies::Report report = copies::disarm();
    EXPECT_TRUE(report.refused);
    EXPECT_EQ(report.counts.copies, 1);
    EXPECT_EQ(report.counts.moves, 1);
    EXPECT_EQ(report.counts.made, 0);
    // cppcheck-suppress accessMoved ; a failed move leaves its source alone
    EXPECT_EQ(source.n, 1);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(copy.n, 1);
}

// Mismatched releases that tests make on purpose.
long expectedMismatches = 0;

// Called through a pointer the compiler cannot follow, since the misuse is the point.
void (*volatile singleRelease)(void*) noexcept = &::operator delete;

TEST(AllocationFailure, AMismatchedReleaseIsSeen) {
    const long wrong = heap::mismatches();
    const long live = heap::live();
    void* const aligned = ::operator new(64, std::align_val_t(64));
    singleRelease(aligned);  // kept and counted, never freed the wrong way
    EXPECT_EQ(heap::mismatches(), wrong + 1);
    ::operator delete(aligned, std::align_val_t(64));
    char* const text = new char[4];
    singleRelease(text);
    EXPECT_EQ(heap::mismatches(), wrong + 2);
    delete[] text;
    EXPECT_EQ(heap::live(), live);
    EXPECT_EQ(heap::mismatches(), wrong + 2);
    expectedMismatches += 2;
}

template <typename Op>
long allocationsOf(Op&& op) {
    const long made = heap::made();
    op();
    return heap::made() - made;
}

// The allocations of an operation that must throw std::length_error, the exception's
// own included.
template <typename Op>
long allocationsOfTooMany(Op&& op) {
    return allocationsOf([&op] { EXPECT_THROW(op(), std::length_error); });
}

// An insertion into a full array changes nothing and allocates nothing of its own.
TEST(AllocationFailure, AnInsertionIntoAFullArrayAllocatesNothing) {
    const long ofTheError = allocationsOfTooMany([] { throw std::length_error("too many"); });
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        AssocArray<int> a;
        if (indexed) a.useHashIndex();
        a.count = INT32_MAX;  // as if full; restored below
        const long live = heap::live();
        EXPECT_EQ(allocationsOfTooMany([&a] { a.set(1, 1); }), ofTheError);
        EXPECT_EQ(allocationsOfTooMany([&a] { a.set("k", 1); }), ofTheError);
        EXPECT_EQ(allocationsOfTooMany([&a] { a.getOrInsert(std::string_view("k"), 1); }),
                  ofTheError);
        EXPECT_EQ(allocationsOfTooMany([&a] { a["k"] = 1; }), ofTheError + 1);  // its key
        EXPECT_EQ(heap::live(), live);
        EXPECT_EQ(a.head, nullptr);
        EXPECT_EQ(a.usesHashIndex(), indexed);
        a.count = 0;
        a["k"] = 1;
        EXPECT_EQ(a.get("k"), 1);
    }
}

// A write of an index beyond 32 bits is refused before anything is made.
TEST(AllocationFailure, AWriteBeyond32BitsAllocatesNothing) {
    const long ofTheError =
        allocationsOf([] { EXPECT_THROW(throw std::out_of_range("beyond"), std::out_of_range); });
    constexpr long long beyond = 1LL << 40;
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        AssocArray<int> a;
        if (indexed) a.useHashIndex();
        fill(a, 24);
        const auto before = entriesOf(a);
        const long live = heap::live();
        const auto refused = [&](auto write) {
            return allocationsOf([&] { EXPECT_THROW(write(), std::out_of_range); });
        };
        EXPECT_EQ(refused([&] { a.set(beyond, 1); }), ofTheError);
        EXPECT_EQ(refused([&] { a.getOrInsert(beyond, 1); }), ofTheError);
        EXPECT_EQ(refused([&] { a[beyond] = 1; }), ofTheError);
        EXPECT_EQ(refused([&] { a[beyond] = a[100]; }), ofTheError);
        EXPECT_EQ(heap::live(), live);
        EXPECT_EQ(entriesOf(a), before);
    }
}

// One short of full, the last insertion still goes in. Without the hash index only:
// with it, a count set by hand would size a table for that many elements.
TEST(AllocationFailure, TheLastInsertionIntoAnAlmostFullArrayGoesIn) {
    using Insert = void (*)(AssocArray<int>&);
    const std::pair<const char*, Insert> inserts[] = {
        {"subscript", [](AssocArray<int>& a) { a["k"] = 1; }},
        {"set index", [](AssocArray<int>& a) { a.set(1, 1); }},
        {"set key", [](AssocArray<int>& a) { a.set("k", 1); }},
        {"set view", [](AssocArray<int>& a) { a.set(std::string_view("k"), 1); }},
        {"getOrInsert index", [](AssocArray<int>& a) { a.getOrInsert(1, 1); }},
        {"getOrInsert key", [](AssocArray<int>& a) { a.getOrInsert("k", 1); }},
    };
    for (const auto& [name, insert] : inserts) {
        SCOPED_TRACE(name);
        AssocArray<int> a;
        a.count = INT32_MAX - 1;  // restored below
        insert(a);
        EXPECT_EQ(a.count, INT32_MAX);
        EXPECT_EQ(a.head->value, 1);
        EXPECT_THROW(a.set(2, 2), std::length_error);
        EXPECT_THROW(a.getOrInsert("other", 2), std::length_error);
        a.count = 1;
        EXPECT_EQ(a.size(), 1U);
    }
}

// ---- what never allocates ----------------------------------------------------------

// How the array under test holds its 8 elements.
struct Holding {
    const char* name;
    std::size_t reserved;  // before any element goes in
    std::size_t holds;     // elements the table takes without growth (none: 0)
    long tableOnClear;     // table blocks clear() releases once 2 of the 8 are gone
    int passing;           // indexes inserted after the 8, then removed
    bool indexed;
};

void PrintTo(const Holding& h, std::ostream* os) { *os << h.name; }

// 8 elements are too few for a table of their own: 12 more make one as an insertion
// does, and are gone again; a reserved table is the small one.
const Holding holdings[] = {
    {"Plain", 0, 1000, 0, 0, false},
    {"IndexedWithoutATable", 0, 0, 0, 0, true},
    {"Indexed", 0, 24, 1, 12, true},
    {"IndexedReserved", 8, 12, 0, 0, true},
};

class NoAllocation : public ::testing::TestWithParam<Holding> {
protected:
    void SetUp() override {
        const Holding& h = GetParam();
        if (h.indexed) a.useHashIndex();
        a.reserve(h.reserved);
        for (int i = 0; i < 4; ++i) {
            a[i] = i;
            a[std::to_string(i).c_str()] = 10 + i;
        }
        for (int i = 0; i < h.passing; ++i) a.set(1000 + i, -1);
        for (int i = 0; i < h.passing; ++i) a.erase(a.find(1000 + i));
        ASSERT_EQ(a.size(), 8U);
    }
    AssocArray<int> a;
};

TEST_P(NoAllocation, LookupsReadsAndIndexWrites) {
    int sink = 0;
    EXPECT_EQ(allocationsOf([&] {
                  sink += a.get(2) + a.get("2");
                  sink += a.contains(3) + a.contains("9") + a.contains(-1);
                  sink += a[1];
                  a[1] = 5;
                  a.set(3, sink);
                  a.set("3", sink);
                  sink += a.usesHashIndex();
              }),
              0);
    EXPECT_EQ(a.get(1), 5);
}

TEST_P(NoAllocation, LookupsByViewAndGetOrInsertHits) {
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

TEST_P(NoAllocation, Iteration) {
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

TEST_P(NoAllocation, FindEraseAndRemoveIf) {
    const std::string two = "2";
    long sum = 0;
    EXPECT_EQ(allocationsOf([&] {
                  sum += a.find(1)->value + a.find("1")->value + a.find(two)->value;
                  sum += std::as_const(a).find(std::string_view(two))->value;
                  sum += std::as_const(a).find(3)->value + std::as_const(a).find("3")->value;
                  sum += a.find(99) == a.end() && a.find("99") == a.end();
                  sum += a.erase(a.find("0"))->value;  // the index 0 was inserted before it
                  a.erase(std::as_const(a).find(3));
                  sum += static_cast<long>(
                      a.removeIf([](const Element<int>& e) { return e.value % 2 == 1; }));
              }),
              0);
    EXPECT_EQ(sum, 1 + 11 + 12 + 12 + 3 + 13 + 1 + 0 + 3);
    EXPECT_EQ(entriesOf(a), (std::vector{at("2", 12), at(2, 2), at(0, 0)}));
}

TEST_P(NoAllocation, SwapCompoundAssignmentAndComparison) {
    Element<int>& one = *a.find(1);
    Element<int>& keyOne = *a.find("1");
    bool sink = false;
    EXPECT_EQ(allocationsOf([&] {
                  swap(one, keyOne);
                  swap(*a.find(2), *a.begin());
                  std::iter_swap(a.find(0), a.find("0"));
                  one += 5;
                  keyOne *= 2;
                  ++one;
                  static_cast<void>(keyOne--);
                  a[3] -= 1;  // a handle by index holds no key
                  sink = one == 17 && keyOne > 0 && 0 < one && one != keyOne && a[3] <= a[2];
              }),
              0);
    EXPECT_TRUE(sink);
    EXPECT_EQ(a.get(1), 17);
    EXPECT_EQ(a.get("1"), 1);
    EXPECT_EQ(a.get(3), 2);
}

TEST_P(NoAllocation, MovesClearAndDestruction) {
    std::optional<AssocArray<int>> moved;
    EXPECT_EQ(allocationsOf([&] {
                  a.next();
                  a.remove(a.cursor->key);  // kept for the cursor
                  moved.emplace(std::move(a));
                  a = std::move(*moved);
                  std::swap(a, *moved);
                  moved->useHashIndex();  // again or not at all, with what is there
                  moved->clear();
                  moved.reset();
              }),
              0);
    EXPECT_TRUE(a.empty());
}

TEST_P(NoAllocation, ClearReleasesEveryBlockKeptOrLinked) {
    a.next();
    a.next();  // onto index 3
    a.removeValue(3);
    a.remove("2");  // its successor: kept too
    const long live = heap::live();
    EXPECT_EQ(allocationsOf([&] { a.clear(); }), 0);
    // One block per node, its key text included; a table larger than 6 need goes too.
    EXPECT_EQ(heap::live(), live - 8 - GetParam().tableOnClear);
    EXPECT_EQ(allocationsOf([&] { a.clear(); }), 0);
    EXPECT_EQ(a.usesHashIndex(), GetParam().indexed);
}

// Without the index there is nothing to size; with it, only what the table holds.
TEST_P(NoAllocation, ReserveOfWhatTheTableHolds) {
    const std::size_t holds = GetParam().holds;
    EXPECT_EQ(allocationsOf([&] {
                  a.reserve(0);
                  if (holds == 0) return;
                  a.reserve(1);
                  a.reserve(a.size());
                  a.reserve(holds);
              }),
              0);
    EXPECT_EQ(a.size(), 8U);
    EXPECT_EQ(a.usesHashIndex(), GetParam().indexed);
}

TEST_P(NoAllocation, CursorAndRemovals) {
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

TEST_P(NoAllocation, Destruction) {
    std::optional<AssocArray<int>> copy(a);
    copy->next();
    copy->remove("3");
    EXPECT_EQ(allocationsOf([&] { copy.reset(); }), 0);
}

// However few of a large table's elements stay, removing allocates nothing: the
// table keeps its size until clear(), and takes insertions again without growth.
TEST(NoAllocationOnRemoval, DownToAFewOfALargeTable) {
    using Removal = void (*)(AssocArray<int>&, int);
    const std::pair<const char*, Removal> removals[] = {
        {"remove",
         [](AssocArray<int>& a, int i) {
             char key[16];
             std::snprintf(key, sizeof key, "k%d", i);
             if (i % 2 == 1) a.remove(key);
             if (i % 2 == 0) a.erase(a.find(100 + i));
         }},
        {"removeValue", [](AssocArray<int>& a, int i) { a.removeValue(i); }},
        {"erase head", [](AssocArray<int>& a, int) { a.erase(a.begin()); }},
    };
    for (const auto& [name, removal] : removals) {
        SCOPED_TRACE(name);
        AssocArray<int> a;
        a.useHashIndex();
        fill(a, 1000);
        EXPECT_EQ(allocationsOf([&, r = removal] {
                      for (int i = 0; i < 996; ++i) r(a, i);
                  }),
                  0);
        EXPECT_EQ(a.size(), 4U);
        EXPECT_TRUE(findsEveryElement(a));
        EXPECT_EQ(allocationsOf([&] {
                      for (int i = 0; i < 996; ++i) a.set(5000 + i, i);
                  }),
                  996);  // the nodes alone
    }
    AssocArray<int> a;
    a.useHashIndex();
    fill(a, 1000);
    EXPECT_EQ(
        allocationsOf([&] { a.removeIf([](const Element<int>& e) { return e.value >= 4; }); }), 0);
    EXPECT_TRUE(findsEveryElement(a));
    EXPECT_EQ(a.size(), 4U);
}

TEST_P(NoAllocation, SelfAssignment) {
    a.next();
    a.next();
    a.removeValue(a.cursor->value);  // kept for the cursor
    const auto before = entriesOf(a);
    const Element<int>* const cursor = a.cursor;
    const long live = heap::live();
    auto& self = a;
    EXPECT_EQ(allocationsOf([&] {
                  a = self;
                  a = std::move(self);
              }),
              0);
    EXPECT_EQ(heap::live(), live);
    ASSERT_EQ(entriesOf(a), before);  // else the walk below may follow a released link
    EXPECT_EQ(a.cursor, cursor);
    EXPECT_EQ(a.usesHashIndex(), GetParam().indexed);
    ASSERT_TRUE(a.next());
    EXPECT_EQ(a.cursor, a.head->next);  // on along the kept element's old link
}

INSTANTIATE_TEST_SUITE_P(Modes, NoAllocation, ::testing::ValuesIn(holdings), caseName);

// ---- the blocks an array holds -----------------------------------------------------

// An array's blocks: one per linked or kept node (its key text included), and its
// table, which an indexed array makes at 20 elements.

// Two arrays, built and then acted on; the blocks both hold afterwards, and then none.
struct TwoArrays {
    const char* name;
    long blocks;                     // held by a and b after run
    bool aIndexed;                   // the mode a has after run
    std::vector<Entry<int>> inA;     // from head, after run
    std::vector<int> restOfWalkInA;  // what next() yields in a after run
    void (*run)(AssocArray<int>& a, AssocArray<int>& b);
};

void PrintTo(const TwoArrays& c, std::ostream* os) { *os << c.name; }

// e, d, c, b, a from head, values 5 to 1; the cursor walked onto c, which is then
// removed with its successor b: 3 linked and 2 kept, 5 blocks.
void withKept(AssocArray<int>& a) {
    for (const char* key : {"a", "b", "c", "d", "e"}) a[key] = key[0] - 'a' + 1;
    a.next();
    a.next();
    a.next();
    a.remove("c");
    a.remove("b");
}

void fillIndexed(AssocArray<int>& a, int n) {
    a.useHashIndex();
    fill(a, n);
}

void twoOf(AssocArray<int>& a) {
    a["x"] = 10;
    a[11] = 11;
}

// What fill(n) leaves from head, after `front`; and its values, after `front`.
std::vector<Entry<int>> filled(int n, std::vector<Entry<int>> front = {}) {
    for (int i = n - 1; i >= 0; --i) {
        front.push_back(i % 2 == 0 ? at(100 + i, i) : at("k" + std::to_string(i), i));
    }
    return front;
}
std::vector<int> descending(int n, std::vector<int> front = {}) {
    for (int i = n - 1; i >= 0; --i) front.push_back(i);
    return front;
}

const std::vector<Entry<int>> twoEntries{at(11, 11), at("x", 10)};
const std::vector<Entry<int>> keptEntries{at("e", 5), at("d", 4), at("a", 1)};

class Blocks : public ::testing::TestWithParam<TwoArrays> {};

TEST_P(Blocks, AreExactlyTheNodesKeptNodesAndTablesHeld) {
    const TwoArrays& c = GetParam();
    const long live = heap::live();
    {
        AssocArray<int> a;
        AssocArray<int> b;
        c.run(a, b);
        EXPECT_EQ(heap::live() - live, c.blocks);
        EXPECT_EQ(a.usesHashIndex(), c.aIndexed);
        ASSERT_EQ(entriesOf(a), c.inA);  // else the walk below may follow a released link
        std::vector<int> rest;
        while (a.next()) rest.push_back(a.cursor->value);
        EXPECT_EQ(rest, c.restOfWalkInA);
    }
    EXPECT_EQ(heap::live(), live);
}

const TwoArrays blockCases[] = {
    {"CopyAssignmentOverElements",
     4,
     false,
     twoEntries,
     {11, 10},
     [](AssocArray<int>& a, AssocArray<int>& b) {
         fill(a, 3);
         twoOf(b);
         a = b;
     }},
    {"CopyAssignmentOverKeptElements",
     4,
     false,
     twoEntries,
     {11, 10},
     [](AssocArray<int>& a, AssocArray<int>& b) {
         withKept(a);
         twoOf(b);
         a = b;
     }},
    {"MoveAssignmentOverElements",
     2,
     false,
     twoEntries,
     {11, 10},
     [](AssocArray<int>& a, AssocArray<int>& b) {
         fill(a, 3);
         twoOf(b);
         a = std::move(b);
     }},
    {"MoveAssignmentOverKeptElements",
     2,
     false,
     twoEntries,
     {11, 10},
     [](AssocArray<int>& a, AssocArray<int>& b) {
         withKept(a);
         twoOf(b);
         a = std::move(b);
     }},
    {"MoveAssignmentOfKeptElements",
     5,
     false,
     keptEntries,
     {2, 1},
     [](AssocArray<int>& a, AssocArray<int>& b) {
         fill(a, 3);
         withKept(b);
         a = std::move(b);
     }},
    {"SwapOfArrays",
     7,
     false,
     keptEntries,
     {2, 1},
     [](AssocArray<int>& a, AssocArray<int>& b) {
         twoOf(a);
         withKept(b);
         std::swap(a, b);
     }},
    {"SelfAssignments",
     5,
     false,
     keptEntries,
     {2, 1},
     [](AssocArray<int>& a, AssocArray<int>&) {
         withKept(a);
         auto& self = a;
         a = self;
         a = std::move(self);
     }},
    {"IndexedCopyAssignmentOverIndexed", 46, true, filled(22), descending(22),
     [](AssocArray<int>& a, AssocArray<int>& b) {
         fillIndexed(a, 21);
         fillIndexed(b, 22);
         a = b;
     }},
    {"IndexedMoveAssignmentOverIndexed",
     1,
     true,
     {},
     {},
     [](AssocArray<int>& a, AssocArray<int>& b) {
         fillIndexed(a, 21);
         fillIndexed(b, 22);
         a = std::move(b);
         a.clear();  // keeps the table
     }},
    {"IndexedCopyAssignmentOverPlain", 44, true, filled(21), descending(21),
     [](AssocArray<int>& a, AssocArray<int>& b) {
         fill(a, 3);
         fillIndexed(b, 21);
         a = b;
     }},
    {"PlainMoveAssignmentOverIndexed",
     2,
     false,
     twoEntries,
     {11, 10},
     [](AssocArray<int>& a, AssocArray<int>& b) {
         fillIndexed(a, 21);
         twoOf(b);
         a = std::move(b);
     }},
    {"PlainCopyAssignmentOverIndexed",
     4,
     false,
     twoEntries,
     {11, 10},
     [](AssocArray<int>& a, AssocArray<int>& b) {
         fillIndexed(a, 21);
         twoOf(b);
         a = b;
     }},
    {"MovedFromIndexedRefilled",
     1 + 20 + 1,
     true,
     {},
     {},  // it needs a table of its own again
     [](AssocArray<int>& a, AssocArray<int>& b) {
         fillIndexed(b, 21);
         AssocArray<int> taken(std::move(b));
         fill(b, 20);
         a = std::move(taken);
         a.clear();
     }},
    // The cursor set by hand leaves the kept chain out of reach; a removal under
    // it, or reset(), must release that chain.
    {"KeptChainLeftByAHandSetCursor",
     3,
     false,
     {at("d", 4), at("a", 1)},
     {4, 1},
     [](AssocArray<int>& a, AssocArray<int>&) {
         withKept(a);
         a.cursor = a.head;
         a.remove("e");  // kept now, the old chain released
     }},
    {"KeptChainLeftByAHandSetCursorThenWalked",
     3,
     false,
     {at("e", 5), at("a", 1)},
     {1},
     [](AssocArray<int>& a, AssocArray<int>&) {
         withKept(a);
         a.cursor = a.head;
         a.next();
         a.removeValue(4);  // under the cursor
     }},
    {"KeptChainLeftByAHandSetCursorErased",
     3,
     false,
     {at("d", 4), at("a", 1)},
     {4, 1},
     [](AssocArray<int>& a, AssocArray<int>&) {
         withKept(a);
         a.cursor = a.head;
         a.erase(a.begin());
     }},
    {"KeptChainLeftByAHandSetCursorRemovedIf",
     3,
     false,
     {at("e", 5), at("a", 1)},
     {1},
     [](AssocArray<int>& a, AssocArray<int>&) {
         withKept(a);
         a.cursor = a.head->next;
         a.removeIf([](const Element<int>& e) { return e.value == 4; });
     }},
    {"KeptChainLeftByAHandSetCursorThenReset",
     2,
     false,
     {at("d", 4), at("a", 1)},
     {4, 1},
     [](AssocArray<int>& a, AssocArray<int>&) {
         withKept(a);
         a.cursor = nullptr;
         a.remove("e");  // not under the cursor: released at once
         a.reset();
     }},
    {"KeptChainInAnIndexedArray", 20 + 2 + 1 + 1, true, filled(20, {at("d", 4), at("a", 1)}),
     descending(20, {4, 1}),
     [](AssocArray<int>& a, AssocArray<int>&) {
         fillIndexed(a, 20);
         withKept(a);
         a.cursor = a.head;
         a.remove("e");
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, Blocks, ::testing::ValuesIn(blockCases), caseName);

// An extra block exactly when an indexed array reaches 20 elements and whenever its
// table doubles to stay at most three quarters full; the table replaced goes at once.
TEST(Blocks, TheTableIsMadeAtTwentyAndDoubles) {
    AssocArray<int> a;
    a.useHashIndex();
    std::vector<int> grewAt;
    grewAt.reserve(20);
    const long live = heap::live();
    for (int n = 1; n <= 600; ++n) {
        const long made = allocationsOf([&] { a.set(n, n); });
        if (made == 2) grewAt.push_back(n);
        ASSERT_TRUE(made == 1 || made == 2) << n;
        ASSERT_EQ(heap::live() - live, n < 20 ? n : n + 1) << n;
    }
    EXPECT_EQ(grewAt, (std::vector{20, 25, 49, 97, 193, 385}));
    const long made = allocationsOf([&] {
        for (int n = 1; n <= 600; n += 2) a.erase(a.find(n));
    });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(heap::live() - live, 301);
}

// The element count whose insertion (by putNth, from `from` elements on) first
// allocates more than its node; 0 if none up to `limit`.
int firstTableAt(AssocArray<int>& a, int from, int limit) {
    for (int i = from; i < limit; ++i) {
        const long made = allocationsOf([&] { putNth(a, i); });
        if (made != 1) return made == 2 ? i + 1 : -1;
    }
    return 0;
}

// Indexed late, or copied, an array gets a table at most three quarters full, which
// first grows when that no longer holds; one short of 20 elements, it gets none, and
// the 20th insertion makes it.
TEST(Blocks, ALateTableIsAtMostThreeQuartersFull) {
    for (const auto& [elements, growsAt] :
         {std::pair{19, 20}, std::pair{20, 25}, std::pair{24, 25}, std::pair{25, 49},
          std::pair{48, 49}, std::pair{49, 97}, std::pair{100, 193}}) {
        SCOPED_TRACE(elements);
        AssocArray<int> late;
        for (int n = 1; n <= elements; ++n) late.set(n, n);
        EXPECT_EQ(allocationsOf([&] { late.useHashIndex(); }), elements < 20 ? 0 : 1);
        AssocArray<int> copy(late);
        for (AssocArray<int>* a : {&late, &copy}) {
            int grew = 0;
            for (int n = elements + 1; grew == 0 && n <= 2 * growsAt; ++n) {
                if (allocationsOf([&] { a->set(n, n); }) == 2) grew = n;
            }
            // A table that stays fuller would be full at some size, and a miss would
            // then probe for ever: stop at the first that grows late.
            ASSERT_EQ(grew, growsAt);
        }
    }
}

// ---- reserve -----------------------------------------------------------------------

TEST(Reserve, BeyondInt32MaxThrowsAndChangesNothing) {
    const long ofTheError = allocationsOfTooMany([] { throw std::length_error("too many"); });
    const std::size_t tooMany = static_cast<std::size_t>(INT32_MAX) + 1;
    for (const bool indexed : {false, true}) {
        // No table, a table, one to grow from: each as it was, growing where it did.
        for (const auto& [elements, growsAt] :
             {std::pair{0, 20}, std::pair{19, 20}, std::pair{20, 25}, std::pair{24, 25}}) {
            SCOPED_TRACE(std::string(indexed ? "indexed, " : "plain, ") + std::to_string(elements));
            AssocArray<int> a;
            if (indexed) a.useHashIndex();
            fill(a, elements);
            a.next();
            const auto before = entriesOf(a);
            const Element<int>* const cursor = a.cursor;
            const long live = heap::live();
            for (const std::size_t n : {tooMany, SIZE_MAX}) {
                EXPECT_EQ(allocationsOfTooMany([&a, n] { a.reserve(n); }), ofTheError);
            }
            if (!indexed) {
                EXPECT_EQ(allocationsOf([&a] { a.reserve(INT32_MAX); }), 0);  // the limit itself
            }
            EXPECT_EQ(heap::live(), live);
            EXPECT_EQ(entriesOf(a), before);
            EXPECT_EQ(a.cursor, cursor);
            EXPECT_EQ(a.usesHashIndex(), indexed);
            EXPECT_EQ(firstTableAt(a, elements, 60), indexed ? growsAt : 0);
        }
    }
}

TEST(Reserve, WithoutTheIndexDoesNothingAndIsNotRemembered) {
    AssocArray<int> a;
    fill(a, 3);
    const long live = heap::live();
    EXPECT_EQ(allocationsOf([&a] {
                  a.reserve(1000);
                  a.reserve(1);
              }),
              0);
    EXPECT_EQ(heap::live(), live);
    EXPECT_FALSE(a.usesHashIndex());
    EXPECT_EQ(allocationsOf([&a] { a.useHashIndex(); }), 0);  // below 20: no table
    EXPECT_EQ(firstTableAt(a, 3, 2000), 20);
    EXPECT_EQ(firstTableAt(a, 20, 2000), 25);  // the usual table, not one for 1000
}

struct ReserveCase {
    const char* name;
    int before;                         // elements inserted first, into an indexed array
    int growsAt;                        // the element count whose insertion next makes a table
    std::vector<std::size_t> reserves;  // after the first elements, in order
    long tables;                        // table blocks the reserves make, in all
};

void PrintTo(const ReserveCase& c, std::ostream* os) { *os << c.name; }

class Reserve : public ::testing::TestWithParam<ReserveCase> {};

// Sized at once, the table takes every insertion up to what was asked for, then grows
// as usual; the list and every lookup are those of an array never reserved.
TEST_P(Reserve, SizesTheTableAtOnceThenGrowsAsUsual) {
    const ReserveCase& c = GetParam();
    const long live = heap::live();
    {
        AssocArray<int> reserved;
        AssocArray<int> unreserved;
        reserved.useHashIndex();
        unreserved.useHashIndex();
        fill(reserved, c.before);
        fill(unreserved, c.before);
        const long held = heap::live();
        EXPECT_EQ(allocationsOf([&] {
                      for (const std::size_t n : c.reserves) reserved.reserve(n);
                  }),
                  c.tables);
        // A grown table replaces the old one at once.
        const bool hadTable = c.before >= 20;
        EXPECT_EQ(heap::live() - held, c.tables == 0 || hadTable ? 0 : 1);
        EXPECT_EQ(firstTableAt(reserved, c.before, 2 * c.growsAt), c.growsAt);
        for (int i = c.before; i < c.growsAt; ++i) putNth(unreserved, i);
        ASSERT_EQ(entriesOf(reserved), entriesOf(unreserved));
        EXPECT_TRUE(findsEveryElement(reserved));
        for (const Element<int>& e : unreserved) {
            EXPECT_EQ(e.isIndex ? reserved.get(e.index) : reserved.get(e.key), e.value);
        }
        EXPECT_EQ(walk(reserved), walk(unreserved));
    }
    EXPECT_EQ(heap::live(), live);
}

// Tables hold 12 elements in 16 slots (a size only reserve makes), 24 in 32, then 48,
// 96, 192, ..., 1536 in 2048.
const ReserveCase reserveCases[] = {
    {"ZeroOnAnEmptyArray", 0, 20, {0}, 0},
    {"OneOnAnEmptyArray", 0, 13, {1}, 1},
    {"WhatTheSmallestTableHolds", 0, 13, {12}, 1},
    {"OneMoreThanTheSmallestTableHolds", 0, 25, {13}, 1},
    {"AHundred", 0, 193, {100}, 1},
    {"BelowTwentyElements", 5, 13, {6}, 1},
    {"OneShortOfTwentyElements", 19, 25, {19}, 1},
    {"FewerThanHeldBelowTwenty", 15, 25, {3}, 1},
    {"FewerThanHeldWithATable", 20, 25, {10}, 0},
    {"WhatTheTableHolds", 24, 25, {24}, 0},
    {"OneMoreThanTheTableHolds", 24, 49, {25}, 1},
    {"MoreThanHeld", 20, 49, {30}, 1},
    {"ZeroWithATable", 20, 25, {0}, 0},
    {"NeverShrinks", 0, 1537, {1000, 10, 100, 0, 1536}, 1},
    {"GrowsTwice", 0, 193, {20, 100}, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, Reserve, ::testing::ValuesIn(reserveCases), caseName);

// ---- clear ---------------------------------------------------------------------------

struct ClearCase {
    const char* name;
    std::size_t reserved;  // before any element goes in
    int inserted;
    int removed;            // the newest, before clear()
    long released;          // blocks clear() releases
    long tablesOnRefill;    // made while as many elements as were held go back in
    int growsAt;            // the element count whose insertion next makes a table
    bool keptForTheCursor;  // the removed stay for the cursor: blocks, but not elements
};

void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.name; }

class Clear : public ::testing::TestWithParam<ClearCase> {};

// A table larger than the elements held needed goes with them; one that fits stays,
// so refilling to that size allocates no table. The mode stays either way.
TEST_P(Clear, KeepsATableThatFitsAndReleasesALargerOne) {
    const ClearCase& c = GetParam();
    const long live = heap::live();
    {
        AssocArray<int> a;
        a.useHashIndex();
        a.reserve(c.reserved);
        fill(a, c.inserted);
        if (c.keptForTheCursor) a.next();
        for (int i = 0; i < c.removed; ++i) a.erase(a.begin());
        const int held = c.inserted - c.removed;
        ASSERT_EQ(a.size(), static_cast<std::size_t>(held));
        const long before = heap::live();
        EXPECT_EQ(allocationsOf([&a] { a.clear(); }), 0);
        EXPECT_EQ(before - heap::live(), c.released);
        EXPECT_TRUE(a.usesHashIndex());
        EXPECT_TRUE(a.empty());
        EXPECT_EQ(a.cursor, nullptr);
        EXPECT_EQ(allocationsOf([&a, held] { fill(a, held); }), held + c.tablesOnRefill);
        EXPECT_EQ(firstTableAt(a, held, 2 * c.growsAt), c.growsAt);
        EXPECT_TRUE(findsEveryElement(a));
        EXPECT_EQ(entriesOf(a), filled(c.growsAt));
    }
    EXPECT_EQ(heap::live(), live);
}

const ClearCase clearCases[] = {
    {"NoTable", 0, 19, 0, 19, 0, 20, false},
    {"ATableThatFits", 0, 20, 0, 20, 0, 25, false},
    {"TheFirstTableFull", 0, 24, 0, 24, 0, 25, false},
    {"TheSmallestTableFull", 12, 12, 0, 12, 0, 13, false},
    {"ATableOneSizeTooLarge", 0, 25, 1, 24 + 1, 1, 25, false},
    {"AMuchLargerTable", 0, 100, 80, 20 + 1, 1, 25, false},
    {"ElementsKeptForTheCursorDoNotCount", 0, 25, 1, 25 + 1, 1, 25, true},
    {"AReservedTableTooLarge", 1000, 5, 0, 5 + 1, 0, 20, false},
    {"AReservedTableThatFitsBelowTwenty", 1, 3, 0, 3, 0, 13, false},
    {"AReservedTableOverNoElement", 100, 0, 0, 1, 0, 20, false},
    {"ASmallestTableOverNoElement", 12, 0, 0, 0, 0, 13, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Clear, ::testing::ValuesIn(clearCases), caseName);

// ---- tombstones ------------------------------------------------------------------------

// The s-th element of a churn, each distinct: an index for an even s, else a key.
void putChurned(AssocArray<int>& a, int s) {
    if (s % 2 == 0) {
        a.set(s * 7919, s);
    } else {
        a.set(("c" + std::to_string(s)).c_str(), s);
    }
}

bool containsEntry(const AssocArray<int>& a, const Entry<int>& e) {
    return e.isIndex ? a.contains(e.index) : a.contains(e.key);
}

// Removes the element `e` names, by one of the four removals; values are distinct.
void removeBy(AssocArray<int>& a, const Entry<int>& e, int how) {
    switch (how) {
        case 0:
            a.erase(e.isIndex ? a.find(e.index) : a.find(e.key));
            break;
        case 1:
            if (e.isIndex) {
                a.removeValue(e.value);
            } else {
                a.remove(e.key);
            }
            break;
        case 2:
            a.removeValue(e.value);
            break;
        default:
            a.removeIf([&e](const Element<int>& x) { return x.value == e.value; });
            break;
    }
}

struct Churn {
    const char* name;
    int steady;  // elements held between rounds
    int rounds;
    std::size_t reserved;  // by the indexed array, before any element goes in
};

void PrintTo(const Churn& c, std::ostream* os) { *os << c.name; }

class Tombstones : public ::testing::TestWithParam<Churn> {};

// Each round inserts a key never seen and removes one, at the head, in the middle or
// the oldest, by each removal in turn, while the cursor walks: removals pile up
// tombstones, which must be cleared in place, so no round allocates beyond its node,
// and every lookup agrees with a plain array's.
TEST_P(Tombstones, ChurnAllocatesNoTableAndEveryLookupStaysRight) {
    const Churn& c = GetParam();
    AssocArray<int> plain;
    AssocArray<int> indexed;
    indexed.useHashIndex();
    indexed.reserve(c.reserved);
    int serial = 0;
    for (; serial < c.steady; ++serial) {
        putChurned(plain, serial);
        putChurned(indexed, serial);
    }
    // No SCOPED_TRACE in the loop: GoogleTest keeps the blocks of its first one.
    const long live = heap::live();
    for (int round = 0; round < c.rounds; ++round, ++serial) {
        ASSERT_EQ(allocationsOf([&] { putChurned(indexed, serial); }), 1) << "round " << round;
        putChurned(plain, serial);
        const auto entries = entriesOf(plain);
        const std::size_t where[] = {0, entries.size() / 2, entries.size() - 1};
        const Entry<int>& victim = entries[where[round % 3]];
        const int how = round / 3 % 4;
        ASSERT_EQ(allocationsOf([&] { removeBy(indexed, victim, how); }), 0) << "round " << round;
        removeBy(plain, victim, how);
        if (round % 5 == 0) {
            const bool moved = plain.next();
            ASSERT_EQ(indexed.next(), moved) << "round " << round;
            if (!moved) {
                plain.reset();
                indexed.reset();
            }
        }
        ASSERT_EQ(entriesOf(indexed), entriesOf(plain)) << "round " << round;
        ASSERT_EQ(indexed.cursor == nullptr, plain.cursor == nullptr) << "round " << round;
        if (plain.cursor != nullptr) {
            ASSERT_EQ(indexed.cursor->value, plain.cursor->value) << "round " << round;
        }
        ASSERT_FALSE(containsEntry(indexed, victim)) << "round " << round;
        ASSERT_TRUE(findsEveryElement(indexed)) << "round " << round;
        ASSERT_FALSE(indexed.contains(-7919)) << "a miss, round " << round;
        ASSERT_FALSE(indexed.contains("c-1")) << "a miss, round " << round;
    }
    plain.reset();
    indexed.reset();
    EXPECT_EQ(heap::live(), live);  // the same nodes, and the one table
    EXPECT_EQ(indexed.size(), static_cast<std::size_t>(c.steady));
}

INSTANTIATE_TEST_SUITE_P(Steady, Tombstones,
                         ::testing::Values(Churn{"TenElementsInAReservedTable", 10, 5000, 10},
                                           Churn{"TwentyElements", 20, 5000, 0},
                                           Churn{"AHundredElements", 100, 3000, 0}),
                         caseName);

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

// Off the last kept element the chain is gone: what is removed next under the cursor
// starts a chain of its own.
TEST(Footprint, WalkingPastKeptElementsReleasesThem) {
    AssocArray<int> a;
    for (int i = 0; i < 5; ++i) a[i] = i;
    a.next();
    a.removeValue(4);
    a.removeValue(3);
    const long kept = heap::live();
    ASSERT_TRUE(a.next());  // onto the removed 3
    EXPECT_EQ(heap::live(), kept - 1);
    ASSERT_TRUE(a.next());  // onto the linked 2
    EXPECT_EQ(heap::live(), kept - 2);
    EXPECT_EQ(a.cursor->value, 2);
    a.removeValue(2);  // under the cursor: kept
    a.removeValue(1);  // its old successor: kept
    EXPECT_EQ(heap::live(), kept - 2);
    ASSERT_TRUE(a.next());
    EXPECT_EQ(a.cursor->value, 1);
    EXPECT_EQ(heap::live(), kept - 3);
    ASSERT_TRUE(a.next());
    EXPECT_EQ(a.cursor->value, 0);
    EXPECT_EQ(heap::live(), kept - 4);
    EXPECT_EQ(entriesOf(a), (std::vector{at(0, 0)}));
}

// The cursor set by hand onto a linked element leaves the chain kept for it out of
// reach: a removal under the new place releases that chain, and one that merely
// follows the chain's last link is released at once.
TEST(Footprint, ACursorSetByHandLeavesTheChainBehind) {
    AssocArray<int> a;
    for (int i = 0; i < 5; ++i) a[i] = i;  // 4 3 2 1 0
    a.next();
    a.next();
    a.removeValue(3);  // under the cursor: kept
    const long kept = heap::live();
    a.cursor = a.head;  // onto 4
    a.removeValue(2);   // 3's old successor, but no cursor can reach it through 3
    EXPECT_EQ(heap::live(), kept - 1);
    a.removeValue(4);  // under the cursor: kept, and 3 released
    EXPECT_EQ(heap::live(), kept - 2);
    ASSERT_TRUE(a.next());
    EXPECT_EQ(a.cursor->value, 1);
    EXPECT_EQ(heap::live(), kept - 3);
    EXPECT_EQ(entriesOf(a), (std::vector{at(1, 1), at(0, 0)}));
}

// ---- over-aligned values -----------------------------------------------------------

bool aligned(const Element<Wide>& e) {
    return reinterpret_cast<std::uintptr_t>(&e) % alignof(Element<Wide>) == 0 &&
           reinterpret_cast<std::uintptr_t>(&e.value) % alignof(Wide) == 0;
}

// Parameter: whether the array keeps a hash index.
class OverAligned : public ::testing::TestWithParam<bool> {};

TEST_P(OverAligned, EveryNodeIsAlignedAndReleasedAsItWasMade) {
    const long live = heap::live();
    const long wrong = heap::mismatches();
    {
        AssocArray<Wide> a;
        if (GetParam()) a.useHashIndex();
        fill(a, 20);
        a.next();
        a.remove("k19");  // under the cursor: kept
        a.erase(a.find(116));
        EXPECT_EQ(a.removeIf([](const Element<Wide>& e) { return e.value.n % 3 == 0; }), 7U);
        a.getOrInsert("w", 7) += 1;
        AssocArray<Wide> copy(a);
        EXPECT_TRUE(std::all_of(a.begin(), a.end(), aligned));
        EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), aligned));
        EXPECT_TRUE(aligned(*a.cursor));
        const Element<Wide> snapshot = *a.find("w");
        EXPECT_TRUE(aligned(snapshot));
        EXPECT_EQ(static_cast<Wide>(snapshot).n, 8);
        swap(*a.find("w"), *copy.find(102));
        EXPECT_EQ(a.get("w").n, 2);
        EXPECT_EQ(copy.get(102).n, 8);
        a = std::move(copy);
        a.clear();
    }
    EXPECT_EQ(heap::live(), live);
    EXPECT_EQ(heap::mismatches(), wrong);
}

INSTANTIATE_TEST_SUITE_P(Modes, OverAligned, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "Indexed" : "Plain"; });

// ---- the whole run -----------------------------------------------------------------

// Whatever test released a block by the wrong means, the run fails.
class NoMismatchedRelease : public ::testing::Environment {
public:
    void TearDown() override {
        EXPECT_EQ(heap::mismatches(), expectedMismatches) << "mismatched releases";
    }
};
const auto* const noMismatchedRelease =
    ::testing::AddGlobalTestEnvironment(new NoMismatchedRelease);

// ---- moved values and emplace --------------------------------------------------------

// What was done to Counted values since the last reset.
struct Tally {
    long made = 0;  // from constructor arguments
    long defaulted = 0;
    long copied = 0;
    long moved = 0;
    long copyAssigned = 0;
    long moveAssigned = 0;

    friend bool operator==(const Tally& a, const Tally& b) {
        return a.made == b.made && a.defaulted == b.defaulted && a.copied == b.copied &&
               a.moved == b.moved && a.copyAssigned == b.copyAssigned &&
               a.moveAssigned == b.moveAssigned;
    }
    friend void PrintTo(const Tally& t, std::ostream* os) {
        *os << "made " << t.made << ", defaulted " << t.defaulted << ", copied " << t.copied
            << ", moved " << t.moved << ", copy-assigned " << t.copyAssigned << ", move-assigned "
            << t.moveAssigned;
    }
};
Tally tally;

// One of each, or of none.
Tally only(long Tally::*what, long defaulted = 0) {
    Tally t;
    if (what != nullptr) t.*what = 1;
    t.defaulted += defaulted;
    return t;
}

struct Counted {
    int n = 0;
    bool movedFrom = false;

    Counted() noexcept { ++tally.defaulted; }
    explicit Counted(int v) noexcept : n(v) { ++tally.made; }
    Counted(int a, int b) noexcept : n(a * 100 + b) { ++tally.made; }
    Counted(const Counted& other) noexcept : n(other.n) { ++tally.copied; }
    Counted(Counted&& other) noexcept : n(other.n) {
        other.movedFrom = true;
        ++tally.moved;
    }
    Counted& operator=(const Counted& other) noexcept {
        n = other.n;
        ++tally.copyAssigned;
        return *this;
    }
    Counted& operator=(Counted&& other) noexcept {
        n = other.n;
        other.movedFrom = true;
        ++tally.moveAssigned;
        return *this;
    }
    ~Counted() = default;

    friend bool operator==(const Counted& a, const Counted& b) noexcept { return a.n == b.n; }
    friend std::ostream& operator<<(std::ostream& os, const Counted& c) { return os << c.n; }
};

// Past any short-string buffer: a copy allocates, a move does not.
const std::string kilobyte(1024, 'x');

// Plain, or indexed with room in its table; three elements that are not the ones
// written.
template <typename T>
void prepareMoved(AssocArray<T>& a, bool indexed, T filler) {
    if (indexed) {
        a.useHashIndex();
        a.reserve(64);
    }
    a.set(3, filler);
    a.set("other", filler);
    a.set(-3, filler);
}

// The element written: index 1 or key "k".
template <typename T>
typename AssocArray<T>::iterator written(AssocArray<T>& a, bool byIndex) {
    return byIndex ? a.find(1) : a.find("k");
}

template <typename T>
void putWritten(AssocArray<T>& a, bool byIndex, T value) {
    if (byIndex) {
        a.set(1, std::move(value));
    } else {
        a.set("k", std::move(value));
    }
}

struct MovedWrite {
    const char* name;
    void (*onCounted)(AssocArray<Counted>&, Counted&&);
    void (*onString)(AssocArray<std::string>&, std::string&&);
    long handleBlocks;  // the handle's copy of its key
    bool byIndex;
    bool handle;       // a handle, which holds a T() of its own
    bool updatesOnly;  // through a linked node: nothing to insert

    template <typename Generic>
    MovedWrite(const char* writeName, Generic write, bool index, bool viaHandle, long blocks,
               bool update)
        : name(writeName),
          onCounted(write),
          onString(write),
          handleBlocks(blocks),
          byIndex(index),
          handle(viaHandle),
          updatesOnly(update) {}
};

void PrintTo(const MovedWrite& w, std::ostream* os) { *os << w.name; }

const MovedWrite movedWrites[] = {
    {"SetIndex", [](auto& a, auto&& v) { a.set(1, std::forward<decltype(v)>(v)); }, true, false, 0,
     false},
    {"SetKey", [](auto& a, auto&& v) { a.set("k", std::forward<decltype(v)>(v)); }, false, false, 0,
     false},
    {"SetString", [](auto& a, auto&& v) { a.set(std::string("k"), std::forward<decltype(v)>(v)); },
     false, false, 0, false},
    {"SetView",
     [](auto& a, auto&& v) { a.set(std::string_view("k"), std::forward<decltype(v)>(v)); }, false,
     false, 0, false},
    {"SetLongLong", [](auto& a, auto&& v) { a.set(1LL, std::forward<decltype(v)>(v)); }, true,
     false, 0, false},
    {"HandleByIndex", [](auto& a, auto&& v) { a[1] = std::forward<decltype(v)>(v); }, true, true, 0,
     false},
    {"HandleByKey", [](auto& a, auto&& v) { a["k"] = std::forward<decltype(v)>(v); }, false, true,
     1, false},
    {"HandleByView",
     [](auto& a, auto&& v) { a[std::string_view("k")] = std::forward<decltype(v)>(v); }, false,
     true, 1, false},
    {"LinkedIndexNode", [](auto& a, auto&& v) { *a.find(1) = std::forward<decltype(v)>(v); }, true,
     false, 0, true},
    {"LinkedKeyNode", [](auto& a, auto&& v) { *a.find("k") = std::forward<decltype(v)>(v); }, false,
     false, 0, true},
};

class MovedWrites : public ::testing::TestWithParam<std::tuple<MovedWrite, bool>> {};

// An update move-assigns in place, an insertion move-constructs in the node's one
// block: no copy, and for a 1 KB string no allocation of its text.
TEST_P(MovedWrites, MoveInsteadOfCopying) {
    const MovedWrite& w = std::get<0>(GetParam());
    const bool indexed = std::get<1>(GetParam());
    for (const bool present : {true, false}) {
        if (!present && w.updatesOnly) continue;
        SCOPED_TRACE(present ? "update" : "insertion");
        const long blocks = w.handleBlocks + (present ? 0 : 1);
        {
            AssocArray<Counted> a;
            prepareMoved(a, indexed, Counted(0));
            if (present) putWritten(a, w.byIndex, Counted(5));
            Counted v(7);
            tally = {};
            EXPECT_EQ(allocationsOf([&] { w.onCounted(a, std::forward<decltype(v)>(v)); }), blocks);
            long Tally::*const expected = present ? &Tally::moveAssigned : &Tally::moved;
            EXPECT_EQ(tally, only(expected, w.handle ? 1 : 0));
            EXPECT_TRUE(v.movedFrom);
            ASSERT_NE(written(a, w.byIndex), a.end());
            EXPECT_EQ(written(a, w.byIndex)->value.n, 7);
            EXPECT_EQ(a.size(), 4U);
        }
        {
            AssocArray<std::string> a;
            prepareMoved(a, indexed, std::string("filler"));
            if (present) putWritten(a, w.byIndex, std::string("short"));
            std::string v = kilobyte;
            EXPECT_EQ(allocationsOf([&] { w.onString(a, std::forward<decltype(v)>(v)); }), blocks);
            ASSERT_NE(written(a, w.byIndex), a.end());
            EXPECT_EQ(written(a, w.byIndex)->value, kilobyte);
            EXPECT_EQ(a.size(), 4U);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, MovedWrites,
                         ::testing::Combine(::testing::ValuesIn(movedWrites), ::testing::Bool()),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) ? "_Indexed" : "_Plain");
                         });

struct MovedGetOrInsert {
    using OnCounted = Counted& (*)(AssocArray<Counted>&, Counted&&);
    using OnString = std::string& (*)(AssocArray<std::string>&, std::string&&);
    const char* name;
    OnCounted onCounted;
    OnString onString;
    bool byIndex;
};

// A form's call, a lambda without captures, made a function for either value type.
template <typename Call>
MovedGetOrInsert movedForm(const char* name, Call call, bool byIndex) {
    return {name, static_cast<MovedGetOrInsert::OnCounted>(call),
            static_cast<MovedGetOrInsert::OnString>(call), byIndex};
}

const MovedGetOrInsert movedGetOrInserts[] = {
    movedForm(
        "Index",
        [](auto& a, auto&& v) -> auto& { return a.getOrInsert(1, std::forward<decltype(v)>(v)); },
        true),
    movedForm(
        "Key",
        [](auto& a, auto&& v) -> auto& { return a.getOrInsert("k", std::forward<decltype(v)>(v)); },
        false),
    movedForm(
        "View", [](auto& a, auto&& v) -> auto& {
            return a.getOrInsert(std::string_view("k"), std::forward<decltype(v)>(v));
        },
        false),
    movedForm(
        "LongLong",
        [](auto& a, auto&& v) -> auto& { return a.getOrInsert(1LL, std::forward<decltype(v)>(v)); },
        true),
};

// On a present key the argument is left as it was; only an insertion moves it in.
TEST(MovedValues, GetOrInsertMovesOnlyWhenItInserts) {
    for (const auto& form : movedGetOrInserts) {
        for (const bool indexed : {false, true}) {
            for (const bool present : {true, false}) {
                SCOPED_TRACE(std::string(form.name) + (indexed ? ", indexed" : ", plain") +
                             (present ? ", present" : ", missing"));
                {
                    AssocArray<Counted> a;
                    prepareMoved(a, indexed, Counted(0));
                    if (present) putWritten(a, form.byIndex, Counted(5));
                    Counted v(7);
                    tally = {};
                    Counted* got = nullptr;
                    EXPECT_EQ(allocationsOf(
                                  [&] { got = &form.onCounted(a, std::forward<decltype(v)>(v)); }),
                              present ? 0 : 1);
                    EXPECT_EQ(tally, only(present ? nullptr : &Tally::moved));
                    EXPECT_EQ(v.movedFrom, !present);
                    EXPECT_EQ(got, &written(a, form.byIndex)->value);
                    EXPECT_EQ(got->n, present ? 5 : 7);
                }
                {
                    AssocArray<std::string> a;
                    prepareMoved(a, indexed, std::string("filler"));
                    if (present) putWritten(a, form.byIndex, std::string("short"));
                    std::string v = kilobyte;
                    std::string* got = nullptr;
                    EXPECT_EQ(allocationsOf(
                                  [&] { got = &form.onString(a, std::forward<decltype(v)>(v)); }),
                              present ? 0 : 1);
                    EXPECT_EQ(got, &written(a, form.byIndex)->value);
                    EXPECT_EQ(*got, present ? "short" : kilobyte);
                    if (present) {
                        EXPECT_EQ(v, kilobyte);
                    }
                }
            }
        }
    }
}

enum UnscopedSeven { unscopedSeven = 7 };

using Placed = std::pair<AssocArray<Counted>::iterator, bool>;

struct EmplaceForm {
    const char* name;
    Placed (*withArguments)(AssocArray<Counted>&, int, int);
    Placed (*bare)(AssocArray<Counted>&);
    bool byIndex;  // index 7, else key "k"
    bool beyond;   // no std::int32_t holds the index

    template <typename Generic>
    EmplaceForm(const char* formName, Generic form, bool index, bool outOfRange = false)
        : name(formName), withArguments(form), bare(form), byIndex(index), beyond(outOfRange) {}
};

const EmplaceForm emplaceForms[] = {
    {"Int32", [](auto& a, auto... args) { return a.emplace(std::int32_t{7}, args...); }, true},
    {"Text", [](auto& a, auto... args) { return a.emplace("k", args...); }, false},
    {"String", [](auto& a, auto... args) { return a.emplace(std::string("k"), args...); }, false},
    {"View", [](auto& a, auto... args) { return a.emplace(std::string_view("k"), args...); },
     false},
    {"LongLong", [](auto& a, auto... args) { return a.emplace(7LL, args...); }, true},
    {"UnsignedShort",
     [](auto& a, auto... args) { return a.emplace(static_cast<unsigned short>(7), args...); },
     true},
    {"SizeT", [](auto& a, auto... args) { return a.emplace(std::size_t{7}, args...); }, true},
    {"UnscopedEnum", [](auto& a, auto... args) { return a.emplace(unscopedSeven, args...); }, true},
    {"Beyond32Bits", [](auto& a, auto... args) { return a.emplace(7LL + (1LL << 32), args...); },
     true, true},
    {"BeyondInt32Max", [](auto& a, auto... args) { return a.emplace(2147483648U, args...); }, true,
     true},
    {"BelowInt32Min", [](auto& a, auto... args) { return a.emplace(INT64_MIN, args...); }, true,
     true},
};

bool isWritten(const Element<Counted>& e, bool byIndex) {
    return byIndex ? e.isIndex && e.index == 7 : !e.isIndex && std::string_view(e.key) == "k";
}

// T(args...) is made in the node only when the key is missing; a present element is
// left as it was, with nothing allocated or made; beyond 32 bits nothing changes.
TEST(MovedValues, EmplaceMakesTheValueInPlaceOnlyWhenMissing) {
    const long ofTheError =
        allocationsOf([] { EXPECT_THROW(throw std::out_of_range("beyond"), std::out_of_range); });
    for (const auto& form : emplaceForms) {
        for (const bool indexed : {false, true}) {
            for (const bool present : {true, false}) {
                for (const bool withArguments : {true, false}) {
                    SCOPED_TRACE(std::string(form.name) + (indexed ? ", indexed" : ", plain") +
                                 (present ? ", present" : ", missing") +
                                 (withArguments ? ", with arguments" : ", bare"));
                    AssocArray<Counted> a;
                    prepareMoved(a, indexed, Counted(0));
                    if (present) {
                        if (form.byIndex) a.set(7, Counted(5));
                        if (!form.byIndex) a.set("k", Counted(5));
                    }
                    const auto before = entriesOf(a);
                    tally = {};
                    Placed placed;
                    const auto place = [&] {
                        placed = withArguments ? form.withArguments(a, 3, 4) : form.bare(a);
                    };
                    if (form.beyond) {
                        EXPECT_EQ(allocationsOf([&] { EXPECT_THROW(place(), std::out_of_range); }),
                                  ofTheError);
                        EXPECT_EQ(tally, only(nullptr));
                        EXPECT_EQ(entriesOf(a), before);
                        continue;
                    }
                    EXPECT_EQ(allocationsOf(place), present ? 0 : 1);
                    EXPECT_EQ(placed.second, !present);
                    ASSERT_NE(placed.first, a.end());
                    EXPECT_TRUE(isWritten(*placed.first, form.byIndex));
                    EXPECT_EQ(form.byIndex ? a.find(7) : a.find("k"), placed.first);
                    if (present) {
                        EXPECT_EQ(tally, only(nullptr));
                        EXPECT_EQ(placed.first->value.n, 5);
                        EXPECT_EQ(entriesOf(a), before);
                    } else {
                        EXPECT_EQ(tally, only(withArguments ? &Tally::made : &Tally::defaulted));
                        EXPECT_EQ(placed.first->value.n, withArguments ? 304 : 0);
                        EXPECT_EQ(placed.first, a.begin());
                        EXPECT_EQ(a.size(), before.size() + 1);
                    }
                }
            }
        }
    }
}

// A value without a constructor of its own is zeroed, whatever its block held before.
TEST(MovedValues, BareEmplaceValueInitialises) {
    struct Bare {
        int n;
        double d;
    };
    for (const bool indexed : {false, true}) {
        AssocArray<Bare> a;
        if (indexed) a.useHashIndex();
        for (int round = 0; round < 30; ++round) {
            a.set(round, Bare{-1, -1.0});  // blocks the next ones may reuse once released
            a.erase(a.find(round));
            const auto [it, inserted] = a.emplace(round + 100);
            EXPECT_TRUE(inserted);
            EXPECT_EQ(it->value.n, 0);
            EXPECT_EQ(it->value.d, 0.0);
        }
    }
}

// Emplace is an insertion: strong whichever allocation fails, the table's included.
const FallibleOp emplaceOps[] = {
    {"EmplaceByKey", [](auto& s) { s.a.emplace("new", nine(s)); }, 1, true},
    {"EmplaceByIndexMoving", [](auto& s) { s.a.emplace(9, 9); }, 1, false},
    {"EmplaceBare", [](auto& s) { s.a.emplace(std::string_view("new")); }, 1, false},
    {"EmplacePresent", [](auto& s) { s.a.emplace("a", nine(s)); }, 0, false},
    {"EmplaceMakingTheTable", [](auto& s) { s.c.emplace("new", nine(s)); }, 2, true},
    {"EmplaceByIndexMakingTheTable", [](auto& s) { s.c.emplace(1000LL, nine(s)); }, 2, true},
    {"EmplaceGrowingTheTable", [](auto& s) { s.d.emplace(std::string("new"), nine(s)); }, 2, true},
    {"EmplaceIntoTheTable", [](auto& s) { s.e.emplace(1000, nine(s)); }, 1, true},
    {"EmplacePresentInTheTable", [](auto& s) { s.e.emplace("k3", nine(s)); }, 0, false},
    // Reordering makes and copies nothing, whatever is kept for the cursor.
    {"SortAndReverse",
     [](auto& s) {
         const auto byIndex = [](const auto& x, const auto& y) { return x.index < y.index; };
         s.each([&byIndex](auto& a) {
             a.sort(byIndex);
             a.reverse();
         });
     },
     0, false},
};

INSTANTIATE_TEST_SUITE_P(Emplace, AllocationFailure,
                         ::testing::Combine(::testing::ValuesIn(emplaceOps), ::testing::Bool(),
                                            ::testing::Values(ValueKind::plain, ValueKind::fragile,
                                                              ValueKind::wide)),
                         allocationFailureName);

INSTANTIATE_TEST_SUITE_P(Emplace, CopyFailure,
                         ::testing::Combine(::testing::ValuesIn(emplaceOps), ::testing::Bool()),
                         copyFailureName);

// 1,000 elements relinked with nothing allocated, no value copied or moved, and the
// elements kept for the cursor released.
TEST(MovedValues, SortAndReverseAllocateNothingAndTouchNoValue) {
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        AssocArray<Counted> a;
        if (indexed) a.useHashIndex();
        for (int i = 0; i < 1000; ++i) a.emplace(i * 7919 % 1000, i % 13);
        const std::pair<const char*, void (*)(AssocArray<Counted>&)> reorderings[] = {
            {"sort",
             [](AssocArray<Counted>& b) {
                 b.sort([](const Element<Counted>& x, const Element<Counted>& y) {
                     return x.value.n < y.value.n;
                 });
             }},
            {"reverse", [](AssocArray<Counted>& b) { b.reverse(); }},
        };
        for (const auto& [name, reorder] : reorderings) {
            SCOPED_TRACE(name);
            a.next();
            a.next();
            a.erase(a.find(a.cursor->index));  // under the cursor, and its successor: kept
            a.erase(a.find(a.head->next->index));
            const long live = heap::live();
            tally = {};
            EXPECT_EQ(allocationsOf([&, r = reorder] { r(a); }), 0);
            EXPECT_EQ(tally, only(nullptr));
            EXPECT_EQ(heap::live(), live - 2);
            EXPECT_EQ(a.cursor, nullptr);
        }
        EXPECT_EQ(a.size(), 996U);
        EXPECT_TRUE(findsEveryElement(a));
    }
}

// ---- what a failed insertion leaves in an argument passed by rvalue --------------------

// Shows whether it was moved from; its move may run an action once (an insertion into
// the very array it is being moved into).
struct Parcel {
    static inline void (*onMove)() = nullptr;
    int id = 0;

    Parcel() = default;
    explicit Parcel(int i) : id(i) {}
    Parcel(const Parcel&) = default;
    Parcel(Parcel&& other) noexcept(false) : id(std::exchange(other.id, -1)) {
        if (onMove != nullptr) std::exchange(onMove, nullptr)();
    }
    Parcel& operator=(const Parcel&) = default;
    Parcel& operator=(Parcel&& other) noexcept {
        id = std::exchange(other.id, -1);
        return *this;
    }
    ~Parcel() = default;
    friend bool operator==(const Parcel& a, const Parcel& b) { return a.id == b.id; }
    friend std::ostream& operator<<(std::ostream& os, const Parcel& p) { return os << p.id; }
};

using ParcelInsertion = void (*)(AssocArray<Parcel>&, Parcel&&);

// Every member that inserts an argument passed by rvalue.
const std::pair<const char*, ParcelInsertion> parcelInsertions[] = {
    {"set by key", [](AssocArray<Parcel>& a, Parcel&& p) { a.set("new", std::move(p)); }},
    {"set by index", [](AssocArray<Parcel>& a, Parcel&& p) { a.set(1000, std::move(p)); }},
    {"getOrInsert", [](AssocArray<Parcel>& a,
                       Parcel&& p) { static_cast<void>(a.getOrInsert("new", std::move(p))); }},
    {"emplace",
     [](AssocArray<Parcel>& a, Parcel&& p) { a.emplace(std::string_view("new"), std::move(p)); }},
    {"handle", [](AssocArray<Parcel>& a, Parcel&& p) { a["new"] = std::move(p); }},
    {"index handle", [](AssocArray<Parcel>& a, Parcel&& p) { a[1000] = std::move(p); }},
};

// An array of n elements, indexed or not.
AssocArray<Parcel> parcels(int n, bool indexed) {
    AssocArray<Parcel> a;
    if (indexed) a.useHashIndex();
    for (int i = 0; i < n; ++i) a.emplace(i, i);
    return a;
}

// The sizes from which an indexed array's next insertion makes or grows its table.
std::vector<int> tableSteps() {
    std::vector<int> steps;
    AssocArray<Parcel> a = parcels(0, true);
    for (int n = 0; steps.size() < 3; ++n) {
        if (allocationsOf([&] { a.emplace(n, n); }) > 1) steps.push_back(n);
    }
    return steps;
}

// Room is made before the value is moved in: whichever allocation fails, the argument
// is as it came and the array as it was.
TEST(MovedArgument, IsLeftAsItCameWhenAnInsertionFails) {
    const std::vector<int> steps = tableSteps();
    const std::pair<int, bool> arrays[] = {
        {5, false}, {steps[0], true}, {steps[1], true}, {steps[1] + 1, true}};
    for (const auto& [size, indexed] : arrays) {
        for (const auto& [name, insertion] : parcelInsertions) {
            const ParcelInsertion insert = insertion;  // a binding cannot be captured in C++17
            SCOPED_TRACE(std::string(name) + (indexed ? ", indexed, " : ", plain, ") +
                         std::to_string(size));
            for (long n = 1;; ++n) {
                AssocArray<Parcel> a = parcels(size, indexed);
                const auto before = entriesOf(a);
                const long live = heap::live();
                Parcel p(7);
                heap::failAt(n);
                const bool refused = heap::throwsBadAlloc([&] { insert(a, std::move(p)); });
                heap::stopFailing();
                if (!refused) {
                    EXPECT_EQ(p.id, -1);  // NOLINT(bugprone-use-after-move): moved in
                    EXPECT_EQ(a.size(), before.size() + 1);
                    break;
                }
                EXPECT_EQ(p.id, 7) << "allocation " << n;  // NOLINT(bugprone-use-after-move)
                EXPECT_EQ(entriesOf(a), before);
                EXPECT_EQ(heap::live(), live);
                EXPECT_EQ(a.hashIndexFault(), nullptr);
                ASSERT_LT(n, 5);
            }
        }
    }
}

// The one case the argument is lost: moving it inserts into the same array, which then
// needs a table (or a larger one) that cannot be had.
TEST(MovedArgument, IsMovedFromOnlyWhenMakingItInsertedAndRoomThenFails) {
    const std::vector<int> steps = tableSteps();
    static AssocArray<Parcel>* target = nullptr;
    for (const int size : {steps[0] - 1, steps[1] - 1}) {
        for (const auto& [name, insertion] : parcelInsertions) {
            const ParcelInsertion insert = insertion;  // a binding cannot be captured in C++17
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(size));
            AssocArray<Parcel> a = parcels(size, true);
            const long live = heap::live();
            target = &a;
            Parcel::onMove = [] {
                target->set("inserted by the move", Parcel(1));
                heap::failAt(1);
            };
            Parcel p(7);
            EXPECT_TRUE(heap::throwsBadAlloc([&] { insert(a, std::move(p)); }));
            heap::stopFailing();
            Parcel::onMove = nullptr;
            EXPECT_EQ(p.id, -1);  // NOLINT(bugprone-use-after-move): the contract's one case
            EXPECT_EQ(a.size(), static_cast<std::size_t>(size) + 1);
            EXPECT_TRUE(a.contains("inserted by the move"));
            EXPECT_FALSE(a.contains("new") || a.contains(1000));
            EXPECT_EQ(a.hashIndexFault(), nullptr);
            EXPECT_EQ(heap::live(), live + 1);  // the move's own insertion
        }
    }
}

}  // namespace
