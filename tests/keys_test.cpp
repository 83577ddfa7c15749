// Key forms (const char*, char*, std::string in each value category, std::string_view)
// in every key-taking member, keys holding a NUL byte, which overload each argument
// takes, indexes of every integer type and unscoped enumeration (exact, never
// truncated), zero literals, getOrInsert, and the fingerprint a string-keyed element
// holds.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"
#include "key_uses.hpp"

namespace {

using IntArray = AssocArray<int>;

// ---- the overload set ----------------------------------------------------------

// Every member that takes a key takes this argument, with these result types.
template <typename Key>
constexpr bool takenAsKeyOrIndex() {
    // These checks sit in the body, not the signature, so an argument that a member refuses is a
    // hard compile error here. Removable and Subscriptable below are the ones to use where a
    // refusal has to be answered with false.
    static_assert(
        std::is_same_v<decltype(std::declval<IntArray&>()[std::declval<Key>()]), Element<int>>);
    static_assert(
        std::is_same_v<decltype(std::declval<const IntArray&>().contains(std::declval<Key>())),
                       bool>);
    // A mutable array hands out int&, a const one const int&. Checking both keeps the two get
    // overloads from collapsing into one.
    static_assert(
        std::is_same_v<decltype(std::declval<IntArray&>().get(std::declval<Key>())), int&>);
    static_assert(std::is_same_v<decltype(std::declval<const IntArray&>().get(std::declval<Key>())),
                                 const int&>);
    static_assert(
        std::is_same_v<decltype(std::declval<IntArray&>().set(std::declval<Key>(), 1)), void>);
    static_assert(
        std::is_same_v<decltype(std::declval<IntArray&>().getOrInsert(std::declval<Key>(), 1)),
                       int&>);
    // The result carries no information; it lets the call stand in a static_assert, which forces
    // the body and its checks to be instantiated.
    return true;
}

using Literal = const char (&)[2];
// Literal is the type of a one-character string literal, an array of two const char with its
// terminator. It reaches the overloads as an array, before any decay to a pointer.
static_assert(takenAsKeyOrIndex<Literal>());
static_assert(takenAsKeyOrIndex<char*>());
static_assert(takenAsKeyOrIndex<const char*>());
static_assert(takenAsKeyOrIndex<const std::string&>());
static_assert(takenAsKeyOrIndex<std::string>());
static_assert(takenAsKeyOrIndex<std::string_view>());
static_assert(takenAsKeyOrIndex<int>());
// Repeats the int case where std::int32_t is an alias of int, and covers a separate type where it
// is not.
static_assert(takenAsKeyOrIndex<std::int32_t>());

// A literal 0 is a null pointer constant too; it must still mean index 0.
static_assert(std::is_same_v<decltype(std::declval<IntArray&>()[0]), Element<int>>);
// The 0 has to be written out in each of these. std::declval<int>() is an int expression but not a
// null pointer constant, so takenAsKeyOrIndex<int>() cannot show whether a literal is ambiguous.
static_assert(std::is_same_v<decltype(std::declval<const IntArray&>().contains(0)), bool>);
static_assert(std::is_same_v<decltype(std::declval<IntArray&>().get(0)), int&>);
static_assert(std::is_same_v<decltype(std::declval<IntArray&>().set(0, 1)), void>);
static_assert(std::is_same_v<decltype(std::declval<IntArray&>().getOrInsert(0, 1)), int&>);

template <typename Key, typename = void>
struct Removable : std::false_type {};
// The call is part of the template arguments, so a refusal discards this specialization and leaves
// the primary template's false.
template <typename Key>
struct Removable<Key, std::void_t<decltype(std::declval<IntArray&>().remove(std::declval<Key>()))>>
    : std::true_type {};

template <typename Key, typename = void>
struct Subscriptable : std::false_type {};
template <typename Key>
struct Subscriptable<Key, std::void_t<decltype(std::declval<IntArray&>()[std::declval<Key>()])>>
    : std::true_type {};

// Dependent on the array type, so that a refused call is a substitution failure.
template <typename Array, typename = void>
struct RemovesLiteralZero : std::false_type {};
// Needed beside Removable<int>, because a literal 0 converts to a pointer where an int value does
// not: a lone remove(const char*) would refuse the int and still accept remove(0).
template <typename Array>
struct RemovesLiteralZero<Array, std::void_t<decltype(std::declval<Array&>().remove(0))>>
    : std::true_type {};

static_assert(Removable<Literal>::value && Removable<char*>::value);
static_assert(Removable<const char*>::value && Removable<std::string>::value);
static_assert(Removable<std::string_view>::value);
// There is no removal by index, and a character is not a key.
static_assert(!Removable<int>::value && !Removable<std::int32_t>::value);
static_assert(!Removable<char>::value && !Removable<std::nullptr_t>::value);
static_assert(!RemovesLiteralZero<IntArray>::value);
static_assert(!Subscriptable<std::nullptr_t>::value);

// Index 0 must stay apart from the keys "" and "0", the two that a zero could be mistaken for.
// Both are stored first, so a mix-up would overwrite one of them and leave two elements instead of
// three.
TEST(KeyOverloads, ZeroAndIntegersAddressIndicesNotKeys) {
    IntArray a;
    a[""] = 1;
    a["0"] = 2;
    a[0] = 10;
    EXPECT_EQ(a.get(0), 10);
    a.set(0, 11);
    EXPECT_EQ(a.getOrInsert(0, 99), 11);
    // The returned reference is the stored value, so this takes it from 11 to 12; the 99 is unused
    // on a hit.
    ++a.getOrInsert(0, 99);
    // A variable, unlike the literals above, is no null pointer constant, so it reaches the
    // overloads by the ordinary integer route.
    const std::int32_t zero = 0;
    EXPECT_EQ(a.get(zero), 12);
    EXPECT_EQ(static_cast<int>(a[0]), 12);
    EXPECT_TRUE(a.contains(0));
    // Entries are listed from the head, newest first. Overwriting index 0 changed its value and
    // not its place.
    EXPECT_EQ(entriesOf(a), (std::vector{at(0, 12), at("0", 2), at("", 1)}));
}

// Each line writes to the same key through another form. The values climb from 1 to 6 and the
// increment makes 7; a form that missed the existing element would leave a second entry in the
// final list.
TEST(KeyOverloads, EveryKeyFormAddressesTheSameKeyedElement) {
    IntArray a;
    // An array that is not const, so that it decays to char* and not to const char*.
    char mutableKey[] = "k";
    const std::string text = "k";
    a["k"] = 1;
    a[mutableKey] = 2;
    a[static_cast<const char*>(mutableKey)] = 3;
    a[text] = 4;
    a[std::string_view(text)] = 5;
    a.set(text, 6);
    ++a.getOrInsert(std::string_view("k"), 0);
    EXPECT_EQ(entriesOf(a), (std::vector{at("k", 7)}));
}

// A view made by default has no text at all: it is the empty key.
TEST(KeyOverloads, ADefaultViewIsTheEmptyKey) {
    // Index 1 is written first so that the empty key lands in front of it, which is what the later
    // comparison of find with begin() relies on.
    IntArray a;
    a[1] = 1;
    // Its data() is null and its size 0. A member that took the null pointer for a missing key, or
    // read through it, would fail here, while "" has a real address.
    const std::string_view none;
    a[none] = 2;
    EXPECT_EQ(a.get(""), 2);
    a.set(none, 3);
    // A hit, so the 9 is ignored and the stored 3 becomes 4.
    ++a.getOrInsert(none, 9);
    EXPECT_TRUE(a.contains(none));
    EXPECT_EQ(a.get(none), 4);
    EXPECT_EQ(std::as_const(a).get(none), 4);
    EXPECT_EQ(static_cast<int>(a[none]), 4);
    EXPECT_EQ(a.find(none), a.begin());
    EXPECT_EQ(entriesOf(a), (std::vector{at("", 4), at(1, 1)}));
    a.remove(none);
    EXPECT_FALSE(a.contains(""));
    // After the removal the same view finds nothing, on the const overload as well.
    EXPECT_EQ(std::as_const(a).find(none), a.cend());
}

// ---- key types: what each key-taking member refuses at compile time ----------------

enum Colour { red, green };

static_assert(noMemberTakes<std::nullptr_t>());
// These types, from char down to long double, convert implicitly to an integer, so an int
// parameter by itself would take them: 'a' would become index 97 in ASCII, and 2.5 index 2. The
// refusal has to be explicit, and these lines hold every member to it.
static_assert(noMemberTakes<char>());
static_assert(noMemberTakes<wchar_t>());
static_assert(noMemberTakes<char16_t>());
static_assert(noMemberTakes<char32_t>());
static_assert(noMemberTakes<bool>());
static_assert(noMemberTakes<float>());
static_assert(noMemberTakes<double>());
static_assert(noMemberTakes<long double>());

// Indexes of other integer types and unscoped enumerations still convert; there is
// no removal by index.
static_assert(everyLookupTakes<std::int32_t>() && !Takes<std::int32_t, Remove>::value);
static_assert(everyLookupTakes<long>() && !Takes<long, Remove>::value);
static_assert(everyLookupTakes<unsigned>() && !Takes<unsigned, Remove>::value);
static_assert(everyLookupTakes<short>() && !Takes<short, Remove>::value);
static_assert(everyLookupTakes<signed char>() && !Takes<signed char, Remove>::value);
static_assert(everyLookupTakes<unsigned char>() && !Takes<unsigned char, Remove>::value);
// Colour has no fixed underlying type, so it depends on the ordinary conversion of an unscoped
// enumeration to an integer. Its refusal by remove is checked with the longer list below.
static_assert(everyLookupTakes<Colour>());
static_assert(everyLookupTakes<const char*>() && Takes<const char*, Remove>::value);
static_assert(everyLookupTakes<char*>() && Takes<char*, Remove>::value);
static_assert(everyLookupTakes<const std::string&>() && Takes<const std::string&, Remove>::value);
static_assert(everyLookupTakes<std::string_view>() && Takes<std::string_view, Remove>::value);

TEST(KeyTypes, OtherIntegersAndEnumerationsAddressIndexes) {
    AssocArray<int> a;
    a[3L] = 1;
    a[green] = 2;
    // 200 fits an unsigned char but not a signed one. Passed through a signed char on the way it
    // would come out as -56, and get(200) below would find nothing.
    a[static_cast<unsigned char>(200)] = 3;
    // The opposite case: a negative value in a narrow type must keep its sign and not turn into
    // 252.
    a.set(static_cast<signed char>(-4), 4);
    EXPECT_EQ(a.get(3), 1);
    EXPECT_EQ(a.get(1), 2);
    EXPECT_EQ(a.get(200), 3);
    EXPECT_EQ(a.get(-4), 4);
    EXPECT_TRUE(a.contains(3U) && a.find(3U) != a.end());
}

// Every integer type but the characters and bool, by its own name or an alias, and
// unscoped enumerations of each kind; remove takes none of them.
enum WideSigned : long long { wideSigned };
// With a fixed underlying type the enumeration promotes to that type, here 64 bits unsigned, so
// its values can lie far outside std::int32_t.
enum WideUnsigned : std::uint64_t { wideUnsigned };
enum IntBacked : int { intBacked };
enum class Scoped { scoped };
enum class ScopedWide : std::uint64_t { scopedWide };

// Folds over all the types with &&, so one type that fails makes the whole assertion fail, without
// saying which one. Try types singly to find it.
template <typename... K>
constexpr bool lookupsTakeButRemoveRefuses() {
    return ((everyLookupTakes<K>() && !Takes<K, Remove>::value) && ...);
}
// The last two entries are references, as deduced from an lvalue argument. Type traits such as
// std::is_integral are false for a reference, so a member that forgets to strip it would refuse a
// plain long variable.
static_assert(lookupsTakeButRemoveRefuses<
              short, unsigned short, int, unsigned, long, unsigned long, long long,
              unsigned long long, signed char, unsigned char, std::size_t, std::ptrdiff_t,
              std::intptr_t, std::uintptr_t, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
              std::uint32_t, std::int64_t, std::uint64_t, std::intmax_t, std::uintmax_t, Colour,
              WideSigned, WideUnsigned, IntBacked, const long&, long&>());

// A scoped enumeration converts to nothing: it must be cast to be an index.
static_assert(noMemberTakes<Scoped>() && noMemberTakes<ScopedWide>());
// std::byte is itself a scoped enumeration over unsigned char, so it is refused although unsigned
// char is accepted.
static_assert(noMemberTakes<std::byte>());
// A named null pointer is no zero.
static_assert(noMemberTakes<const std::nullptr_t&>() && noMemberTakes<std::nullptr_t&>());

// A zero literal of any type is a null pointer constant too: each must still be
// index 0, with the result types of an index.
#define ZERO_LITERAL_IS_AN_INDEX(zero)                                                             \
    static_assert(std::is_same_v<decltype(std::declval<IntArray&>()[zero]), Element<int>>);        \
    static_assert(std::is_same_v<decltype(std::declval<const IntArray&>().contains(zero)), bool>); \
    static_assert(std::is_same_v<decltype(std::declval<IntArray&>().get(zero)), int&>);            \
    static_assert(                                                                                 \
        std::is_same_v<decltype(std::declval<const IntArray&>().get(zero)), const int&>);          \
    static_assert(std::is_same_v<decltype(std::declval<IntArray&>().set(zero, 1)), void>);         \
    static_assert(std::is_same_v<decltype(std::declval<IntArray&>().getOrInsert(zero, 1)), int&>); \
    static_assert(                                                                                 \
        std::is_same_v<decltype(std::declval<IntArray&>().find(zero)), IntArray::iterator>);       \
    static_assert(std::is_same_v<decltype(std::declval<const IntArray&>().find(zero)),             \
                                 IntArray::const_iterator>)
// A macro is needed because the literal must appear in the tested expression itself. Passed
// through a function parameter or std::declval it would be an ordinary integer, and the ambiguity
// with a null pointer would vanish.
ZERO_LITERAL_IS_AN_INDEX(0L);
ZERO_LITERAL_IS_AN_INDEX(0u);
ZERO_LITERAL_IS_AN_INDEX(0LL);
ZERO_LITERAL_IS_AN_INDEX(0UL);
ZERO_LITERAL_IS_AN_INDEX(0ULL);
#undef ZERO_LITERAL_IS_AN_INDEX

// Nor does any zero literal remove, as a null key or otherwise. Dependent on the
// array type, so that a refused call is a substitution failure.
#define REMOVES_ZERO_LITERAL(Name, zero)                                           \
    template <typename Array, typename = void>                                     \
    struct Name : std::false_type {};                                              \
    template <typename Array>                                                      \
    struct Name<Array, std::void_t<decltype(std::declval<Array&>().remove(zero))>> \
        : std::true_type {}
// Each expansion defines a trait of its own, as a literal's spelling cannot be handed over as a
// template argument without losing what makes it a null pointer constant.
REMOVES_ZERO_LITERAL(RemovesZeroL, 0L);
REMOVES_ZERO_LITERAL(RemovesZeroU, 0u);
REMOVES_ZERO_LITERAL(RemovesZeroLL, 0LL);
REMOVES_ZERO_LITERAL(RemovesZeroUL, 0UL);
#undef REMOVES_ZERO_LITERAL
// The traits are instantiated with IntArray only here, which is when the refused calls are looked
// up.
static_assert(!RemovesZeroL<IntArray>::value && !RemovesZeroU<IntArray>::value);
static_assert(!RemovesZeroLL<IntArray>::value && !RemovesZeroUL<IntArray>::value);

// Runs the same steps on a plain array and on one with the hash index switched on, because both
// ways of looking an element up must treat a zero literal as index 0.
TEST(KeyTypes, ZeroLiteralsAndNullAreIndexZero) {
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        IntArray a;
        std::vector<Entry<int>> padding;
        if (indexed) {
            a.useHashIndex();
            // Fills the indexed array with 24 elements at 2000 to 2023, far from any zero, before
            // the elements under test are written.
            for (std::int32_t i = 2000; i < 2024; ++i) {
                a[i] = i;
                // Inserted at the front so that padding, like the array, lists the newest element
                // first.
                padding.insert(padding.begin(), at(i, static_cast<int>(i)));
            }
        }
        a[""] = 1;
        a["0"] = 2;
        // Index 0 does not exist yet, but "" and "0" do. A literal taken as a key, null or not,
        // would risk matching one of them here.
        EXPECT_FALSE(a.contains(0L) || a.contains(0u) || a.contains(0LL) || a.contains(0UL));
        EXPECT_EQ(a.find(0u), a.end());
        EXPECT_THROW(static_cast<void>(a.get(0LL)), IndexOutOfBound);
        // Index 0 starts at 10, set makes it 11, the hit in getOrInsert leaves it, += makes 12 and
        // ++ makes 13. Each step uses another literal type, so one that missed would break the
        // chain.
        a[0L] = 10;
        a.set(0u, 11);
        EXPECT_EQ(a.getOrInsert(0LL, 99), 11);
        a[0UL] += 1;
        ++a[0ULL];
        EXPECT_EQ(a.get(0LL), 13);
        EXPECT_EQ(std::as_const(a).get(0UL), 13);
        EXPECT_EQ(static_cast<int>(a[0u]), 13);
        EXPECT_TRUE(a.contains(0L) && a.contains(0u) && a.contains(0LL) && a.contains(0UL));
        // Index 0 was inserted last, so a correct find gives the first element.
        EXPECT_EQ(a.find(0u), a.begin());
        EXPECT_EQ(std::as_const(a).find(0L), a.cbegin());
        EXPECT_EQ(a.getOrInsert(0UL, 99), 13);
        // NULL is an integer zero here; where it is an int it takes the std::int32_t
        // overload, and compilers warn of NULL passed as a number, which is the point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion-null"
        a[NULL] = 14;
#pragma GCC diagnostic pop
        // The write through NULL replaced the 13 at index 0 and created no element; the list below
        // confirms the latter.
        EXPECT_EQ(a.get(0), 14);
        // Newest first: index 0, then "0", then "", with the older padding behind them.
        std::vector<Entry<int>> expected{at(0, 14), at("0", 2), at("", 1)};
        expected.insert(expected.end(), padding.begin(), padding.end());
        EXPECT_EQ(entriesOf(a), expected);
    }
}

