// The hash index: an indexed array behaves exactly as a plain one, whatever is done to it.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"

namespace {

// Keys that stress a table: a pair with one fingerprint, indexes that agree in their
// low 16 bits, and a prefix of a key.
std::string keyNamed(unsigned n) {
    static const char* const special[] = {"aasnk", "aa7bq", "", "aa7b", "aa7bqb"};
    if (n < 5) return special[n];
    return "k" + std::to_string(n);
}

std::int32_t indexNamed(unsigned n) {
    return n % 2 == 0 ? static_cast<std::int32_t>(n * 65536U) : -static_cast<std::int32_t>(n);
}

// What the table's consistency check finds broken, or nothing.
template <typename T>
std::string faultOf(const AssocArray<T>& a) {
    const char* const fault = a.hashIndexFault();
    return fault != nullptr ? fault : "";
}

// Drives a plain and an indexed array through the same steps and compares them after
// each one: the list, the cursor's walk so far, and every result.
class Twins {
public:
    explicit Twins(unsigned seed) : random(seed) { indexed.useHashIndex(); }

    void step() {
        const unsigned op = pick(15);
        const unsigned n = pick(keys);
        const int v = static_cast<int>(pick(1000));
        switch (op) {
            case 0:
            case 1:
                both([&](AssocArray<int>& a) { a[keyNamed(n).c_str()] = v; });
                break;
            case 2:
            case 3:
                both([&](AssocArray<int>& a) { a[indexNamed(n)] = v; });
                break;
            case 4:
                same([&](AssocArray<int>& a) { return a.contains(keyNamed(n).c_str()); });
                same([&](AssocArray<int>& a) { return a.contains(indexNamed(n)); });
                break;
            case 5:
                same([&](AssocArray<int>& a) { return a.getOrInsert(keyNamed(n), v); });
                break;
            case 6:
                both([&](AssocArray<int>& a) { a.remove(keyNamed(n)); });
                break;
            case 7:
                both([&](AssocArray<int>& a) { a.removeValue(v % 50); });
                break;
            case 8:
                same([&](AssocArray<int>& a) {
                    return a.removeIf([&](const Element<int>& e) { return e.value % 7 == v % 7; });
                });
                break;
            case 9:
                same([&](AssocArray<int>& a) {
                    auto at = a.find(indexNamed(n));
                    if (at == a.end()) at = a.find(keyNamed(n));
                    if (at == a.end()) return -1;
                    const auto after = a.erase(at);
                    return after == a.end() ? -2 : after->value;
                });
                break;
            case 10:
                same([&](AssocArray<int>& a) { return a.next(); });
                break;
            case 11:
                if (pick(4) == 0) both([](AssocArray<int>& a) { a.reset(); });
                break;
            case 12:
                if (pick(20) == 0) both([](AssocArray<int>& a) { a.clear(); });
                break;
            case 13:
                if (reserving && pick(4) == 0) {
                    const unsigned wanted = pick(3 * keys);
                    both([wanted](AssocArray<int>& a) { a.reserve(wanted); });
                }
                break;
            default:
                if (pick(10) == 0) {
                    both([](AssocArray<int>& a) {
                        AssocArray<int> copy(a);
                        a = std::move(copy);
                    });
                }
                break;
        }
        ASSERT_TRUE(indexed.usesHashIndex());
        ASSERT_EQ(faultOf(indexed), "");
        ASSERT_EQ(faultOf(plain), "");
        ASSERT_EQ(entriesOf(indexed), entriesOf(plain));
        ASSERT_EQ(indexed.size(), plain.size());
        ASSERT_EQ(indexed.cursor == nullptr, plain.cursor == nullptr);
        if (plain.cursor != nullptr) {
            ASSERT_EQ(indexed.cursor->value, plain.cursor->value);
        }
    }

    unsigned keys = 40;
    bool reserving = true;  // else only insertions make the table, as without reserve

private:
    unsigned pick(unsigned bound) {
        return std::uniform_int_distribution<unsigned>(0, bound - 1)(random);
    }

    template <typename Step>
    void both(Step s) {
        s(plain);
        s(indexed);
    }

    template <typename Step>
    void same(Step s) {
        const auto expected = s(plain);
        ASSERT_EQ(s(indexed), expected);
    }

