// The fuzzer's inputs: keys of every form, indices of every width, and values,
// from small alphabets.
// SPDX-License-Identifier: MIT
#ifndef FUZZ_INPUTS_HPP
#define FUZZ_INPUTS_HPP

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "container/assoc_array.hpp"
#include "model.hpp"
#include "support/values.hpp"

// Texts as const char* values: equal texts at different addresses are different
// values, null prints as (null), and the others need every kind of escape to print.
template <>
struct Values<const char*> {
    static const char* from(int k) {
        static const char texts[][5] = {"x", "q\"\\", "x", "\t\x01\x7f", "q\"\\"};
        const auto at = static_cast<std::size_t>(k % 6);
        return at < std::size(texts) ? texts[at] : nullptr;
    }
    template <typename Provider>
    static const char* pick(Provider& in) {
        return from(in.ConsumeIntegralInRange(0, 5));
    }
};

namespace fuzz {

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
inline std::int32_t pickIndex(FuzzedDataProvider& in) {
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

// Both cases of a letter, a byte above 127, digits beside the indices, bytes that
// print escaped, NUL.
constexpr char alphabet[] = {'a', 'A', '\x7f', '1', '0', '"', '\xe9', '\0'};

// Keys that only a byte-for-byte comparison of the whole text tells apart: two
// equal but for case, with one fingerprint, and three of one fingerprint where
// each is a prefix of the next.
constexpr const char* special[] = {"AafXaaaaAaAa", "AAFxaaAAAaAA", "QCsQCni", "QCsQCniBBB",
                                   "QCsQCniBBBjm53Q"};

// Checked once, by the model's fingerprint (which every step checks against the
// array's): keys that no longer collide would leave the fuzzer quietly weaker.
inline void checkSpecialKeys() {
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
inline std::string enumerated(unsigned q) {
    std::string text;
    for (; q > 0; q = (q - 1) / 7) text.push_back(alphabet[(q - 1) % 7]);
    return text;
}

// Keys past 16 bytes, where the fingerprint, the table's hash and the comparison of
// texts take their loops: one stem cut at a length from 17 to 40, a byte or two
// changed, so that two keys often differ in one word alone or one is a prefix of
// the other.
inline std::string longKey(FuzzedDataProvider& in) {
    constexpr std::string_view stem = "QCsQCniBBBjm53Q-aAb10-aAb10-aAb10-aAb10-";
    std::string key(stem.substr(0, in.ConsumeIntegralInRange<std::size_t>(17, stem.size())));
    for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n) {
        key[in.ConsumeIntegralInRange<std::size_t>(0, key.size() - 1)] =
            alphabet[in.ConsumeIntegralInRange<std::size_t>(0, 7)];
    }
    return key;
}

enum class Form { index, pointer, view, string };

// Unscoped enumerations wider than 32 bits, signed and not: an index by its value.
enum LongIndex : long long {};
enum UnsignedLongIndex : unsigned long long {};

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
    unsignedEnumeration,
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

// Calls `use` with the key as a const char*, a view or a std::string, each by
// reference: a copy of a long std::string would allocate in the call the heap counts.
template <typename Use>
decltype(auto) withText(const Address& at, Use&& use) {
    if (at.form == Form::view) return use(at.view());
    if (at.form == Form::string) return use(at.str);
    return use(at.pointer());
}

#if defined(__SIZEOF_INT128__)
inline Int128 wideValue(const Address& at) {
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
        case Width::unsignedEnumeration:
            return use(static_cast<UnsignedLongIndex>(at.bits));
#if defined(__SIZEOF_INT128__)
        case Width::int128:
            return use(wideValue(at));
#endif
        default:
            return use(at.index);
    }
}

// viewSize: for a view, how many of the bytes it shows (the rest stays behind it).
inline Address textAddress(Form form, std::string owned, std::size_t viewSize = std::string::npos) {
    Address at;
    at.form = form;
    at.owned = std::move(owned);
    if (form == Form::view) at.viewSize = viewSize;
    at.text = form == Form::pointer ? at.owned.substr(0, at.owned.find('\0'))
                                    : at.owned.substr(0, at.viewSize);
    if (form == Form::string) at.str = at.owned;
    return at;
}

inline Address indexAddress(std::int32_t index) {
    Address at;
    at.index = index;
    return at;
}

// The value the index has in its type, and whether a std::int32_t holds it.
#if defined(__SIZEOF_INT128__)
inline void classify(Address& at, Int128 k) {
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
inline Address wideAddress(FuzzedDataProvider& in, std::int32_t near) {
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
    at.width = static_cast<Width>(in.ConsumeIntegralInRange(1, 8));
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
        case Width::unsignedEnumeration:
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
    const int kind = in.ConsumeIntegralInRange(textOnly ? 4 : 0, 10);
    if (kind < 2) return indexAddress(pickIndex(in));
    if (kind == 2) return wideAddress(in, pickIndex(in));
    // An element's own index or key, so that lookups often find what they look for.
    if (kind >= 7 && kind <= 9) {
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
    } else if (kind == 10) {
        owned = longKey(in);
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

// The value types that are pointers to texts, which stream as the text.
template <typename T>
constexpr bool isText = std::is_same_v<T, char*> || std::is_same_v<T, const char*>;

}  // namespace fuzz

#endif  // FUZZ_INPUTS_HPP