// ---- integer keys of every type, on every member ------------------------------------

// Each names its key type in the test's name; aliases of one type stay apart.
#define INTEGER_KEY(Name, Type)                    \
    struct Name {                                  \
        using type = Type;                         \
        static constexpr const char* name = #Name; \
    }
// The struct is a type of its own even where two key types are the same, as std::size_t and
// unsigned long are on many platforms. A list of bare types would give those tests no way to be
// told apart.
INTEGER_KEY(Short, short);
INTEGER_KEY(UnsignedShort, unsigned short);
INTEGER_KEY(Int, int);
INTEGER_KEY(Unsigned, unsigned);
INTEGER_KEY(Long, long);
INTEGER_KEY(UnsignedLong, unsigned long);
INTEGER_KEY(LongLong, long long);
INTEGER_KEY(UnsignedLongLong, unsigned long long);
INTEGER_KEY(SizeT, std::size_t);
INTEGER_KEY(PtrdiffT, std::ptrdiff_t);
INTEGER_KEY(Int64, std::int64_t);
INTEGER_KEY(SignedChar, signed char);
INTEGER_KEY(UnsignedChar, unsigned char);
// The enumerations go through the same table as the integers; ValueOf finds the integer type
// behind them when their limits are needed.
INTEGER_KEY(WideSignedEnum, WideSigned);
INTEGER_KEY(WideUnsignedEnum, WideUnsigned);
INTEGER_KEY(IntEnum, IntBacked);
INTEGER_KEY(SmallEnum, Colour);
#undef INTEGER_KEY

