// Order (sort and reverse, a comparator that may throw), moved writes and emplace.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "operations.hpp"
#include "targets.hpp"

namespace fuzz {

// ---- order -------------------------------------------------------------------------

namespace {

// What the value orders compare: a pointer by its address.
long long rankOf(int v) { return v; }
long long rankOf(const char* v) {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(v));
}
long long rankOf(const FragileMoves& v) { return v.n; }
long long rankOf(const Wide& v) { return v.n; }

// allEqual and indicesFirst leave ties everywhere, which only a stable sort keeps.
enum class Order { byValue, byValueDescending, byKey, allEqual, indicesFirst };

// The container's comparator; the model's is written apart below.
template <typename T>
bool elementLess(Order o, const Element<T>& x, const Element<T>& y) {
    switch (o) {
        case Order::byValue:
            return rankOf(x.value) < rankOf(y.value);
        case Order::byValueDescending:
            return rankOf(y.value) < rankOf(x.value);
        case Order::byKey:
            if (x.isIndex != y.isIndex) return x.isIndex;
            return x.isIndex ? x.index < y.index : std::strcmp(x.key, y.key) < 0;
        case Order::indicesFirst:
            return x.isIndex && !y.isIndex;
        default:
            return false;
    }
}

template <typename E>
bool entryLess(Order o, const E& x, const E& y) {
    switch (o) {
        case Order::byValue:
            return rankOf(x.value) < rankOf(y.value);
        case Order::byValueDescending:
            return rankOf(x.value) > rankOf(y.value);
        case Order::byKey:
            if (x.isIndex != y.isIndex) return x.isIndex;
            return x.isIndex ? x.index < y.index : x.key < y.key;
        case Order::indicesFirst:
            return x.isIndex && !y.isIndex;
        default:
            return false;
    }
}

struct ComparatorThrew {};

// Every linked element is found by its own key (a scan only while that is cheap).
template <typename T>
void foundByOwnKeys(AssocArray<T>& a, const char* what) {
    if (!a.usesHashIndex() && a.size() > 100) return;
    for (const Element<T>* e = a.head; e != nullptr; e = e->next) {
        const auto it = e->isIndex ? a.find(e->index) : a.find(e->key);
        expect(it != a.end() && &*it == e, what);
    }
}

// A bottom-up merge sort compares at most n * ceil(log2 n) times; sorting its runs of
// eight by insertion adds at most half a comparison an element (28 for eight, not 24).
std::size_t mostComparisons(std::size_t n) {
    std::size_t levels = 0;
    while ((std::size_t{1} << levels) < n) ++levels;
    return n * levels + n / 2;
}

}  // namespace

