// Differential fuzzing: random operation sequences on the container and on an
// independent model, compared in full after every step.
// SPDX-License-Identifier: MIT
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container/assoc_array.hpp"
#include "counting_heap.hpp"
#include "model.hpp"

namespace {

int step = 0;

[[noreturn]] void diverged(const char* what) {
    heap::disarm();  // libFuzzer allocates to save the input
    std::fprintf(stderr, "container and model differ at step %d: %s\n", step, what);
    std::abort();
}

void expect(bool holds, const char* what) {
    if (!holds) diverged(what);
}

// ---- inputs: small alphabets, so that collisions happen often ---------------------

// Besides small ones and the extremes, the fingerprints (32-bit FNV-1a) of the empty
// key and of the twins below: a string-keyed element must never answer an index
// equal to what it holds in `index`, nor an index element a key.
std::int32_t pickIndex(FuzzedDataProvider& in) {
    switch (const int pick = in.ConsumeIntegralInRange(0, 9)) {
        case 6:
            return INT32_MIN;
        case 7:
            return INT32_MAX;
        case 8:
            return -2128831035;  // 2166136261, the basis
        case 9:
            return 0x3250ab53;
        default:
            return pick - 3;
    }
}

// Both cases of a letter, a byte above 127, digits beside the indices, NUL.
constexpr char alphabet[] = {'a', 'A', 'b', '1', '0', '-', '\xe9', '\0'};

// Equal but for case, with one fingerprint: only a byte-for-byte comparison of the
// text tells them apart.
constexpr const char* twins[] = {"jEaBaAAaAaAA", "JEabAAAAaAaa"};

// A key argument, in the form the input chose.
struct Address {
    bool isIndex = false;
    std::int32_t index = 0;
    bool asView = false;             // else a const char*, which ends at the first NUL
    std::string owned;               // the harness's own bytes, NULs included
    const char* borrowed = nullptr;  // else an element's own key text, that very pointer
    std::string text;                // what the container is asked for