// GoogleTest calls GetName for each type in the list and puts the result in the suite's name, so a
// failure reads IntegerKeys/SizeT and not IntegerKeys/8.
struct IntegerKeyName {
    template <typename Named>
    static std::string GetName(int) {
        return Named::name;
    }
};

// Gives the integer type whose limits apply to K. The bool picks the specialization, so that
// std::underlying_type_t is named for enumerations alone; for an int it would not compile.
// WideUnsigned gives std::uint64_t, short gives short.
template <typename K, bool = std::is_enum_v<K>>
struct ValueOf {
    using type = K;
};
template <typename K>
struct ValueOf<K, true> {
    using type = std::underlying_type_t<K>;
};

// Whether K has the value v; Colour has only its enumerators' values.
template <typename K>
constexpr bool represents(std::int64_t v) {
    using V = typename ValueOf<K>::type;
    // With no fixed underlying type, Colour's enumerators 0 and 1 need one bit, and that bit is
    // its whole range. Casting 7 to it would be undefined, so the limits of its underlying type
    // must not be used.
    if constexpr (std::is_same_v<K, Colour>) {
        return v == 0 || v == 1;
    } else if constexpr (std::is_signed_v<V>) {
        // The limits widen to 64 bits without loss, so the comparison is exact for every signed
        // type in the list.
        return v >= std::numeric_limits<V>::min() && v <= std::numeric_limits<V>::max();
    } else {
        // The sign is tested before the cast. Without that, -1 would become 2^64 - 1 and pass as a
        // value of std::uint64_t.
        return v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<V>::max();
    }
}

// Gives the index a 64-bit value stands for, or nothing outside the range. Both ends belong to it:
// INT32_MAX gives itself, INT32_MAX + 1 gives nothing.
std::optional<std::int32_t> indexHolding(std::int64_t v) {
    // Tested before narrowing, since the cast would fold 2^32 + 7 into a plausible 7.
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// One key to try: the value in the type under test, the index it must mean, and the text that
// names it in a failure.
template <typename K>
struct IntegerKey {
    K key;
    std::optional<std::int32_t> index;  // none: no std::int32_t holds the value
    std::string text;
};

// The one is 64 bits wide so that the sum is too; INT32_MAX + 1 in int overflows, and in a
// constant that does not compile.
constexpr std::int64_t aboveInt32 = INT32_MAX + std::int64_t{1};
constexpr std::int64_t belowInt32 = INT32_MIN - std::int64_t{1};
constexpr std::int64_t twoTo32 = std::int64_t{1} << 32;
// The values past 32 bits are picked for what truncation makes of them: INT32_MAX + 1 becomes
// INT32_MIN, INT32_MIN - 1 becomes INT32_MAX, 2^32 becomes 0 and 2^32 + 7 becomes 7.
// truncationTargets has an element at each of these, so a new value here needs its element there.
constexpr std::int64_t keyValues[] = {0,          1,          -1,      INT32_MAX,  INT32_MIN,
                                      aboveInt32, belowInt32, twoTo32, twoTo32 + 7};

// Each value K has, then K's extremes: an unsigned type's maximum is what -1 becomes.
template <typename K>
std::vector<IntegerKey<K>> keysOfType() {
    using V = typename ValueOf<K>::type;
    std::vector<IntegerKey<K>> keys;
    for (const std::int64_t v : keyValues) {
        // Skips what K cannot hold, so the cast below is exact. For unsigned short just 0 and 1
        // pass; its limits then add 0 and 65535, four keys in all.
        if (represents<K>(v)) {
            keys.push_back({static_cast<K>(v), indexHolding(v), std::to_string(v)});
        }
    }
    // Colour is left out because the limits of its underlying type are not values of Colour.
    if constexpr (!std::is_same_v<K, Colour>) {
        using Limits = std::numeric_limits<V>;
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): the value, not a character
        const auto lowest = static_cast<std::int64_t>(Limits::min());
        // The prefix keeps an extreme apart from the same value in the table: for int, both
        // "2147483647" and "max 2147483647" occur.
        const std::string highest = "max " + std::to_string(Limits::max());
        keys.push_back({static_cast<K>(Limits::min()), indexHolding(lowest),
                        "min " + std::to_string(Limits::min())});
        // The maximum of a 64-bit unsigned type does not fit std::int64_t. Cast to it, the value
        // would be -1 and indexHolding would report index -1, so the missing index is stated
        // directly.
        if constexpr (std::is_unsigned_v<V> && Limits::digits > 63) {
            keys.push_back({static_cast<K>(Limits::max()), std::nullopt, highest});
        } else {
            const auto value = static_cast<std::int64_t>(Limits::max());
            keys.push_back({static_cast<K>(Limits::max()), indexHolding(value), highest});
        }
    }
    return keys;
}

// The order matters: the typed test below uses these values as positions in its array of names.
enum class Table { none, madeAtTwentyElements, reserved };

// An element at each index a truncated key would become (2^32 + 7 as 7, INT32_MAX + 1
// as INT32_MIN, an all-ones value as -1...), so that a truncation shows.
IntArray truncationTargets(Table table) {
    IntArray a;
    // The hash index is switched on before anything is stored, so all the writes below go through
    // it.
    if (table != Table::none) a.useHashIndex();
    // Reserves room up front, so the few elements below live in a reserved table without the
    // padding that the other mode writes.
    if (table == Table::reserved) a.reserve(64);
    if (table == Table::madeAtTwentyElements) {
        for (std::int32_t i = 2000; i < 2024; ++i) a[i] = i;
    }
    // The values 1 to 7 are all different, so a result shows which element was touched: a key that
    // should find nothing but yields 5 was cut down to 7.
    a[INT32_MIN] = 1;
    a[-1] = 2;
    a[0] = 3;
    a[1] = 4;
    a[7] = 5;
    a[INT32_MAX] = 6;
    a["k"] = 7;
    // Two steps put the cursor on the second newest element, INT32_MAX with the value 6, behind
    // "k" at the head. That gives stateOf a cursor to watch.
    a.next();
    a.next();
    return a;
}

// The record of one use of a key. Everything is kept as text, so that results of different types,
// exceptions and array contents compare with one operator and print readably.
struct Outcome {
    std::string member;
    std::string result;  // what it gave or threw
    std::string state;   // both arrays afterwards, and where the cursor is

    friend bool operator==(const Outcome& x, const Outcome& y) {
        return x.member == y.member && x.result == y.result && x.state == y.state;
    }
    // GoogleTest finds this by argument-dependent lookup and prints it when two outcomes differ,
    // in place of raw bytes.
    friend void PrintTo(const Outcome& o, std::ostream* os) {
        *os << o.member << ": " << o.result << "; " << o.state;
    }
};

