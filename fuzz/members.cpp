// The array's own members: lookups and writes by key, removals, the hash index and
// its table's sizes, churn, clear, and an array that believes it is full.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "operations.hpp"
#include "targets.hpp"

namespace fuzz {

// ---- the array's own members ----------------------------------------------------------

template <typename T>
void writeBySet(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m);
    Expect e;
    store(e, s.m, at);
    if (attempt(s.arming, e,
                [&] { withKey(at, [&](const auto& key) { s.a.set(key, s.value); }); })) {
        expectCopies<T>(1, 0, "set copies its value once");
        write(s.m, at, s.value);
    }
}

// get through a const array, contains, find, and get writing through its reference.
template <typename T>
void lookUp(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m);
    const int id = find(s.m, at);
    const bool present = id >= 0;
    Expect e;
    if (!present) e.fails(Outcome::missing);
    const AssocArray<T>& view = s.a;
    switch (s.in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            const T* got = nullptr;
            if (attempt(s.arming, e, [&] {
                    got = &withKey(at, [&](const auto& key) -> const T& { return view.get(key); });
                })) {
                expect(*got == s.m.entry(id).value, "get's value");
            }
            break;
        }
        case 1: {
            bool has = false;
            attempt(s.arming, Expect(), [&] {
                has = withKey(at, [&](const auto& key) { return view.contains(key); });
            });
            expect(has == present, "contains");
            break;
        }
        case 2: {
            const Element<T>* found = nullptr;
            const Element<T>* deref = nullptr;
            const bool constant = s.in.ConsumeBool();
            attempt(s.arming, Expect(), [&] {
                if (constant) {
                    const auto it = withKey(at, [&](const auto& key) { return view.find(key); });
                    if (it != view.end()) found = it.operator->(), deref = &*it;
                } else {
                    const auto it = withKey(at, [&](const auto& key) { return s.a.find(key); });
                    if (it != s.a.end()) found = it.operator->(), deref = &*it;
                }
            });
            const Element<T>* expected =
                present ? std::next(s.a.begin(), s.m.position(id)).operator->() : nullptr;
            expect(found == expected && deref == expected, "find");
            break;
        }
        default: {
            T* ref = nullptr;
            if (!attempt(s.arming, e, [&] {
                    ref = &withKey(at, [&](const auto& key) -> T& { return s.a.get(key); });
                })) {
                break;
            }
            expect(*ref == s.m.entry(id).value, "get's value");
            if (attempt(s.arming, Expect(), [&] { *ref = s.value; })) s.m.value(id) = s.value;
        }
    }
}

template <typename T>
void getOrInsert(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m);
    const T initial = Values<T>::pick(s.in);
    const bool writeBack = s.in.ConsumeBool();
    const int was = find(s.m, at);
    Expect e;
    store(e, s.m, at);
    T* ref = nullptr;
    if (!attempt(s.arming, e, [&] {
            ref =
                &withKey(at, [&](const auto& key) -> T& { return s.a.getOrInsert(key, initial); });
        })) {
        return;
    }
    expect(*ref == (was >= 0 ? s.m.entry(was).value : initial), "getOrInsert's value");
    expectCopies<T>(was >= 0 ? 0 : 1, 0, "getOrInsert copies only what it inserts, once");
    const int id = s.m.findOrInsert(at.isIndex(), at.index, at.text, initial);
    if (writeBack && attempt(s.arming, Expect(), [&] { *ref = s.value; })) s.m.value(id) = s.value;
}

template <typename T>
void removeKey(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m, true);
    if (attempt(s.arming, Expect(),
                [&] { withText(at, [&](const auto& key) { s.a.remove(key); }); })) {
        s.m.removeKey(at.text);
    }
}

