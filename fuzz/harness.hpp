// What every step of the fuzzer shares: the checks, one call run against the
// model's prediction, the arrays and models a step works on.
// SPDX-License-Identifier: MIT
#ifndef FUZZ_HARNESS_HPP
#define FUZZ_HARNESS_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "container/assoc_array.hpp"
#include "inputs.hpp"
#include "model.hpp"
#include "support/heap.hpp"
#include "support/values.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(FUZZ_ASAN)
#define FUZZ_ASAN 1
#endif
#if defined(FUZZ_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace fuzz {

inline int step = 0;

// Blocks the arrays hold, as the counting heap saw them come and go during the
// calls (every call that changes what an array holds runs armed).
inline long liveBlocks = 0;

// What the last armed call copied, moved and otherwise made of FragileMoves values.
inline copies::Counts lastCopies{};

[[noreturn]] inline void diverged(const char* what) {
    heap::disarm();  // libFuzzer allocates to save the input
    copies::disarm();
    std::fprintf(stderr, "container and model differ at step %d: %s\n", step, what);
    std::abort();
}

inline void expect(bool holds, const char* what) {
    if (!holds) diverged(what);
}

// While it lives, under AddressSanitizer, any access to the arrays it holds is a
// fault: a linked element and a copy read and write their own value, in constant
// time, without their array.
class Untouched {
public:
    Untouched() = default;
    Untouched(const Untouched&) = delete;
    Untouched& operator=(const Untouched&) = delete;
    ~Untouched() {
#if defined(FUZZ_ASAN)
        for (std::size_t k = 0; k < held; ++k) ASAN_UNPOISON_MEMORY_REGION(at[k], sizes[k]);
#endif
    }

    template <typename T>
    void hold(const AssocArray<T>& array) {
        for (std::size_t k = 0; k < held; ++k) {
            if (at[k] == &array) return;
        }
        at[held] = &array;
        sizes[held] = sizeof array;
        ++held;
#if defined(FUZZ_ASAN)
        ASAN_POISON_MEMORY_REGION(&array, sizeof array);
#endif
    }

private:
    const void* at[2] = {};
    std::size_t sizes[2] = {};
    std::size_t held = 0;
};

// ---- comparison --------------------------------------------------------------------

template <typename T>
void expectSame(const Element<T>& e, const typename ModelOf<T>::Entry& m, const AssocArray<T>& a,
                const char* what) {
    expect(e.isIndex == m.isIndex && e.value == m.value && e.owner == &a, what);
    if (e.isIndex) {
        expect(e.index == m.index && e.key == nullptr, what);
    } else {
        expect(e.key != nullptr && e.key == m.key, what);
        expect(e.index == fingerprint(m.key), "a string-keyed element's fingerprint");
    }
    expect(reinterpret_cast<std::uintptr_t>(&e) % alignof(Element<T>) == 0,
           "a node is not aligned for its type");
}

// Notes where each linked element is, for when it is removed and kept.
template <typename T>
void track(AssocArray<T>& a, ModelOf<T>& m) {
    std::size_t k = 0;
    for (auto it = a.begin(); it != a.end() && k < m.order.size(); ++it, ++k) {
        m.arena[static_cast<std::size_t>(m.order[k])].where = it;
    }
}

template <typename T>
void compare(AssocArray<T>& a, ModelOf<T>& m) {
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
    expect(a.usesHashIndex() == m.indexed, "usesHashIndex()");
    const char* const fault = a.hashIndexFault();
    expect(fault == nullptr, fault);
    for (std::size_t i = 0; i < linked.size(); ++i) {
        expectSame(*linked[i], m.entry(m.order[i]), a, "an element's kind, index, key or value");
    }
    // With the table, that costs little: every element is found by its own key.
    if (a.usesHashIndex()) {
        for (const Element<T>* l : linked) {
            const auto it = l->isIndex ? a.find(l->index) : a.find(l->key);
            expect(it != a.end() && &*it == l, "an indexed array finds an element by its key");
        }
    }
    // Views of the newest few keys, through find of both constnesses: the whole key
    // finds its element; all but its last byte (not NUL-terminated there) what the
    // model finds; the key with a NUL and more after it, nothing.
    const AssocArray<T>& constant = a;
    const auto found = [&](std::string_view key) {
        const auto it = a.find(key);
        const auto cit = constant.find(key);
        const Element<T>* e = it != a.end() ? &*it : nullptr;
        expect((cit != constant.end() ? &*cit : nullptr) == e, "find of a view, const or not");
        return e;
    };
    for (std::size_t i = 0, seen = 0; i < linked.size() && seen < 3; ++i) {
        if (linked[i]->isIndex) continue;
        ++seen;
        const std::string_view whole(linked[i]->key);
        expect(found(whole) == linked[i], "find of a view of an element's key");
        if (!whole.empty()) {
            const std::string_view prefix = whole.substr(0, whole.size() - 1);
            const int id = m.find(false, 0, std::string(prefix));
            expect(found(prefix) ==
                       (id >= 0 ? linked[static_cast<std::size_t>(m.position(id))] : nullptr),
                   "find of a view that stops short of its text's end");
        }
        const std::string longer = std::string(whole) + '\0' + 'a';
        expect(found(longer) == nullptr, "find of a view that holds a NUL");
    }
    // From the cursor, along the old links of the removed elements kept for it, to
    // the linked element (or the end) the walk goes on to.
    const Element<T>* e = a.cursor;
    int id = m.cursor;
    expect((e == nullptr) == (id < 0), "the cursor: before a walk, or on an element");
    for (; id >= 0 && !m.entry(id).linked; id = m.entry(id).frozenNext, e = e->next) {
        expect(e != nullptr, "the walk from the cursor ends too early");
        for (const Element<T>* l : linked) expect(l != e, "a removed element is still linked");
        expectSame(*e, m.entry(id), a, "a removed element the cursor can reach");
    }
    if (id < 0) {
        expect(e == nullptr, "the walk from the cursor should end");
    } else {
        expect(e == linked[static_cast<std::size_t>(m.position(id))], "the cursor's walk");
    }
    // Every element kept, whether the cursor can still reach it or not, names this
    // array and holds what it held.
    for (const int k : m.kept) {
        const auto& entry = m.entry(k);
        expect(entry.where != typename AssocArray<T>::iterator(), "harness: a kept element unseen");
        expectSame(*entry.where, entry, a, "an element kept for the cursor");
    }
    track(a, m);
}