// Describes both arrays as text. The cursor passed in is the one from before the use; comparing
// addresses and not values shows a move even between elements of equal value.
std::string stateOf(const IntArray& a, const IntArray& other, const Element<int>* cursor) {
    std::string out = ::testing::PrintToString(entriesOf(a));
    out += " size " + std::to_string(a.size());
    // Tested first, as the other branch reads the value under the cursor.
    if (a.cursor == nullptr) {
        out += ", no cursor";
    } else {
        out += a.cursor == cursor ? ", cursor stayed on " : ", cursor moved to ";
        out += std::to_string(a.cursor->value);
    }
    return out + ", other " + ::testing::PrintToString(entriesOf(other));
}

// The two vectors run in parallel: runUse adds one entry to each, so position i is the same use in
// both.
struct Outcomes {
    std::vector<Outcome> got;
    std::vector<Outcome> beyond32Bits;  // what each should give when no int32 holds k
};

using MemberUse = std::function<std::string(IntArray&, IntArray&)>;

// One use, on fresh arrays: what it gave or threw, and the arrays afterwards. Not a
// template, so that the static analyser sees it once rather than once per key type.
void runUse(Outcomes& out, Table table, const char* member, const char* beyond32Bits,
            const MemberUse& use) {
    // New arrays for each use keep one use from hiding or causing the effect of another.
    IntArray a = truncationTargets(table);
    IntArray other;
    other[3] = 30;
    const Element<int>* const cursor = a.cursor;
    // Taken before the use, because a key beyond 32 bits must leave both arrays and the cursor
    // exactly so.
    const std::string before = stateOf(a, other, cursor);
    std::string result;
    // The handlers are tried in order, from the narrowest to std::exception, so a missing element
    // and a refused write each get their own word. An exception of another kind shows up by its
    // message and fails the comparison.
    try {
        result = use(a, other);
    } catch (const IndexOutOfBound&) {
        result = "missing";
    } catch (const std::out_of_range&) {
        result = "out of range";
    } catch (const std::exception& e) {
        result = e.what();
    }
    // The state is read after a throw too, so a member that changed something before throwing is
    // caught.
    out.got.push_back({member, result, stateOf(a, other, cursor)});
    out.beyond32Bits.push_back({member, beyond32Bits, before});
}

// Every member that takes k, each on fresh arrays; in the reverse direction of an
// element-to-element assignment, k's element is the one read.
template <typename Key>
Outcomes everyMember(Key k, Table table) {
    Outcomes out;
    const auto run = [&](const char* member, const char* beyond32Bits, const MemberUse& use) {
        runUse(out, table, member, beyond32Bits, use);
    };
    const auto number = [](int v) { return std::to_string(v); };
    // Takes a const_iterator, so one function serves both find overloads. An element is shown as
    // index=value, 7=5 for instance, which tells a wrong element from a missing one.
    const auto position = [&](const IntArray& a, IntArray::const_iterator it) {
        return it == a.cend() ? std::string("end") : number(it->index) + "=" + number(it->value);
    };
    using A = IntArray;
    // a[k] yields a handle, and it is the conversion to int that reads. This use and the next
    // cover the implicit and the explicit conversion.
    run("int x = a[k]", "missing", [&](A& a, A&) {
        const int x = a[k];
        return number(x);
    });
    run("static_cast<int>(a[k])", "missing",
        [&](A& a, A&) { return number(static_cast<int>(a[k])); });
    run("a[k] + 1", "missing", [&](A& a, A&) { return number(a[k] + 1); });
    run("contains", "false",
        [&](A& a, A&) { return std::string(a.contains(k) ? "true" : "false"); });
    run("get", "missing", [&](A& a, A&) { return number(a.get(k)); });
    run("const get", "missing", [&](A& a, A&) { return number(std::as_const(a).get(k)); });
    run("find", "end", [&](A& a, A&) { return position(a, a.find(k)); });
    run("const find", "end", [&](A& a, A&) { return position(a, std::as_const(a).find(k)); });
    // Writing differs from reading in its error: a read of such a key reports a missing element,
    // while a write has no index to put the value at and is out of range.
    run("set", "out of range", [&](A& a, A&) {
        a.set(k, 9);
        return "";
    });
    run("getOrInsert", "out of range", [&](A& a, A&) { return number(a.getOrInsert(k, 9)); });
    run("a[k] = 9", "out of range", [&](A& a, A&) {
        a[k] = 9;
        return "";
    });
    // Assignment between two handles copies the value and does not make the left one refer
    // elsewhere. For k = 1 the 4 there becomes the 5 held at index 7.
    run("a[k] = a[7]", "out of range", [&](A& a, A&) {
        a[k] = a[7];
        return "";
    });
    run("a[k] = other[3]", "out of range", [&](A& a, A& other) {
        a[k] = other[3];
        return "";
    });
    // No element exists at 12345. The expected result for a key beyond 32 bits is still missing
    // and not out of range, so the source must be read before the target is refused. For an
    // ordinary k the state shows whether the failed assignment left an element behind.
    run("a[k] = a[missing]", "missing", [&](A& a, A&) {
        a[k] = a[12345];
        return "";
    });
    run("a[7] = a[k]", "missing", [&](A& a, A&) {
        a[7] = a[k];
        return "";
    });
    // The value would cross from one array to the other. On failure other[3] has to keep its 30,
    // which stateOf includes.
    run("other[3] = a[k]", "missing", [&](A& a, A& other) {
        other[3] = a[k];
        return "";
    });
    // A compound assignment reads before it writes, so an absent element is reported as missing
    // and is not created from a zero.
    run("a[k] += 5", "missing", [&](A& a, A&) { return number(a[k] += 5); });
    run("++a[k]", "missing", [&](A& a, A&) { return number(++a[k]); });
    // Gives the old value where ++a[k] gives the new one: for k = 1, "4" here and "5" above, with
    // 5 stored after either.
    run("a[k]++", "missing", [&](A& a, A&) { return number(a[k]++); });
    run("--a[k]", "missing", [&](A& a, A&) { return number(--a[k]); });
    run("a[k]--", "missing", [&](A& a, A&) { return number(a[k]--); });
    // The call is unqualified so that the overload for elements is found by its arguments;
    // std::swap does not accept temporaries such as a[k].
    run("swap(a[k], a[1])", "missing", [&](A& a, A&) {
        swap(a[k], a[1]);
        return "";
    });
    // The same pair the other way round, since a swap that wrote one side before checking the
    // other might fail for just one order.
    run("swap(a[1], a[k])", "missing", [&](A& a, A&) {
        swap(a[1], a[k]);
        return "";
    });
    run("swap(a[k], other[3])", "missing", [&](A& a, A& other) {
        swap(a[k], other[3]);
        return "";
    });
    return out;
}

// The fixture holds nothing; the key type reaches the test through TypeParam::type.
template <typename Named>
class IntegerKeys : public ::testing::Test {};

using IntegerKeyTypes =
    ::testing::Types<Short, UnsignedShort, Int, Unsigned, Long, UnsignedLong, LongLong,
                     UnsignedLongLong, SizeT, PtrdiffT, Int64, SignedChar, UnsignedChar,
                     WideSignedEnum, WideUnsignedEnum, IntEnum, SmallEnum>;
TYPED_TEST_SUITE(IntegerKeys, IntegerKeyTypes, IntegerKeyName);

// A value that std::int32_t holds is that index, whatever its type; any other finds
// nothing and writes nothing.
TYPED_TEST(IntegerKeys, MeanTheirValueOrNoElementInEveryMember) {
    using K = typename TypeParam::type;
    // In the order of the enumerators of Table, which index it.
    const char* const tables[] = {"plain", "table made at twenty elements", "table reserved"};
    for (const IntegerKey<K>& key : keysOfType<K>()) {
        for (const Table table : {Table::none, Table::madeAtTwentyElements, Table::reserved}) {
            SCOPED_TRACE(::testing::Message()
                         << key.text << ", " << tables[static_cast<int>(table)]);
            const Outcomes outcomes = everyMember(key.key, table);
            // A key that fits is compared with what the same uses do for a plain std::int32_t, so
            // the overload for that type is the standard and no results are written by hand. A key
            // that does not fit is compared with the fixed list from everyMember.
            const std::vector<Outcome> expected =
                key.index ? everyMember(*key.index, table).got : outcomes.beyond32Bits;
            // Stops the test on a difference in length, as the loop reads both vectors at the same
            // position.
            ASSERT_EQ(outcomes.got.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(outcomes.got[i], expected[i]);
            }
        }
    }
}

// Counts the keys of K that no std::int32_t holds. The limits are counted beside the table's
// values, so a value that occurs as both would count twice.
template <typename K>
std::size_t beyond32Bits() {
    const auto keys = keysOfType<K>();
    return static_cast<std::size_t>(
        std::count_if(keys.begin(), keys.end(), [](const IntegerKey<K>& k) { return !k.index; }));
}