template <typename T>
void removeIf(Step<T>& s) {
    const auto mask = s.in.template ConsumeIntegral<std::uint64_t>();
    const int throwAt = s.in.ConsumeIntegralInRange(-40, 40);
    const bool byValue = s.in.ConsumeBool();
    // The k-th call decides by bit k of the mask, or by the value from bit 64 on.
    const auto decide = [&](int k, bool isIndex, bool holdsValue) {
        if (k >= 64) return byValue ? holdsValue : isIndex;
        return ((mask >> k) & 1U) != 0;
    };
    Expect e;
    std::size_t removed = 0;
    int calls = 0;
    std::size_t expected = 0;
    for (std::size_t at = 0; at < s.m.order.size(); ++at) {
        if (static_cast<int>(at) == throwAt) {
            e.fails(Outcome::predicateThrew);
            break;
        }
        const auto& entry = s.m.entry(s.m.order[at]);
        expected += decide(static_cast<int>(at), entry.isIndex, entry.value == s.value) ? 1U : 0U;
    }
    const bool done = attempt(s.arming, e, [&] {
        removed = s.a.removeIf([&](const Element<T>& element) {
            const int k = calls++;
            if (k == throwAt) throw PredicateThrew();
            return decide(k, element.isIndex, element == s.value);
        });
    });
    if (done) expect(removed == expected, "removeIf's count");
    std::size_t at = 0;
    for (int k = 0; at < s.m.order.size() && k != throwAt; ++k) {
        const auto& entry = s.m.entry(s.m.order[at]);
        if (decide(k, entry.isIndex, entry.value == s.value)) {
            s.m.unlinkAt(at);
        } else {
            ++at;
        }
    }
}

template <typename T>
void erase(Step<T>& s) {
    if (s.m.order.empty()) return;
    // Often the cursor's element, which is then kept for the cursor.
    const int onCursor = s.m.cursor >= 0 && s.in.ConsumeBool() ? s.m.position(s.m.cursor) : -1;
    const auto at =
        onCursor >= 0 ? static_cast<std::size_t>(onCursor)
                      : s.in.template ConsumeIntegralInRange<std::size_t>(0, s.m.order.size() - 1);
    const bool constant = s.in.ConsumeBool();
    const typename AssocArray<T>::iterator pos = std::next(s.a.begin(), static_cast<long>(at));
    const typename AssocArray<T>::iterator after = std::next(pos);
    typename AssocArray<T>::iterator got;
    attempt(s.arming, Expect(), [&] {
        if (constant) {
            got = s.a.erase(typename AssocArray<T>::const_iterator(pos));
        } else {
            got = s.a.erase(pos);
        }
    });
    expect(got == after, "erase returns the position after the element");
    s.m.unlinkAt(at);
}

namespace {

// Debug builds assert on a misused erase; only where asserts are off does it return.
#if defined(NDEBUG)
constexpr bool eraseRefusesMisuse = true;
#else
constexpr bool eraseRefusesMisuse = false;
#endif

// What useHashIndex() allocates: a table, if the array is large enough for one.
template <typename T>
Expect indexingCost(ModelOf<T>& m) {
    Expect e;
    if (const std::size_t table = m.tableForIndexing()) {
        e.tableAt = e.blocks = 1;
        e.tableNew = true;
        e.table = &m.table;
        e.tableSize = table;
    }
    return e;
}

// What reserve(n) allocates or throws.
template <typename T>
Expect reserveCost(ModelOf<T>& m, std::size_t n) {
    Expect e;
    if (n > static_cast<std::size_t>(INT32_MAX)) {
        e.fails(Outcome::tooMany);
    } else if (const std::size_t table = m.tableForReserve(n)) {
        tableRequest(e, m, table);
    }
    return e;
}

// The array indexed, with a table for n elements at least.
template <typename T>
void withTable(AssocArray<T>& a, ModelOf<T>& m, std::size_t n) {
    if (attempt(Arming{0, 0}, indexingCost(m), [&] { a.useHashIndex(); })) m.indexed = true;
    attempt(Arming{0, 0}, reserveCost(m, n), [&] { a.reserve(n); });
}

}  // namespace