    const char* pointer() const { return borrowed != nullptr ? borrowed : owned.c_str(); }
    std::string_view view() const {
        return borrowed != nullptr ? std::string_view(borrowed) : std::string_view(owned);
    }
    bool storable() const { return isIndex || storableKey(text); }
};

// Calls `use` with the key as a const char* or a view.
template <typename Use>
decltype(auto) withText(const Address& at, Use&& use) {
    if (at.asView) return use(at.view());
    return use(at.pointer());
}

// Calls `use` with the key in its chosen form, an index included.
template <typename Use>
decltype(auto) withKey(const Address& at, Use&& use) {
    if (at.isIndex) return use(at.index);
    return withText(at, use);
}

// A node of an array and its entry in the model.
template <typename T>
struct Node {
    Element<T>* node;
    int id;
};

// The cursor's element (linked or kept after removal), the head or any linked one.
template <typename T>
Node<T> pickNode(FuzzedDataProvider& in, AssocArray<T>& a, const Model<T>& m) {
    const int pick = in.ConsumeIntegralInRange(0, 2);
    if (pick == 0) return {m.cursor >= 0 ? a.cursor : nullptr, m.cursor};
    if (m.order.empty()) return {nullptr, -1};
    std::size_t at = 0;
    if (pick == 2) at = in.ConsumeIntegralInRange<std::size_t>(0, m.order.size() - 1);
    Element<T>* e = a.head;
    for (std::size_t k = 0; k < at; ++k) e = e->next;
    return {e, m.order[at]};
}

// The model's address of an entry.
template <typename T>
Address addressOf(const typename Model<T>::Entry& e) {
    Address at;
    at.isIndex = e.isIndex;
    at.index = e.index;
    at.text = e.key;
    return at;
}

// Sometimes the key text of an element of `a` itself, passed as that very pointer:
// an operation that releases the element before it is done with its key reads freed
// memory.
template <typename T>
Address address(FuzzedDataProvider& in, AssocArray<T>& a, const Model<T>& m,
                bool textOnly = false) {
    Address at;
    const int kind = in.ConsumeIntegralInRange(textOnly ? 4 : 0, 9);
    if (kind < 4) {
        at.isIndex = true;
        at.index = pickIndex(in);
        return at;
    }
    at.asView = in.ConsumeBool();
    if (kind >= 8) {
        const Node<T> n = pickNode(in, a, m);
        if (n.node != nullptr && !n.node->isIndex) {
            at.borrowed = n.node->key;
            at.text = m.entry(n.id).key;
            return at;
        }
    }
    if (kind >= 6) {
        at.owned = twins[in.ConsumeIntegralInRange(0, 1)];
    } else {
        const auto length = in.ConsumeIntegralInRange<std::size_t>(0, 3);
        for (std::size_t k = 0; k < length; ++k) {
            at.owned.push_back(alphabet[in.ConsumeIntegralInRange<std::size_t>(0, 7)]);
        }
    }
    at.text = at.asView ? at.owned : at.owned.substr(0, at.owned.find('\0'));
    return at;
}

template <typename T>
struct Values;

template <>
struct Values<int> {
    static int pick(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange(-2, 3); }
};

template <>
struct Values<char*> {
    // Equal texts at different addresses: only the same pointer is the same value.
    static char* pick(FuzzedDataProvider& in) {
        static char texts[][2] = {"x", "y", "x", "", "y"};
        return texts[in.ConsumeIntegralInRange<std::size_t>(0, 4)];
    }
};

// ---- comparison --------------------------------------------------------------------

// A string-keyed element's index holds whatever the container keeps there.
template <typename T>
bool same(const Element<T>& e, const typename Model<T>::Entry& m) {
    if (e.isIndex != m.isIndex || !(e.value == m.value)) return false;
    return e.isIndex ? e.index == m.index && e.key == nullptr : e.key != nullptr && e.key == m.key;
}

template <typename T>
void compare(const AssocArray<T>& a, const Model<T>& m) {
    static std::vector<const Element<T>*> linked;  // kept: this runs twice a step
    linked.clear();
    for (const Element<T>* e = a.head; e != nullptr; e = e->next) {
        expect(linked.size() < m.order.size(), "the list is longer than the model's");
        linked.push_back(e);
    }
    expect(linked.size() == m.order.size(), "the list is shorter than the model's");
    expect(a.count == static_cast<std::int32_t>(linked.size()), "count");
    expect(a.size() == linked.size() && a.empty() == linked.empty(), "size() or empty()");
    expect(a.endLink == nullptr, "endLink is not null");
    for (std::size_t i = 0; i < linked.size(); ++i) {
        expect(same(*linked[i], m.entry(m.order[i])), "an element's kind, index, key or value");
        expect(linked[i]->owner == &a, "an element's owner");
    }
    // From the cursor, along the old links of the removed elements kept for it, to
    // the linked element (or the end) the walk goes on to.
    const Element<T>* e = a.cursor;
    int id = m.cursor;
    expect((e == nullptr) == (id < 0), "the cursor: before a walk, or on an element");
    for (; id >= 0 && !m.entry(id).linked; id = m.entry(id).frozenNext, e = e->next) {
        expect(e != nullptr, "the walk from the cursor ends too early");
        for (const Element<T>* l : linked) expect(l != e, "a removed element is still linked");
        expect(same(*e, m.entry(id)), "a removed element the cursor can reach");
        expect(e->owner == &a, "the owner of a removed element the cursor can reach");
    }
    if (id < 0) {
        expect(e == nullptr, "the walk from the cursor should end");
    } else {
        expect(e == linked[static_cast<std::size_t>(m.position(id))], "the cursor's walk");
    }
}

// ---- running one call ----------------------------------------------------------------

enum class Outcome { done, missing, badKey, noMemory };

const char* nameOf(Outcome o) {
    switch (o) {
        case Outcome::done:
            return "no exception";
        case Outcome::missing:
            return "IndexOutOfBound";
        case Outcome::badKey:
            return "std::invalid_argument";
        case Outcome::noMemory:
            return "std::bad_alloc";
    }
    return "?";
}

// Runs one container call with the heap armed as the input chose; true when the
// call did what the model should now do too. Only the call runs armed: the model's
// and the harness's allocations never meet the failure.
template <typename Call>
bool attempt(int failAt, Outcome expected, Call&& call) {
    Outcome got = Outcome::done;
    heap::arm(failAt);
    try {
        call();
    } catch (const IndexOutOfBound&) {
        got = Outcome::missing;
    } catch (const std::invalid_argument&) {
        got = Outcome::badKey;
    } catch (const std::bad_alloc&) {
        got = Outcome::noMemory;
    }
    const heap::Report report = heap::disarm();
    if (report.refused) expected = Outcome::noMemory;
    if (got != expected) {
        static char what[96];
        std::snprintf(what, sizeof what, "expected %s, got %s", nameOf(expected), nameOf(got));
        diverged(what);
    }
    // The arrays are compared with the untouched model after the step.
    if (report.refused) expect(report.live == 0, "a failed allocation left a block behind");
    return got == Outcome::done;
}

// ---- one step ------------------------------------------------------------------------

template <typename T>
struct Pair {
    AssocArray<T> arrays[2];
    Model<T> models[2];
};

// The array the step works on, the other one (perhaps the same) and the input.
template <typename T>
struct Step {
    FuzzedDataProvider& in;
    AssocArray<T>& a;
    Model<T>& m;
    AssocArray<T>& b;
    Model<T>& mb;
    bool twoArrays;
    int failAt;
    T value;
};

template <typename T>
Element<T> handle(AssocArray<T>& a, const Address& at) {
    return withKey(at, [&a](auto key) { return a[key]; });
}

template <typename T>
int find(const Model<T>& m, const Address& at) {
    return m.find(at.isIndex, at.index, at.text);
}

template <typename T>
void write(Model<T>& m, const Address& at, const T& value) {
    m.write(at.isIndex, at.index, at.text, value);
}

// A subscript refuses a key it could never store; a read then looks it up.
template <typename T>
Outcome readOutcome(const Model<T>& m, const Address& at, bool bySubscript) {
    if (bySubscript && !at.storable()) return Outcome::badKey;
    return find(m, at) < 0 ? Outcome::missing : Outcome::done;
}

Outcome writeOutcome(const Address& at) { return at.storable() ? Outcome::done : Outcome::badKey; }

// A read's value, when the model says it finds one.
template <typename T>
void expectValue(const Model<T>& m, const Address& at, const T& got) {
    expect(got == m.entry(find(m, at)).value, "read value");
}

template <typename T>
void writeBySubscript(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m);
    if (attempt(s.failAt, writeOutcome(at), [&] { handle(s.a, at) = s.value; })) {
        write(s.m, at, s.value);
    }
}