// So that the table above cannot quietly lose the values it is about.
TEST(IntegerKeys, TheKeyTableReachesBeyond32BitsWhereTheTypeDoes) {
    // INT32_MAX + 1, INT32_MIN - 1, 2^32, 2^32 + 7 and both extremes; unsigned, the
    // positive ones and the maximum.
    EXPECT_EQ(beyond32Bits<std::int64_t>(), 6U);
    // 2^31, 2^32, 2^32 + 7 and the maximum, 2^64 - 1.
    EXPECT_EQ(beyond32Bits<std::uint64_t>(), 4U);
    EXPECT_EQ(beyond32Bits<WideUnsigned>(), 4U);
    // Here 2^32 and above no longer fit the type, which leaves 2^31 and the maximum, 2^32 - 1.
    EXPECT_EQ(beyond32Bits<std::uint32_t>(), 2U);
    EXPECT_EQ(beyond32Bits<unsigned char>(), 0U);
    // Just 0 and 1: the branch that adds the limits is skipped for Colour.
    EXPECT_EQ(keysOfType<Colour>().size(), 2U);
}

#if defined(__SIZEOF_INT128__)
// Integers that std::is_integral does not count in strict ISO modes, beyond 64 bits.
TEST(IntegerKeys, Int128KeysMeanTheirValueOrNothing) {
    // __extension__ keeps pedantic builds from warning that __int128 is not standard C++.
    __extension__ using Int128 = __int128;
    __extension__ using UInt128 = unsigned __int128;
    for (const Table table : {Table::none, Table::madeAtTwentyElements}) {
        IntArray a = truncationTargets(table);
        const auto before = entriesOf(a);
        // Each value would hit an element if cut down: 2^64 and -2^100 to 0, 2^64 + 7 to 7, -2^32
        // - 1 to -1 and INT32_MAX + 1 to INT32_MIN. The first two powers show that checking the
        // range after a cast to 64 bits is not enough.
        for (const Int128 k : {Int128(1) << 64, (Int128(1) << 64) + 7, -(Int128(1) << 32) - 1,
                               Int128(INT32_MAX) + 1, -(Int128(1) << 100)}) {
            EXPECT_FALSE(a.contains(k));
            EXPECT_THROW(a.set(k, 9), std::out_of_range);
            EXPECT_THROW(static_cast<void>(a.get(k)), IndexOutOfBound);
        }
        // The last two values both have 32 low bits of all ones, which read as a signed number are
        // -1, an index that exists.
        for (const UInt128 k :
             {UInt128(1) << 64, (UInt128(1) << 64) + 7, ~UInt128(0), UInt128(0xFFFFFFFFU)}) {
            EXPECT_TRUE(a.find(k) == a.end());
            EXPECT_THROW(a.getOrInsert(k, 9), std::out_of_range);
        }
        EXPECT_EQ(entriesOf(a), before);
        // Values within range must still work through the wide types: 2 is stored at -1 and 5 at
        // 7.
        EXPECT_EQ(a.get(Int128(-1)), 2);
        EXPECT_EQ(a.get(UInt128(7)), 5);
        // Both writes hit elements that already exist, at the two ends of the index range, so the
        // size must not change.
        a[Int128(INT32_MIN)] = 10;
        a.set(UInt128(INT32_MAX), 11);
        EXPECT_EQ(a.get(INT32_MIN), 10);
        EXPECT_EQ(a.get(INT32_MAX), 11);
        EXPECT_EQ(a.size(), before.size());
    }
}
#endif

// The handle of a value beyond 32 bits, and every copy of it, addresses nothing: it
// looks like the handle that addresses nothing, reads as missing and refuses writes
// as out of range.
TEST(IntegerKeys, AHandleBeyond32BitsAndItsCopiesKeepTheirState) {
    // Generic in k, so that each call below goes through the overload for its own key type and is
    // not first converted to a common one.
    const auto check = [](auto k, bool indexed) {
        IntArray a = truncationTargets(indexed ? Table::madeAtTwentyElements : Table::none);
        const auto before = entriesOf(a);
        // Built from the array alone, it is the model of a handle that addresses nothing; the
        // members below are compared with it and not with written-out values.
        const Element<int> nothing(&a);
        // The subscript itself does not throw. The failure waits until the handle is read or
        // written.
        const Element<int> handle = a[k];
        // Copying must not read the element either, or this line would throw. The copy of a copy
        // shows that the state survives more than one step.
        const Element<int> copy = handle;
        const Element<int> copyOfCopy = copy;
        for (const Element<int>* e : {&handle, &copy, &copyOfCopy}) {
            EXPECT_EQ(e->isIndex, nothing.isIndex);
            EXPECT_EQ(e->key, nothing.key);
            EXPECT_EQ(e->index, nothing.index);
            EXPECT_EQ(e->next, nothing.next);
            EXPECT_EQ(e->owner, &a);
            EXPECT_EQ(e->value, 0);
            EXPECT_THROW(static_cast<void>(static_cast<int>(*e)), IndexOutOfBound);
        }
        // A handle that is not const, for the operators that write.
        Element<int> h = copyOfCopy;
        EXPECT_THROW(h = 5, std::out_of_range);
        // The source is good here, so it is the target that refuses: out of range.
        EXPECT_THROW(h = a[1], std::out_of_range);
        // Now neither side can be used, and the source's error wins because it is read first, as
        // in a[k] = a[missing] above.
        EXPECT_THROW(h = handle, IndexOutOfBound);
        EXPECT_THROW(a[1] = copy, IndexOutOfBound);
        EXPECT_THROW(h += 1, IndexOutOfBound);
        EXPECT_THROW(++h, IndexOutOfBound);
        EXPECT_THROW(static_cast<void>(h--), IndexOutOfBound);
        EXPECT_THROW(swap(h, a[1]), IndexOutOfBound);
        // Includes a[1], the target or partner in two of the failed operations, which must still
        // hold 4.
        EXPECT_EQ(entriesOf(a), before);
    };
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        // Truncated, the four keys would address 0, -1, -1 and INT32_MAX, and truncationTargets
        // has an element at each. A handle that lost its high bits would therefore read a value
        // where a throw is expected.
        check(twoTo32, indexed);
        check(std::numeric_limits<unsigned>::max(), indexed);
        check(static_cast<WideUnsigned>(std::numeric_limits<std::uint64_t>::max()), indexed);
        check(static_cast<WideSigned>(belowInt32), indexed);
    }
}

// ---- each key form on the same cases ---------------------------------------------

enum class Op { Write, Set, GetOrInsert, Remove };

using Address = std::variant<std::int32_t, std::string>;

// One call on the array. The alternative held in where decides whether it addresses an index or a
// string key, so write(1, 10) and write("1", 20) are different elements.
struct Step {
    Op op;
    Address where;
    int value;
    int returns;  // what getOrInsert gives back
};

// A sequence of steps with the list it must leave. The same case is run for every key form, so the
// steps stay free of any particular form.
struct KeyCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Entry<int>> expected;  // from head
    std::vector<std::string> absent;   // keys that must find nothing
};

// A literal 0 passed here becomes an index: the constructor of std::variant receives it as an int,
// which no longer converts to a pointer or a string.
Step write(Address where, int value) { return {Op::Write, std::move(where), value, 0}; }
Step set(Address where, int value) { return {Op::Set, std::move(where), value, 0}; }
Step getOrInsert(Address where, int value, int returns) {
    return {Op::GetOrInsert, std::move(where), value, returns};
}
// Takes a string and not an Address, since the array has no removal by index.
Step remove(std::string key) { return {Op::Remove, std::move(key), 0, 0}; }

// Equal fingerprints: "flagmen" and "traps", "confinements" and "shrewdnesses", "ab"
// and its extension "absqDDLn", and two keys that differ only in case, so that only a
// byte comparison that is exact tells them apart.
constexpr const char* caseTwinA = "AafXaaaaAaAa";
constexpr const char* caseTwinB = "AAFxaaAAAaAA";