// erase of a position not linked in the array: end(), the other array's element
// (linked or kept) or one of its own kept for the cursor, kept by an iterator
// taken while it was linked. The other's element may come from a table twice the
// size of this one's, so that its successor records a slot beyond this table.
// Nothing changes, nothing is allocated, end() comes back. Debug builds read the
// same input, make the same tables and leave the call out.
template <typename T>
void misusedErase(Step<T>& s) {
    typename AssocArray<T>::iterator pos = s.a.end();
    switch (s.in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            break;
        case 4:
            if (!s.twoArrays) return;
            // Enough elements for some to take slots beyond this table.
            for (std::int32_t k = 0; s.mb.order.size() < 8 && k < 8; ++k) {
                setUnarmed(s.b, s.mb, indexAddress(k), s.value);
            }
            track(s.b, s.mb);
            withTable(s.a, s.m, 1);
            withTable(s.b, s.mb, s.m.table - s.m.table / 4 + 1);
            [[fallthrough]];
        case 1:
            if (!s.twoArrays || s.mb.order.empty()) return;
            pos = s.mb.entry(pickLinked(s.in, s.b, s.mb).id).where;
            break;
        case 2: {
            const int id = pickKept(s.in, s.m).id;
            if (id < 0) return;
            pos = s.m.entry(id).where;
            break;
        }
        default: {
            if (!s.twoArrays) return;
            const int id = pickKept(s.in, s.mb).id;
            if (id < 0) return;
            pos = s.mb.entry(id).where;
        }
    }
    const bool constant = s.in.ConsumeBool();
    if (!eraseRefusesMisuse) return;
    typename AssocArray<T>::iterator got = s.a.begin();
    attempt(s.arming, Expect(), [&] {
        got = constant ? s.a.erase(typename AssocArray<T>::const_iterator(pos)) : s.a.erase(pos);
    });
    expect(got == s.a.end(), "erase of a position not linked here returns end()");
}

// Past the size at which an indexed array makes its table, by index; `varied`
// gives the new elements values of their own, for a sort to order.
template <typename T>
void grow(Step<T>& s, bool varied) {
    const int first = s.in.ConsumeIntegralInRange(-40, 40);
    const int size = s.in.ConsumeIntegralInRange(24, 100);
    for (int k = 0; static_cast<int>(s.m.order.size()) < size && k < 200; ++k) {
        const Address at = indexAddress(first + k);
        const T value = varied ? Values<T>::from(k * 5 + first + 40) : s.value;
        Expect e;
        store(e, s.m, at);
        if (attempt(Arming{0, 0}, e, [&] { s.a.set(at.index, value); })) write(s.m, at, value);
    }
}

// Most elements go, one call each, newest first, oldest first or every other one:
// an array that grew large shrinks, and no removal allocates. A small array first
// grows past the size at which an indexed one makes its table; an input that runs
// out keeps none.
template <typename T>
void drain(Step<T>& s) {
    if (s.m.order.size() < 24 && s.in.ConsumeIntegralInRange(0, 3) != 3) grow(s, false);
    const auto keep = s.in.template ConsumeIntegralInRange<std::size_t>(0, 8);
    const int how = s.in.ConsumeIntegralInRange(0, 2);
    const int way = s.in.ConsumeIntegralInRange(0, 3);
    track(s.a, s.m);
    for (std::size_t skip = 0; s.m.order.size() > keep;) {
        std::size_t at = 0;
        if (how == 1) {
            at = s.m.order.size() - 1;
        } else if (how == 2) {
            at = ++skip;
            if (at >= s.m.order.size()) break;
        }
        removeEntry(s, s.m.order[at], way == 3 && s.m.order.size() > 64 ? 0 : way);
    }
}

template <typename T>
void useHashIndex(Step<T>& s) {
    if (attempt(s.arming, indexingCost(s.m), [&] { s.a.useHashIndex(); })) s.m.indexed = true;
}