    std::mt19937 random;
    AssocArray<int> plain;
    AssocArray<int> indexed;
};

struct Mix {
    const char* name;
    unsigned keys;  // few keys: many updates and removals; many: the table grows
    int steps;
    bool reserving;
};

// By name: GoogleTest would print the padding's bytes otherwise.
void PrintTo(const Mix& m, std::ostream* os) { *os << m.name; }

class HashIndexTwins : public ::testing::TestWithParam<Mix> {};

TEST_P(HashIndexTwins, BehaveAsOne) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        Twins twins(seed);
        twins.keys = GetParam().keys;
        twins.reserving = GetParam().reserving;
        for (int i = 0; i < GetParam().steps; ++i) {
            ASSERT_NO_FATAL_FAILURE(twins.step()) << "step " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Mixes, HashIndexTwins,
                         ::testing::Values(Mix{"FewKeys", 12, 400, true},
                                           Mix{"AroundTheThreshold", 30, 1000, false},
                                           Mix{"ManyKeys", 300, 1500, true},
                                           Mix{"LongChurn", 64, 4000, true}),
                         caseName);

// ---- the mode --------------------------------------------------------------------------

// reserve() may change the table, so a const array does not offer it.
template <typename Array, typename = void>
struct Reservable : std::false_type {};
template <typename Array>
struct Reservable<Array, std::void_t<decltype(std::declval<Array&>().reserve(std::size_t{1}))>>
    : std::true_type {};
static_assert(Reservable<AssocArray<int>>::value);
static_assert(!Reservable<const AssocArray<int>>::value);
static_assert(std::is_same_v<decltype(std::declval<AssocArray<int>&>().reserve(1)), void>);
static_assert(noexcept(std::declval<AssocArray<int>&>().clear()));

AssocArray<int> filled(int n, bool indexed) {
    AssocArray<int> a;
    if (indexed) a.useHashIndex();
    for (int i = 0; i < n; ++i) a[i] = i;
    return a;
}

TEST(HashIndexMode, TravelsWithTheValue) {
    for (const int n : {0, 3, 100}) {
        SCOPED_TRACE(n);
        AssocArray<int> source = filled(n, true);
        const AssocArray<int> copy(source);
        EXPECT_TRUE(copy.usesHashIndex());
        EXPECT_EQ(entriesOf(copy), entriesOf(source));

        AssocArray<int> assigned = filled(5, false);
        assigned = source;
        EXPECT_TRUE(assigned.usesHashIndex());
        AssocArray<int> plainAgain = filled(5, true);
        plainAgain = filled(2, false);
        EXPECT_FALSE(plainAgain.usesHashIndex());

        AssocArray<int> moved(std::move(source));
        EXPECT_TRUE(moved.usesHashIndex());
        EXPECT_EQ(entriesOf(moved), entriesOf(copy));
        // NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move): left usable
        EXPECT_TRUE(source.empty());
        // cppcheck-suppress accessMoved
        source[1] = 1;
        EXPECT_EQ(source.get(1), 1);
        // NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)

        moved.clear();
        EXPECT_TRUE(moved.usesHashIndex());
        for (int i = 0; i < 50; ++i) moved[i] = -i;
        EXPECT_EQ(moved.get(49), -49);
        EXPECT_EQ(moved.size(), 50U);
    }
}

TEST(HashIndexMode, TurnedOnLateIndexesWhatIsThere) {
    AssocArray<int> a = filled(100, false);
    a["x"] = 7;
    a.next();
    a.useHashIndex();
    a.useHashIndex();  // again: nothing changes
    EXPECT_TRUE(a.usesHashIndex());
    EXPECT_EQ(a.cursor, a.head);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.get(i), i);
    EXPECT_EQ(a.get("x"), 7);
    a.remove("x");
    EXPECT_FALSE(a.contains("x"));
    EXPECT_EQ(a.cursor->key, std::string("x"));  // kept for the cursor, as without the index
    EXPECT_TRUE(a.next());
    EXPECT_EQ(a.cursor->value, 99);
}

// ---- removals, each where it may go wrong ------------------------------------------------

enum class Where { head, middle, oldest };
enum class How { erase, removeByKey, removeValue, removeIf };

// 20 elements, all keys, values 0 to 19 from the oldest; the cursor walked onto the
// victim, so that it is kept for the cursor.
void removeUnderTheCursor(AssocArray<int>& a, Where where, How how) {
    for (int i = 0; i < 20; ++i) a[("k" + std::to_string(i)).c_str()] = i;
    const int victim = where == Where::head ? 19 : where == Where::middle ? 10 : 0;
    while (a.next() && a.cursor->value != victim) {
    }
    const std::string key = "k" + std::to_string(victim);
    switch (how) {
        case How::erase:
            a.erase(a.find(key));
            break;
        case How::removeByKey:
            a.remove(key);
            break;
        case How::removeValue:
            a.removeValue(victim);
            break;
        case How::removeIf:
            a.removeIf([victim](const Element<int>& e) { return e.value == victim; });
            break;
    }
}