// In the expected lists an inserted element goes to the front and an overwritten one keeps its
// place. In CaseDiffers "Key", "key" and "KEY" are inserted in turn, then "key" is overwritten
// with 4, which leaves KEY 3, key 4, Key 1. A key that is removed and inserted again counts as
// new, which is why caseTwinB ends up in front of caseTwinA.
std::vector<KeyCase> keyCases() {
    // The absent keys of this case are 299 and 301 times the same letter, so they differ from the
    // stored key in length alone.
    const std::string longKey(300, 'k');
    return {
        {"EmptyKey",
         {write("", 1), set("", 2), getOrInsert("", 9, 2), write("e", 3)},
         {at("e", 3), at("", 2)},
         {" ", "\x01"}},
        {"EmptyKeyRemoved", {write("", 1), write("a", 2), remove("")}, {at("a", 2)}, {""}},
        {"DigitKeysBesideEqualIndices",
         {write(1, 10), write("1", 20), set(0, 30), set("0", 40), getOrInsert("1", 99, 20),
          getOrInsert(1, 99, 10), remove("0"), getOrInsert("2", 50, 50), getOrInsert(2, 60, 60)},
         {at(2, 60), at("2", 50), at(0, 30), at("1", 20), at(1, 10)},
         {"0", "01", "-1", " 1", "1 "}},
        {"CaseDiffers",
         {write("Key", 1), write("key", 2), set("KEY", 3), write("key", 4), remove("kEY")},
         {at("KEY", 3), at("key", 4), at("Key", 1)},
         {"kEY", "KEy"}},
        {"BytesAbove127",
         {write("\xc3\xa9", 1), write("\xc3", 2), set("\xff", 3), write("\x80", 4), set("\xff", 5),
          remove("\x80"), getOrInsert("\xe9", 6, 6)},
         {at("\xe9", 6), at("\xff", 5), at("\xc3", 2), at("\xc3\xa9", 1)},
         {"\x80", "\xa9", "\xc3\xa9\xc3", "e"}},
        {"PrefixesAndExtensions",
         {write("ab", 1), write("a", 2), write("abc", 3), remove("ab"), set("abcd", 4)},
         {at("abcd", 4), at("abc", 3), at("a", 2)},
         {"ab", "b", "abcde", "bc"}},
        {"EqualFingerprints",
         {write("flagmen", 1), write("traps", 2), set("flagmen", 3), remove("traps"),
          write("confinements", 4), getOrInsert("shrewdnesses", 5, 5)},
         {at("shrewdnesses", 5), at("confinements", 4), at("flagmen", 3)},
         {"traps"}},
        {"EqualFingerprintsOfAPrefix",
         {write("absqDDLn", 1), write("ab", 2), set("ab", 3), remove("absqDDLn"), write("a", 4)},
         {at("a", 4), at("ab", 3)},
         {"absqDDLn", "absqDDL", "abs"}},
        {"EqualFingerprintsOfAnExtension",
         {write("ab", 1), write("absqDDLn", 2), remove("ab")},
         {at("absqDDLn", 2)},
         {"ab", "a"}},
        {"EqualFingerprintsDifferingInCase",
         {write(caseTwinA, 1), write(caseTwinB, 2), set(caseTwinA, 3), getOrInsert(caseTwinB, 9, 2),
          remove(caseTwinB), getOrInsert(caseTwinB, 5, 5), write(caseTwinA, 4)},
         {at(caseTwinB, 5), at(caseTwinA, 4)},
         {"aafxaaaaaaaa", "AAFXAAAAAAAA", "AafXaaaaAaA"}},
        {"RemoveMissingAndTwice",
         {write("x", 1), remove("y"), remove("x"), remove("x"), getOrInsert("x", 7, 7)},
         {at("x", 7)},
         {"y"}},
        {"LongKey",
         {write(longKey, 1), set(longKey, 2)},
         {at(longKey, 2)},
         {longKey.substr(1), longKey + "k"}},
    };
}

// Guards the cases above: should the fingerprint function change, the pairs might no longer
// collide and those cases would pass without testing a collision.
TEST(KeyCases, EqualFingerprintCasesDoCollide) {
    for (const auto& [first, second] :
         {std::pair{"flagmen", "traps"}, std::pair{"confinements", "shrewdnesses"},
          std::pair{"ab", "absqDDLn"}, std::pair{caseTwinA, caseTwinB}}) {
        IntArray a;
        a[first] = 1;
        a[second] = 2;
        // Has to stop the test, because the next line follows head->next, which needs a second
        // element. Two elements also show that equal fingerprints did not merge the keys.
        ASSERT_EQ(a.size(), 2U) << first << " and " << second;
        EXPECT_EQ(a.head->index, a.head->next->index) << first << " and " << second;
    }
}

// Runs the table with key form Key, checks the result through Key and const char*.
template <typename Key>
class KeyForms : public ::testing::Test {
protected:
    // What the key points into lives as long as the test. A view gets exactly its
    // bytes, with no terminator after them, so that AddressSanitizer catches a read
    // past its end.
    Key key(const std::string& text) {
        // A std::string owns its text, so it needs no buffer.
        if constexpr (std::is_same_v<Key, std::string>) {
            return text;
        } else {
            // The pointer forms need a terminator to mark the end; a view carries its length.
            const bool terminated = !std::is_same_v<Key, std::string_view>;
            // std::make_unique clears the array, so the extra byte is already the terminator and
            // the copy below leaves it alone. When the vector grows it moves the pointers and not
            // the arrays, so keys handed out earlier stay valid.
            auto& buffer =
                buffers.emplace_back(std::make_unique<char[]>(text.size() + (terminated ? 1 : 0)));
            std::memcpy(buffer.get(), text.data(), text.size());
            if constexpr (std::is_same_v<Key, std::string_view>) {
                return Key(buffer.get(), text.size());
            } else {
                return buffer.get();
            }
        }
    }

    // Carries out one step. An index is passed as it is, whatever the form under test; a string
    // key goes either through the form or through const char*.
    void run(const Step& step, bool viaConstChar) {
        if (const auto* index = std::get_if<std::int32_t>(&step.where)) {
            apply(step, *index);
        } else if (viaConstChar) {
            apply(step, std::get<std::string>(step.where).c_str());
        } else {
            apply(step, key(std::get<std::string>(step.where)));
        }
    }

    // The template parameter hides the variant of the same name: here Address is the plain type
    // passed on by run, an index or one key form.
    template <typename Address>
    void apply(const Step& step, const Address& where) {
        switch (step.op) {
            case Op::Write:
                array[where] = step.value;
                break;
            case Op::Set:
                array.set(where, step.value);
                break;
            case Op::GetOrInsert:
                EXPECT_EQ(array.getOrInsert(where, step.value), step.returns);
                break;
            case Op::Remove:
                // Has to be if constexpr: with an index the call to remove does not compile, so
                // that branch must be discarded and not merely skipped. A case that asks for it is
                // reported as a failure.
                if constexpr (std::is_integral_v<Address>) {
                    ADD_FAILURE() << "no removal by index";
                } else {
                    array.remove(where);
                }
                break;
        }
    }

    // Asks every reading member for the same key, so that no two of them can disagree about
    // whether it is there or what it holds.
    template <typename Address>
    void expectFound(const Address& where, int value) {
        const IntArray& constArray = array;
        EXPECT_TRUE(array.contains(where));
        EXPECT_EQ(array.get(where), value);
        EXPECT_EQ(constArray.get(where), value);
        EXPECT_EQ(static_cast<int>(array[where]), value);
        const auto it = array.find(where);
        // Leaves this helper before the iterator is read if nothing was found.
        ASSERT_NE(it, array.end());
        EXPECT_EQ(it->value, value);
        // Makes sure the element found is a keyed one, so that the key "1" is not answered with
        // the element at index 1.
        EXPECT_FALSE(it->isIndex);
        EXPECT_EQ(constArray.find(where), it);
    }

    // The counterpart of expectFound. It also asserts that looking for an absent key and removing
    // it change nothing.
    template <typename Address>
    void expectAbsent(const Address& where) {
        const IntArray& constArray = array;
        const auto before = entriesOf(array);
        EXPECT_FALSE(array.contains(where));
        EXPECT_THROW(static_cast<void>(array.get(where)), IndexOutOfBound);
        EXPECT_THROW(static_cast<void>(constArray.get(where)), IndexOutOfBound);
        // Reading through the subscript must throw and must not create the element; the comparison
        // at the end would show it.
        EXPECT_THROW(static_cast<void>(static_cast<int>(array[where])), IndexOutOfBound);
        EXPECT_EQ(array.find(where), array.end());
        EXPECT_EQ(constArray.find(where), constArray.end());
        array.remove(where);
        EXPECT_EQ(entriesOf(array), before);
    }

    // Grows until the test ends, so a key from an early step still points to live bytes in a late
    // one.
    std::vector<std::unique_ptr<char[]>> buffers;
    IntArray array;
};

struct KeyFormName {
    template <typename Key>
    static std::string GetName(int) {
        if (std::is_same_v<Key, const char*>) return "constCharPointer";
        if (std::is_same_v<Key, char*>) return "charPointer";
        if (std::is_same_v<Key, std::string>) return "string";
        return "stringView";
    }
};

using KeyFormTypes = ::testing::Types<const char*, char*, std::string, std::string_view>;
TYPED_TEST_SUITE(KeyForms, KeyFormTypes, KeyFormName);

// Indexes far from every case's, written first: with them, an indexed array has its
// table from the first step on.
std::vector<Entry<int>> tablePadding(IntArray& a) {
    // Returned in the order of the array, newest first, so a caller can append it behind the
    // elements of its own case, which are written later.
    std::vector<Entry<int>> newestFirst;
    for (std::int32_t i = 1000; i < 1020; ++i) {
        a[i] = i;
        newestFirst.insert(newestFirst.begin(), at(i, static_cast<int>(i)));
    }
    return newestFirst;
}