template <typename T>
void writeBySet(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m);
    if (attempt(s.failAt, writeOutcome(at),
                [&] { withKey(at, [&](auto key) { s.a.set(key, s.value); }); })) {
        write(s.m, at, s.value);
    }
}

template <typename T>
void readBySubscript(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m);
    T got{};
    if (attempt(s.failAt, readOutcome(s.m, at, true), [&] { got = handle(s.a, at); })) {
        expectValue(s.m, at, got);
    }
}

// get through a const array, contains, and get writing through its reference.
template <typename T>
void lookUp(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m);
    const Outcome expected = readOutcome(s.m, at, false);
    T got{};
    if (s.in.ConsumeBool()) {
        const AssocArray<T>& view = s.a;
        if (attempt(s.failAt, expected, [&] {
                got = withKey(at, [&](auto key) -> const T& { return view.get(key); });
            })) {
            expectValue(s.m, at, got);
        }
        bool has = false;
        attempt(s.failAt, Outcome::done,
                [&] { has = withKey(at, [&](auto key) { return view.contains(key); }); });
        expect(has == (expected == Outcome::done), "contains");
        return;
    }
    if (attempt(s.failAt, expected, [&] {
            T& value = withKey(at, [&](auto key) -> T& { return s.a.get(key); });
            got = value;
            value = s.value;
        })) {
        expectValue(s.m, at, got);
        write(s.m, at, s.value);
    }
}