class HashIndexRemovals : public ::testing::TestWithParam<std::tuple<Where, How>> {};

// The node's slot comes from its neighbours' records, not its hash: after each removal
// the records must still lead to every element's slot, the oldest's included.
TEST_P(HashIndexRemovals, MatchAPlainArrayWithTheCursorKept) {
    const auto [where, how] = GetParam();
    AssocArray<int> plain;
    AssocArray<int> indexed;
    indexed.useHashIndex();
    removeUnderTheCursor(plain, where, how);
    removeUnderTheCursor(indexed, where, how);
    ASSERT_EQ(entriesOf(indexed), entriesOf(plain));
    ASSERT_EQ(indexed.cursor->value, plain.cursor->value);
    // Then the neighbours go, one by one, newest and oldest first.
    for (const int gone : {19, 0, 18, 1, 11, 9, 10}) {
        SCOPED_TRACE(gone);
        const std::string key = "k" + std::to_string(gone);
        plain.remove(key);
        indexed.remove(key);
        ASSERT_EQ(entriesOf(indexed), entriesOf(plain));
        for (const Element<int>& e : plain) EXPECT_EQ(indexed.get(e.key), e.value);
        EXPECT_FALSE(indexed.contains(key));
        indexed[key.c_str()] = -gone;  // back in, at the head: its slot is recorded anew
        plain[key.c_str()] = -gone;
        EXPECT_EQ(indexed.get(key), -gone);
        indexed.remove(key);
        plain.remove(key);
    }
    std::vector<int> rest;
    while (plain.next()) rest.push_back(plain.cursor->value);
    std::vector<int> restIndexed;
    while (indexed.next()) restIndexed.push_back(indexed.cursor->value);
    EXPECT_EQ(restIndexed, rest);
    EXPECT_EQ(walk(indexed), walk(plain));
}

// Names a case after its place and its removal, as "MiddleRemoveIf".
std::string removalName(const ::testing::TestParamInfo<std::tuple<Where, How>>& row) {
    static const char* const places[] = {"Head", "Middle", "Oldest"};
    static const char* const hows[] = {"Erase", "RemoveByKey", "RemoveValue", "RemoveIf"};
    return std::string(places[static_cast<int>(std::get<0>(row.param))]) +
           hows[static_cast<int>(std::get<1>(row.param))];
}

INSTANTIATE_TEST_SUITE_P(EveryPlace, HashIndexRemovals,
                         ::testing::Combine(::testing::Values(Where::head, Where::middle,
                                                              Where::oldest),
                                            ::testing::Values(How::erase, How::removeByKey,
                                                              How::removeValue, How::removeIf)),
                         removalName);

// ---- keys made to collide ---------------------------------------------------------------

TEST(HashIndexKeys, CollidingFingerprintsAndLowBitsStayApart) {
    AssocArray<int> a;
    a.useHashIndex();
    for (int i = 0; i < 2000; ++i) a[i * 65536] = i;
    a["aasnk"] = -1;
    a["aa7bq"] = -2;  // the same fingerprint as "aasnk"
    ASSERT_EQ(a.head->index, a.head->next->index) << "no longer one fingerprint";
    a["aa7b"] = -3;
    EXPECT_EQ(a.size(), 2003U);
    EXPECT_EQ(a.get("aasnk"), -1);
    EXPECT_EQ(a.get("aa7bq"), -2);
    a.remove("aasnk");
    EXPECT_FALSE(a.contains("aasnk"));
    EXPECT_EQ(a.get("aa7bq"), -2);
    EXPECT_EQ(a.get("aa7b"), -3);
    for (int i = 0; i < 2000; i += 2) a.erase(a.find(i * 65536));
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(a.contains(i * 65536), i % 2 == 1) << i;
    EXPECT_EQ(a.size(), 1002U);
}

// ---- the table under churn ---------------------------------------------------------------

// A steady size near the table's load limit, so that groups fill up and removals must
// leave tombstones: every key stays findable, and tombstones are cleared in place.
struct Churn {
    const char* name;
    int size;    // kept steady: just under a growth point, or well under one
    int rounds;  // each removes one element and inserts another
    bool keys;   // string keys, else indexes
};