// ---- running one call ----------------------------------------------------------------

enum class Outcome {
    done,
    missing,
    badKey,
    tooMany,
    outOfRange,
    refusedWrite,
    noMemory,
    copyFailed,
    predicateThrew
};

inline const char* nameOf(Outcome o) {
    switch (o) {
        case Outcome::done:
            return "no exception";
        case Outcome::missing:
            return "IndexOutOfBound";
        case Outcome::badKey:
            return "std::invalid_argument";
        case Outcome::tooMany:
            return "std::length_error";
        case Outcome::outOfRange:
            return "std::out_of_range";
        case Outcome::refusedWrite:
            return "std::logic_error";
        case Outcome::noMemory:
            return "std::bad_alloc";
        case Outcome::copyFailed:
            return "the value's copy";
        case Outcome::predicateThrew:
            return "the predicate's exception";
    }
    return "?";
}

struct PredicateThrew {};

// What one call should do: its outcome when nothing is made to fail, and how many
// allocations it asks for on the way there (a call that should allocate nothing
// is checked to allocate nothing). When one of them is an array's table, the
// model learns of it as soon as it is made, even if the call fails later.
struct Expect {
    Outcome outcome = Outcome::done;
    int blocks = 0;
    int tableAt = 0;        // which allocation makes a table; 0: none
    bool tableNew = false;  // that array had none before
    std::size_t* table = nullptr;
    std::size_t tableSize = 0;

    // An outcome fixed before the call gets that far wins. The standard exceptions
    // allocate their message.
    void fails(Outcome o) {
        if (outcome != Outcome::done) return;
        outcome = o;
        if (o == Outcome::badKey || o == Outcome::tooMany || o == Outcome::outOfRange ||
            o == Outcome::refusedWrite) {
            ++blocks;
        }
    }
    bool failing() const { return outcome != Outcome::done; }
};

// Which allocation and which copy of a value the step makes fail; 0: none.
struct Arming {
    int failAt;
    int copyFailAt;
};

// Runs one container call with the heap and the value copies armed as the input
// chose; true when it did what the model should now do too. Only the call runs
// armed: the model's and the harness's own work never meet a failure.
template <typename Call>
bool attempt(const Arming& arming, const Expect& e, Call&& call) {
    Outcome got = Outcome::done;
    copies::arm(arming.copyFailAt);
    heap::arm(arming.failAt);
    try {
        call();
    } catch (const IndexOutOfBound&) {
        got = Outcome::missing;
    } catch (const std::invalid_argument&) {
        got = Outcome::badKey;
    } catch (const std::length_error&) {
        got = Outcome::tooMany;
    } catch (const std::out_of_range&) {
        got = Outcome::outOfRange;
    } catch (const std::logic_error&) {
        got = Outcome::refusedWrite;
    } catch (const std::bad_alloc&) {
        got = Outcome::noMemory;
    } catch (const CopyRefused&) {
        got = Outcome::copyFailed;
    } catch (const PredicateThrew&) {
        got = Outcome::predicateThrew;
    }
    const heap::Report report = heap::disarm();
    const copies::Report copied = copies::disarm();
    const bool copyRefused = copied.refused;
    lastCopies = copied.counts;
    liveBlocks += report.live;
    Outcome expected = e.outcome;
    if (copyRefused) {
        expected = Outcome::copyFailed;
    } else if (arming.failAt >= 1 && arming.failAt <= e.blocks) {
        expected = Outcome::noMemory;
    }
    static char what[128];
    if (!copyRefused && report.allocations != e.blocks &&
        !(expected == Outcome::noMemory && report.refused)) {
        std::snprintf(what, sizeof what, "expected %d allocations, got %ld (the %dth fails)",
                      e.blocks, report.allocations, arming.failAt);
        diverged(what);
    }
    if (got != expected) {
        std::snprintf(what, sizeof what, "expected %s, got %s", nameOf(expected), nameOf(got));
        diverged(what);
    }
    // A table made for an insertion is dropped with the node if that fails.
    const bool tableMade = e.tableAt > 0 && got == Outcome::done;
    if (tableMade) *e.table = e.tableSize;
    // The arrays are compared with the (otherwise untouched) model after the step.
    // removeIf releases what it removed before its predicate threw.
    if (got != Outcome::done && got != Outcome::predicateThrew) {
        expect(report.live == (tableMade && e.tableNew ? 1 : 0),
               "a failed call left a block behind");
    }
    return got == Outcome::done;
}