template <typename T>
void getOrInsert(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m);
    const T initial = Values<T>::pick(s.in);
    const bool writeBack = s.in.ConsumeBool();
    const int was = find(s.m, at);
    T got{};
    if (!attempt(s.failAt, writeOutcome(at), [&] {
            T& value = withKey(at, [&](auto key) -> T& { return s.a.getOrInsert(key, initial); });
            got = value;
            if (writeBack) value = s.value;
        })) {
        return;
    }
    expect(got == (was >= 0 ? s.m.entry(was).value : initial), "getOrInsert's value");
    const int id = s.m.findOrInsert(at.isIndex, at.index, at.text, initial);
    if (writeBack) s.m.value(id) = s.value;
}

// Element to element, within one array or across the two: the right side is read
// before the left is written.
template <typename T>
void assignElement(Step<T>& s) {
    const Address to = address(s.in, s.a, s.m);
    const Address from = address(s.in, s.b, s.mb);
    const Outcome expected =
        from.storable() && to.storable() ? readOutcome(s.mb, from, false) : Outcome::badKey;
    if (attempt(s.failAt, expected, [&] { handle(s.a, to) = handle(s.b, from); })) {
        write(s.m, to, s.mb.entry(find(s.mb, from)).value);
    }
}

template <typename T>
void copyHandle(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m);
    const bool discard = s.in.ConsumeBool();
    if (attempt(s.failAt, writeOutcome(at),
                [&] {
                    const Element<T> original = handle(s.a, at);
                    if (discard) return;
                    Element<T> copy(original);
                    expect(copy.owner == &s.a, "a handle copy's owner");
                    copy = s.value;
                }) &&
        !discard) {
        write(s.m, at, s.value);
    }
}

template <typename T>
void removeKey(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m, true);
    if (attempt(s.failAt, Outcome::done,
                [&] { withText(at, [&](auto key) { s.a.remove(key); }); })) {
        s.m.removeKey(at.text);
    }
}

// A node used as a handle: reading looks its index or key up in its owner, writing
// stores through its owner.
template <typename T>
void throughNode(Step<T>& s) {
    const Node<T> n = pickNode(s.in, s.a, s.m);
    if (n.node == nullptr) return;
    Element<T>& node = *n.node;
    const Address self = addressOf<T>(s.m.entry(n.id));
    switch (s.in.ConsumeIntegralInRange(0, 4)) {
        case 0: {
            T got{};
            if (attempt(s.failAt, readOutcome(s.m, self, false), [&] { got = node; })) {
                expectValue(s.m, self, got);
            }
            break;
        }
        case 1:
            if (attempt(s.failAt, Outcome::done, [&] { node = s.value; })) {
                write(s.m, self, s.value);
            }
            break;
        case 2:
            if (attempt(s.failAt, Outcome::done, [&] {
                    Element<T> copy = node;
                    expect(copy.owner == &s.a, "the owner of a node's copy");
                    expect(copy.isIndex || copy.key != nullptr, "a node's copy has no key");
                    copy = s.value;
                })) {
                write(s.m, self, s.value);
            }
            break;
        case 3: {
            const Address to = address(s.in, s.b, s.mb);
            const Outcome expected =
                to.storable() ? readOutcome(s.m, self, false) : Outcome::badKey;
            if (attempt(s.failAt, expected, [&] { handle(s.b, to) = node; })) {
                write(s.mb, to, s.m.entry(find(s.m, self)).value);
            }
            break;
        }
        default: {
            const Address from = address(s.in, s.b, s.mb);
            if (attempt(s.failAt, readOutcome(s.mb, from, true),
                        [&] { node = handle(s.b, from); })) {
                write(s.m, self, s.mb.entry(find(s.mb, from)).value);
            }
        }
    }
}

// Through begin()/end(), or a const reference; the cursor stays where it was.
template <typename T>
void iterate(Step<T>& s) {
    const Element<T>* const cursor = s.a.cursor;
    std::vector<const Element<T>*> seen;
    if (s.in.ConsumeBool()) {
        for (Element<T>& e : s.a) seen.push_back(&e);
    } else {
        const AssocArray<T>& view = s.a;
        for (auto it = view.begin(); it != view.end(); it++) seen.push_back(it.operator->());
        const typename AssocArray<T>::const_iterator first = s.a.begin();
        expect(first == view.cbegin() && view.cend() == view.end(), "const iterators");
    }
    expect(s.a.cursor == cursor, "iterating moved the cursor");
    expect(seen.size() == s.m.order.size(), "the number of elements iterated");
    const Element<T>* e = s.a.head;
    for (std::size_t k = 0; k < seen.size(); ++k, e = e->next) {
        expect(seen[k] == e, "iteration order");
        expect(same(*e, s.m.entry(s.m.order[k])), "an iterated element");
    }
}