void PrintTo(const Churn& c, std::ostream* os) { *os << c.name; }

class HashIndexChurn : public ::testing::TestWithParam<Churn> {};

TEST_P(HashIndexChurn, KeepsEveryElementFindableWithoutGrowing) {
    const Churn& c = GetParam();
    std::mt19937 random(7);
    const auto name = [&c](int n) { return c.keys ? "k" + std::to_string(n) : std::string(); };
    AssocArray<int> a;
    a.useHashIndex();
    std::vector<int> present;
    int made = 0;
    const auto insert = [&] {
        c.keys ? a.set(name(made), made) : a.set(made * 977, made);
        present.push_back(made++);
    };
    for (int i = 0; i < c.size; ++i) insert();
    for (int round = 0; round < c.rounds; ++round) {
        const std::size_t victim = random() % present.size();
        const int gone = present[victim];
        present[victim] = present.back();
        present.pop_back();
        c.keys ? a.remove(name(gone)) : static_cast<void>(a.erase(a.find(gone * 977)));
        ASSERT_EQ(c.keys ? a.contains(name(gone)) : a.contains(gone * 977), false) << round;
        insert();
        if (round % 97 == 0) {
            ASSERT_EQ(faultOf(a), "") << "round " << round;
            for (const int p : present) {
                ASSERT_EQ(c.keys ? a.get(name(p)) : a.get(p * 977), p) << "round " << round;
            }
        }
    }
    ASSERT_EQ(faultOf(a), "");
    EXPECT_EQ(a.size(), static_cast<std::size_t>(c.size));
}

INSTANTIATE_TEST_SUITE_P(Loads, HashIndexChurn,
                         ::testing::Values(Churn{"IndexesNearTheLimit", 767, 20000, false},
                                           Churn{"KeysNearTheLimit", 767, 20000, true},
                                           Churn{"IndexesSmallTable", 23, 20000, false},
                                           Churn{"KeysHalfFull", 520, 20000, true}),
                         caseName);

// ---- the consistency check itself ------------------------------------------------------------

struct Corruption {
    const char* name;
    int how;  // what the test hook breaks
};

void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

class HashIndexCheck : public ::testing::TestWithParam<Corruption> {};

