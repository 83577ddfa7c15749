// The cursor in scenes and walks, iteration, and whole arrays copied, moved, swapped,
// compared and streamed.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "operations.hpp"
#include "targets.hpp"

namespace fuzz {

// Removes one linked entry: by erase (of an iterator or a const one), by its key
// (that very text, where it has one) or by a predicate that picks its node.
template <typename T>
void removeEntry(Step<T>& s, int id, int way) {
    const auto& entry = s.m.entry(id);
    const auto pos = entry.where;
    const Element<T>* const node = &*pos;
    const auto at = static_cast<std::size_t>(s.m.position(id));
    if (way == 2 && !entry.isIndex) {
        attempt(Arming{0, 0}, Expect(), [&] { s.a.remove(pos->key); });
    } else if (way == 3) {
        std::size_t removed = 0;
        attempt(Arming{0, 0}, Expect(), [&] {
            removed = s.a.removeIf([node](const Element<T>& e) { return &e == node; });
        });
        expect(removed == 1, "removeIf of one element");
    } else {
        const auto after = std::next(pos);
        typename AssocArray<T>::iterator got;
        attempt(Arming{0, 0}, Expect(), [&] {
            got =
                way == 1 ? s.a.erase(typename AssocArray<T>::const_iterator(pos)) : s.a.erase(pos);
        });
        expect(got == after, "erase returns the position after the element");
    }
    s.m.unlinkAt(at);
}

namespace {

// The position of the first linked element the cursor's walk comes to; the size
// when there is none.
template <typename T>
std::size_t ahead(const ModelOf<T>& m) {
    if (m.cursor < 0) return 0;
    if (m.entry(m.cursor).linked) return static_cast<std::size_t>(m.position(m.cursor)) + 1;
    int id = m.cursor;
    while (id >= 0 && !m.entry(id).linked) id = m.entry(id).frozenNext;
    return id < 0 ? m.order.size() : static_cast<std::size_t>(m.position(id));
}

}  // namespace

template <typename T>
void advance(Step<T>& s, int times) {
    for (int k = 0; k < times; ++k) {
        bool moved = false;
        attempt(Arming{0, 0}, Expect(), [&] { moved = s.a.next(); });
        expect(moved == s.m.next(), "next()");
    }
}

// The cursor walks, and around it elements go: the one under it, those ahead of
// it (which join what is kept for it), those behind it and what follows the kept
// chain; the cursor may be set by hand, rewound, or moved with its array to the
// other. A few of these in one step, the heap checked after each.
template <typename T>
void walk(Step<T>& s) {
    const int actions = s.in.ConsumeIntegralInRange(1, 6);
    for (int k = 0; k < actions; ++k) {
        track(s.a, s.m);
        const int action = s.in.ConsumeIntegralInRange(0, 9);
        const int way = s.in.ConsumeIntegralInRange(0, 3);
        const int times = s.in.ConsumeIntegralInRange(1, 3);
        switch (action) {
            case 0:
            case 1:
                advance(s, times + (action == 1 ? 2 : 0));
                break;
            case 2:
                if (s.m.cursor >= 0 && s.m.entry(s.m.cursor).linked) {
                    removeEntry(s, s.m.cursor, way);
                }
                break;
            case 3:
                for (int n = 0; n < times; ++n) {
                    const std::size_t at = ahead(s.m);
                    if (at >= s.m.order.size()) break;
                    removeEntry(s, s.m.order[at], way);
                }
                break;
            case 4: {
                std::size_t before = s.m.cursor >= 0 && s.m.entry(s.m.cursor).linked
                                         ? static_cast<std::size_t>(s.m.position(s.m.cursor))
                                         : std::min(ahead(s.m), s.m.order.size());
                for (int n = 0; n < times && before > 0; ++n) {
                    removeEntry(s, s.m.order[--before], way);
                }
                break;
            }
            case 5:
                if (!s.m.kept.empty()) {
                    const int following = s.m.entry(s.m.kept.back()).frozenNext;
                    if (following >= 0 && s.m.entry(following).linked) {
                        removeEntry(s, following, way);
                    }
                }
                break;
            case 6:
                placeCursor(s);
                break;
            case 7:
                if (attempt(Arming{0, 0}, Expect(), [&] { s.a.reset(); })) s.m.reset();
                break;
            case 8:
                swapArrays(s);
                break;
            default:
                writeCursor(s, s.a, s.m);
        }
        checkBlocks(s);
    }
}

// One scene around the cursor, in a fixed order so that the search reaches it at
// once: a few elements to walk over if there are hardly any, a walk, a removal
// under the cursor, the cursor set by hand (or not), removals under it, ahead of
// it (which join what is kept for it) or after the kept chain, then behind it, a
// walk on, and a reset, a swap or move of the arrays or a write through the
// cursor. An input that runs out takes the choices at 0, which make the scene's
// most telling one: two steps on from an element removed under the cursor.
template <typename T>
void cursorScene(Step<T>& s) {
    const int way = s.in.ConsumeIntegralInRange(0, 3);
    if (s.m.order.size() < 4) {
        const int first = s.in.ConsumeIntegralInRange(-8, 8);
        for (int k = 0; k < 6; ++k) {
            const Address at = indexAddress(first + k);
            Expect e;
            store(e, s.m, at);
            if (attempt(Arming{0, 0}, e, [&] { s.a.set(at.index, s.value); })) {
                write(s.m, at, s.value);
            }
        }
    }
    track(s.a, s.m);
    const auto underCursor = [&s]() {
        return s.m.cursor >= 0 && s.m.entry(s.m.cursor).linked ? s.m.cursor : -1;
    };
    advance(s, 1 + s.in.ConsumeIntegralInRange(0, 3));
    if (s.in.ConsumeIntegralInRange(0, 3) != 3 && underCursor() >= 0) {
        removeEntry(s, underCursor(), way);
        checkBlocks(s);
    }
    switch (s.in.ConsumeIntegralInRange(0, 3)) {
        case 1:
            s.a.cursor = nullptr;
            s.m.cursor = -1;
            break;
        case 2:
        case 3: {
            const Node<T> n = pickLinked(s.in, s.a, s.m);
            s.a.cursor = n.node;
            s.m.cursor = n.id;
            break;
        }
        default:
            break;
    }
    const int which = s.in.ConsumeIntegralInRange(0, 2);  // ahead, after the chain, under
    for (int n = s.in.ConsumeIntegralInRange(0, 3); n > 0; --n) {
        int id = -1;
        if (which == 0) {
            const std::size_t at = ahead(s.m);
            if (at < s.m.order.size()) id = s.m.order[at];
        } else if (which == 1) {
            if (!s.m.kept.empty()) id = s.m.entry(s.m.kept.back()).frozenNext;
        } else {
            id = underCursor();
        }
        if (id < 0 || !s.m.entry(id).linked) break;
        removeEntry(s, id, way);
        checkBlocks(s);
    }
    for (int n = s.in.ConsumeIntegralInRange(0, 2); n > 0; --n) {
        const std::size_t before = underCursor() >= 0
                                       ? static_cast<std::size_t>(s.m.position(s.m.cursor))
                                       : std::min(ahead(s.m), s.m.order.size());
        if (before == 0) break;
        removeEntry(s, s.m.order[before - 1], way);
        checkBlocks(s);
    }
    const int on = s.in.ConsumeIntegralInRange(0, 4);
    advance(s, on == 0 ? 2 : on - 1);
    checkBlocks(s);
    switch (s.in.ConsumeIntegralInRange(0, 4)) {
        case 1:
            if (attempt(Arming{0, 0}, Expect(), [&] { s.a.reset(); })) s.m.reset();
            break;
        case 2:
            swapArrays(s);
            break;
        case 3:
            if (s.twoArrays) {
                attempt(Arming{0, 0}, Expect(), [&] { s.b = std::move(s.a); });
                s.mb = std::move(s.m);
                s.m = s.mb.movedFrom();
                writeCursor(s, s.b, s.mb);
            }
            break;
        case 4:
            writeCursor(s, s.a, s.m);
            break;
        default:
            break;
    }
}

// Through begin()/end(), or a const reference, checking what each iterator
// operation returns; or by value, every element a snapshot. The cursor stays where
// it was.
template <typename T>
void iterate(Step<T>& s) {
    const Element<T>* const cursor = s.a.cursor;
    std::vector<const Element<T>*> seen;
    seen.reserve(s.m.order.size());
    switch (s.in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            attempt(s.arming, Expect(), [&] {
                for (Element<T>& e : s.a) seen.push_back(&e);
            });
            break;
        case 1:
            attempt(s.arming, Expect(), [&] {
                const AssocArray<T>& view = s.a;
                for (auto it = view.begin(); it != view.end();) {
                    const auto before = it;
                    const auto old = it++;
                    expect(old == before && !(old != before), "it++ returns the old position");
                    auto again = before;
                    auto& advanced = ++again;
                    expect(&advanced == &again && again == it, "++it returns itself, advanced");
                    expect(&*old == old.operator->(), "*it and it->");
                    seen.push_back(old.operator->());
                }
                const typename AssocArray<T>::const_iterator first = s.a.begin();
                expect(first == view.cbegin() && view.cend() == view.end() &&
                           typename AssocArray<T>::iterator() == typename AssocArray<T>::iterator(),
                       "const iterators");
            });
            break;
        default: {
            // Snapshots: each reads its element's value, and a write to one stays in it.
            std::size_t k = 0;
            for (auto e : s.a) {
                const auto& entry = s.m.entry(s.m.order[k++]);
                expect(static_cast<T>(e) == entry.value, "a snapshot from a loop by value");
                e = s.value;
                expect(static_cast<T>(e) == s.value, "a write to a snapshot");
            }
            expect(k == s.m.order.size(), "the number of snapshots");
            return;
        }
    }
    expect(s.a.cursor == cursor, "iterating moved the cursor");
    expect(seen.size() == s.m.order.size(), "the number of elements iterated");
    const Element<T>* e = s.a.head;
    for (std::size_t k = 0; k < seen.size(); ++k, e = e->next) {
        expect(seen[k] == e, "iteration order");
    }
}

// The cursor set by hand, to null or to a linked element, the only places allowed:
// elements kept for it before then wait for reset().
template <typename T>
void placeCursor(Step<T>& s) {
    const Node<T> n = s.in.ConsumeBool() ? Node<T>{nullptr, -1} : pickLinked(s.in, s.a, s.m);
    s.a.cursor = n.node;
    s.m.cursor = n.id;
}

namespace {

// A copy of `m`'s array: one block per element, then a table if it is indexed and
// large enough.
template <typename T>
Expect copyCost(const ModelOf<T>& m) {
    Expect e;
    e.blocks = static_cast<int>(m.order.size());
    if (m.indexed && m.order.size() >= tableThreshold) ++e.blocks;
    return e;
}

}  // namespace

template <typename T>
void wholeArrays(Step<T>& s) {
    switch (s.in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            if (attempt(s.arming, copyCost(s.mb), [&] {
                    AssocArray<T> copy(s.b);
                    s.a = std::move(copy);
                })) {
                s.m = s.mb.copy();
            }
            break;
        case 1:
            if (attempt(s.arming, s.twoArrays ? copyCost(s.mb) : Expect(), [&] { s.a = s.b; }) &&
                s.twoArrays) {
                s.m = s.mb.copy();
            }
            break;
        case 2:
            if (attempt(s.arming, Expect(), [&] { s.a = std::move(s.b); }) && s.twoArrays) {
                s.m = std::move(s.mb);
                s.mb = s.m.movedFrom();
            }
            break;
        case 3:
            attempt(s.arming, Expect(), [&] {
                AssocArray<T> moved(std::move(s.a));
                // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is checked
                expect(s.a.head == nullptr && s.a.cursor == nullptr && s.a.count == 0 &&
                           s.a.empty() && s.a.begin() == s.a.end() &&
                           s.a.usesHashIndex() == s.m.indexed,
                       "moved-from");
                s.a = std::move(moved);
            });
            break;
        default: {
            // A copy on its own, compared in full, then released (while counted).
            std::optional<AssocArray<T>> copy;
            if (attempt(s.arming, copyCost(s.m), [&] { copy.emplace(s.a); })) {
                ModelOf<T> expected = s.m.copy();
                compare(*copy, expected);
            }
            attempt(Arming{0, 0}, Expect(), [&] { copy.reset(); });
            return;
        }
    }
    // The elements kept for a cursor moved with their array, and name it.
    if (s.in.ConsumeBool()) writeCursor(s, s.a, s.m);
}

// The two arrays exchanged, by the member, by the friend found unqualified (with
// or without std::swap in view) or by std::swap's own moves: nothing allocated,
// and after it each cursor's element written through, to the array it is now in.
template <typename T>
void swapArrays(Step<T>& s) {
    static_assert(noexcept(s.a.swap(s.b)), "the member swap never throws");
    static_assert(noexcept(swap(s.a, s.b)), "the friend swap never throws");
    const int how = s.in.ConsumeIntegralInRange(0, 3);
    attempt(s.arming, Expect(), [&] {
        if (how == 0) {
            s.a.swap(s.b);
        } else if (how == 1) {
            swap(s.a, s.b);
        } else if (how == 2) {
            using std::swap;
            swap(s.a, s.b);
        } else {
            std::swap(s.a, s.b);
        }
    });
    if (s.twoArrays) std::swap(s.m, s.mb);
    compare(s.a, s.m);
    compare(s.b, s.mb);
    if (s.in.ConsumeBool()) writeCursor(s, s.a, s.m);
    if (s.twoArrays && s.in.ConsumeBool()) writeCursor(s, s.b, s.mb);
}

// ---- whole arrays compared and streamed --------------------------------------------

namespace {

// `os << a` as the model renders it.
template <typename T>
std::string rendered(const ModelOf<T>& m) {
    std::string out = "{";
    for (std::size_t i = 0; i < m.order.size(); ++i) {
        const auto& e = m.entry(m.order[i]);
        if (i > 0) out += ", ";
        out += "[" + (e.isIndex ? std::to_string(e.index) : quoted(e.key)) + "] = ";
        if constexpr (std::is_same_v<T, int>) {
            out += std::to_string(e.value);
        } else {
            out += shown(e.value);
        }
    }
    return out + "}";
}

}  // namespace

// `a == b` and `a != b` against the model, perhaps of a copy changed in one value,
// reversed or given a newest key that shares the other's fingerprint; then `os << a`. Neither
// allocates, copies or moves.
template <typename T>
void compareArrays(Step<T>& s) {
    if (s.twoArrays && s.in.ConsumeBool()) {
        if (attempt(Arming{0, 0}, copyCost(s.mb), [&] { s.a = s.b; })) s.m = s.mb.copy();
        track(s.a, s.m);
        switch (s.in.ConsumeIntegralInRange(0, 3)) {
            case 3: {
                // Then the newest keys differ, but share one fingerprint.
                const auto i =
                    s.in.template ConsumeIntegralInRange<std::size_t>(0, std::size(special) - 1);
                const std::size_t j =
                    i < 2 ? 1 - i : 2 + (i - 1 + (s.in.ConsumeBool() ? 1 : 0)) % 3;
                const Address x = textAddress(Form::pointer, special[i]);
                const Address y = textAddress(Form::pointer, special[j]);
                if (find(s.m, x) >= 0 || find(s.m, y) >= 0) break;
                setUnarmed(s.a, s.m, x, s.value);
                setUnarmed(s.b, s.mb, y, s.value);
                break;
            }
            case 1:
                if (const Node<T> n = pickLinked(s.in, s.a, s.m); n.node != nullptr) {
                    const T v = Values<T>::pick(s.in);
                    n.node->value = v;
                    s.m.value(n.id) = v;
                }
                break;
            case 2:
                if (attempt(Arming{0, 0}, Expect(), [&] { s.a.reverse(); })) s.m.reverse();
                break;
            default:
                break;
        }
    }
    bool equal = false;
    bool unequal = false;
    attempt(s.arming, Expect(), [&] {
        equal = s.a == s.b;
        unequal = s.a != s.b;
    });
    expectCopies<T>(0, 0, "== of arrays copied or moved a value");
    const bool same = s.m.sameAs(s.mb);
    expect(equal == same && unequal == !same, "== or != of two arrays");
    const std::string expected = rendered(s.m);
    std::ostringstream os;
    os << std::string(expected.size() + 16, '.');
    os.seekp(0);
    attempt(s.arming, Expect(), [&] { os << s.a; });
    expect(os.good(), "the stream's state after streaming an array");
    expect(os.str().substr(0, static_cast<std::size_t>(os.tellp())) == expected,
           "an array streamed");
}

#define FUZZ_INSTANTIATE(T)                        \
    template void removeEntry(Step<T>&, int, int); \
    template void advance(Step<T>&, int);          \
    template void walk(Step<T>&);                  \
    template void cursorScene(Step<T>&);           \
    template void iterate(Step<T>&);               \
    template void placeCursor(Step<T>&);           \
    template void wholeArrays(Step<T>&);           \
    template void swapArrays(Step<T>&);            \
    template void compareArrays(Step<T>&);
FUZZ_FOR_EACH_VALUE(FUZZ_INSTANTIATE)
#undef FUZZ_INSTANTIATE

}  // namespace fuzz