// The cursor set by hand, to null, to where it stands or to a linked element:
// elements kept for it before then wait for reset(), and none is read again.
template <typename T>
void placeCursor(Step<T>& s) {
    const Node<T> n = s.in.ConsumeBool() ? Node<T>{nullptr, -1} : pickNode(s.in, s.a, s.m);
    s.a.cursor = n.node;
    s.m.cursor = n.id;
}

template <typename T>
void wholeArrays(Step<T>& s, int which) {
    switch (which) {
        case 0:
            if (attempt(s.failAt, Outcome::done, [&] {
                    AssocArray<T> copy(s.b);
                    s.a = std::move(copy);
                })) {
                s.m = s.mb.copy();
            }
            break;
        case 1:
            if (attempt(s.failAt, Outcome::done, [&] { s.a = s.b; }) && s.twoArrays) {
                s.m = s.mb.copy();
            }
            break;
        case 2:
            if (attempt(s.failAt, Outcome::done, [&] { s.a = std::move(s.b); }) && s.twoArrays) {
                s.m = std::move(s.mb);
                s.mb = Model<T>();
            }
            break;
        default:
            attempt(s.failAt, Outcome::done, [&] {
                AssocArray<T> moved(std::move(s.a));
                // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is checked
                expect(s.a.head == nullptr && s.a.cursor == nullptr && s.a.count == 0 &&
                           s.a.empty() && s.a.begin() == s.a.end(),
                       "moved-from");
                s.a = std::move(moved);
            });
    }
}

template <typename T>
void run(FuzzedDataProvider& in, Pair<T>& p) {
    const auto i = in.ConsumeIntegralInRange<std::size_t>(0, 1);
    const auto j = in.ConsumeIntegralInRange<std::size_t>(0, 1);
    // Half the steps make one of the next four allocations fail.
    const int failAt = std::max(in.ConsumeIntegralInRange(-3, 4), 0);
    const T value = Values<T>::pick(in);
    Step<T> s{in, p.arrays[i], p.models[i], p.arrays[j], p.models[j], i != j, failAt, value};
    switch (const int op = in.ConsumeIntegralInRange(0, 21)) {
        case 0:
            writeBySubscript(s);
            break;
        case 1:
            writeBySet(s);
            break;
        case 2:
            readBySubscript(s);
            break;
        case 3:
            lookUp(s);
            break;
        case 4:
            assignElement(s);
            break;
        case 5:
            copyHandle(s);
            break;
        case 6:
        case 7: {
            bool moved = false;
            attempt(s.failAt, Outcome::done, [&] { moved = s.a.next(); });
            expect(moved == s.m.next(), "next()");
            break;
        }
        case 8:
            if (attempt(s.failAt, Outcome::done, [&] { s.a.reset(); })) s.m.reset();
            break;
        case 9:
            removeKey(s);
            break;
        case 10:
            if (attempt(s.failAt, Outcome::done, [&] { s.a.removeValue(s.value); })) {
                s.m.removeValue(s.value);
            }
            break;
        case 11:
            getOrInsert(s);
            break;
        case 12:
        case 13:
            throughNode(s);
            break;
        case 14:
            iterate(s);
            break;
        case 15:
            if (attempt(s.failAt, Outcome::done, [&] { s.a.clear(); })) s.m.clear();
            break;
        case 16:
            placeCursor(s);
            break;
        default:
            wholeArrays(s, op - 17);
    }
    compare(p.arrays[0], p.models[0]);
    compare(p.arrays[1], p.models[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Pair<int> numbers;
    Pair<char*> texts;
    for (step = 0; step < 4096 && in.remaining_bytes() > 0; ++step) {
        if (in.ConsumeBool()) {
            run(in, numbers);
        } else {
            run(in, texts);
        }
    }
    return 0;
}