// sort() by one of a few orders, its comparator perhaps throwing at a chosen call,
// or reverse(); either resets the cursor first, releasing what is kept for it, and
// allocates, copies and moves nothing. After a throw the order is the array's to
// choose: the model checks that every element is still linked once, then takes
// that order. A small array may first grow past the table's size, and something
// be kept for the cursor; removals after it use the table's rebuilt records. An
// input that runs out grows, reverses and erases the new oldest element.
template <typename T>
void reorder(Step<T>& s) {
    if (s.m.order.size() < 24 && s.in.ConsumeIntegralInRange(0, 2) == 0) grow(s, true);
    track(s.a, s.m);
    if (s.in.ConsumeBool()) {
        advance(s, s.in.ConsumeIntegralInRange(1, 4));
        if (s.m.cursor >= 0 && s.m.entry(s.m.cursor).linked && s.in.ConsumeBool()) {
            removeEntry(s, s.m.cursor, s.in.ConsumeIntegralInRange(0, 3));
            checkBlocks(s);
        }
    }
    const bool reversing = s.in.ConsumeIntegralInRange(0, 3) == 0;
    const auto order = static_cast<Order>(s.in.ConsumeIntegralInRange(0, 4));
    const std::size_t n = s.m.order.size();
    // Past the first pass, whose merges throw before they take anything.
    const int throwAt = s.in.ConsumeBool() ? s.in.ConsumeIntegralInRange(
                                                 static_cast<int>(n / 2),
                                                 static_cast<int>(std::max(mostComparisons(n), n)))
                                           : -1;
    // Each node with its entry, by address, to read back the order a throw leaves.
    std::vector<std::pair<const Element<T>*, int>> nodes;
    nodes.reserve(n);
    const Element<T>* e = s.a.head;
    for (std::size_t k = 0; k < n; ++k, e = e->next) nodes.emplace_back(e, s.m.order[k]);
    std::sort(nodes.begin(), nodes.end(), [](const auto& x, const auto& y) {
        return std::less<const Element<T>*>()(x.first, y.first);
    });
    int calls = 0;
    bool threw = false;
    const auto cmp = [&](const Element<T>& x, const Element<T>& y) {
        expect(x.owner == &s.a && y.owner == &s.a && &x != &y, "sort compares strange elements");
        if (calls++ == throwAt) throw ComparatorThrew();
        return elementLess(order, x, y);
    };
    attempt(s.arming, Expect(), [&] {
        if (reversing) return s.a.reverse();
        try {
            s.a.sort(cmp);
        } catch (const ComparatorThrew&) {
            threw = true;
        }
    });
    expectCopies<T>(0, 0, "sort or reverse copied or moved a value");
    if (reversing) {
        s.m.reverse();
    } else if (!threw) {
        expect(throwAt < 0 || calls <= throwAt, "the comparator's exception went missing");
        expect(static_cast<std::size_t>(calls) <= mostComparisons(n), "sort compares too often");
        s.m.sort([order](const auto& x, const auto& y) { return entryLess(order, x, y); });
    } else {
        expect(calls == throwAt + 1, "sort compared again after its comparator threw");
        s.m.reset();
        std::vector<int> now;
        std::vector<bool> seen(n);
        for (e = s.a.head; e != nullptr; e = e->next) {
            expect(now.size() < n, "after a throw, more elements are linked (or a cycle)");
            const auto it = std::lower_bound(nodes.begin(), nodes.end(), e,
                                             [](const auto& x, const Element<T>* y) {
                                                 return std::less<const Element<T>*>()(x.first, y);
                                             });
            expect(it != nodes.end() && it->first == e, "after a throw, a stranger is linked");
            const auto k = static_cast<std::size_t>(it - nodes.begin());
            expect(!seen[k], "after a throw, an element is linked twice");
            seen[k] = true;
            now.push_back(it->second);
        }
        expect(now.size() == n && s.a.count == static_cast<std::int32_t>(n),
               "after a throw, elements are lost");
        s.m.order = now;
    }
    foundByOwnKeys(s.a, "after sort or reverse, an element is not found by its own key");
    checkBlocks(s);
    track(s.a, s.m);
    // The oldest often, which the table records apart.
    for (int k = 2 - s.in.ConsumeIntegralInRange(0, 2); k > 0 && !s.m.order.empty(); --k) {
        const std::size_t at =
            s.in.ConsumeBool()
                ? s.in.template ConsumeIntegralInRange<std::size_t>(0, s.m.order.size() - 1)
                : s.m.order.size() - 1;
        removeEntry(s, s.m.order[at], s.in.ConsumeIntegralInRange(0, 3));
        track(s.a, s.m);
    }
}

// ---- moved writes and emplace ------------------------------------------------------