// ---- one step ------------------------------------------------------------------------

template <typename T>
struct Pair {
    AssocArray<T> arrays[2];
    ModelOf<T> models[2];
};

// The array the step works on, the other one (perhaps the same) and the input.
template <typename T>
struct Step {
    FuzzedDataProvider& in;
    AssocArray<T>& a;
    ModelOf<T>& m;
    AssocArray<T>& b;
    ModelOf<T>& mb;
    bool twoArrays;
    Arming arming;
    T value;
    Pair<T>& pair;
    long others;  // the blocks that the other pairs' arrays hold
};

// The heap holds for the pair's arrays exactly what their models say they hold: a
// removed element released late, or a table made and not used, shows here.
template <typename T>
void checkBlocks(const Step<T>& s) {
    const auto held = static_cast<long>(s.pair.models[0].blocks() + s.pair.models[1].blocks());
    expect(liveBlocks - s.others == held,
           "the heap holds other blocks than the elements and tables");
}

template <typename T>
Element<T> handle(AssocArray<T>& a, const Address& at) {
    return withKey(at, [&a](const auto& key) { return a[key]; });
}

template <typename T>
int find(const ModelOf<T>& m, const Address& at) {
    if (at.outOfRange) return -1;
    return m.find(at.isIndex(), at.index, at.text);
}

template <typename T>
void write(ModelOf<T>& m, const Address& at, const T& value) {
    m.write(at.isIndex(), at.index, at.text, value);
}

// The table a request for this capacity gets: refused as too large to address,
// refused by the heap (the request still counts), or made.
template <typename T>
void tableRequest(Expect& e, ModelOf<T>& m, std::size_t capacity) {
    constexpr std::size_t perSlot = sizeof(Element<T>*) + 1;  // a node pointer and a tag
    if (capacity > SIZE_MAX / perSlot) return e.fails(Outcome::tooMany);
    ++e.blocks;
    if (capacity * perSlot > heap::largest) return e.fails(Outcome::noMemory);
    e.tableAt = e.blocks;
    e.tableNew = m.table == 0;
    e.table = &m.table;
    e.tableSize = capacity;
}

// An insertion allocates the table it needs first, then makes the node: a failure of
// either leaves the table, and a value passed by rvalue, as they were.
template <typename T>
void insertion(Expect& e, ModelOf<T>& m) {
    if (m.size() >= static_cast<std::size_t>(INT32_MAX)) return e.fails(Outcome::tooMany);
    if (const std::size_t table = m.tableForInsertion()) tableRequest(e, m, table);
    if (!e.failing()) ++e.blocks;
}

// A write by key or index: an update in place, or an insertion.
template <typename T>
void store(Expect& e, ModelOf<T>& m, const Address& at) {
    if (e.failing()) return;
    if (at.outOfRange) return e.fails(Outcome::outOfRange);
    if (!at.storable()) return e.fails(Outcome::badKey);
    if (find(m, at) < 0) insertion(e, m);
}

// A write that nothing is made to fail, for a step's setting up.
template <typename T>
void setUnarmed(AssocArray<T>& a, ModelOf<T>& m, const Address& at, const T& value) {
    Expect e;
    store(e, m, at);
    if (attempt(Arming{0, 0}, e,
                [&] { withKey(at, [&](const auto& key) { a.set(key, value); }); })) {
        write(m, at, value);
    }
}

// For FragileMoves: what the last armed call copied and moved.
template <typename T>
void expectCopies(long copies, long moves, const char* what) {
    if constexpr (std::is_same_v<T, FragileMoves>) {
        expect(lastCopies.copies == copies && lastCopies.moves == moves, what);
    } else {
        static_cast<void>(copies);
        static_cast<void>(moves);
        static_cast<void>(what);
    }
}

// Values made by T's other constructors, counted for FragileMoves.
template <typename T>
void expectMade(long made, const char* what) {
    if constexpr (std::is_same_v<T, FragileMoves>) {
        expect(lastCopies.made == made, what);
    } else {
        static_cast<void>(made);
        static_cast<void>(what);
    }
}

}  // namespace fuzz

#endif  // FUZZ_HARNESS_HPP