// Many insertions in one step, so that arrays grow past the size where an indexed
// one makes its table, and then grow that table; one of them may fail. By set or
// by getOrInsert: each hashes a missing key its own way before inserting it.
//
// Now and then hundreds at once, for a removal to shrink them later. The failing
// call may be the one that makes or grows a table (`failing == n`).
template <typename T>
void fill(Step<T>& s) {
    const int n = s.in.ConsumeIntegralInRange(0, 7) == 0 && s.m.order.size() < 600
                      ? s.in.ConsumeIntegralInRange(100, 600)
                      : s.in.ConsumeIntegralInRange(1, 24);
    const int failing = s.in.ConsumeIntegralInRange(0, n);
    bool failed = false;
    const bool byIndex = s.in.ConsumeBool();
    const bool bySet = s.in.ConsumeBool();
    const int first =
        byIndex ? s.in.ConsumeIntegralInRange(-40, 40) : s.in.ConsumeIntegralInRange(0, 400);
    // Keys past 16 bytes, which a table hashes and compares in its loops, that differ
    // in their second word; each a view with more of the text after it, not a NUL. An
    // input that runs out takes these.
    const bool longKeys = !byIndex && !s.in.ConsumeBool();
    for (int k = 0; k < n; ++k) {
        const Address at = [&] {
            if (byIndex) return indexAddress(first + k);
            const std::string q = enumerated(static_cast<unsigned>(first + k));
            if (!longKeys) return textAddress(Form::pointer, q);
            const std::string key = "QCsQCniB" + q + "Bjm53Q-aA";
            return textAddress(Form::view, key + "b1-0", key.size());
        }();
        Expect e;
        store(e, s.m, at);
        const bool here = failing == n ? !failed && e.tableAt > 0 : k == failing;
        failed |= here;
        const Arming arming = here ? s.arming : Arming{0, 0};
        if (bySet) {
            if (attempt(arming, e,
                        [&] { withKey(at, [&](const auto& key) { s.a.set(key, s.value); }); })) {
                write(s.m, at, s.value);
            }
        } else if (attempt(arming, e, [&] {
                       withKey(at, [&](const auto& key) { s.a.getOrInsert(key, s.value); });
                   })) {
            s.m.findOrInsert(at.isIndex(), at.index, at.text, s.value);
        }
    }
}

// reserve(n) for n of every kind: none, below the threshold, around the size, a
// larger table, one too large for the heap (refused by it, or on 32-bit too large
// to address), and past INT32_MAX, which both modes refuse.
template <typename T>
void reserve(Step<T>& s) {
    const std::size_t size = s.m.size();
    std::size_t n = 0;
    switch (s.in.ConsumeIntegralInRange(0, 6)) {
        case 0:
            break;
        case 1:
            n = s.in.template ConsumeIntegralInRange<std::size_t>(1, 16);
            break;
        case 2:
        case 3: {
            const auto below = s.in.template ConsumeIntegralInRange<std::size_t>(0, 3);
            n = s.in.ConsumeBool() ? size - std::min(size, below) : size + below;
            break;
        }
        case 4:
            n = s.in.template ConsumeIntegralInRange<std::size_t>(17, 3000);
            break;
        case 5:
            n = s.in.ConsumeBool() ? static_cast<std::size_t>(INT32_MAX) : std::size_t{1} << 26;
            break;
        default:
            n = s.in.ConsumeBool() ? static_cast<std::size_t>(INT32_MAX) + 1 : SIZE_MAX;
    }
    attempt(s.arming, reserveCost(s.m, n), [&] { s.a.reserve(n); });
}