// Runs each case in six ways and then looks up every expected and every absent key through both
// the form and const char*. An element written through one form must be found through the other.
TYPED_TEST(KeyForms, MeanTheSameAsConstCharPointerKeys) {
    const char* const modes[] = {"steps through this form", "steps through const char*",
                                 "steps alternating"};
    for (const KeyCase& c : keyCases()) {
        // Modes 0 to 2 are plain and 3 to 5 indexed; the remainder by 3 picks the form. Mode 5,
        // for example, is indexed and alternating.
        for (int mode = 0; mode < 6; ++mode) {
            const bool indexed = mode >= 3;
            SCOPED_TRACE(::testing::Message() << c.name << ", " << modes[mode % 3]
                                              << (indexed ? ", indexed" : ", plain"));
            this->array = IntArray();
            std::vector<Entry<int>> expected = c.expected;
            if (indexed) {
                this->array.useHashIndex();
                const auto padding = tablePadding(this->array);
                expected.insert(expected.end(), padding.begin(), padding.end());
            }
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                // True means const char*. When alternating, steps 0, 2, 4 use the form and steps
                // 1, 3, 5 use const char*, so a key is often written through one and changed
                // through the other.
                this->run(c.steps[i], mode % 3 == 1 || (mode % 3 == 2 && i % 2 == 1));
            }
            EXPECT_EQ(entriesOf(this->array), expected);
            EXPECT_EQ(this->array.size(), expected.size());
            for (const Entry<int>& e : c.expected) {
                // Elements at an index have no key to look up; the comparison of the whole list
                // has covered them.
                if (e.isIndex) continue;
                this->expectFound(this->key(e.key), e.value);
                this->expectFound(e.key.c_str(), e.value);
            }
            for (const std::string& text : c.absent) {
                this->expectAbsent(this->key(text));
                this->expectAbsent(text.c_str());
            }
        }
    }
}

// A string-keyed element stores its fingerprint in index, so an integer of the same value gives
// two elements with equal numbers. What separates them is isIndex, and every lookup has to compare
// it.
TYPED_TEST(KeyForms, AnIndexEqualToAKeysFingerprintIsAnotherElement) {
    auto& a = this->array;
    a[this->key("k")] = 1;
    // The key is the sole element, so the head is its node.
    const std::int32_t print = a.head->index;
    a[print] = 2;
    a.set(print, 3);
    EXPECT_EQ(a.getOrInsert(print, 9), 3);
    EXPECT_EQ(a.getOrInsert(this->key("k"), 9), 1);
    EXPECT_EQ(entriesOf(a), (std::vector{at(print, 3), at("k", 1)}));
    // Removing the key must leave the index of the same number, and the other way of confusing
    // them would have overwritten 1 with 2 above.
    a.remove(this->key("k"));
    EXPECT_EQ(entriesOf(a), (std::vector{at(print, 3)}));
    EXPECT_FALSE(a.contains(this->key("k")));
}

// The counting idiom: a first sight inserts 0 and the increment makes it 1, later ones raise it in
// place. "to" occurs three times and keeps the last position in the list, as it was inserted
// first.
TYPED_TEST(KeyForms, GetOrInsertCountsWords) {
    auto& a = this->array;
    for (const char* word : {"to", "be", "or", "not", "to", "be", "", "1", "to"}) {
        ++a.getOrInsert(this->key(word), 0);
    }
    ++a.getOrInsert(1, 0);  // an index beside the key "1"
    EXPECT_EQ(entriesOf(a), (std::vector{at(1, 1), at("1", 1), at("", 1), at("not", 1), at("or", 1),
                                         at("be", 2), at("to", 3)}));
}

// ---- every key-taking member, with a key in every form ----------------------------

// Each hands a key to a member in one form, std::string ones in each value category;
// every call gets an argument of its own. A view gets exactly its bytes, with no
// terminator after them, so that AddressSanitizer catches a read past its end.
struct ConstString {
    // Hands over a const lvalue. The result is a std::string of its own, so nothing refers to the
    // key after it is destroyed on return.
    template <typename Member>
    static std::string pass(std::string_view text, Member member) {
        const std::string key(text);
        return member(key);
    }
};
struct MutableString {
    // A mutable lvalue, which a forwarding parameter deduces as std::string& and could send to
    // another overload than the const one.
    template <typename Member>
    static std::string pass(std::string_view text, Member member) {
        std::string key(text);
        return member(key);
    }
};
struct TemporaryString {
    // An rvalue, whose text is gone once the call ends; a member that stores the key has to keep
    // its own copy.
    template <typename Member>
    static std::string pass(std::string_view text, Member member) {
        return member(std::string(text));
    }
};
struct View {
    template <typename Member>
    static std::string pass(std::string_view text, Member member) {
        const auto bytes = std::make_unique<char[]>(text.size());
        std::memcpy(bytes.get(), text.data(), text.size());
        return member(std::string_view(bytes.get(), text.size()));
    }
};
struct CharPointer {
    // The vector holds at least the terminator, so data() points to a readable byte even for the
    // empty key.
    template <typename Member>
    static std::string pass(std::string_view text, Member member) {
        std::vector<char> bytes(text.begin(), text.end());
        bytes.push_back('\0');
        return member(bytes.data());
    }
};
struct ConstCharPointer {
    // Reuses the buffer of CharPointer and changes only the pointer type, so the two forms see
    // identical bytes.
    template <typename Member>
    static std::string pass(std::string_view text, Member member) {
        return CharPointer::pass(
            text, [&member](char* key) { return member(static_cast<const char*>(key)); });
    }
};

// What a member made of a key: the value it gave, or what it threw.
template <typename Form, typename Member>
std::string outcome(std::string_view text, Member member) {
    // Other exceptions are let through and fail the test, so an outcome is a value, missing, or
    // refused.
    try {
        return Form::pass(text, member);
    } catch (const IndexOutOfBound&) {
        return "missing";
    } catch (const std::invalid_argument&) {
        return "refused";
    }
}

// The iterator type is separate from the array's, which lets both find overloads use this.
template <typename Array, typename Iterator>
std::string valueAt(const Array& a, Iterator it) {
    return it == a.end() ? "end" : std::to_string(it->value);
}

// ["a"]=1, [""]=2, ["b"]=3, [0]=4 from oldest to newest, the cursor on "b".
IntArray fourElements() {
    IntArray a;
    a["a"] = 1;
    a[""] = 2;
    a["b"] = 3;
    a[0] = 4;
    // The first step reaches the newest element, index 0, and the second reaches "b".
    a.next();
    a.next();
    return a;
}

// Every reading member, given the key `text` in one form; `decltype(k)(k)` passes the
// argument on as it came.
template <typename Form>
std::vector<std::string> readings(IntArray& a, std::string_view text) {
    const IntArray& view = a;
    // contains goes through this too, so its bool appears as "1" or "0".
    const auto number = [](int v) { return std::to_string(v); };
    // The position of each result matters: subscript, contains, get, const get, find, const find.
    // The expected lists in the tests below follow this order.
    return {
        outcome<Form>(text, [&](auto&& k) { return number(a[decltype(k)(k)]); }),
        outcome<Form>(text, [&](auto&& k) { return number(a.contains(decltype(k)(k))); }),
        outcome<Form>(text, [&](auto&& k) { return number(a.get(decltype(k)(k))); }),
        outcome<Form>(text, [&](auto&& k) { return number(view.get(decltype(k)(k))); }),
        outcome<Form>(text, [&](auto&& k) { return valueAt(a, a.find(decltype(k)(k))); }),
        outcome<Form>(text, [&](auto&& k) { return valueAt(view, view.find(decltype(k)(k))); }),
    };
}

// Every writing member, each on a fresh array: what it gave, then the list and
// whether the cursor stayed.
template <typename Form>
std::vector<std::string> writings(std::string_view text) {
    std::vector<std::string> out;
    // Adds two strings for each member, its result and then the array as text, so the four members
    // give eight.
    const auto write = [&](auto member) {
        IntArray a = fourElements();
        // The cursor is compared by address afterwards; a move adds a remark to the text and so
        // breaks the comparison.
        const Element<int>* const cursor = a.cursor;
        out.push_back(outcome<Form>(text, [&](auto&& k) { return member(a, decltype(k)(k)); }));
        out.push_back(::testing::PrintToString(entriesOf(a)));
        if (a.cursor != cursor) out.back() += " (the cursor moved)";
    };
    write([](IntArray& a, auto&& k) {
        a[decltype(k)(k)] = 9;
        return "";
    });
    write([](IntArray& a, auto&& k) {
        a.set(decltype(k)(k), 9);
        return "";
    });
    // The increment shows that the reference leads to the stored value. The absent "z" gives 10,
    // the stored "b" goes from 3 to 4.
    write([](IntArray& a, auto&& k) { return std::to_string(++a.getOrInsert(decltype(k)(k), 9)); });
    // With the key "b" this removes the element under the cursor.
    write([](IntArray& a, auto&& k) {
        a.remove(decltype(k)(k));
        return "";
    });
    return out;
}

template <typename Form>
class KeyInEveryForm : public ::testing::Test {};

struct FormName {
    template <typename Form>
    static std::string GetName(int) {
        if (std::is_same_v<Form, ConstString>) return "constString";
        if (std::is_same_v<Form, MutableString>) return "mutableString";
        if (std::is_same_v<Form, TemporaryString>) return "temporaryString";
        if (std::is_same_v<Form, View>) return "stringView";
        if (std::is_same_v<Form, CharPointer>) return "charPointer";
        return "constCharPointer";
    }
};

