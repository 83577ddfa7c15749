// Differential fuzzing: random operation sequences on the container and on an
// independent model, compared in full after every step.
// SPDX-License-Identifier: MIT
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "container/assoc_array.hpp"
#include "counting_heap.hpp"
#include "model.hpp"
#include "values.hpp"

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

namespace {

int step = 0;

// Blocks the arrays hold, as the counting heap saw them come and go during the
// calls (every call that changes what an array holds runs armed).
long liveBlocks = 0;

[[noreturn]] void diverged(const char* what) {
    heap::disarm();  // libFuzzer allocates to save the input
    copies::disarm();
    std::fprintf(stderr, "container and model differ at step %d: %s\n", step, what);
    std::abort();
}

void expect(bool holds, const char* what) {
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

// The model, with each entry's position in its array: kept elements are reached
// through the iterators taken while they were linked.
template <typename T>
using ModelOf = Model<T, typename AssocArray<T>::iterator>;

// ---- inputs: small alphabets, so that collisions happen often ---------------------

// The fingerprints of the special keys below: the case twins', the prefix triple's.
constexpr std::int32_t twinsPrint = 44360443;     // 0x02a4e2fb
constexpr std::int32_t triplePrint = -761346921;  // 0xd29ec497

// Besides small ones, a wider range and the extremes, the fingerprints of the empty
// key and of the special keys below: a string-keyed element must never answer an
// index equal to what it holds in `index`, nor an index element a key.
std::int32_t pickIndex(FuzzedDataProvider& in) {
    switch (const int pick = in.ConsumeIntegralInRange(0, 11)) {
        case 6:
            return INT32_MIN;
        case 7:
            return INT32_MAX;
        case 8:
            return -2128831035;  // 0x811c9dc5, the start for length 0
        case 9:
            return twinsPrint;
        case 10:
            return triplePrint;
        case 11:
            return in.ConsumeIntegralInRange(-40, 40);
        default:
            return pick - 3;
    }
}

// Both cases of a letter, a byte above 127, digits beside the indices, NUL.
constexpr char alphabet[] = {'a', 'A', 'b', '1', '0', '-', '\xe9', '\0'};

// Keys that only a byte-for-byte comparison of the whole text tells apart: two
// equal but for case, with one fingerprint, and three of one fingerprint where
// each is a prefix of the next. None is longer than 15 bytes, so that a std::string
// of one allocates nothing in the calls the heap counts.
constexpr const char* special[] = {"AafXaaaaAaAa", "AAFxaaAAAaAA", "QCsQCni", "QCsQCniBBB",
                                   "QCsQCniBBBjm53Q"};

// Checked once, by the model's fingerprint (which every step checks against the
// array's): keys that no longer collide would leave the fuzzer quietly weaker.
void checkSpecialKeys() {
    static const bool collide = [] {
        const std::int32_t prints[] = {twinsPrint, twinsPrint, triplePrint, triplePrint,
                                       triplePrint};
        for (std::size_t i = 0; i < std::size(special); ++i) {
            if (fingerprint(special[i]) != prints[i]) return false;
        }
        return true;
    }();
    if (!collide) {
        std::fprintf(stderr, "the special keys no longer share their fingerprints\n");
        std::abort();
    }
}

// The text of the q-th key of the alphabet without NUL, shortest first.
std::string enumerated(unsigned q) {
    std::string text;
    for (; q > 0; q = (q - 1) / 7) text.push_back(alphabet[(q - 1) % 7]);
    return text;
}

enum class Form { index, pointer, view, string };

// An unscoped enumeration wider than 32 bits: an index by its value.
enum LongIndex : long long {};

#if defined(__SIZEOF_INT128__)
__extension__ using Int128 = __int128;
#endif

// The type an index is passed as; where there is no 128-bit type, long long instead.
enum class Width {
    int32,
    longLong,
    unsignedInt,
    unsignedLongLong,
    size,
    shortInt,
    enumeration,
    int128
};

// A key argument, in the form the input chose.
struct Address {
    Form form = Form::index;
    std::int32_t index = 0;  // when a std::int32_t holds the index
    Width width = Width::int32;
    std::uint64_t bits = 0;          // another width's value, converted to that type when passed
    int above64 = 0;                 // a 128-bit value: bits as a long long, plus this times 2^64
    bool outOfRange = false;         // no std::int32_t holds it: found nowhere, refused by writes
    std::string owned;               // the harness's own bytes, NULs included
    const char* borrowed = nullptr;  // else an element's own key text, that very pointer
    std::size_t viewSize = std::string::npos;  // a view of only this many bytes: no NUL after it
    std::string str;                           // for Form::string: made before any call runs
    std::string text;                          // what the container is asked for

    bool isIndex() const { return form == Form::index; }
    const char* pointer() const { return borrowed != nullptr ? borrowed : owned.c_str(); }
    std::string_view view() const {
        const std::string_view whole =
            borrowed != nullptr ? std::string_view(borrowed) : std::string_view(owned);
        return whole.substr(0, viewSize);
    }
    bool storable() const { return isIndex() || storableKey(text); }
};

// Calls `use` with the key as a const char*, a view or a std::string.
template <typename Use>
decltype(auto) withText(const Address& at, Use&& use) {
    if (at.form == Form::view) return use(at.view());
    if (at.form == Form::string) return use(at.str);
    return use(at.pointer());
}

#if defined(__SIZEOF_INT128__)
Int128 wideValue(const Address& at) {
    return static_cast<Int128>(static_cast<long long>(at.bits)) +
           static_cast<Int128>(at.above64) * (static_cast<Int128>(1) << 64);
}
#endif

// Calls `use` with the key in its chosen form, an index of any width included.
template <typename Use>
decltype(auto) withKey(const Address& at, Use&& use) {
    if (!at.isIndex()) return withText(at, use);
    switch (at.width) {
        case Width::longLong:
            return use(static_cast<long long>(at.bits));
        case Width::unsignedInt:
            return use(static_cast<unsigned>(at.bits));
        case Width::unsignedLongLong:
            return use(static_cast<unsigned long long>(at.bits));
        case Width::size:
            return use(static_cast<std::size_t>(at.bits));
        case Width::shortInt:
            return use(static_cast<short>(at.bits));
        case Width::enumeration:
            return use(static_cast<LongIndex>(static_cast<long long>(at.bits)));
#if defined(__SIZEOF_INT128__)
        case Width::int128:
            return use(wideValue(at));
#endif
        default:
            return use(at.index);
    }
}

// viewSize: for a view, how many of the bytes it shows (the rest stays behind it).
Address textAddress(Form form, std::string owned, std::size_t viewSize = std::string::npos) {
    Address at;
    at.form = form;
    at.owned = std::move(owned);
    if (form == Form::view) at.viewSize = viewSize;
    at.text = form == Form::pointer ? at.owned.substr(0, at.owned.find('\0'))
                                    : at.owned.substr(0, at.viewSize);
    if (form == Form::string) at.str = at.owned;
    return at;
}

Address indexAddress(std::int32_t index) {
    Address at;
    at.index = index;
    return at;
}

// The value the index has in its type, and whether a std::int32_t holds it.
#if defined(__SIZEOF_INT128__)
void classify(Address& at, Int128 k) {
    at.outOfRange = k < INT32_MIN || k > INT32_MAX;
    if (!at.outOfRange) at.index = static_cast<std::int32_t>(k);
}
#endif

template <typename K>
void classify(Address& at, K k) {
    if constexpr (std::is_signed_v<K>) {
        const long long v = k;
        at.outOfRange = v < INT32_MIN || v > INT32_MAX;
        if (!at.outOfRange) at.index = static_cast<std::int32_t>(v);
    } else {
        const unsigned long long v = k;
        at.outOfRange = v > static_cast<unsigned long long>(INT32_MAX);
        if (!at.outOfRange) at.index = static_cast<std::int32_t>(v);
    }
}

// An index of a type other than std::int32_t: `near` as it is, or moved by 2^32
// (which a truncation would bring back to it), or just past the 32-bit limits; a
// 128-bit one perhaps moved by 2^64 too.
Address wideAddress(FuzzedDataProvider& in, std::int32_t near) {
    constexpr long long two32 = 1LL << 32;
    long long v = near;
    switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
            break;
        case 2:
            v = near + two32;
            break;
        case 3:
            v = near - two32;
            break;
        case 4:
            v = INT32_MAX + 1LL;
            break;
        case 5:
            v = INT32_MIN - 1LL;
            break;
        case 6:
            v = in.ConsumeBool() ? two32 : two32 + 7;
            break;
        case 7:
            v = 0xFFFFFFFFLL;  // -1 as a 32-bit unsigned
            break;
        case 8:
            v = in.ConsumeBool() ? LLONG_MIN : LLONG_MAX;
            break;
        default:
            v = -1;  // the largest value of an unsigned type
    }
    Address at;
    at.width = static_cast<Width>(in.ConsumeIntegralInRange(1, 7));
    at.bits = static_cast<std::uint64_t>(v);
    switch (at.width) {
#if defined(__SIZEOF_INT128__)
        case Width::int128:
            at.above64 = in.ConsumeIntegralInRange(-1, 1);
            classify(at, wideValue(at));
            break;
#else
        case Width::int128:
            at.width = Width::longLong;
            classify(at, static_cast<long long>(at.bits));
            break;
#endif
        case Width::unsignedInt:
            classify(at, static_cast<unsigned>(at.bits));
            break;
        case Width::unsignedLongLong:
            classify(at, static_cast<unsigned long long>(at.bits));
            break;
        case Width::size:
            classify(at, static_cast<std::size_t>(at.bits));
            break;
        case Width::shortInt:
            classify(at, static_cast<short>(at.bits));
            break;
        default:
            classify(at, static_cast<long long>(at.bits));
    }
    return at;
}

// A node of an array and its entry in the model.
template <typename T>
struct Node {
    Element<T>* node;
    int id;
};

// The head or any linked element.
template <typename T>
Node<T> pickLinked(FuzzedDataProvider& in, AssocArray<T>& a, const ModelOf<T>& m) {
    if (m.order.empty()) return {nullptr, -1};
    std::size_t at = 0;
    if (in.ConsumeBool()) at = in.ConsumeIntegralInRange<std::size_t>(0, m.order.size() - 1);
    Element<T>* e = a.head;
    for (std::size_t k = 0; k < at; ++k) e = e->next;
    return {e, m.order[at]};
}

// The cursor's element (linked or kept after removal), the head or any linked one.
template <typename T>
Node<T> pickNode(FuzzedDataProvider& in, AssocArray<T>& a, const ModelOf<T>& m) {
    if (in.ConsumeIntegralInRange(0, 2) == 0) return {m.cursor >= 0 ? a.cursor : nullptr, m.cursor};
    return pickLinked(in, a, m);
}

// Any element kept for the cursor, whether the cursor can still reach it or not.
template <typename T>
Node<T> pickKept(FuzzedDataProvider& in, const ModelOf<T>& m) {
    if (m.kept.empty()) return {nullptr, -1};
    const int id = m.kept[in.ConsumeIntegralInRange<std::size_t>(0, m.kept.size() - 1)];
    return {&*m.entry(id).where, id};
}

// The model's address of an entry.
template <typename T>
Address addressOf(const typename ModelOf<T>::Entry& e) {
    return e.isIndex ? indexAddress(e.index) : textAddress(Form::pointer, e.key);
}

// Sometimes the key text of an element of `a` itself, passed as that very pointer:
// an operation that releases the element before it is done with its key reads freed
// memory. Indices may come in other types, beyond 32 bits too; a view may show only
// the start of its text, so that what follows it is not a NUL.
template <typename T>
Address address(FuzzedDataProvider& in, AssocArray<T>& a, const ModelOf<T>& m,
                bool textOnly = false) {
    const int kind = in.ConsumeIntegralInRange(textOnly ? 4 : 0, 9);
    if (kind < 2) return indexAddress(pickIndex(in));
    if (kind == 2) return wideAddress(in, pickIndex(in));
    // An element's own index or key, so that lookups often find what they look for.
    if (kind >= 7) {
        const Node<T> n = pickNode(in, a, m);
        if (n.node != nullptr && n.node->isIndex && !textOnly) {
            return in.ConsumeBool() ? indexAddress(n.node->index) : wideAddress(in, n.node->index);
        }
        if (n.node != nullptr && !n.node->isIndex) {
            const auto form = static_cast<Form>(in.ConsumeIntegralInRange(1, 3));
            const std::string& key = m.entry(n.id).key;
            std::size_t shown = std::string::npos;
            if (form == Form::view && !key.empty() && in.ConsumeBool()) {
                shown = in.ConsumeIntegralInRange<std::size_t>(0, key.size() - 1);
            }
            Address at = textAddress(form, key, shown);
            if (form != Form::string) at.borrowed = n.node->key;
            return at;
        }
    }
    const auto form = static_cast<Form>(in.ConsumeIntegralInRange(1, 3));
    std::string owned;
    if (kind == 6) {
        owned = special[in.ConsumeIntegralInRange<std::size_t>(0, std::size(special) - 1)];
    } else {
        const auto length = in.ConsumeIntegralInRange<std::size_t>(0, 3);
        for (std::size_t k = 0; k < length; ++k) {
            owned.push_back(alphabet[in.ConsumeIntegralInRange<std::size_t>(0, 7)]);
        }
    }
    // A view of all but the last byte or two.
    std::size_t shown = std::string::npos;
    if (form == Form::view && !owned.empty() && in.ConsumeBool()) {
        shown = owned.size() - std::min<std::size_t>(owned.size(), in.ConsumeBool() ? 1 : 2);
    }
    return textAddress(form, std::move(owned), shown);
}

template <typename T>
struct Values;

template <>
struct Values<int> {
    static int pick(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange(-2, 3); }
    static int from(int k) { return k % 6 - 2; }
};

template <>
struct Values<char*> {
    // Equal texts at different addresses: only the same pointer is the same value.
    // Null too, which streams as "(null)".
    static char* pick(FuzzedDataProvider& in) { return from(in.ConsumeIntegralInRange(0, 5)); }
    static char* from(int k) {
        static char texts[][2] = {"x", "y", "x", "", "y"};
        const auto at = static_cast<std::size_t>(k % 6);
        return at < std::size(texts) ? texts[at] : nullptr;
    }
};

template <>
struct Values<Fragile> {
    static Fragile pick(FuzzedDataProvider& in) { return Fragile(in.ConsumeIntegralInRange(0, 3)); }
    static Fragile from(int k) { return Fragile(k % 4); }
};

template <>
struct Values<Wide> {
    static Wide pick(FuzzedDataProvider& in) { return Wide{in.ConsumeIntegralInRange(0, 3)}; }
    static Wide from(int k) { return Wide{k % 4}; }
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

const char* nameOf(Outcome o) {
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
    const bool copyRefused = copies::disarm();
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
        std::snprintf(what, sizeof what, "expected %d allocations, got %d (the %dth fails)",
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
    return withKey(at, [&a](auto key) { return a[key]; });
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

// An insertion makes the node, then the table if it needs one: a failure of either
// leaves the table as it was.
template <typename T>
void insertion(Expect& e, ModelOf<T>& m) {
    if (m.size() >= static_cast<std::size_t>(INT32_MAX)) return e.fails(Outcome::tooMany);
    ++e.blocks;
    if (const std::size_t table = m.tableForInsertion()) tableRequest(e, m, table);
}

// A write by key or index: an update in place, or an insertion.
template <typename T>
void store(Expect& e, ModelOf<T>& m, const Address& at) {
    if (e.failing()) return;
    if (at.outOfRange) return e.fails(Outcome::outOfRange);
    if (!at.storable()) return e.fails(Outcome::badKey);
    if (find(m, at) < 0) insertion(e, m);
}

// For Fragile: what the last armed call copied and moved.
template <typename T>
void expectCopies(int copies, int moves, const char* what) {
    if constexpr (std::is_same_v<T, Fragile>) {
        expect(copies::last.copies == copies && copies::last.moves == moves, what);
    } else {
        static_cast<void>(copies);
        static_cast<void>(moves);
        static_cast<void>(what);
    }
}

// Values made by T's other constructors, counted for Fragile.
template <typename T>
void expectMade(int made, const char* what) {
    if constexpr (std::is_same_v<T, Fragile>) {
        expect(copies::last.made == made, what);
    } else {
        static_cast<void>(made);
        static_cast<void>(what);
    }
}

// ---- elements in their roles ---------------------------------------------------------

// An element to read, write, compare or swap: a subscript's handle, a node of the
// array (linked, or removed and kept for the cursor) or a handle that addresses
// nothing.
template <typename T>
struct Target {
    enum class Kind { handle, linked, kept, empty };
    Kind kind = Kind::empty;
    AssocArray<T>* array = nullptr;
    ModelOf<T>* model = nullptr;
    Address at;  // a handle's address; a kept node's own key
    Element<T>* node = nullptr;
    int id = -1;  // a linked node's entry
};

// A node of the array, linked or kept as its model entry id says.
template <typename T>
void aimAt(Target<T>& t, Element<T>* node, int id) {
    t.node = node;
    if (t.model->entry(id).linked) {
        t.kind = Target<T>::Kind::linked;
        t.id = id;
    } else {
        t.kind = Target<T>::Kind::kept;
        t.at = addressOf<T>(t.model->entry(id));
    }
}

template <typename T>
Target<T> pickTarget(FuzzedDataProvider& in, AssocArray<T>& a, ModelOf<T>& m) {
    Target<T> t;
    t.array = &a;
    t.model = &m;
    const int kind = in.ConsumeIntegralInRange(0, 6);
    if (kind == 6) return t;
    if (kind >= 3) {
        // Often the cursor's element, perhaps kept after its removal; or any kept one.
        const Node<T> n = kind < 5 ? Node<T>{m.cursor >= 0 ? a.cursor : nullptr, m.cursor}
                          : !m.kept.empty() && in.ConsumeBool() ? pickKept(in, m)
                                                                : pickNode(in, a, m);
        if (n.node != nullptr) {
            aimAt(t, n.node, n.id);
            return t;
        }
    }
    t.kind = Target<T>::Kind::handle;
    t.at = address(in, a, m);
    return t;
}

// What making the target costs: a handle copies its key text, and refuses a key
// it could never store.
template <typename T>
void make(Expect& e, const Target<T>& t) {
    if (e.failing() || t.kind != Target<T>::Kind::handle || t.at.isIndex()) return;
    if (t.at.form != Form::pointer && !t.at.storable()) return e.fails(Outcome::badKey);
    ++e.blocks;
}

// The model's entry the target reads, or -1 when it reads as missing.
template <typename T>
int resolve(const Target<T>& t) {
    switch (t.kind) {
        case Target<T>::Kind::linked:
            return t.id;
        case Target<T>::Kind::empty:
            return -1;
        default:
            return find(*t.model, t.at);
    }
}

template <typename T>
int read(Expect& e, const Target<T>& t) {
    const int id = resolve(t);
    if (id < 0) e.fails(Outcome::missing);
    return id;
}

template <typename T>
void writeTo(Expect& e, const Target<T>& t) {
    if (t.kind == Target<T>::Kind::empty) return e.fails(Outcome::refusedWrite);
    if (t.kind != Target<T>::Kind::linked) store(e, *t.model, t.at);
}

template <typename T>
void applyWrite(const Target<T>& t, const T& value) {
    if (t.kind == Target<T>::Kind::linked) {
        t.model->value(t.id) = value;
    } else {
        write(*t.model, t.at, value);
    }
}

// A subscript's handle holds its key and no link; beyond 32 bits, it addresses
// nothing.
template <typename T>
void expectHandle(const Element<T>& h, const Target<T>& t) {
    const Address& at = t.at;
    expect(h.owner == t.array && h.next == nullptr, "a handle's owner or link");
    if (at.isIndex() && !at.outOfRange) {
        expect(h.isIndex && h.index == at.index && h.key == nullptr, "an index handle");
    } else if (at.isIndex()) {
        expect(!h.isIndex && h.key == nullptr, "a handle beyond 32 bits");
    } else {
        expect(
            !h.isIndex && h.key != nullptr && h.key == at.text && h.index == fingerprint(at.text),
            "a key handle");
    }
}

// Calls `use` with the target's element: a subscript's temporary, the node itself
// or a handle made here.
template <typename T, typename Use>
void use(const Target<T>& t, Use&& f) {
    switch (t.kind) {
        case Target<T>::Kind::handle: {
            Element<T> h = handle(*t.array, t.at);
            expectHandle(h, t);
            return f(std::move(h));
        }
        case Target<T>::Kind::empty: {
            Element<T> nothing(t.array);
            return f(nothing);
        }
        default:
            assert(t.node != nullptr && "a linked target has its node");
            return f(*t.node);
    }
}

// The arrays that the targets reach only through linked nodes: those must not be
// touched at all.
template <typename T>
void untouched(Untouched& guard, std::initializer_list<const Target<T>*> targets) {
    for (const Target<T>* t : targets) {
        if (t->kind != Target<T>::Kind::linked) continue;
        bool alone = true;
        for (const Target<T>* other : targets) {
            alone &= other->array != t->array || other->kind == Target<T>::Kind::linked;
        }
        if (alone) guard.hold(*t->array);
    }
}

template <typename T>
void readTarget(Step<T>& s) {
    const Target<T> t = pickTarget(s.in, s.a, s.m);
    Expect e;
    make(e, t);
    const int id = read(e, t);
    T got{};
    Untouched guard;
    untouched(guard, {&t});
    if (attempt(s.arming, e,
                [&] { use(t, [&](auto&& element) { got = static_cast<T>(element); }); })) {
        expect(got == s.m.entry(id).value, "read value");
    }
}

template <typename T>
void writeTargetOf(const Arming& arming, const Target<T>& t, const T& value) {
    Expect e;
    make(e, t);
    writeTo(e, t);
    Untouched guard;
    untouched(guard, {&t});
    if (attempt(arming, e, [&] {
            use(t, [&](auto&& element) {
                Element<T>& same = (element = value);
                expect(&same == &element, "assignment returns its element");
            });
        })) {
        applyWrite(t, value);
    }
}

template <typename T>
void writeTarget(Step<T>& s) {
    writeTargetOf(s.arming, pickTarget(s.in, s.a, s.m), s.value);
}

// `*a.cursor = v`: a linked element writes its own value; a kept one writes
// through the array it names, which must be the one that holds it now.
template <typename T>
void writeCursor(Step<T>& s, AssocArray<T>& a, ModelOf<T>& m) {
    if (m.cursor < 0) return;
    Target<T> t;
    t.array = &a;
    t.model = &m;
    aimAt(t, a.cursor, m.cursor);
    writeTargetOf(Arming{0, 0}, t, s.value);
}

// The text a value streams as, as the model sees it.
template <typename T>
std::string shown(const T& v) {
    if constexpr (std::is_same_v<T, char*>) {
        return v != nullptr ? std::string(v) : std::string("(null)");
    } else {
        std::ostringstream os;
        os << v;
        return os.str();
    }
}

// `os << element`: the value read, or IndexOutOfBound with nothing written.
template <typename T>
void streamTarget(Step<T>& s) {
    const Target<T> t = pickTarget(s.in, s.a, s.m);
    Expect e;
    make(e, t);
    const int id = read(e, t);
    // The model's text, and room in the stream, made beforehand: the call itself
    // allocates nothing.
    const std::string expected = id >= 0 ? shown(s.m.entry(id).value) : std::string();
    std::ostringstream os;
    os << std::string(64, '.');
    os.seekp(0);
    Untouched guard;
    untouched(guard, {&t});
    const bool done = attempt(s.arming, e, [&] { use(t, [&](auto&& element) { os << element; }); });
    expect(os.good(), "the stream's state after streaming an element");
    const std::string written = os.str().substr(0, static_cast<std::size_t>(os.tellp()));
    expect(written == (done ? expected : std::string()), "an element streamed");
}

// Element to element, within one array or across the two: the right side is read
// before the left is written.
template <typename T>
void assignTarget(Step<T>& s) {
    const Target<T> to = pickTarget(s.in, s.a, s.m);
    const Target<T> from = pickTarget(s.in, s.b, s.mb);
    const bool asTemporary = s.in.ConsumeBool();
    Expect e;
    make(e, to);
    make(e, from);
    const int id = read(e, from);
    writeTo(e, to);
    Untouched guard;
    untouched(guard, {&to, &from});
    if (attempt(s.arming, e, [&] {
            use(to, [&](auto&& left) {
                use(from, [&](auto&& right) {
                    if (asTemporary) {
                        std::forward<decltype(left)>(left) = std::forward<decltype(right)>(right);
                    } else {
                        left = right;
                    }
                });
            });
        })) {
        applyWrite(to, T(s.mb.entry(id).value));
    }
}

// Compound assignment, ++ and --, on int elements: the result as the model computes
// it in a wider type; a step whose result would overflow is left out.
bool compute(int op, int v, int operand, long long& result) {
    const long long x = v;
    switch (op) {
        case 0:
            result = x + operand;
            break;
        case 1:
            result = x - operand;
            break;
        case 2:
            result = x * operand;
            break;
        case 3:
        case 4:
            if (operand == 0) return false;
            result = op == 3 ? x / operand : x % operand;
            break;
        case 5:
            result = x & operand;
            break;
        case 6:
            result = x | operand;
            break;
        case 7:
            result = x ^ operand;
            break;
        case 8:
            if (v < 0 || operand < 0) return false;
            result = x << operand;
            break;
        case 9:
            if (operand < 0) return false;
            result = v >> operand;
            break;
        case 10:
        case 12:
            result = x + 1;
            break;
        default:
            result = x - 1;
    }
    return result >= INT_MIN && result <= INT_MAX;
}

template <typename E>
int applyCompound(E& element, int op, int operand, bool& sameElement) {
    E* returned = &element;
    int old = 0;
    switch (op) {
        case 0:
            returned = &(element += operand);
            break;
        case 1:
            returned = &(element -= operand);
            break;
        case 2:
            returned = &(element *= operand);
            break;
        case 3:
            returned = &(element /= operand);
            break;
        case 4:
            returned = &(element %= operand);
            break;
        case 5:
            returned = &(element &= operand);
            break;
        case 6:
            returned = &(element |= operand);
            break;
        case 7:
            returned = &(element ^= operand);
            break;
        case 8:
            returned = &(element <<= operand);
            break;
        case 9:
            returned = &(element >>= operand);
            break;
        case 10:
            returned = &++element;
            break;
        case 11:
            returned = &--element;
            break;
        case 12:
            old = element++;
            break;
        default:
            old = element--;
    }
    sameElement = returned == &element;
    return old;
}

template <typename T>
void compound(Step<T>& s) {
    if constexpr (std::is_same_v<T, int>) {
        const Target<T> t = pickTarget(s.in, s.a, s.m);
        const int op = s.in.ConsumeIntegralInRange(0, 13);
        const int operand = s.in.ConsumeIntegralInRange(-3, 3);
        Expect e;
        make(e, t);
        const int id = read(e, t);
        long long result = 0;
        if (id >= 0 && !e.failing() && !compute(op, s.m.entry(id).value, operand, result)) return;
        int old = 0;
        bool sameElement = true;
        Untouched guard;
        untouched(guard, {&t});
        if (attempt(s.arming, e, [&] {
                use(t, [&](auto&& element) {
                    old = applyCompound(element, op, operand, sameElement);
                });
            })) {
            expect(sameElement, "a compound assignment returns its element");
            if (op >= 12) expect(old == s.m.entry(id).value, "postfix returns the old value");
            s.m.value(id) = static_cast<int>(result);
        }
    } else {
        static_cast<void>(s);
    }
}

template <typename T>
void swapTargets(Step<T>& s) {
    const Target<T> x = pickTarget(s.in, s.a, s.m);
    const Target<T> y = pickTarget(s.in, s.b, s.mb);
    const int how = s.in.ConsumeIntegralInRange(0, 4);
    Expect e;
    make(e, x);
    make(e, y);
    const int idX = read(e, x);
    const int idY = read(e, y);
    // Both linked: through iterators too, by the standard algorithm.
    typename AssocArray<T>::iterator itX;
    typename AssocArray<T>::iterator itY;
    const bool byIterators =
        how == 4 && x.kind == Target<T>::Kind::linked && y.kind == Target<T>::Kind::linked;
    if (byIterators) {
        itX = std::next(s.a.begin(), s.m.position(idX));
        itY = std::next(s.b.begin(), s.mb.position(idY));
    }
    Untouched guard;
    untouched(guard, {&x, &y});
    if (attempt(s.arming, e, [&] {
            if (byIterators) return std::iter_swap(itX, itY);
            use(x, [&](auto&& left) {
                use(y, [&](auto&& right) {
                    if (how == 0) {
                        swap(left, right);
                    } else if (how == 1) {
                        swap(std::forward<decltype(left)>(left), right);
                    } else if (how == 2) {
                        swap(left, std::forward<decltype(right)>(right));
                    } else {
                        swap(std::forward<decltype(left)>(left),
                             std::forward<decltype(right)>(right));
                    }
                });
            });
        })) {
        const T was = s.m.entry(idX).value;
        s.m.value(idX) = s.mb.entry(idY).value;
        s.mb.value(idY) = was;
    }
}

// std::swap_ranges over linked elements, within one array (ranges apart) or
// across two: the values change places, the nodes stay.
template <typename T>
void swapRanges(Step<T>& s) {
    const std::size_t na = s.m.order.size();
    const std::size_t nb = s.mb.order.size();
    if (na == 0 || nb == 0) return;
    const auto n = s.in.template ConsumeIntegralInRange<std::size_t>(1, std::min(na, nb));
    auto p = s.in.template ConsumeIntegralInRange<std::size_t>(0, na - n);
    auto q = s.in.template ConsumeIntegralInRange<std::size_t>(0, nb - n);
    if (!s.twoArrays) {
        if (2 * n > na) return;
        if (q < p + n && p < q + n) q = p + n <= na - n ? p + n : 0;
        if (q < p + n && p < q + n) return;
    }
    const auto first = std::next(s.a.begin(), static_cast<long>(p));
    const auto last = std::next(first, static_cast<long>(n));
    const auto other = std::next(s.b.begin(), static_cast<long>(q));
    typename AssocArray<T>::iterator end;
    Untouched guard;
    guard.hold(s.a);
    guard.hold(s.b);
    if (attempt(s.arming, Expect(), [&] { end = std::swap_ranges(first, last, other); })) {
        expect(std::next(other, static_cast<long>(n)) == end, "swap_ranges' end");
        for (std::size_t k = 0; k < n; ++k) {
            T& x = s.m.value(s.m.order[p + k]);
            T& y = s.mb.value(s.mb.order[q + k]);
            const T was = x;
            x = y;
            y = was;
        }
    }
}

// Every comparison the value type has, element to value either way round and
// element to element.
template <typename T, typename L, typename R>
bool compareBy(int op, const L& l, const R& r) {
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, char*>) {
        switch (op) {
            case 2:
                return l < r;
            case 3:
                return l <= r;
            case 4:
                return l > r;
            case 5:
                return l >= r;
            default:
                break;
        }
    }
    return op == 0 ? l == r : l != r;
}

// The ten binary operators of int, 6 to 15, on elements or on plain numbers.
template <typename L, typename R>
long long arithmeticBy(int op, const L& l, const R& r) {
    switch (op) {
        case 6:
            return l + r;
        case 7:
            return l - r;
        case 8:
            return l * r;
        case 9:
            return l / r;
        case 10:
            return l % r;
        case 11:
            return l & r;
        case 12:
            return l | r;
        case 13:
            return l ^ r;
        case 14:
            return l << r;
        default:
            return l >> r;
    }
}

// Whether int's operator is defined for these operands; the model computes it wide.
bool defined(int op, long long l, long long r) {
    if (op == 9 || op == 10) return r != 0 && !(l == INT_MIN && r == -1);
    if (op == 14) return l >= 0 && r >= 0 && r < 31 && (l << r) <= INT_MAX;
    if (op == 15) return r >= 0 && r < 32;
    if (op > 10) return true;
    const long long result = arithmeticBy(op, l, r);
    return result >= INT_MIN && result <= INT_MAX;
}

// A comparison, or for int elements an arithmetic or bitwise operator, with the
// element on the left, on the right or on both sides.
template <typename T>
void compareTargets(Step<T>& s) {
    const Target<T> x = pickTarget(s.in, s.a, s.m);
    const int how = s.in.ConsumeIntegralInRange(0, 2);  // e op v, v op e, e op e
    const Target<T> y = how == 2 ? pickTarget(s.in, s.b, s.mb) : Target<T>();
    const int op = s.in.ConsumeIntegralInRange(0, std::is_same_v<T, int> ? 15 : 5);
    const T v = Values<T>::pick(s.in);
    Expect e;
    make(e, x);
    if (how == 2) make(e, y);
    const int idX = read(e, x);
    const int idY = how == 2 ? read(e, y) : -1;
    const auto left = [&]() -> const T& { return how == 1 ? v : s.m.entry(idX).value; };
    const auto right = [&]() -> const T& {
        return how == 0 ? v : how == 1 ? s.m.entry(idX).value : s.mb.entry(idY).value;
    };
    if constexpr (std::is_same_v<T, int>) {
        if (op >= 6 && !e.failing() && !defined(op, left(), right())) return;
    }
    bool got = false;
    long long result = 0;
    const auto apply = [&](const auto& l, const auto& r) {
        if constexpr (std::is_same_v<T, int>) {
            if (op >= 6) return static_cast<void>(result = arithmeticBy(op, l, r));
        }
        got = compareBy<T>(op, l, r);
    };
    Untouched guard;
    if (how == 2) {
        untouched(guard, {&x, &y});
    } else {
        untouched(guard, {&x});
    }
    if (attempt(s.arming, e, [&] {
            use(x, [&](auto&& l) {
                if (how == 0) {
                    apply(l, v);
                } else if (how == 1) {
                    apply(v, l);
                } else {
                    use(y, [&](auto&& r) { apply(l, r); });
                }
            });
        })) {
        if constexpr (std::is_same_v<T, int>) {
            if (op >= 6) return expect(result == arithmeticBy(op, left(), right()), "an operator");
        }
        expect(got == compareBy<T>(op, left(), right()), "a comparison");
    }
}

// A copy of an element: of a linked node a snapshot, which reads and writes only
// itself; of a handle or of a kept node a handle to the same index or key.
template <typename T>
void copyTarget(Step<T>& s) {
    const Target<T> t = pickTarget(s.in, s.a, s.m);
    const int action = s.in.ConsumeIntegralInRange(0, 2);  // read, write, copy again
    const bool snapshot = t.kind == Target<T>::Kind::linked;
    Expect e;
    make(e, t);
    // The copy has a key text of its own, and so has a copy of it.
    const bool keyed = t.kind == Target<T>::Kind::linked  ? !s.m.entry(t.id).isIndex
                       : t.kind == Target<T>::Kind::empty ? false
                                                          : !t.at.isIndex();
    if (!e.failing() && keyed) e.blocks += action == 2 ? 2 : 1;
    int id = -1;
    T held{};
    if (snapshot) {
        held = s.m.entry(t.id).value;
    } else if (action == 0) {
        id = read(e, t);
    } else {
        writeTo(e, t);
    }
    T got{};
    Untouched guard;
    untouched(guard, {&t});
    if (attempt(s.arming, e, [&] {
            use(t, [&](auto&& element) {
                const Element<T>& source = element;
                Element<T> copy(source);
                expect(copy.owner == &s.a && copy.next == nullptr &&
                           copy.isIndex == source.isIndex && copy.index == source.index,
                       "a copy's owner, link, kind or index");
                expect((copy.key == nullptr) == (source.key == nullptr) &&
                           (copy.key == nullptr ||
                            (copy.key != source.key && std::string_view(copy.key) == source.key)),
                       "a copy's key text");
                if (action == 0) {
                    got = static_cast<T>(copy);
                } else if (action == 1) {
                    copy = s.value;
                    if (snapshot) got = static_cast<T>(copy);
                } else {
                    Element<T> again(copy);
                    again = s.value;
                    if (snapshot) {
                        got = static_cast<T>(copy);
                        expect(static_cast<T>(again) == s.value, "a copy of a snapshot");
                    }
                }
            });
        })) {
        if (action == 0) {
            expect(got == (snapshot ? held : s.m.entry(id).value), "a copy's value");
        } else if (snapshot) {
            expect(got == (action == 1 ? s.value : held), "a snapshot's value");
        } else {
            applyWrite(t, s.value);
        }
    }
}

// ---- the array's own members ----------------------------------------------------------

template <typename T>
void writeBySet(Step<T>& s) {
    const Address at = address(s.in, s.a, s.m);
    Expect e;
    store(e, s.m, at);
    if (attempt(s.arming, e, [&] { withKey(at, [&](auto key) { s.a.set(key, s.value); }); })) {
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
                    got = &withKey(at, [&](auto key) -> const T& { return view.get(key); });
                })) {
                expect(*got == s.m.entry(id).value, "get's value");
            }
            break;
        }
        case 1: {
            bool has = false;
            attempt(s.arming, Expect(),
                    [&] { has = withKey(at, [&](auto key) { return view.contains(key); }); });
            expect(has == present, "contains");
            break;
        }
        case 2: {
            const Element<T>* found = nullptr;
            const Element<T>* deref = nullptr;
            const bool constant = s.in.ConsumeBool();
            attempt(s.arming, Expect(), [&] {
                if (constant) {
                    const auto it = withKey(at, [&](auto key) { return view.find(key); });
                    if (it != view.end()) found = it.operator->(), deref = &*it;
                } else {
                    const auto it = withKey(at, [&](auto key) { return s.a.find(key); });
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
                    ref = &withKey(at, [&](auto key) -> T& { return s.a.get(key); });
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
            ref = &withKey(at, [&](auto key) -> T& { return s.a.getOrInsert(key, initial); });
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
    if (attempt(s.arming, Expect(), [&] { withText(at, [&](auto key) { s.a.remove(key); }); })) {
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

// Debug builds assert on a misused erase; only where asserts are off does it return.
#if defined(NDEBUG)
constexpr bool eraseRefusesMisuse = true;
#else
constexpr bool eraseRefusesMisuse = false;
#endif

// erase of a position not linked in the array: end(), the other array's element
// (linked or kept) or one of its own kept for the cursor, kept by an iterator
// taken while it was linked. Nothing changes, nothing is allocated, end() comes
// back. Debug builds read the same input and leave the call out.
template <typename T>
void misusedErase(Step<T>& s) {
    typename AssocArray<T>::iterator pos = s.a.end();
    switch (s.in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            break;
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

template <typename T>
void advance(Step<T>& s, int times) {
    for (int k = 0; k < times; ++k) {
        bool moved = false;
        attempt(Arming{0, 0}, Expect(), [&] { moved = s.a.next(); });
        expect(moved == s.m.next(), "next()");
    }
}

template <typename T>
void swapArrays(Step<T>& s);
template <typename T>
void placeCursor(Step<T>& s);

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
    Expect e;
    if (const std::size_t table = s.m.tableForIndexing()) {
        e.tableAt = e.blocks = 1;
        e.tableNew = true;
        e.table = &s.m.table;
        e.tableSize = table;
    }
    if (attempt(s.arming, e, [&] { s.a.useHashIndex(); })) s.m.indexed = true;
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
    for (int k = 0; k < n; ++k) {
        const Address at =
            byIndex ? indexAddress(first + k)
                    : textAddress(Form::pointer, enumerated(static_cast<unsigned>(first + k)));
        Expect e;
        store(e, s.m, at);
        const bool here = failing == n ? !failed && e.tableAt > 0 : k == failing;
        failed |= here;
        const Arming arming = here ? s.arming : Arming{0, 0};
        if (bySet) {
            if (attempt(arming, e,
                        [&] { withKey(at, [&](auto key) { s.a.set(key, s.value); }); })) {
                write(s.m, at, s.value);
            }
        } else if (attempt(arming, e, [&] {
                       withKey(at, [&](auto key) { s.a.getOrInsert(key, s.value); });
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
    Expect e;
    if (n > static_cast<std::size_t>(INT32_MAX)) {
        e.fails(Outcome::tooMany);
    } else if (const std::size_t table = s.m.tableForReserve(n)) {
        tableRequest(e, s.m, table);
    }
    attempt(s.arming, e, [&] { s.a.reserve(n); });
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
        const bool has = withKey(at, [&](auto key) { return s.a.contains(key); });
        expect(has == (find(s.m, at) >= 0), "contains, while churning");
    };
    for (int k = 0, call = 0; k < rounds; ++k) {
        const Address added = addressAt(k);
        Expect e;
        store(e, s.m, added);
        if (attempt(call++ == failing ? s.arming : Arming{0, 0}, e,
                    [&] { withKey(added, [&](auto key) { s.a.set(key, s.value); }); })) {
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

// A copy of `m`'s array: one block per element, then a table if it is indexed and
// large enough.
template <typename T>
Expect copyCost(const ModelOf<T>& m) {
    Expect e;
    e.blocks = static_cast<int>(m.order.size());
    if (m.indexed && m.order.size() >= tableThreshold) ++e.blocks;
    return e;
}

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

// ---- order -------------------------------------------------------------------------

// What the value orders compare: a pointer by its address.
long long rankOf(int v) { return v; }
long long rankOf(const char* v) {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(v));
}
long long rankOf(const Fragile& v) { return v.value(); }
long long rankOf(const Wide& v) { return v.number; }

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
// one found, and its argument, alone. Counted for Fragile.
template <typename T>
void movedWrite(Step<T>& s) {
    T moving = s.value;
    switch (s.in.ConsumeIntegralInRange(0, 2)) {
        case 0: {
            const Address at = address(s.in, s.a, s.m);
            Expect e;
            store(e, s.m, at);
            const bool done = attempt(s.arming, e, [&] {
                withKey(at, [&](auto key) { s.a.set(key, std::move(moving)); });
            });
            expectCopies<T>(0, done ? 1 : copies::last.moves, "a moved set copies");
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
            expectCopies<T>(0, done ? 1 : copies::last.moves, "a moved assignment copies");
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
                ref = &withKey(
                    at, [&](auto key) -> T& { return s.a.getOrInsert(key, std::move(moving)); });
            });
            expectCopies<T>(0,
                            !done     ? copies::last.moves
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

// What T's own constructor takes, other than T: emplace makes the value from it.
template <typename T>
auto constructorArgument(const T& v) {
    if constexpr (std::is_same_v<T, Fragile>) {
        return v.value();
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
        withKey(at, [&](auto key) {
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

// A few in a row, so that some find what an earlier one inserted.
template <typename T>
void emplace(Step<T>& s) {
    for (int n = s.in.ConsumeIntegralInRange(1, 3); n > 0; --n) emplaceOne(s);
}

// ---- whole arrays compared and streamed --------------------------------------------

// `os << a` as the model renders it.
template <typename T>
std::string rendered(const ModelOf<T>& m) {
    std::string out = "{";
    for (std::size_t i = 0; i < m.order.size(); ++i) {
        const auto& e = m.entry(m.order[i]);
        if (i > 0) out += ", ";
        out += e.isIndex ? "[" + std::to_string(e.index) + "] = " : "[\"" + e.key + "\"] = ";
        if constexpr (std::is_same_v<T, int>) {
            out += std::to_string(e.value);
        } else {
            out += shown(e.value);
        }
    }
    return out + "}";
}

// `a == b` and `a != b` against the model, perhaps of a copy changed in one value
// or reversed; then `os << a`. Neither allocates, copies or moves.
template <typename T>
void compareArrays(Step<T>& s) {
    if (s.twoArrays && s.in.ConsumeBool()) {
        if (attempt(Arming{0, 0}, copyCost(s.mb), [&] { s.a = s.b; })) s.m = s.mb.copy();
        track(s.a, s.m);
        switch (s.in.ConsumeIntegralInRange(0, 2)) {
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

template <typename T>
void run(FuzzedDataProvider& in, Pair<T>& p) {
    const auto i = in.ConsumeIntegralInRange<std::size_t>(0, 1);
    const auto j = in.ConsumeIntegralInRange<std::size_t>(0, 1);
    // Half the steps make one of the next four allocations fail; for a value whose
    // copies may fail, some make one of its next three copies fail.
    const int failAt = std::max(in.ConsumeIntegralInRange(-3, 4), 0);
    const int copyFailAt =
        std::is_same_v<T, Fragile> ? std::max(in.ConsumeIntegralInRange(-3, 3), 0) : 0;
    const T value = Values<T>::pick(in);
    Step<T> s{in,
              p.arrays[i],
              p.models[i],
              p.arrays[j],
              p.models[j],
              i != j,
              Arming{failAt, copyFailAt},
              value,
              p,
              liveBlocks - static_cast<long>(p.models[0].blocks() + p.models[1].blocks())};
    const int op = in.ConsumeIntegralInRange(0, 45);
    // ASSOC_ARRAY_FUZZ_TRACE=1 in the environment lists the steps of a replayed input.
    static const bool trace = std::getenv("ASSOC_ARRAY_FUZZ_TRACE") != nullptr;
    if (trace) {
        std::fprintf(stderr,
                     "step %d: operation %d on arrays %zu, %zu of %zu-byte values, failing "
                     "allocation %d, copy %d\n",
                     step, op, i, j, sizeof(T), failAt, copyFailAt);
    }
    switch (op) {
        case 0:
        case 1:
            writeTarget(s);
            break;
        case 2:
            writeBySet(s);
            break;
        case 3:
        case 4:
            readTarget(s);
            break;
        case 5:
        case 6:
            lookUp(s);
            break;
        case 7:
            assignTarget(s);
            break;
        case 8:
        case 9:
            copyTarget(s);
            break;
        case 10:
        case 11: {
            bool moved = false;
            attempt(s.arming, Expect(), [&] { moved = s.a.next(); });
            expect(moved == s.m.next(), "next()");
            break;
        }
        case 12:
            if (attempt(s.arming, Expect(), [&] { s.a.reset(); })) s.m.reset();
            break;
        case 13:
        case 14:
            removeKey(s);
            break;
        case 15:
            if (attempt(s.arming, Expect(), [&] { s.a.removeValue(s.value); })) {
                s.m.removeValue(s.value);
            }
            break;
        case 16:
            getOrInsert(s);
            break;
        case 17:
            compound(s);
            break;
        case 18:
            if (s.in.ConsumeIntegralInRange(0, 3) == 0) {
                swapRanges(s);
            } else {
                swapTargets(s);
            }
            break;
        case 19:
            compareTargets(s);
            break;
        case 20:
            iterate(s);
            break;
        case 21:
            clear(s);
            break;
        case 22:
            placeCursor(s);
            break;
        case 23:
            removeIf(s);
            break;
        case 24:
        case 25:
            erase(s);
            break;
        case 26:
            useHashIndex(s);
            break;
        case 27:
        case 28:
            fill(s);
            break;
        case 29:
            overfull(s);
            break;
        case 30:
            reserve(s);
            break;
        case 31:
            churn(s);
            break;
        case 32:
            streamTarget(s);
            break;
        case 33:
            misusedErase(s);
            break;
        case 34:
            swapArrays(s);
            break;
        case 35:
        case 36:
            cursorScene(s);
            break;
        case 37:
            walk(s);
            break;
        case 38:
            drain(s);
            break;
        case 39:
        case 40:
            wholeArrays(s);
            break;
        case 41:
        case 42:
            reorder(s);
            break;
        case 43:
            movedWrite(s);
            break;
        case 44:
            emplace(s);
            break;
        default:
            compareArrays(s);
    }
    compare(p.arrays[0], p.models[0]);
    compare(p.arrays[1], p.models[1]);
    checkBlocks(s);
}

}  // namespace

namespace {

// The first array of each pair starts indexed, the second not; either may change
// its mode later by useHashIndex, a copy or a move.
template <typename T>
void start(Pair<T>& p) {
    p.arrays[0].useHashIndex();
    p.models[0].indexed = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkSpecialKeys();
    FuzzedDataProvider in(data, size);
    liveBlocks = 0;
    Pair<int> numbers;
    Pair<char*> texts;
    Pair<Fragile> fragile;
    Pair<Wide> wide;
    start(numbers);
    start(texts);
    start(fragile);
    start(wide);
    for (step = 0; step < 4096 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 4)) {
            case 0:
            case 1:
                run(in, numbers);
                break;
            case 2:
                run(in, texts);
                break;
            case 3:
                run(in, fragile);
                break;
            default:
                run(in, wide);
        }
    }
    return 0;
}