TEST_P(HashIndexCheck, FindsABrokenTable) {
    for (const bool keys : {false, true}) {
        SCOPED_TRACE(keys ? "keys" : "indexes");
        AssocArray<int> a;
        a.useHashIndex();
        for (int i = 0; i < 100; ++i) keys ? a.set("k" + std::to_string(i), i) : a.set(i, i);
        for (int i = 0; i < 100; i += 3)
            keys ? a.remove("k" + std::to_string(i)) : static_cast<void>(a.erase(a.find(i)));
        ASSERT_EQ(faultOf(a), "");
        a.corruptHashIndexForTesting(GetParam().how);
        EXPECT_NE(faultOf(a), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HashIndexCheck,
    ::testing::Values(Corruption{"AnotherTag", 0}, Corruption{"UncountedTombstone", 1},
                      Corruption{"TombstoneCountTooHigh", 2}, Corruption{"NodeMovedAway", 3},
                      Corruption{"WrongRecord", 4}, Corruption{"WrongOldest", 5},
                      Corruption{"InvalidTag", 6}),
    caseName);

TEST(HashIndexCheck, FindsNothingWrongWithoutATable) {
    AssocArray<int> plain;
    for (int i = 0; i < 100; ++i) plain[i] = i;
    EXPECT_EQ(faultOf(plain), "");
    AssocArray<int> small;
    small.useHashIndex();
    for (int i = 0; i < 5; ++i) small[i] = i;
    EXPECT_EQ(faultOf(small), "");
}

// ---- the seed ------------------------------------------------------------------------------

// Taken with the first table, not before: an indexed array that never grows one reads
// no clock. Each array takes its own, a copy too, and a table made again keeps it.
TEST(HashIndexSeed, IsTakenWithTheFirstTablePerArray) {
    AssocArray<int> a;
    a.useHashIndex();
    for (int i = 0; i < 19; ++i) a[i] = i;
    EXPECT_EQ(a.hashSeedForTesting(), 0U);
    a[19] = 19;
    const std::uint64_t seed = a.hashSeedForTesting();
    EXPECT_NE(seed, 0U);

    AssocArray<int> b = filled(100, true);
    const AssocArray<int> copy(a);
    EXPECT_NE(b.hashSeedForTesting(), seed);
    EXPECT_NE(copy.hashSeedForTesting(), seed);
    EXPECT_NE(copy.hashSeedForTesting(), 0U);

    a.clear();
    for (int i = 0; i < 1000; ++i) a[i] = i;
    EXPECT_EQ(a.hashSeedForTesting(), seed);
    const AssocArray<int> moved(std::move(a));
    EXPECT_EQ(moved.hashSeedForTesting(), seed);  // its table came along, hashed by it
}

// ---- a value whose copy inserts into the array being written --------------------------

// Its copy, while armed, inserts another element into `into` first: the insertion
// that copies it must take in a table the nested one made or grew meanwhile.
struct Reentrant {
    int v = 0;
    static inline AssocArray<Reentrant>* into = nullptr;
    static inline bool byIndex = false;

    Reentrant() = default;
    explicit Reentrant(int value) : v(value) {}
    Reentrant(const Reentrant& other) : v(other.v) {
        if (AssocArray<Reentrant>* const a = std::exchange(into, nullptr)) {
            if (byIndex) {
                a->set(-1, Reentrant(-1));
            } else {
                a->set("nested", Reentrant(-1));
            }
        }
    }
    Reentrant& operator=(const Reentrant&) = default;
    ~Reentrant() = default;
};

struct ReentrantCase {
    int before;  // elements already there: below, at and past the table's growth points
    bool indexed;
    const char* name;
};

// By name: the bytes gtest would print otherwise include padding.
void PrintTo(const ReentrantCase& c, std::ostream* os) { *os << c.name; }

class ReentrantValue : public ::testing::TestWithParam<ReentrantCase> {};

// The outer write, by each member and key form; the nested one by index or by key.
TEST_P(ReentrantValue, InsertsBothElementsAsAPlainArrayDoes) {
    using Write = void (*)(AssocArray<Reentrant>&);
    const std::pair<const char*, Write> writes[] = {
        {"set index", [](AssocArray<Reentrant>& a) { a.set(7, Reentrant(7)); }},
        {"set key", [](AssocArray<Reentrant>& a) { a.set("outer", Reentrant(7)); }},
        {"set view",
         [](AssocArray<Reentrant>& a) { a.set(std::string_view("outer"), Reentrant(7)); }},
        {"getOrInsert", [](AssocArray<Reentrant>& a) { a.getOrInsert("outer", Reentrant(7)); }},
        {"subscript", [](AssocArray<Reentrant>& a) { a[7] = Reentrant(7); }},
        {"subscript key", [](AssocArray<Reentrant>& a) { a["outer"] = Reentrant(7); }},
    };
    const ReentrantCase& c = GetParam();
    for (const auto& [name, write] : writes) {
        for (const bool byIndex : {false, true}) {
            SCOPED_TRACE(std::string(name) + (byIndex ? ", nested by index" : ", nested by key"));
            AssocArray<Reentrant> a;
            if (c.indexed) a.useHashIndex();
            for (int i = 0; i < c.before; ++i) a.set(100 + i, Reentrant(i));
            Reentrant::byIndex = byIndex;
            Reentrant::into = &a;
            write(a);
            Reentrant::into = nullptr;
            ASSERT_EQ(a.size(), static_cast<std::size_t>(c.before + 2));
            // The outer element is made last, so it is linked last: it is head.
            EXPECT_EQ(a.head->value.v, 7);
            EXPECT_EQ(a.head->next->value.v, -1);
            EXPECT_EQ(byIndex ? a.get(-1).v : a.get("nested").v, -1);
            EXPECT_EQ(a.head->isIndex ? a.get(7).v : a.get("outer").v, 7);
            for (int i = 0; i < c.before; ++i) EXPECT_EQ(a.get(100 + i).v, i);
        }
    }
}

// 18 and 19: the nested insertion or the outer one makes the table; 22 and 23: one of
// them passes three quarters of 32 slots and grows it.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReentrantValue,
    ::testing::Values(ReentrantCase{0, false, "plain"}, ReentrantCase{19, false, "plain19"},
                      ReentrantCase{0, true, "indexed"}, ReentrantCase{18, true, "indexed18"},
                      ReentrantCase{19, true, "indexed19"}, ReentrantCase{22, true, "indexed22"},
                      ReentrantCase{23, true, "indexed23"}, ReentrantCase{40, true, "indexed40"}),
    caseName);

}  // namespace