using Forms = ::testing::Types<ConstString, MutableString, TemporaryString, View, CharPointer,
                               ConstCharPointer>;
TYPED_TEST_SUITE(KeyInEveryForm, Forms, FormName);

// Spells a NUL byte as \0, so that the trace tells "a" from "a" followed by a NUL.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) out += c == '\0' ? std::string("\\0") : std::string(1, c);
    return out;
}

TYPED_TEST(KeyInEveryForm, EveryMemberMeansWhatItDoesWithConstCharPointer) {
    // The texts cover the element under the cursor, the oldest one, the empty key, an absent key,
    // an extension of a stored key, another case and a byte above 127.
    for (const std::string_view text : {"b", "a", "", "z", "ab", "B", "\xff"}) {
        SCOPED_TRACE(printable(text));
        IntArray a = fourElements();
        // For ConstCharPointer itself this compares a form with itself, so by itself it proves
        // nothing there; the fixed results at the end of the test anchor it.
        EXPECT_EQ(readings<TypeParam>(a, text), readings<ConstCharPointer>(a, text));
        EXPECT_EQ(writings<TypeParam>(text), writings<ConstCharPointer>(text));
    }
    IntArray a = fourElements();
    // "b" holds 3, and the "1" in second place is contains answering true.
    EXPECT_EQ(readings<TypeParam>(a, "b"),
              (std::vector<std::string>{"3", "1", "3", "3", "3", "3"}));
}

// The forms that can hold a NUL byte.
template <typename Form>
class NulKey : public ::testing::Test {};

using StringForms = ::testing::Types<ConstString, MutableString, TemporaryString, View>;
TYPED_TEST_SUITE(NulKey, StringForms, FormName);

// Each would be a present key ("a", "", "b") if the NUL ended the text.
TYPED_TEST(NulKey, FindsNothingRemovesNothingAndIsNeverStored) {
    // In the order of readings. The subscript refuses such a key outright, while contains, get and
    // find treat it as one that is not there.
    const std::vector<std::string> found{"refused", "0", "missing", "missing", "end", "end"};
    const std::string unchanged = ::testing::PrintToString(entriesOf(fourElements()));
    // In the order of writings, result and state in turn. The three members that could store the
    // key refuse it; remove has nothing to remove and returns quietly.
    const std::vector<std::string> written{"refused", unchanged, "refused", unchanged,
                                           "refused", unchanged, "",        unchanged};
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length. Built from a const char*, each view would end at the
    // first NUL and become one of the stored keys.
    for (const std::string_view text : {"a\0b"sv, "a\0"sv, "\0"sv, "\0a"sv, "b\0"sv}) {
        SCOPED_TRACE(printable(text));
        IntArray a = fourElements();
        EXPECT_EQ(readings<TypeParam>(a, text), found);
        EXPECT_EQ(writings<TypeParam>(text), written);
    }
}

// ---- the fingerprint in a string-keyed element's index -----------------------------

struct Fingerprint {
    const char* name;
    std::string key;
    std::int32_t print;  // the word-at-a-time 32-bit fingerprint, unseeded, as a signed number
};

// Names the parameter in GoogleTest's output, since the key may hold bytes that do not print.
void PrintTo(const Fingerprint& f, std::ostream* os) { *os << f.name; }

class Fingerprints : public ::testing::TestWithParam<Fingerprint> {};

// Every element that holds the key holds its fingerprint: a node, however it was
// written, with or without the hash index, a handle, a copy, a kept node.
TEST_P(Fingerprints, AreInTheIndexOfEveryElementOfTheKey) {
    const std::string& key = GetParam().key;
    const std::int32_t print = GetParam().print;
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        IntArray a;
        if (indexed) {
            a.useHashIndex();
            tablePadding(a);
        }
        // Collects the fingerprint from eight places, to be compared with the expected one in a
        // single step.
        std::vector<std::int32_t> seen;
        a[key.c_str()] = 1;
        seen.push_back(a.head->index);
        // Removed between the writes, so that the subscript, set and getOrInsert each have to
        // create the node and compute its fingerprint anew.
        a.remove(key);
        a.set(std::string_view(key), 2);
        seen.push_back(a.head->index);
        a.remove(key.c_str());
        ++a.getOrInsert(key, 3);
        seen.push_back(a.head->index);
        // A handle carries the fingerprint as well, here from a std::string and on the next line
        // from a const char*.
        seen.push_back(a[key].index);
        seen.push_back(a[key.c_str()].index);
        const Element<int> snapshot = *a.find(key);
        seen.push_back(snapshot.index);
        const IntArray copy(a);
        seen.push_back(copy.head->index);
        // The key was inserted last, so the first step puts the cursor on its node. The removal
        // below then has to keep that node readable for the cursor.
        a.next();
        a.remove(key);  // under the cursor: kept
        seen.push_back(a.cursor->index);
        EXPECT_EQ(seen, std::vector<std::int32_t>(8, print));
        // The number in index is a fingerprint only while isIndex is false; true would make it an
        // ordinary index.
        EXPECT_FALSE(snapshot.isIndex || copy.head->isIndex || a.cursor->isIndex);
    }
}

// The decimal is the bit pattern beside it read as a signed number: 0x811c9dc5 is 2166136261, less
// 2^32 that is -2128831035, while 0x6c394180 lies below 2^31 and stays 1815691648. The keys run
// from 0 to 17 bytes and include bytes from 0x80 up, where a signed char would give another
// result.
INSTANTIATE_TEST_SUITE_P(
    Keys, Fingerprints,
    ::testing::Values(Fingerprint{"Empty", "", -2128831035},           // 0x811c9dc5, the start
                      Fingerprint{"OneLetter", "a", -732650554},       // 0xd454a3c6
                      Fingerprint{"Word", "foobar", 1815691648},       // 0x6c394180
                      Fingerprint{"ByteFF", "\xff", 1244274063},       // 0x4a2a1d8f
                      Fingerprint{"Byte80", "\x80", 729954741},        // 0x2b8239b5
                      Fingerprint{"Utf8", "caf\xc3\xa9", -819741948},  // 0xcf23bb04
                      Fingerprint{"HighAndLow", "\x7f\x80\xfe\xff", 1553350043},       // 0x5c963d9b
                      Fingerprint{"CaseTwin", caseTwinA, 44360443},                    // 0x02a4e2fb
                      Fingerprint{"ThreeBytes", "abc", -1408239397},                   // 0xac0ff8db
                      Fingerprint{"OneWord", "abcdefgh", -1616862240},                 // 0x9fa0a3e0
                      Fingerprint{"LastWordOverlapping", "abcdefghijklm", 801976628},  // 0x2fcd3134
                      Fingerprint{"Utf8Words", "na\xc3\xafvet\xc3\xa9", -791952931},   // 0xd0cbc1dd
                      Fingerprint{"ThreeWords", "abcdefghijklmnopq", -1006419670}),    // 0xc403412a
    caseName);

// ---- getOrInsert -----------------------------------------------------------------

TEST(GetOrInsert, AHitReturnsTheElementsOwnValueAndMovesNothing) {
    IntArray a;
    a["w"] = 1;
    a[5] = 2;
    const auto before = entriesOf(a);
    int& byKey = a.getOrInsert("w", 9);
    int& byIndex = a.getOrInsert(5, 9);
    // Compares addresses, since an equal value could also come from a copy.
    EXPECT_EQ(&byKey, &a.get("w"));
    EXPECT_EQ(&byIndex, &a.get(5));
    EXPECT_EQ(&a.getOrInsert(std::string_view("w"), 9), &byKey);
    EXPECT_EQ(entriesOf(a), before);

    byKey = 7;
    // Twenty insertions, after which the reference taken earlier must still lead to the element: 7
    // is raised to 8 through it and read back through get.
    for (int i = 0; i < 20; ++i) a[100 + i] = i;  // nodes never move
    ++byKey;
    EXPECT_EQ(a.get("w"), 8);
}

TEST(GetOrInsert, AMissInsertsTheInitialValueAtTheFront) {
    IntArray a;
    a["old"] = 1;
    // Puts the cursor on "old" before anything is inserted, so the last line can show that
    // insertions in front do not move it.
    a.next();
    int& byKey = a.getOrInsert("w", 5);
    // The reference must be the value inside the new head node and not a copy of the argument 5.
    EXPECT_EQ(&byKey, &a.head->value);
    int& byIndex = a.getOrInsert(1, 6);
    EXPECT_EQ(&byIndex, &a.head->value);
    int& byView = a.getOrInsert(std::string_view("view"), 7);
    EXPECT_EQ(&byView, &a.head->value);
    EXPECT_EQ(entriesOf(a), (std::vector{at("view", 7), at(1, 6), at("w", 5), at("old", 1)}));
    EXPECT_EQ(a.cursor->value, 1);
}

}  // namespace