// set, an element's assignment and getOrInsert, each from an rvalue: a new element
// is moved into and one found move-assigned, copying nothing; getOrInsert leaves
// one found, and its argument, alone. Counted for FragileMoves.
template <typename T>
void movedWrite(Step<T>& s) {
    T moving = s.value;
    switch (s.in.ConsumeIntegralInRange(0, 2)) {
        case 0: {
            const Address at = address(s.in, s.a, s.m);
            Expect e;
            store(e, s.m, at);
            const bool done = attempt(s.arming, e, [&] {
                withKey(at, [&](const auto& key) { s.a.set(key, std::move(moving)); });
            });
            expectCopies<T>(0, done ? 1 : lastCopies.moves, "a moved set copies");
            if (done) write(s.m, at, s.value);
            break;
        }
        case 1: {
            const Target<T> t = pickTarget(s.in, s.a, s.m);
            Expect e;
            make(e, t);
            writeTo(e, t);
            Untouched guard;
            untouched(guard, {&t});
            const bool done = attempt(s.arming, e, [&] {
                use(t, [&](auto&& element) {
                    Element<T>& same = (element = std::move(moving));
                    expect(&same == &element, "assignment returns its element");
                });
            });
            expectCopies<T>(0, done ? 1 : lastCopies.moves, "a moved assignment copies");
            if (done) applyWrite(t, s.value);
            break;
        }
        default: {
            const Address at = address(s.in, s.a, s.m);
            const int was = find(s.m, at);
            Expect e;
            store(e, s.m, at);
            T* ref = nullptr;
            const bool done = attempt(s.arming, e, [&] {
                ref = &withKey(at, [&](const auto& key) -> T& {
                    return s.a.getOrInsert(key, std::move(moving));
                });
            });
            expectCopies<T>(0,
                            !done     ? lastCopies.moves
                            : was < 0 ? 1
                                      : 0,
                            "a moved getOrInsert copies, or moves when it finds");
            if (!done) break;
            expect(*ref == (was >= 0 ? s.m.entry(was).value : s.value), "getOrInsert's value");
            expect(was < 0 || moving == s.value, "getOrInsert moved from its argument, and found");
            s.m.findOrInsert(at.isIndex(), at.index, at.text, s.value);
        }
    }
}

namespace {

// What T's own constructor takes, other than T: emplace makes the value from it.
template <typename T>
auto constructorArgument(const T& v) {
    if constexpr (std::is_same_v<T, FragileMoves>) {
        return v.n;
    } else if constexpr (std::is_same_v<T, int>) {
        return static_cast<short>(v);
    } else {
        return v;
    }
}

// emplace with no argument, a copy, a move or an argument of T's constructor: the
// value made in a new node, nothing made or copied for a present key, whose value
// and the argument stay as they were.
template <typename T>
void emplaceOne(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m);
    const int how = s.in.ConsumeIntegralInRange(0, 3);
    T source = s.value;
    const T made = how == 0 ? T() : s.value;
    const int was = find(s.m, at);
    Expect e;
    store(e, s.m, at);
    std::pair<typename AssocArray<T>::iterator, bool> got;
    const bool done = attempt(s.arming, e, [&] {
        withKey(at, [&](const auto& key) {
            if (how == 0) {
                got = s.a.emplace(key);
            } else if (how == 1) {
                got = s.a.emplace(key, std::as_const(source));
            } else if (how == 2) {
                got = s.a.emplace(key, std::move(source));
            } else {
                got = s.a.emplace(key, constructorArgument(source));
            }
        });
    });
    if (done && was >= 0) {
        expectCopies<T>(0, 0, "emplace copied or moved for a present key");
        expectMade<T>(0, "emplace made a value for a present key");
        expect(source == s.value, "emplace moved from its argument, and found");
    } else if (done) {
        expectCopies<T>(how == 1 ? 1 : 0, how == 2 ? 1 : 0, "emplace copies or moves");
        expectMade<T>(how == 0 || how == 3 ? 1 : 0, "emplace makes one value");
    }
    if (!done) return;
    const int id = was >= 0 ? was : s.m.findOrInsert(at.isIndex(), at.index, at.text, made);
    expect(got.second == (was < 0), "emplace tells whether it inserted");
    expect(got.first != s.a.end() && &*got.first == &*std::next(s.a.begin(), s.m.position(id)) &&
               got.first->value == s.m.entry(id).value,
           "emplace's position or value");
}

}  // namespace

// A few in a row, so that some find what an earlier one inserted.
template <typename T>
void emplace(Step<T>& s) {
    for (int n = s.in.ConsumeIntegralInRange(1, 3); n > 0; --n) emplaceOne(s);
}

#define FUZZ_INSTANTIATE(T)             \
    template void reorder(Step<T>&);    \
    template void movedWrite(Step<T>&); \
    template void emplace(Step<T>&);
FUZZ_FOR_EACH_VALUE(FUZZ_INSTANTIATE)
#undef FUZZ_INSTANTIATE

}  // namespace fuzz