// Long churn: each round inserts a key and removes the one inserted `lag` rounds
// before (by key, or by position), or the oldest element, so that an indexed array
// piles up tombstones and clears them in place. One call may be made to fail.
template <typename T>
void churn(Step<T>& s) {
    const int rounds = s.in.ConsumeIntegralInRange(1, 256);
    const int lag = s.in.ConsumeIntegralInRange(0, 24);
    const int how = s.in.ConsumeIntegralInRange(0, 2);  // by key, by position, the oldest
    const bool byIndex = s.in.ConsumeBool();
    const int first =
        byIndex ? s.in.ConsumeIntegralInRange(-300, 300) : s.in.ConsumeIntegralInRange(0, 1000);
    const int failing = s.in.ConsumeIntegralInRange(0, 2 * rounds - 1);
    const auto addressAt = [&](int k) {
        return byIndex ? indexAddress(first + k)
                       : textAddress(Form::pointer, enumerated(static_cast<unsigned>(first + k)));
    };
    const auto present = [&](const Address& at) {
        const bool has = withKey(at, [&](const auto& key) { return s.a.contains(key); });
        expect(has == (find(s.m, at) >= 0), "contains, while churning");
    };
    for (int k = 0, call = 0; k < rounds; ++k) {
        const Address added = addressAt(k);
        Expect e;
        store(e, s.m, added);
        if (attempt(call++ == failing ? s.arming : Arming{0, 0}, e,
                    [&] { withKey(added, [&](const auto& key) { s.a.set(key, s.value); }); })) {
            write(s.m, added, s.value);
        }
        present(added);
        if (s.m.order.empty() || (how < 2 && k < lag)) continue;
        const Address gone =
            how < 2 ? addressAt(k - lag) : addressOf<T>(s.m.entry(s.m.order.back()));
        const Arming arming = call++ == failing ? s.arming : Arming{0, 0};
        if (how == 0 && !byIndex) {
            if (attempt(arming, Expect(), [&] { s.a.remove(gone.pointer()); })) {
                s.m.removeKey(gone.text);
            }
        } else if (const int id = find(s.m, gone); id >= 0) {
            const auto at = static_cast<std::size_t>(s.m.position(id));
            const auto pos = std::next(s.a.begin(), static_cast<long>(at));
            attempt(arming, Expect(), [&] { s.a.erase(pos); });
            s.m.unlinkAt(at);
        }
        present(gone);
    }
}

// A cleared array may keep its table or lose it; a reserve straight after tells
// which, as it allocates only for an array left without one large enough. One
// before may leave a table larger than the elements need, which clear must drop.
template <typename T>
void clear(Step<T>& s) {
    if (s.in.ConsumeBool()) reserve(s);
    if (attempt(s.arming, Expect(), [&] { s.a.clear(); })) s.m.clear();
    if (s.in.ConsumeBool()) reserve(s);
}

// An array that believes it is full (count set by hand on an empty one) refuses
// every insertion, and changes nothing; one short of full takes one more. An
// indexed array asks for a table for that many, which the heap refuses (or, on
// 32-bit code, one too large to address), so only an array without the index
// gets that far.
template <typename T>
void overfull(Step<T>& s) {
    if (!s.m.order.empty() || s.m.cursor >= 0) return;
    const bool oneShort = s.in.ConsumeBool();
    s.m.phantom = static_cast<std::size_t>(oneShort ? INT32_MAX - 1 : INT32_MAX);
    s.a.count = static_cast<std::int32_t>(s.m.phantom);
    for (int calls = s.in.ConsumeIntegralInRange(1, 3); calls > 0; --calls) {
        switch (s.in.ConsumeIntegralInRange(0, 3)) {
            case 0:
                writeBySet(s);
                break;
            case 1:
                getOrInsert(s);
                break;
            case 2:
                reserve(s);  // sized for the count it believes in
                break;
            default:
                writeTarget(s);
        }
    }
    s.a.count = static_cast<std::int32_t>(s.m.order.size());
    s.m.phantom = 0;
}

#define FUZZ_INSTANTIATE(T)               \
    template void writeBySet(Step<T>&);   \
    template void lookUp(Step<T>&);       \
    template void getOrInsert(Step<T>&);  \
    template void removeKey(Step<T>&);    \
    template void removeIf(Step<T>&);     \
    template void erase(Step<T>&);        \
    template void misusedErase(Step<T>&); \
    template void grow(Step<T>&, bool);   \
    template void drain(Step<T>&);        \
    template void useHashIndex(Step<T>&); \
    template void fill(Step<T>&);         \
    template void reserve(Step<T>&);      \
    template void churn(Step<T>&);        \
    template void clear(Step<T>&);        \
    template void overfull(Step<T>&);
FUZZ_FOR_EACH_VALUE(FUZZ_INSTANTIATE)
#undef FUZZ_INSTANTIATE

}  // namespace fuzz
