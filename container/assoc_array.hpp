// AssocArray: a linked associative array addressed by integer index or by string key.
// SPDX-License-Identifier: MIT
#ifndef CONTAINER_ASSOC_ARRAY_HPP
#define CONTAINER_ASSOC_ARRAY_HPP

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#define ASSOC_ARRAY_VERSION_MAJOR 2
#define ASSOC_ARRAY_VERSION_MINOR 3
#define ASSOC_ARRAY_VERSION_PATCH 0

// ==== configuration ====================================================================

// Built without exceptions, what would throw calls this hook with a one-line reason
// instead; define it before including this header to replace it. It must not return.
#ifndef ASSOC_ARRAY_FAILURE_HOOK
#define ASSOC_ARRAY_FAILURE_HOOK(reason) \
    (std::fprintf(stderr, "AssocArray: %s\n", reason), std::fflush(stderr), std::abort())
#endif

#if defined(__GNUC__)
#define ASSOC_ARRAY_COLD [[gnu::cold, gnu::noinline]]
#define ASSOC_ARRAY_OUT_OF_LINE [[gnu::noinline]]
// Reads memory and changes nothing, so that a caller keeps what it holds in registers.
#define ASSOC_ARRAY_PURE [[gnu::pure]]
// Inlined whatever the compiler's estimate of their size: the steps of a lookup
// through the table into its out-of-line entry points, and a handle's write into the
// assignment that makes it.
#define ASSOC_ARRAY_INLINE [[gnu::always_inline]] inline
// A macro: GCC takes a function around the builtin for one without effect, and drops it.
#define ASSOC_ARRAY_PREFETCH(address) __builtin_prefetch(address)
#define ASSOC_ARRAY_EXPECT(condition, value) __builtin_expect(condition, value)
#else
#define ASSOC_ARRAY_COLD
#define ASSOC_ARRAY_OUT_OF_LINE
#define ASSOC_ARRAY_PURE
#define ASSOC_ARRAY_INLINE inline
#define ASSOC_ARRAY_PREFETCH(address) static_cast<void>(address)
#define ASSOC_ARRAY_EXPECT(condition, value) (condition)
#endif

// With 64-bit pointers a node has four bytes of padding after `index`: room for the
// hash index's record of the node's predecessor. Elsewhere that goes after the node,
// in the block that holds it.
#if UINTPTR_MAX > 0xFFFFFFFFU
#define ASSOC_ARRAY_PREDECESSOR_SLOT_IN_NODE 1
#else
#define ASSOC_ARRAY_PREDECESSOR_SLOT_IN_NODE 0
#endif

// The hash index compares sixteen tags at once with SSE2, eight in a word elsewhere;
// define ASSOC_ARRAY_PORTABLE_GROUPS to take the word everywhere.
#if !defined(ASSOC_ARRAY_PORTABLE_GROUPS) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define ASSOC_ARRAY_SSE2_GROUPS 1
#include <emmintrin.h>
#else
#define ASSOC_ARRAY_SSE2_GROUPS 0
#endif

// ==== the contract =====================================================================
//
// AssocArray<T> is an associative array of T, addressed by 32-bit index or by
// NUL-terminated string key, both kinds side by side. Elements form a singly linked
// list, newest first until sort() or reverse() reorders it; insertions still go to
// the front. a[k] returns an Element<T>, a handle that looks the element up when it
// is read and inserts or updates it when it is written.
//
// Keys
//   An index and a key never address the same element, and keys compare byte for
//   byte. Key arguments may be const char*, std::string or std::string_view, or an
//   index of any integer type or unscoped enumeration: a value that std::int32_t
//   cannot hold is never truncated, it finds nothing and writes refuse it. nullptr,
//   characters, bool and floating-point numbers are refused at compile time. A
//   const char* key must not be null (asserted in debug builds); a key holding a NUL
//   byte can be looked up (it finds nothing) but not stored.
//
// Values: what T needs
//   T may be incomplete where AssocArray<T> is instantiated, as a tree's node that
//   holds an array of itself is; each member checks at compile time what it needs.
//   A subscript's handle needs T default-constructible. Writes from an lvalue, a
//   copy of an element, reading one as a T, assigning one to another and copying the
//   array need T copy-constructible (and copy-assignable, where they update); rvalue
//   writes, getOrInsert and emplace move or construct it in place instead, so a
//   move-only T has every member that does not copy. removeValue and `a == b` of
//   arrays need `==` on const T, and `os << a` needs T to stream. Pointer values are
//   stored, never owned. While T's
//   copy or assignment runs for a write, it may read the array and a copy may insert
//   other keys, but it must not insert the key being written, and an assignment that
//   updates an element must not insert or remove anything. Elements stream and take
//   T's arithmetic, bitwise and comparison operators.
//
// Exceptions
//   A read of a missing element throws IndexOutOfBound and changes nothing; storing
//   a key that holds a NUL byte throws std::invalid_argument, an index beyond 32 bits
//   std::out_of_range, an insertion into an array of INT32_MAX elements and reserve()
//   beyond that many std::length_error, a write through a handle that addresses
//   nothing std::logic_error, each changing nothing. Built without exceptions, each
//   calls ASSOC_ARRAY_FAILURE_HOOK instead.
//   An insertion, useHashIndex() and reserve() give the strong guarantee: if
//   allocation or T's copy throws, the array is as it was and nothing leaks. An
//   argument passed by rvalue (to set, getOrInsert, emplace or a handle's assignment)
//   is moved into a new element only once room for it is made, so a failed insertion
//   leaves it as it came, but for two cases: T's constructor throws (the argument is
//   then as that left it), or making T inserts into this same array and the room
//   needed again then cannot be made (the argument is then moved-from). Copy
//   construction and copy assignment are strong as well. An update in place is as
//   safe as T's assignment (a move from an rvalue as its move assignment), and swap()
//   of two elements as swap of two T (with std::swap, a copy that throws may leave
//   one value lost).
//   Lookups, find, iteration, the cursor, removals, clear, moves, swaps of arrays,
//   reverse and destruction never throw and never allocate for a T whose comparison
//   and destructor do not. sort allocates nothing and is as safe as its comparator:
//   after a throw every element is still linked once, in an unspecified order.
//   removeValue copies its argument, which may throw before anything changes;
//   removeIf is as safe as its predicate, and what it removed before a throw stays
//   removed.
//
// Printing
//   `os << a` and `os << element` write keys and text values (char pointers, the
//   stream's strings and string views) quoted, escaping ", \, control bytes and
//   0x7F, so that the text reads back; a null text pointer prints as (null).
//
// Cursor and iterators
//   Insertions and removals never move the cursor, and never reorder; sort() and
//   reverse() reset it first, then relink every element in place. An element removed
//   while the cursor can still walk onto it (the cursor stands on it, or on removed
//   elements whose old links lead to it) is kept until the cursor moves past it,
//   reset() or clear(), so the walk goes on along its old links; `a.cursor->value` is
//   then its own value, and `*a.cursor` a handle of its index or key. Any other
//   removed element is released at once. The cursor may be set by hand to null or to
//   an element linked in this array; anything else is undefined (next() asserts in
//   debug builds where it can tell). An insertion invalidates no iterator; a removal
//   invalidates only the iterators to the elements it removes.
//
// Complexity
//   Every lookup and every write is a linear scan from the newest element, comparing
//   a fingerprint per string-keyed node and the text only where fingerprints agree;
//   an insertion then links at the front in constant time. A removal scans once;
//   next(), reset(), size() and empty() are constant (reset() up to releasing the
//   elements kept for the cursor). sort() is O(n log n), at most n*ceil(log2 n) + n/2
//   comparisons, and reverse() O(n). Copy and clear are linear, and so are moves and
//   swaps of whole arrays: every element names its array.
//
// The hash index
//   After useHashIndex(), a hash table over the linked elements (made at 20 elements,
//   or at once by reserve()) makes lookups, writes, remove(key), find and erase
//   constant on average at any size, each hashing only the key it is given;
//   removeValue and removeIf still scan, and the list, the cursor and iteration are
//   unchanged. sort() and reverse() keep the table's records in step without hashing.

// Thrown by value by every read that finds no element; carries nothing.
class IndexOutOfBound {};

template <typename T>
class AssocArray;

// ==== Element ==========================================================================
//
// One record in several roles: a node linked into an AssocArray, the handle that
// AssocArray::operator[] returns, a node removed but kept for the cursor, and a copy.
// A handle holds no value of its own: reading it looks the element up again, writing
// it inserts or updates through the array. A linked node reads and writes its own
// value. A copy of a linked node is a snapshot of its key and value that the array
// never sees again; a copy of a handle or of a kept node is a handle. The handle of
// an index beyond 32 bits addresses nothing and refuses writes as out of range.
template <typename T>
class Element {
    using Key = typename AssocArray<T>::Key;
    using Failure = typename AssocArray<T>::Failure;

public:
    Element* next;
    std::int32_t index;  // on a string-keyed element: the fingerprint of its key

private:
#if ASSOC_ARRAY_PREDECESSOR_SLOT_IN_NODE
    // On a linked node of a hash-indexed array: the table slot of the element linked
    // before it (unused on head).
    std::uint32_t predecessorSlot = 0;
#endif

public:
    // The element's key text, NUL-terminated; null on index elements. A node's lies in
    // the node's own block; a handle's and a copy's is their own (ownsKey()).
    char* key;
    bool isIndex;

private:
    // outOfRange: a handle of an integer key that no std::int32_t holds.
    enum class Role : unsigned char { handle = 0, linked = 1, kept = 2, copy = 3, outOfRange = 4 };
    Role role;  // in the padding after isIndex, so the record does not grow

public:
    T value;               // in a handle, unused: T()
    AssocArray<T>* owner;  // in a copy, the array it was copied from

    // ---- construction and copy ----------------------------------------------------

    // A handle that addresses nothing: it reads as missing and refuses writes.
    explicit Element(AssocArray<T>* array) noexcept(std::is_nothrow_default_constructible_v<T>)
        : next(nullptr),
          index(0),
          key(nullptr),
          isIndex(false),
          role(Role::handle),
          value(),
          owner(array) {
        static_assert(std::is_default_constructible_v<T>,
                      "AssocArray<T> requires T to be default-constructible");
    }

    Element(AssocArray<T>* array,
            std::int32_t i) noexcept(std::is_nothrow_default_constructible_v<T>)
        : Element(array) {
        index = i;
        isIndex = true;
    }

    // Precondition: text is not null.
    Element(AssocArray<T>* array, const char* text)
        : Element(array, AssocArray<T>::Keys::template of<true>(text)) {}

    // A snapshot of a node that holds a value, as `for (auto e : a)` expects; a second
    // handle otherwise. Either way the copy has a key text of its own and no link.
    Element(const Element& other)
        : next(nullptr),
          index(other.index),
          key(nullptr),
          isIndex(other.isIndex),
          role(copiedRole(other.role)),
          value(copiedValue(other)),
          owner(other.owner) {
        if (other.key != nullptr) key = copyText(AssocArray<T>::Keys::ofElement(other));
    }

    // Deleted so that no algorithm can park a handle in a temporary and lose a value
    // through it: std::swap and sorting refuse handles; swap() below exchanges values.
    Element(Element&&) = delete;

    // Writes through, as a reference would: it reads `other` first, so nothing is
    // written when that read throws.
    Element& operator=(const Element& other) {  // NOLINT(bugprone-unhandled-self-assignment)
        static_assert(std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>,
                      "AssocArray<T> requires T to be copy-constructible and copy-assignable "
                      "to assign one element to another: move the value instead");
        if constexpr (std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>) {
            *this = other.read();
        }
        return *this;
    }

    ~Element() {
        if (ownsKey()) delete[] key;
    }

    // ---- access ---------------------------------------------------------------------

    // Throws IndexOutOfBound when the element is missing.
    operator T() const {
        static_assert(std::is_copy_constructible_v<T>,
                      "AssocArray<T> requires T to be copy-constructible to read an element as a "
                      "T: read it by reference, through get() or find()");
        if constexpr (std::is_copy_constructible_v<T>) return read();
    }

private:
    template <typename U>
    struct IsElement : std::false_type {};
    template <typename V>
    struct IsElement<Element<V>> : std::true_type {};

public:
    // The value read, as T streams, but a text quoted with escapes as an array prints
    // it, and a null text pointer as (null); a missing element throws IndexOutOfBound
    // before anything is written.
    template <typename Char, typename Traits, typename U = T,
              typename = decltype(std::declval<std::basic_ostream<Char, Traits>&>()
                                  << std::declval<const U&>())>
    friend std::basic_ostream<Char, Traits>& operator<<(std::basic_ostream<Char, Traits>& os,
                                                        const Element& e) {
        print(os, e.read());
        return os;
    }

    // Each applies T's operator to the value read (IndexOutOfBound when missing) and
    // anything T takes, on either side, or another element's value. A stream on the
    // left is never shifted: `os << e` streams. An element of another T on the left
    // is the left one's to take, so that one candidate is left.
#define ASSOC_ARRAY_BINARY_OPERATOR(op)                                                          \
    template <typename U, std::enable_if_t<!std::is_same_v<U, Element>, int> = 0>                \
    friend auto operator op(const Element& e, const U& u)                                        \
        ->decltype(std::declval<const T&>() op u) {                                              \
        return e.read() op u;                                                                    \
    }                                                                                            \
    template <                                                                                   \
        typename U,                                                                              \
        std::enable_if_t<!IsElement<U>::value && !std::is_base_of_v<std::ios_base, U>, int> = 0> \
    friend auto operator op(const U& u, const Element& e)                                        \
        ->decltype(u op std::declval<const T&>()) {                                              \
        return u op e.read();                                                                    \
    }                                                                                            \
    template <typename E, std::enable_if_t<std::is_same_v<E, Element>, int> = 0>                 \
    friend auto operator op(const E& a, const E& b)->decltype(a.read() op b.read()) {            \
        return a.read() op b.read();                                                             \
    }
    ASSOC_ARRAY_BINARY_OPERATOR(==)
    ASSOC_ARRAY_BINARY_OPERATOR(!=)
    ASSOC_ARRAY_BINARY_OPERATOR(<)
    ASSOC_ARRAY_BINARY_OPERATOR(<=)
    ASSOC_ARRAY_BINARY_OPERATOR(>)
    ASSOC_ARRAY_BINARY_OPERATOR(>=)
    ASSOC_ARRAY_BINARY_OPERATOR(+)
    ASSOC_ARRAY_BINARY_OPERATOR(-)
    ASSOC_ARRAY_BINARY_OPERATOR(*)
    ASSOC_ARRAY_BINARY_OPERATOR(/)
    ASSOC_ARRAY_BINARY_OPERATOR(%)
    ASSOC_ARRAY_BINARY_OPERATOR(&)
    ASSOC_ARRAY_BINARY_OPERATOR(|)
    ASSOC_ARRAY_BINARY_OPERATOR(^)
    ASSOC_ARRAY_BINARY_OPERATOR(<<)
    ASSOC_ARRAY_BINARY_OPERATOR(>>)
#undef ASSOC_ARRAY_BINARY_OPERATOR

    // ---- modifiers ------------------------------------------------------------------

    // Inserts the element at the front of the array, or updates it in place. Throws,
    // changing nothing, std::out_of_range for the handle of an index beyond 32 bits
    // and std::logic_error for one that addresses nothing.
    ASSOC_ARRAY_INLINE Element& operator=(const T& v) { return assign(v); }
    // The same, moving: into a new element, or by move assignment into the one found.
    ASSOC_ARRAY_INLINE Element& operator=(T&& v) { return assign(std::move(v)); }

    // Each is one read-modify-write of the existing element: IndexOutOfBound, with
    // nothing changed, when it is missing (getOrInsert makes counters).
#define ASSOC_ARRAY_COMPOUND(op)                                                    \
    template <typename U>                                                           \
    auto operator op(const U& operand)                                              \
        ->decltype(void(std::declval<T&>() op operand), std::declval<Element&>()) { \
        existing() op operand;                                                      \
        return *this;                                                               \
    }
    ASSOC_ARRAY_COMPOUND(+=)
    ASSOC_ARRAY_COMPOUND(-=)
    ASSOC_ARRAY_COMPOUND(*=)
    ASSOC_ARRAY_COMPOUND(/=)
    ASSOC_ARRAY_COMPOUND(%=)
    ASSOC_ARRAY_COMPOUND(&=)
    ASSOC_ARRAY_COMPOUND(|=)
    ASSOC_ARRAY_COMPOUND(^=)
    ASSOC_ARRAY_COMPOUND(<<=)
    ASSOC_ARRAY_COMPOUND(>>=)
#undef ASSOC_ARRAY_COMPOUND

    template <typename U = T, typename = decltype(++std::declval<U&>())>
    Element& operator++() {
        ++existing();
        return *this;
    }
    template <typename U = T, typename = decltype(--std::declval<U&>())>
    Element& operator--() {
        --existing();
        return *this;
    }
    // The value before the change.
    template <typename U = T, typename = decltype(std::declval<U&>()++)>
    T operator++(int) {
        return existing()++;
    }
    template <typename U = T, typename = decltype(std::declval<U&>()--)>
    T operator--(int) {
        return existing()--;
    }

    // Exchanges the values of two elements, of one array or of two: both are read
    // first, so a missing one throws IndexOutOfBound with nothing changed. Then as
    // safe as swap of two T: std::swap's moves, where they copy and a copy throws,
    // may leave one value lost.
    // NOLINTBEGIN(bugprone-exception-escape): a missing element throws, by design
    friend void swap(Element& a, Element& b) { exchange(a, b); }
    friend void swap(Element&& a, Element&& b) { exchange(a, b); }
    friend void swap(Element& a, Element&& b) { exchange(a, b); }
    friend void swap(Element&& a, Element& b) { exchange(a, b); }
    // NOLINTEND(bugprone-exception-escape)

private:
    friend class AssocArray<T>;

    // A handle of this key, with a copy of its text.
    Element(AssocArray<T>* array, const Key& k) : Element(array) {
        key = copyText(k);
        index = k.fingerprint;
    }

    // A handle of an index beyond 32 bits: it reads as missing and refuses writes
    // with std::out_of_range. Its public fields are those of a handle that addresses
    // nothing.
    struct OutOfRange {};
    Element(AssocArray<T>* array, OutOfRange) noexcept(std::is_nothrow_default_constructible_v<T>)
        : Element(array) {
        role = Role::outOfRange;
    }

    // A node, made by AssocArray<T>::NodeBlock in a block that also holds its key
    // text, its value made from args as T's constructor takes them.
    struct AsNode {};
    template <typename... Args>
    Element(AsNode, AssocArray<T>* array, std::int32_t i, char* text, bool byIndex, Args&&... args)
        : next(nullptr),
          index(i),
          key(text),
          isIndex(byIndex),
          role(Role::linked),
          value(std::forward<Args>(args)...),
          owner(array) {}

    // The one place that decides whose `key` is: a node's lies in its block.
    bool ownsKey() const noexcept { return role != Role::linked && role != Role::kept; }

    static char* copyText(const Key& k) {
        return AssocArray<T>::Keys::place(new char[k.size + 1], k);
    }

    // A copy of a node holds a value of its own; a copy of a kept node is a handle.
    static T copiedValue(const Element& other) {
        static_assert(std::is_copy_constructible_v<T>,
                      "AssocArray<T> requires T to be copy-constructible to copy an element: "
                      "iterate by reference, `for (auto& e : a)`");
        if constexpr (std::is_copy_constructible_v<T>) {
            if (other.holdsValue()) return other.value;
        }
        return T();
    }
    static Role copiedRole(Role r) noexcept {
        if (r == Role::linked) return Role::copy;
        return r == Role::kept ? Role::handle : r;
    }

    // ---- reading and writing in place -----------------------------------------------

    template <typename V>
    ASSOC_ARRAY_INLINE Element& assign(V&& v) {
        if constexpr (AssocArray<T>::template writable<true, V>()) {
            if (holdsValue()) {
                value = std::forward<V>(v);
            } else if (isIndex) {
                owner->store(index, std::forward<V>(v));
            } else if (key != nullptr) {
                owner->store(AssocArray<T>::Keys::ofElement(*this), std::forward<V>(v));
            } else if (role == Role::outOfRange) {
                Failure::indexBeyond32Bits();
            } else {
                Failure::nothingAddressed();
            }
        }
        return *this;
    }

    // One bit test: the roles that hold a value are the odd ones.
    bool holdsValue() const noexcept { return (static_cast<unsigned>(role) & 1U) != 0; }

    const T& read() const {
        if (holdsValue()) return value;
        return addressed();
    }

    T& existing() {
        if (holdsValue()) return value;
        return addressed();
    }

    // The value that a handle or a kept node addresses in its array; IndexOutOfBound
    // when it is missing.
    T& addressed() const {
        assert(owner != nullptr && "a handle needs an array");
        if (isIndex) return owner->valueAt(index);
        if (key == nullptr) Failure::missingElement();  // made by Element(owner) alone
        // cppcheck-suppress returnTempReference ; the value is the node's, not the key's
        return owner->valueAt(AssocArray<T>::Keys::ofElement(*this));
    }

    // For operator<<, which as a friend of Element alone cannot reach the printer.
    template <typename Char, typename Traits>
    static void print(std::basic_ostream<Char, Traits>& os, const T& v) {
        AssocArray<T>::Printer::value(os, v);
    }

    static void exchange(Element& a, Element& b) {
        T& x = a.existing();
        T& y = b.existing();
        using std::swap;
        swap(x, y);
    }
};

// ==== AssocArray =======================================================================

template <typename T>
class AssocArray {
    // The private machinery, each part defined after this class. Nothing at class scope
    // needs T complete, so that a T may hold an AssocArray<T>: what T needs is checked
    // in the members that need it.
    class Keys;       // every key form, the fingerprint and the comparison of texts
    class Failure;    // what every failure calls
    class Printer;    // how keys and text values print
    class NodeBlock;  // a node's memory: nodes are made and released there alone
    class HashIndex;  // the table over the linked elements, when the mode is on
    template <typename Action>
    class ScopeGuard;
    template <bool Const>
    class Iterator;

    // A key as every lookup takes it, read once: its text measured, checked for NUL
    // bytes and, where the lookup compares them, fingerprinted.
    struct Key {
        const char* text;  // not NUL-terminated when it comes from a view
        std::size_t size;
        std::int32_t fingerprint;  // what a node of this key holds in `index`; else 0
        bool storable;             // false when the text holds a NUL byte: no element has it
    };

    template <typename K>
    using Refused = std::enable_if_t<Keys::template refused<K>, int>;
    template <typename K>
    using OtherIndex = std::enable_if_t<Keys::template otherIndex<K>, int>;

    template <typename U>
    using EqualityOf =
        decltype(static_cast<bool>(std::declval<const U&>() == std::declval<const U&>()));

public:
    Element<T>* head;
    Element<T>* endLink;  // always null: the link of the oldest element
    Element<T>* cursor;
    std::int32_t count;

private:
    // The elements kept for the cursor after their removal: a chain along their old
    // links, from the one the cursor stands on. Both null when nothing is kept.
    Element<T>* keptFirst;
    Element<T>* keptLast;

    HashIndex hashIndex;
    bool hashIndexed;  // whether useHashIndex() was called

public:
    using value_type = Element<T>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Element<T>&;
    using const_reference = const Element<T>&;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    // ---- construction and copy ----------------------------------------------------

    AssocArray() noexcept
        : head(nullptr),
          endLink(nullptr),
          cursor(nullptr),
          count(0),
          keptFirst(nullptr),
          keptLast(nullptr),
          hashIndex(),
          hashIndexed(false) {}

    // A deep copy in the same order and mode, its table sized for what it holds; the
    // copy's cursor starts before its walk.
    AssocArray(const AssocArray& other) : AssocArray() {
        static_assert(std::is_copy_constructible_v<T>,
                      "AssocArray<T> requires T to be copy-constructible to copy the array");
        if constexpr (std::is_copy_constructible_v<T>) copyElements(other);
    }

    // Takes every element, the cursor's place, what is kept for it and the table;
    // `other` is left empty and usable, in its mode.
    AssocArray(AssocArray&& other) noexcept : AssocArray() {
        swap(other);
        other.hashIndexed = hashIndexed;
    }

    AssocArray& operator=(const AssocArray& other) {
        if (this != &other) *this = AssocArray(other);
        return *this;
    }

    // What this array held goes with the temporary.
    AssocArray& operator=(AssocArray&& other) noexcept {
        if (this != &other) {
            AssocArray taken(std::move(other));
            swap(taken);
        }
        return *this;
    }

    ~AssocArray() { releaseAll(); }

    // Exchanges everything, as std::swap does: elements, cursors, what is kept for
    // them, modes and tables. Linear, as moves are: every element names its array.
    // endLink is null for life, so it stays.
    void swap(AssocArray& other) noexcept {
        auto mine = std::tie(head, cursor, count, keptFirst, keptLast, hashIndexed);
        auto theirs = std::tie(other.head, other.cursor, other.count, other.keptFirst,
                               other.keptLast, other.hashIndexed);
        mine.swap(theirs);
        hashIndex.swap(other.hashIndex);
        claimElements();
        other.claimElements();
    }
    friend void swap(AssocArray& a, AssocArray& b) noexcept { a.swap(b); }

    // ---- access ---------------------------------------------------------------------

    // Never looks up or changes anything: the handle does, when read or written.
    Element<T> operator[](std::int32_t index) { return Element<T>(this, index); }
    // Precondition: key is not null. The handle copies the key text.
    Element<T> operator[](const char* key) { return Element<T>(this, key); }
    // Throws std::invalid_argument when the key holds a NUL byte.
    Element<T> operator[](std::string_view key) {
        return Element<T>(this, checked(Keys::template of<true>(key)));
    }
    // Beyond 32 bits, a handle that reads as missing and refuses writes.
    template <typename K, OtherIndex<K> = 0>
    Element<T> operator[](K index) {
        if (!Keys::fitsIndex(index)) return Element<T>(this, typename Element<T>::OutOfRange());
        return Element<T>(this, static_cast<std::int32_t>(index));
    }
    template <typename K, Refused<K> = 0>
    Element<T> operator[](K) = delete;

    // On a const array, the value itself: IndexOutOfBound when there is no such
    // element, an index beyond 32 bits included.
    const T& operator[](std::int32_t index) const { return valueAt(index); }
    // Precondition: key is not null.
    const T& operator[](const char* key) const { return valueAt(key); }
    // Throws std::invalid_argument when the key holds a NUL byte, as a write does.
    const T& operator[](std::string_view key) const {
        return valueAt(checked(Keys::template of<true>(key)));
    }
    template <typename K, OtherIndex<K> = 0>
    const T& operator[](K index) const {
        return valueOf(locateIndex(index));
    }
    template <typename K, Refused<K> = 0>
    const T& operator[](K) const = delete;

    bool contains(std::int32_t index) const noexcept { return has(index); }
    bool contains(const char* key) const noexcept { return has(key); }
    bool contains(std::string_view key) const noexcept { return has(key); }
    template <typename K, OtherIndex<K> = 0>
    bool contains(K index) const noexcept {
        return Keys::fitsIndex(index) && has(static_cast<std::int32_t>(index));
    }
    template <typename K, Refused<K> = 0>
    bool contains(K) const = delete;

    // Throw IndexOutOfBound when there is no such element.
    T& get(std::int32_t index) { return valueAt(index); }
    T& get(const char* key) { return valueAt(key); }
    T& get(std::string_view key) { return valueAt(key); }
    const T& get(std::int32_t index) const { return valueAt(index); }
    const T& get(const char* key) const { return valueAt(key); }
    const T& get(std::string_view key) const { return valueAt(key); }
    template <typename K, OtherIndex<K> = 0>
    T& get(K index) {
        return valueOf(locateIndex(index));
    }
    template <typename K, OtherIndex<K> = 0>
    const T& get(K index) const {
        return valueOf(locateIndex(index));
    }
    template <typename K, Refused<K> = 0>
    T& get(K) = delete;
    template <typename K, Refused<K> = 0>
    const T& get(K) const = delete;

    // The element's position, or end().
    iterator find(std::int32_t index) noexcept { return iterator(locate(index)); }
    iterator find(const char* key) noexcept { return iterator(locate(key)); }
    iterator find(std::string_view key) noexcept { return iterator(locate(key)); }
    const_iterator find(std::int32_t index) const noexcept { return const_iterator(locate(index)); }
    const_iterator find(const char* key) const noexcept { return const_iterator(locate(key)); }
    const_iterator find(std::string_view key) const noexcept { return const_iterator(locate(key)); }
    template <typename K, OtherIndex<K> = 0>
    iterator find(K index) noexcept {
        return iterator(locateIndex(index));
    }
    template <typename K, OtherIndex<K> = 0>
    const_iterator find(K index) const noexcept {
        return const_iterator(locateIndex(index));
    }
    template <typename K, Refused<K> = 0>
    iterator find(K) = delete;
    template <typename K, Refused<K> = 0>
    const_iterator find(K) const = delete;

    size_type size() const noexcept { return static_cast<size_type>(count); }
    [[nodiscard]] bool empty() const noexcept { return count == 0; }
    bool usesHashIndex() const noexcept { return hashIndexed; }
    // For tests and debugging, in O(n): null while the hash index agrees with the
    // list, else what it found broken first.
    const char* hashIndexFault() const noexcept {
        return hashIndex.fault(head, size(), hashIndexed);
    }
#if defined(ASSOC_ARRAY_TEST_HOOKS)
    void corruptHashIndexForTesting(int how) noexcept { hashIndex.corrupt(how, head); }
    std::uint64_t hashSeedForTesting() const noexcept { return hashIndex.seedTaken(); }
#endif

    // Linked elements only, newest first; iterating never touches the cursor.
    iterator begin() noexcept { return iterator(head); }
    iterator end() noexcept { return iterator(nullptr); }
    const_iterator begin() const noexcept { return const_iterator(head); }
    const_iterator end() const noexcept { return const_iterator(nullptr); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    // The same elements, index or key and value, in the same order; the mode and the
    // cursor do not count. Values compare with T's ==, pointers by address. Present
    // only when T has ==.
    template <typename U = T, typename = EqualityOf<U>>
    friend bool operator==(const AssocArray& a, const AssocArray& b) {
        return a.sameElements(b);
    }
    template <typename U = T, typename = EqualityOf<U>>
    friend bool operator!=(const AssocArray& a, const AssocArray& b) {
        return !a.sameElements(b);
    }

    // Every element in list order on one line, with no line end: an index as it is, a
    // key quoted with escapes, and the value as an element prints it, a text quoted
    // too: {["dob"] = "23-nov-1972", [7] = "Tolbern"}. Present only when T streams.
    template <typename Char, typename Traits, typename U = T,
              typename = decltype(std::declval<std::basic_ostream<Char, Traits>&>()
                                  << std::declval<const U&>())>
    friend std::basic_ostream<Char, Traits>& operator<<(std::basic_ostream<Char, Traits>& os,
                                                        const AssocArray& a) {
        os << '{';
        for (const Element<T>* e = a.head; e != nullptr; e = e->next) {
            if (e != a.head) os << ", ";
            os << '[';
            if (e->isIndex) {
                os << e->index;
            } else {
                Printer::quoted(os, e->key, std::strlen(e->key));
            }
            os << "] = ";
            Printer::value(os, e->value);
        }
        return os << '}';
    }

    // ---- modifiers ------------------------------------------------------------------

    void set(std::int32_t index, const T& value) { store(index, value); }
    void set(const char* key, const T& value) { store(key, value); }
    void set(std::string_view key, const T& value) { store(key, value); }
    // Throws std::out_of_range, changing nothing, beyond 32 bits.
    template <typename K, OtherIndex<K> = 0>
    void set(K index, const T& value) {
        store(Keys::writableIndex(index), value);
    }
    template <typename K, Refused<K> = 0>
    void set(K, const T&) = delete;
    // Moving: into a new element, or by move assignment into the one found.
    void set(std::int32_t index, T&& value) { store(index, std::move(value)); }
    void set(const char* key, T&& value) { store(key, std::move(value)); }
    void set(std::string_view key, T&& value) { store(key, std::move(value)); }
    template <typename K, OtherIndex<K> = 0>
    void set(K index, T&& value) {
        store(Keys::writableIndex(index), std::move(value));
    }

    // The value of the element, inserted at the front holding `initial` if missing:
    // one lookup, and no allocation when it is found.
    T& getOrInsert(std::int32_t index, const T& initial) { return foundOrInserted(index, initial); }
    T& getOrInsert(const char* key, const T& initial) { return foundOrInserted(key, initial); }
    T& getOrInsert(std::string_view key, const T& initial) { return foundOrInserted(key, initial); }
    // Throws std::out_of_range, changing nothing, beyond 32 bits.
    template <typename K, OtherIndex<K> = 0>
    T& getOrInsert(K index, const T& initial) {
        return foundOrInserted(Keys::writableIndex(index), initial);
    }
    template <typename K, Refused<K> = 0>
    T& getOrInsert(K, const T&) = delete;
    // Moves `initial` in only when it inserts: on a present key it is left as it was.
    T& getOrInsert(std::int32_t index, T&& initial) {
        return foundOrInserted(index, std::move(initial));
    }
    T& getOrInsert(const char* key, T&& initial) {
        return foundOrInserted(key, std::move(initial));
    }
    T& getOrInsert(std::string_view key, T&& initial) {
        return foundOrInserted(key, std::move(initial));
    }
    template <typename K, OtherIndex<K> = 0>
    T& getOrInsert(K index, T&& initial) {
        return foundOrInserted(Keys::writableIndex(index), std::move(initial));
    }

    // Inserts the element with its value made in its node as T(args...), if missing;
    // a present one is left as it was and nothing is made. The element's position,
    // and whether it was inserted.
    template <typename... Args>
    std::pair<iterator, bool> emplace(std::int32_t index, Args&&... args) {
        return positionOf(findOrInsert<false>(index, std::forward<Args>(args)...));
    }
    template <typename... Args>
    std::pair<iterator, bool> emplace(const char* key, Args&&... args) {
        return positionOf(findOrInsert<false>(key, std::forward<Args>(args)...));
    }
    template <typename... Args>
    std::pair<iterator, bool> emplace(std::string_view key, Args&&... args) {
        return positionOf(findOrInsert<false>(key, std::forward<Args>(args)...));
    }
    // Throws std::out_of_range, changing nothing, beyond 32 bits.
    template <typename K, OtherIndex<K> = 0, typename... Args>
    std::pair<iterator, bool> emplace(K index, Args&&... args) {
        return positionOf(
            findOrInsert<false>(Keys::writableIndex(index), std::forward<Args>(args)...));
    }
    template <typename K, Refused<K> = 0, typename... Args>
    std::pair<iterator, bool> emplace(K, Args&&...) = delete;

    // From now on, keeps a hash table over the elements, so that finding one by its
    // index or key costs the same at any size. Only a table is added: the list, its
    // order, the cursor and every result stay as they are. No-op when already on.
    void useHashIndex() {
        if (hashIndexed) return;
        hashIndex.indexAll(head, size());
        hashIndexed = true;
    }

    // With the hash index, makes or grows its table now so that n elements in all fit
    // without growth; never shrinks it. Without the index there is no table to size.
    void reserve(size_type n) {
        if (n > static_cast<size_type>(INT32_MAX)) {
            Failure::tooMany("reserve beyond INT32_MAX elements");
        }
        if (!hashIndexed || n == 0) return;
        hashIndex.reserve(head, size(), n);
    }

    // Releases every element, those kept for the cursor too; the cursor is left
    // before a walk. The mode stays, and the table if no larger than what was held
    // needed, so that clearing costs what the array held, not what it once held.
    void clear() noexcept {
        const std::size_t held = size();
        releaseAll();
        cursor = nullptr;
        count = 0;
        hashIndex.clear(held);
    }

    // ---- order ----------------------------------------------------------------------

    // Orders the linked elements by cmp(const Element<T>&, const Element<T>&), a strict
    // weak order, stably: a merge sort of the links in O(n log n) that allocates,
    // constructs, copies and moves nothing, so every pointer, reference and iterator
    // still addresses its element. cmp must not change the array. The cursor is reset
    // first, releasing what is kept for it. If cmp throws, the exception propagates
    // and every element is still linked, once, in an unspecified order.
    template <typename Compare>
    void sort(Compare cmp) {
        static_assert(
            std::is_invocable_r_v<bool, Compare&, const Element<T>&, const Element<T>&>,
            "AssocArray<T>::sort requires cmp(const Element<T>&, const Element<T>&) -> bool");
        static_assert(std::is_invocable_v<Compare&, Element<T>&&, Element<T>&&>,
                      "AssocArray<T>::sort's comparator must take its elements by const "
                      "reference: by value it would copy each one");
        reset();
        if (count < 2) return;
        if (hasTable()) {
            // The records follow the new order, whether cmp returns or throws.
            const auto rerecord = onExit([this]() noexcept { hashIndex.recordPredecessors(head); });
            mergeSort(cmp, [this](Element<T>* e) noexcept { hashIndex.recordOwnSlot(e); });
        } else {
            mergeSort(cmp, [](Element<T>*) noexcept {});
        }
    }

    // Reverses the order, so that a walk goes oldest first. The cursor is reset first.
    void reverse() noexcept {
        reset();
        if (hasTable()) {
            const std::uint32_t oldHeadSlot = hashIndex.beforeReverse(head);
            relinkReversed([this](Element<T>* e) noexcept { hashIndex.reversing(e); });
            hashIndex.afterReverse(oldHeadSlot);
        } else {
            relinkReversed([](Element<T>*) noexcept {});
        }
    }

    // ---- cursor ---------------------------------------------------------------------

    // Moves to the next element, newest first; false, without moving, at the end.
    bool next() noexcept {
        Element<T>* const left = cursor;
        if (left == nullptr) {
            cursor = head;
            return head != nullptr;
        }
        assert(left->owner == this && "the cursor stands on another array's element");
        assert((left->role != Element<T>::Role::kept || left == keptFirst) &&
               "the cursor stands on a removed element that it did not stand on");
        Element<T>* const following = left->next;
        if (following == nullptr) return false;
        cursor = following;
        if (left == keptFirst) releaseFirstKept(left, following);  // nothing can reach it now
        return true;
    }

    // Rewinds, so that the next walk starts at head.
    void reset() noexcept {
        releaseKept();
        cursor = nullptr;
    }

    // ---- removal --------------------------------------------------------------------

    // Unlinks the element of this string key; index elements are never candidates.
    void remove(const char* key) noexcept { removeText(key); }
    void remove(std::string_view key) noexcept { removeText(key); }
    // There is no removal by index; `remove(0)` would otherwise take 0 for a null key.
    template <typename K,
              std::enable_if_t<std::is_integral_v<K> || Keys::template refused<K>, int> = 0>
    void remove(K) = delete;

    // Unlinks head if it holds `value`; then, starting from the head that is left,
    // the first later element that does: at most two per call, and an element that
    // has just become head is not itself examined (on p, p, q, removeValue(p) leaves
    // p, q). Pointers compare by address, not by the text they point to. The argument
    // is a copy, made before anything changes.
    // cppcheck-suppress passedByValue ; a copy, so that removing cannot change it
    void removeValue(T value) noexcept(
        std::is_nothrow_invocable_r_v<bool, std::equal_to<>, const T&, const T&>) {
        static_assert(std::is_invocable_r_v<bool, std::equal_to<>, const T&, const T&>,
                      "AssocArray<T>::removeValue requires `a == b` for const T");
        const T& wanted = value;
        removeHeadThenFirst(
            [&wanted](const Element<T>& e) { return std::equal_to<>()(e.value, wanted); });
    }

    // Removes, in one pass, every element for which pred(const Element<T>&) is true,
    // and returns how many. pred must not call back into this array.
    template <typename Pred>
    size_type removeIf(Pred pred) noexcept(std::is_nothrow_invocable_v<Pred&, const Element<T>&>) {
        size_type removed = 0;
        for (Element<T>** at = &head; *at != nullptr;) {
            if (pred(static_cast<const Element<T>&>(**at))) {
                removeAt(*at);
                ++removed;
            } else {
                at = &(*at)->next;
            }
        }
        return removed;
    }

    // Precondition: pos is an element linked in this array. Debug builds assert on
    // end(), on another array's element and on one kept for the cursor; release
    // builds then change nothing and return end(). Constant with the hash index;
    // otherwise a walk to the element before pos.
    iterator erase(const_iterator pos) noexcept {
        const Element<T>* const node = pos.at;
        assert(node != nullptr && "erase of end()");
        assert((node == nullptr || node->owner == this) && "erase of another array's element");
        assert((node == nullptr || node->role != Element<T>::Role::kept) &&
               "erase of an element removed and kept for the cursor");
        // A kept node's old links may lead to elements released since.
        if (node == nullptr || node->role == Element<T>::Role::kept) return end();
        Element<T>** const link = linkTo(node);
        if (link == nullptr) return end();
        Element<T>* const after = node->next;
        removeAt(*link);
        return iterator(after);
    }
    iterator erase(iterator pos) noexcept { return erase(const_iterator(pos)); }

private:
    friend class Element<T>;

    // A made node not linked yet: released if what follows its making throws.
    struct NodeRelease {
        void operator()(Element<T>* node) const noexcept { NodeBlock::release(node); }
    };
    using NodeHolder = std::unique_ptr<Element<T>, NodeRelease>;

    // ---- what T needs ---------------------------------------------------------------

    // Checked where a member needs it, so that T may be incomplete until then. True
    // when a write (assign) or an insertion of T(args...) compiles; else it names what
    // T lacks, and the caller compiles nothing more.
    template <bool assign, typename... Args>
    static constexpr bool writable() {
        constexpr bool aValue =
            sizeof...(Args) == 1 &&
            (std::is_same_v<std::remove_cv_t<std::remove_reference_t<Args>>, T> && ...);
        constexpr bool moved = aValue && (std::is_rvalue_reference_v<Args&&> && ...) &&
                               !(std::is_const_v<std::remove_reference_t<Args>> && ...);
        if constexpr (!aValue) {
            static_assert(std::is_constructible_v<T, Args&&...>,
                          "AssocArray<T>::emplace requires T to be constructible from its "
                          "arguments");
            return std::is_constructible_v<T, Args&&...>;
        } else if constexpr (!moved) {
            static_assert(std::is_copy_constructible_v<T>,
                          "AssocArray<T> requires T to be copy-constructible");
            static_assert(!assign || std::is_copy_assignable_v<T>,
                          "AssocArray<T> requires T to be copy-assignable");
            return std::is_copy_constructible_v<T> && (!assign || std::is_copy_assignable_v<T>);
        } else {
            static_assert(std::is_move_constructible_v<T>,
                          "AssocArray<T> requires T to be copy-constructible, or "
                          "move-constructible to move a value in");
            static_assert(!assign || std::is_move_assignable_v<T>,
                          "AssocArray<T> requires T to be copy-assignable, or move-assignable "
                          "to move a value in");
            return std::is_move_constructible_v<T> && (!assign || std::is_move_assignable_v<T>);
        }
    }

    // A deep copy of other's elements, in order, into this empty array.
    void copyElements(const AssocArray& other) {
        Element<T>** tail = &head;
        for (const Element<T>* e = other.head; e != nullptr; e = e->next) {
            // Linked as made: if a later one throws, ~AssocArray releases it.
            *tail = NodeBlock::clone(this, *e).release();
            tail = &(*tail)->next;
            ++count;
        }
        if (other.hashIndexed) useHashIndex();
    }

    // ---- lookup ---------------------------------------------------------------------

    // A key form is an index, a key as the caller gave it (const char* or view), or a
    // Key that a handle made. Each member below goes to the table when there is one,
    // passing the key form as it came, so that the call is the member's last act; it
    // scans otherwise, comparing fingerprints.
    template <typename KeyForm>
    Element<T>* locate(const KeyForm& at) const noexcept {
        if (hasTable()) return nodeHashed(at);
        return scan(Keys::template of<true>(at));
    }

    // An integer key of another type: no element beyond 32 bits.
    template <typename K>
    Element<T>* locateIndex(K index) const noexcept {
        return Keys::fitsIndex(index) ? locate(static_cast<std::int32_t>(index)) : nullptr;
    }

    template <typename KeyForm>
    bool has(const KeyForm& at) const noexcept {
        return locate(at) != nullptr;
    }

    // Throws IndexOutOfBound when there is no such element.
    template <typename KeyForm>
    T& valueAt(const KeyForm& at) const {
        return valueOf(locate(at));
    }
    static T& valueOf(Element<T>* e) {
        if (e != nullptr) return e->value;
        Failure::missingElement();
    }

    // A string-keyed node's index is its fingerprint, which seldom equals an index
    // sought, so the kind is read only where the index agrees.
    Element<T>* scan(std::int32_t index) const noexcept {
        for (Element<T>* e = head; e != nullptr; e = e->next) {
            if (e->index == index && e->isIndex) return e;
        }
        return nullptr;
    }

    Element<T>* scan(const Key& key) const noexcept {
        if (!key.storable) return nullptr;
        Element<T>* e = head;
        while (e != nullptr && !Keys::matches(*e, key)) e = e->next;
        return e;
    }

    // What a write stores under: a key holding a NUL byte cannot be stored.
    static const Key& checked(const Key& key) {
        if (!key.storable) Failure::keyHoldsNul();
        return key;
    }
    static std::int32_t checked(std::int32_t index) noexcept { return index; }

    // ---- find or insert: one path under every write ---------------------------------

    // How the out-of-line path through the table takes an argument: a small trivial T
    // in registers, so that the inline caller need not put it in memory first; any
    // other T by rvalue reference to move it, else by const reference (moving a
    // trivially copyable T is copying it); anything else as it came.
    template <typename A, typename V = std::remove_cv_t<std::remove_reference_t<A>>>
    using Passed = std::conditional_t<
        !std::is_same_v<V, T>, A&&,
        std::conditional_t<!std::is_trivially_copyable_v<V>,
                           std::conditional_t<std::is_rvalue_reference_v<A&&>, T&&, const T&>,
                           std::conditional_t<sizeof(V) <= 2 * sizeof(void*), V, const T&>>>;

    // The element found, or one inserted at the front with T(args...) made in its node;
    // and whether it was inserted. A write (assign) updates the element found with its
    // one argument, copied or moved as it came. The lookup is the mode's: a scan
    // inline, or the table's steps out of line.
    template <bool assign, typename KeyForm, typename... Args>
    std::pair<Element<T>*, bool> findOrInsert(const KeyForm& at, Args&&... args) {
        if constexpr (!writable<assign, Args...>()) {
            return {nullptr, false};
        } else {
            // The scan laid out as the path that falls through, as the other members' are.
            if (ASSOC_ARRAY_EXPECT(!hasTable(), true)) {
                const auto key = checked(Keys::template of<true>(at));
                if (Element<T>* e = scan(key)) {
                    return whenFound<assign>(e, std::forward<Args>(args)...);
                }
                return {insert(key, std::forward<Args>(args)...), true};
            }
            return findOrInsertHashed<assign, KeyForm, Passed<Args>...>(
                at, std::forward<Args>(args)...);
        }
    }

    template <bool assign, typename... Args>
    static std::pair<Element<T>*, bool> whenFound(Element<T>* e, Args&&... args) {
        if constexpr (assign) {
            static_assert(sizeof...(Args) == 1, "a write has one value");
            ((e->value = std::forward<Args>(args)), ...);
        } else {
            (static_cast<void>(args), ...);
        }
        return {e, false};
    }

    // What a handle and set() write through. V is T, const or not.
    template <typename KeyForm, typename V>
    void store(const KeyForm& at, V&& value) {
        static_assert(std::is_same_v<std::remove_cv_t<std::remove_reference_t<V>>, T>);
        findOrInsert<true>(at, std::forward<V>(value));
    }

    template <typename KeyForm, typename V>
    T& foundOrInserted(const KeyForm& at, V&& initial) {
        return findOrInsert<false>(at, std::forward<V>(initial)).first->value;
    }

    static std::pair<iterator, bool> positionOf(std::pair<Element<T>*, bool> made) noexcept {
        return {iterator(made.first), made.second};
    }

    // An insertion found missing by a scan. Everything that may throw comes before
    // the link, which cannot. A full array is refused before the node is made, so that
    // an argument passed by rvalue is left as it came; and again after, since making
    // T may have inserted into this very array (and made its table).
    template <typename KeyForm, typename... Args>
    Element<T>* insert(const KeyForm& key, Args&&... args) {
        if (tableWanted()) {
            return insertIndexed<KeyForm, KeyForm, Passed<Args>...>(key, 0, false,
                                                                    std::forward<Args>(args)...);
        }
        refuseIfFull();
        NodeHolder node = NodeBlock::make(this, key, std::forward<Args>(args)...);
        if (ASSOC_ARRAY_EXPECT(count == INT32_MAX || tableWanted(), false)) {
            return attachRechecked(std::move(node), key);
        }
        return link(std::move(node));
    }

    void refuseIfFull() const {
        if (count == INT32_MAX) Failure::tooMany("too many elements");
    }

    // Whether an insertion goes into a table, made for it if need be.
    bool tableWanted() const noexcept { return hashIndexed && hashIndex.wanted(size() + 1); }

    // Into an indexed array. The memory a table needs to be made or to grow for the
    // node is allocated before the node is made and installed after, so that a failure
    // leaves both the table and an argument passed by rvalue as they were. If making T
    // inserted into this very array, the room is made again. A hash taken before stays
    // valid: the seed does not change while the mode is on. Out of line, as the
    // table's work is, so that a write that finds its element stays small.
    template <typename KeyForm, typename K, typename... In>
    ASSOC_ARRAY_OUT_OF_LINE Element<T>* insertIndexed(const K& key, std::uint64_t hash, bool hashed,
                                                      In... args) {
        refuseIfFull();
        typename HashIndex::Spare spare;
        const std::int32_t before = count;
        bool tabled = hashIndex.makeRoom(spare, head, size(), false);
        NodeHolder node =
            NodeBlock::make(this, Keys::template forNode<KeyForm>(key), std::forward<In>(args)...);
        if (ASSOC_ARRAY_EXPECT(count != before || spare.holds(), false)) {
            refuseIfFull();
            tabled = hashIndex.makeRoom(spare, head, size(), true);
        }
        if (!tabled) return link(std::move(node));
        return linkIndexed(std::move(node), hashed ? hash : hashIndex.hash(key));
    }

    // Room in the table having been made.
    Element<T>* linkIndexed(NodeHolder node, std::uint64_t hash) noexcept {
        Element<T>* const linked = link(std::move(node));
        hashIndex.linkedAtFront(linked, hash);
        return linked;
    }

    // Out of line, so that a scan's insertion stays as small as it was: a node whose
    // making inserted into this array up to its limit or its table's threshold. The
    // table's room is made now, which may allocate (the holder releases the node if
    // that throws).
    template <typename K>
    ASSOC_ARRAY_OUT_OF_LINE Element<T>* attachRechecked(NodeHolder node, const K& key) {
        refuseIfFull();
        typename HashIndex::Spare none;
        if (!hashIndex.makeRoom(none, head, size(), true)) return link(std::move(node));
        return linkIndexed(std::move(node), hashIndex.hash(key));
    }

    Element<T>* link(NodeHolder node) noexcept {
        Element<T>* const e = node.release();
        e->next = head != nullptr ? head : endLink;
        head = e;
        ++count;
        return e;
    }

    // ---- removal: detach, then retire -----------------------------------------------

    // Keys are unique, so the first match is the only one; removing at once also
    // means the key text, which may be the removed element's own, is read no more.
    template <typename Text>
    void removeText(Text text) noexcept {
        if (hasTable()) return removeHashed(text);
        const Key key = Keys::template of<true>(text);
        if (!key.storable) return;
        const auto matches = [&key](const Element<T>& e) { return Keys::matches(e, key); };
        if (Element<T>** link = firstLink(&head, matches)) removeAt(*link);
    }

    // The head if it matches, then the first later match; the new head is skipped.
    template <typename Match>
    void removeHeadThenFirst(Match match) {
        if (head != nullptr && match(*head)) removeAt(head);
        if (head == nullptr) return;
        if (Element<T>** link = firstLink(&head->next, match)) removeAt(*link);
    }

    // The link, from `from` on, that points at the first element match accepts; null
    // when there is none.
    template <typename Match>
    static Element<T>** firstLink(Element<T>** from, Match& match) {
        Element<T>** at = from;
        while (*at != nullptr && !match(static_cast<const Element<T>&>(**at))) at = &(*at)->next;
        return *at != nullptr ? at : nullptr;
    }

    // The link that points at node, or null when node is not linked here.
    Element<T>** linkTo(const Element<T>* node) noexcept {
        if (hasTable()) return hashIndex.holds(node) ? &linkBefore(node) : nullptr;
        const auto isNode = [node](const Element<T>& e) noexcept { return &e == node; };
        return firstLink(&head, isNode);
    }

    void removeAt(Element<T>*& link) noexcept { retire(detach(link)); }

    // Takes the element at link out of the list, and out of the table if there is one.
    Element<T>* detach(Element<T>*& link) noexcept {
        Element<T>* const node = link;
        if (hasTable()) hashIndex.unlinking(node);
        link = node->next;
        --count;
        return node;
    }

    // The kept chain's one rule: a detached element is kept while the cursor can
    // still walk onto it, and released otherwise.
    void retire(Element<T>* node) noexcept {
        if (node == cursor) {
            // A chain kept for a cursor since set elsewhere by hand is out of reach now.
            releaseKept();
            keptFirst = keptLast = node;
            node->role = Element<T>::Role::kept;
        } else if (keptFirst != nullptr && cursor == keptFirst && node == keptLast->next) {
            keptLast = node;  // the walk reaches it through the kept chain
            node->role = Element<T>::Role::kept;
        } else {
            NodeBlock::release(node);
        }
    }

    // ---- elements kept for the cursor ------------------------------------------------

    template <typename Visit>
    void forEachKept(Visit visit) noexcept {
        for (Element<T>* e = keptFirst; e != nullptr;) {
            Element<T>* const following = e == keptLast ? nullptr : e->next;
            visit(e);
            e = following;
        }
    }

    void releaseKept() noexcept {
        forEachKept(NodeBlock::release);
        keptFirst = keptLast = nullptr;
    }

    // Takes what next() has in registers, so that its loop reads keptFirst only once.
    void releaseFirstKept(Element<T>* first, Element<T>* following) noexcept {
        if (first == keptLast) {
            keptFirst = keptLast = nullptr;
        } else {
            keptFirst = following;
        }
        NodeBlock::release(first);
    }

    // ---- whole arrays ---------------------------------------------------------------

    // Releases the linked and the kept elements; the table stays as it is.
    void releaseAll() noexcept {
        releaseKept();
        while (head != nullptr) NodeBlock::release(std::exchange(head, head->next));
    }

    bool sameElements(const AssocArray& other) const {
        const Element<T>* x = head;
        const Element<T>* y = other.head;
        if (count != other.count) return false;
        for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
            // A string-keyed element's index is its key's fingerprint: equal for equal keys.
            if (x->isIndex != y->isIndex || x->index != y->index) return false;
            if (!x->isIndex && std::strcmp(x->key, y->key) != 0) return false;
            if (!(x->value == y->value)) return false;
        }
        return x == y;
    }

    // Every element names its array: taking them over is a walk.
    void claimElements() noexcept {
        for (Element<T>* e = head; e != nullptr; e = e->next) e->owner = this;
        forEachKept([this](Element<T>* e) { e->owner = this; });
    }

    // ---- relinking in place ---------------------------------------------------------------

    // One pass; the hook sees each node before its link changes.
    template <typename Hook>
    void relinkReversed(Hook hook) noexcept {
        Element<T>* reversed = endLink;
        for (Element<T>* e = head; e != nullptr;) {
            Element<T>* const following = e->next;
            hook(e);
            e->next = reversed;
            reversed = e;
            e = following;
        }
        head = reversed;
    }

    template <typename Action>
    static ScopeGuard<Action> onExit(Action action) noexcept {
        return ScopeGuard<Action>(std::move(action));
    }

    // A binary counter of sorted runs: bins[i] holds 2^i small runs, all earlier in the
    // list than those of the bins below it. Each element is taken from the list once,
    // and runs merge while they are small, so no run is walked to find the next. The
    // state lives in locals, which the compiler keeps in registers; if cmp throws, each
    // step links what it holds into one chain, and the chains are joined here. The
    // hook sees each node as it is taken from the list, in the old order.
    template <typename Compare, typename Hook>
    void mergeSort(Compare& cmp, Hook hook) {
        Element<T>* bins[32] = {};  // 2^31 small runs at most
        Element<T>* rest = std::exchange(head, nullptr);
        Element<T>* run = nullptr;  // the run on its way up, then the result
        auto relink = onExit([&]() noexcept {
            for (Element<T>* e = rest; e != nullptr; e = e->next) hook(e);
            Element<T>** end = &head;
            const auto append = [&end](Element<T>* chain) {
                *end = chain;
                while (*end != nullptr) end = &(*end)->next;
            };
            append(run);
            for (Element<T>* bin : bins) append(bin);
            append(rest);
        });
        for (;;) {
            takeRun(rest, run, cmp, hook);
            if (rest == nullptr) break;
            std::size_t i = 0;
            for (; bins[i] != nullptr; ++i) merge(std::exchange(bins[i], nullptr), run, cmp);
            bins[i] = std::exchange(run, nullptr);
        }
        // The last run merges upwards through every bin, as a carry would.
        std::size_t top = std::size(bins);
        while (top > 0 && bins[top - 1] == nullptr) --top;
        for (std::size_t i = 0; i + 1 < top; ++i) {
            if (bins[i] != nullptr) merge(std::exchange(bins[i], nullptr), run, cmp);
        }
        if (top > 0) merge(std::exchange(bins[top - 1], nullptr), run, cmp);
        relink.dismiss();
        head = run;
    }

    // Runs this short sort by insertion among pointers on the stack: its comparisons
    // branch more predictably than a merge's, and no node is written until it is done.
    static constexpr std::size_t smallRun = 8;

    // Takes up to smallRun elements from the front of rest, which holds one at least,
    // into run, sorted; an element moves before another only if it orders strictly
    // before, which keeps ties in order.
    template <typename Compare, typename Hook>
    void takeRun(Element<T>*& rest, Element<T>*& run, Compare& cmp, Hook& hook) {
        Element<T>* taken[smallRun];
        std::size_t n = 0;
        std::size_t at = 0;
        Element<T>* e = nullptr;
        auto relink = onExit([&]() noexcept {
            taken[at] = e;  // the gap the shifted elements left
            run = linkRun(taken, n + 1);
        });
        do {
            e = rest;
            hook(e);
            rest = rest->next;
            for (at = n; at > 0 && cmp(std::as_const(*e), std::as_const(*taken[at - 1])); --at) {
                taken[at] = taken[at - 1];
            }
            taken[at] = e;
        } while (++n < smallRun && rest != nullptr);
        relink.dismiss();
        run = linkRun(taken, n);
    }

    static Element<T>* linkRun(Element<T>* const* taken, std::size_t n) noexcept {
        for (std::size_t i = 1; i < n; ++i) taken[i - 1]->next = taken[i];
        taken[n - 1]->next = nullptr;
        return taken[0];
    }

    // Merges the run earlier, whose elements came first in the list, with the run in
    // later, into later; later's elements are taken only when they order strictly
    // before, which keeps ties in order. If cmp throws, later holds both, unordered.
    template <typename Compare>
    static void merge(Element<T>* earlier, Element<T>*& later, Compare& cmp) {
        Element<T>* a = earlier;
        Element<T>* b = later;
        if (b == nullptr) {
            later = a;
            return;
        }
        Element<T>* out = nullptr;
        Element<T>** tail = &out;
        auto relink = onExit([&]() noexcept {
            *tail = a;
            while (*tail != nullptr) tail = &(*tail)->next;
            *tail = b;
            later = out;
        });
        for (;;) {
            if (cmp(std::as_const(*b), std::as_const(*a))) {
                *tail = b;
                tail = &b->next;
                b = b->next;
                if (b == nullptr) break;
            } else {
                *tail = a;
                tail = &a->next;
                a = a->next;
                if (a == nullptr) break;
            }
        }
        relink.dismiss();
        *tail = a != nullptr ? a : b;
        later = out;
    }

    // ---- through the hash index ------------------------------------------------------
    //
    // Out of line, as is all the table's work, so that an array without a table keeps
    // its scans as small as they were. Each takes the key form as its caller got it, so
    // that the call can be that caller's last act.

    bool hasTable() const noexcept { return hashIndex.active(); }

    // The node of this key, or null: what every lookup through the table does.
    template <typename K>
    ASSOC_ARRAY_INLINE Element<T>* nodeAt(const K& key) const noexcept {
        if constexpr (std::is_same_v<K, Key>) {
            if (!key.storable) return nullptr;
        }
        return hashIndex.find(key, hashIndex.hash(key));
    }

    template <typename KeyForm>
    ASSOC_ARRAY_OUT_OF_LINE ASSOC_ARRAY_PURE Element<T>* nodeHashed(KeyForm at) const noexcept {
        return nodeAt(Keys::template of<false>(at));
    }

    template <bool assign, typename KeyForm, typename... In>
    ASSOC_ARRAY_OUT_OF_LINE std::pair<Element<T>*, bool> findOrInsertHashed(KeyForm at,
                                                                            In... args) {
        const auto key = checked(Keys::template of<false>(at));
        const std::uint64_t hash = hashIndex.hash(key);
        if (Element<T>* e = hashIndex.find(key, hash)) {
            return whenFound<assign>(e, std::forward<In>(args)...);
        }
        using K = std::remove_cv_t<decltype(key)>;
        return {insertIndexed<KeyForm, K, In...>(key, hash, true, std::forward<In>(args)...), true};
    }

    template <typename Text>
    ASSOC_ARRAY_OUT_OF_LINE void removeHashed(Text text) noexcept {
        if (Element<T>* e = nodeAt(Keys::template of<false>(text))) removeAt(linkBefore(e));
    }

    // The link that points at a linked node, from what the table records.
    Element<T>*& linkBefore(const Element<T>* node) noexcept {
        if (node == head) return head;
        return hashIndex.predecessor(node)->next;
    }
};

// ==== private machinery ================================================================

// Runs its action when it goes out of scope, unless dismissed: a repair after a throw
// is dismissed once its step is done. Built without exceptions nothing unwinds, so a
// repair compiles but never runs.
template <typename T>
template <typename Action>
class AssocArray<T>::ScopeGuard {
public:
    explicit ScopeGuard(Action a) noexcept : action(std::move(a)) {}
    // Neither copied nor moved: one guard, one run.
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() {
        if (armed) action();
    }
    void dismiss() noexcept { armed = false; }

private:
    Action action;
    bool armed = true;
};

// ---- key handling: every key form, read in one pass -----------------------------------

template <typename T>
class AssocArray<T>::Keys {
public:
    // Keys that would silently become an index (a character, a bool, a rounded
    // floating-point number) or a null text: every key-taking member refuses them.
    template <typename K>
    static constexpr bool isCharacter = std::is_same_v<K, char> || std::is_same_v<K, wchar_t> ||
#if defined(__cpp_char8_t)
                                        std::is_same_v<K, char8_t> ||
#endif
                                        std::is_same_v<K, char16_t> || std::is_same_v<K, char32_t>;
    template <typename K>
    static constexpr bool refused = std::is_same_v<K, std::nullptr_t> || std::is_same_v<K, bool> ||
                                    std::is_floating_point_v<K> || isCharacter<K>;

    // Integers std::is_integral does not count in strict ISO modes, which would
    // otherwise convert to std::int32_t silently.
#if defined(__SIZEOF_INT128__)
    __extension__ using Int128 = __int128;
    __extension__ using UInt128 = unsigned __int128;
    template <typename K>
    static constexpr bool isInt128 = std::is_same_v<K, Int128> || std::is_same_v<K, UInt128>;
#else
    template <typename K>
    static constexpr bool isInt128 = false;
#endif

    // Every other integer type, and unscoped enumerations by their value: an index
    // when std::int32_t holds the value, refused at run time otherwise, never
    // truncated. std::int32_t itself has overloads of its own, which test nothing.
    template <typename K>
    // cppcheck-suppress internalAstError ; its parser loses its way in the template arguments
    static constexpr bool otherIndex = (std::is_integral_v<K> || isInt128<K> ||
                                        (std::is_enum_v<K> &&
                                         std::is_convertible_v<K, long long>)) &&
                                       !refused<K> && !std::is_same_v<K, std::int32_t>;

    // Whether std::int32_t holds the value: it comes back from a round trip, with its
    // sign. Compared in its own type, so that no width is assumed.
    template <typename K>
    static bool fitsIndex(K k) noexcept {
        using V = typename Underlying<K>::type;
        if constexpr (sizeof(V) < sizeof(std::int32_t)) {
            static_cast<void>(k);  // every value fits
            return true;
        } else {
            const V v = static_cast<V>(k);
            const auto i = static_cast<std::int32_t>(v);
            const bool isSigned = static_cast<V>(-1) < static_cast<V>(0);
            return static_cast<V>(i) == v && (i >= 0 || isSigned);
        }
    }

    // What a write stores under: std::out_of_range, with nothing changed, when no
    // std::int32_t holds the value.
    template <typename K>
    static std::int32_t writableIndex(K k) {
        if (!fitsIndex(k)) Failure::indexBeyond32Bits();
        return static_cast<std::int32_t>(k);
    }

    // Every key form as a lookup takes it; fingerprinted for a scan, which compares
    // fingerprints, not for the table, which never does. An index and a handle's Key
    // are taken as they are.
    template <bool fingerprinted>
    static Key of(const char* text) noexcept {
        assert(text != nullptr && "a key must not be null");
        const std::size_t n = lengthOf(text);
        return {text, n, fingerprinted ? fingerprintOf(text, n) : 0, true};
    }
    template <bool fingerprinted>
    static Key of(std::string_view text) noexcept {
        const char* const at = text.empty() ? "" : text.data();
        const std::size_t n = text.size();
        return {at, n, fingerprinted ? fingerprintOf(at, n) : 0,
                std::memchr(at, '\0', n) == nullptr};
    }
    template <bool fingerprinted>
    static std::int32_t of(std::int32_t index) noexcept {
        return index;
    }
    template <bool fingerprinted>
    static const Key& of(const Key& key) noexcept {
        return key;
    }

    // The key of an element that has a text: a node, a handle or a copy.
    static Key ofElement(const Element<T>& e) noexcept {
        return {e.key, std::strlen(e.key), e.index, true};
    }

    // What a node is made of: a handle's Key brings its fingerprint; of a text, it is
    // taken only once a node is made, so that updates and hits never pay for it.
    template <typename KeyForm>
    static Key forNode(const Key& key) noexcept {
        if constexpr (std::is_same_v<KeyForm, Key>) {
            return key;
        } else {
            return {key.text, key.size, fingerprintOf(key.text, key.size), key.storable};
        }
    }
    template <typename KeyForm>
    static std::int32_t forNode(std::int32_t index) noexcept {
        return index;
    }

    // ---- matching ---------------------------------------------------------------------

    // In a scan. Only the byte comparison decides: equal fingerprints merely make a
    // candidate. Inline, since a candidate is almost always the match; the key holds
    // no NUL, so the loop stops at the end of a shorter text.
    static bool matches(const Element<T>& e, const Key& k) noexcept {
        // The fingerprint first, as it rejects nearly every node on its own.
        if (e.index != k.fingerprint || e.isIndex) return false;
        for (std::size_t i = 0; i < k.size; ++i) {
            if (e.key[i] != k.text[i]) return false;
        }
        return e.key[k.size] == '\0';
    }

    // In a table, whose tags have already rejected nearly every other node.
    static bool matchesInTable(const Element<T>& e, const Key& k) noexcept {
        return !e.isIndex && sameNodeText(e.key, k);
    }
    ASSOC_ARRAY_INLINE static bool matchesInTable(const Element<T>& e, std::int32_t i) noexcept {
        return e.isIndex && e.index == i;
    }

    // ---- texts ------------------------------------------------------------------------

    // A node's room for its text: the text and its NUL, in whole words.
    static constexpr std::size_t nodeTextRoom(std::size_t size) noexcept {
        return (size + 8) & ~std::size_t{7};
    }

    // `to` has nodeTextRoom(k.size) bytes: the text, padded with zeros to whole words,
    // so that sameNodeText may read it a word at a time.
    static char* placePadded(char* to, const Key& k) noexcept {
        std::memset(to + nodeTextRoom(k.size) - 8, 0, 8);
        return place(to, k);
    }

    // `to` has room for the text and its NUL.
    static char* place(char* to, const Key& k) noexcept {
        std::memcpy(to, k.text, k.size);
        to[k.size] = '\0';
        return to;
    }

    // ---- words ------------------------------------------------------------------------

    // Little-endian whatever the machine, so that every build agrees: a plain load
    // where the machine is, bytes put together elsewhere.
    static std::uint64_t loadWord(const char* text) noexcept { return load<std::uint64_t>(text); }
    static std::uint64_t loadHalfWord(const char* text) noexcept {
        return load<std::uint32_t>(text);
    }
    // What keys of fewer than eight bytes are read as: all of their bytes, in one word.
    ASSOC_ARRAY_INLINE static std::uint64_t shortWord(const char* text, std::size_t n) noexcept {
        if (n >= 4) return loadHalfWord(text) | loadHalfWord(text + n - 4) << 32;
        if (n == 0) return 0;
        return static_cast<std::uint64_t>(static_cast<unsigned char>(text[0])) << 16 |
               static_cast<std::uint64_t>(static_cast<unsigned char>(text[n / 2])) << 8 |
               static_cast<unsigned char>(text[n - 1]);
    }

    // The 128-bit product of a and b, its halves xored: every bit of each input moves
    // the upper half, and the lower half keeps what the upper one loses.
    ASSOC_ARRAY_INLINE static std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
        __extension__ using Wide = unsigned __int128;
        const Wide product = static_cast<Wide>(a) * b;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
        // The same product from four 32-bit ones, where there is no 128-bit type.
        const std::uint64_t low = 0xFFFFFFFFU;
        const std::uint64_t ll = (a & low) * (b & low);
        const std::uint64_t hl = (a >> 32) * (b & low);
        const std::uint64_t lh = (a & low) * (b >> 32);
        const std::uint64_t hh = (a >> 32) * (b >> 32);
        const std::uint64_t cross = (ll >> 32) + (hl & low) + lh;
        const std::uint64_t upper = hh + (hl >> 32) + (cross >> 32);
        return (cross << 32 | (ll & low)) ^ upper;
#endif
    }

private:
    template <typename K, bool = std::is_enum_v<K>>
    struct Underlying {
        using type = K;
    };
    template <typename K>
    struct Underlying<K, true> {
        using type = std::underlying_type_t<K>;
    };

    // ---- the fingerprint --------------------------------------------------------------
    //
    // Unseeded, equal across runs and word sizes, eight bytes a step. A 32-bit state
    // runs through the words, each folded in with one 64-bit multiply, so that the text
    // costs one dependent multiply per word rather than per byte; the last word
    // overlaps the one before it. A 32-bit state, chained word by word, lets tests and
    // benchmarks build sets of keys that share one.
    static constexpr std::uint64_t fingerprintK0 = 0x9E3779B97F4A7C15U;
    static constexpr std::uint64_t fingerprintK1 = 0xD6E8FEB86659FD93U;

    static std::uint32_t fingerprintStart(std::size_t size) noexcept {
        return 0x811C9DC5U ^ static_cast<std::uint32_t>(size);
    }
    static std::uint32_t fingerprintStep(std::uint32_t state, std::uint64_t word) noexcept {
        const std::uint64_t both = static_cast<std::uint64_t>(state) << 32 | state;
        return static_cast<std::uint32_t>(fold(word ^ both ^ fingerprintK0, fingerprintK1));
    }

    // Keys of up to 16 bytes, the common ones, take their one or two steps with no
    // loop, whose exit would be mispredicted on keys of mixed lengths.
    static std::int32_t fingerprintOf(const char* text, std::size_t n) noexcept {
        std::uint32_t state = fingerprintStart(n);
        if (n > 16) {
            for (std::size_t at = 0; at + 8 < n; at += 8) {
                state = fingerprintStep(state, loadWord(text + at));
            }
        } else if (n > 8) {
            state = fingerprintStep(state, loadWord(text));
        } else if (n < 8) {
            if (n > 0) state = fingerprintStep(state, shortWord(text, n));
            return static_cast<std::int32_t>(state);
        }
        return static_cast<std::int32_t>(fingerprintStep(state, loadWord(text + n - 8)));
    }

    // Short keys, the common ones, are measured inline: a call to strlen costs them
    // more than their bytes do.
    static std::size_t lengthOf(const char* text) noexcept {
        std::size_t n = 0;
        while (n < 16 && text[n] != '\0') ++n;
        return n < 16 ? n : std::strlen(text);
    }

    // A node's text is padded with zeros to whole words (placePadded), so its first
    // eight bytes can always be read, and each later word once the ones before it
    // matched: the shorter text's NUL ends the comparison before any read past the
    // node's padding. Keys of 4 to 15 bytes, the common ones, compare as four
    // overlapping 4-byte pieces, with no branch on their length.
    static bool sameNodeText(const char* a, const Key& k) noexcept {
        const char* const b = k.text;
        const std::size_t n = k.size;
        if (n - 4 < 12) {
            const std::size_t mid = (n >> 3) << 2;  // 0 below eight bytes, else 4
            if (!same<std::uint32_t>(a, b) || !same<std::uint32_t>(a + mid, b + mid)) {
                return false;
            }
            if (!same<std::uint32_t>(a + n - 4, b + n - 4) ||
                !same<std::uint32_t>(a + n - 4 - mid, b + n - 4 - mid)) {
                return false;
            }
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i) {
                if (a[i] != b[i]) return false;
            }
        } else {
            for (std::size_t i = 0; i + 8 < n; i += 8) {
                if (!same<std::uint64_t>(a + i, b + i)) return false;
            }
            if (!same<std::uint64_t>(a + n - 8, b + n - 8)) return false;
        }
        return a[n] == '\0';
    }

    // By loads, which compilers make single moves; a memcmp of a few bytes may stay a call.
    template <typename Word>
    static bool same(const char* a, const char* b) noexcept {
        Word x;
        Word y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return x == y;
    }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // g++ 12 at -O3 follows a constant short key into the branch for longer ones, where
    // it never goes, and warns of the load there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    template <typename Word>
    static std::uint64_t load(const char* text) noexcept {
        Word w;
        std::memcpy(&w, text, sizeof w);
        return w;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#else
    template <typename Word>
    static std::uint64_t load(const char* text) noexcept {
        std::uint64_t w = 0;
        for (std::size_t i = sizeof(Word); i-- > 0;) {
            w = w << 8 | static_cast<unsigned char>(text[i]);
        }
        return w;
    }
#endif
};

// ---- printing ---------------------------------------------------------------------------

// Keys, and values of text types, print as quoted strings with escapes, so that no two
// arrays print alike and a text that reads "(null)" is not a null pointer.
template <typename T>
class AssocArray<T>::Printer {
    template <typename Char, typename C>
    static constexpr bool isTextUnit =
        std::is_same_v<C, char> ||
        (std::is_same_v<Char, char> &&
         (std::is_same_v<C, signed char> || std::is_same_v<C, unsigned char>)) ||
        (std::is_same_v<Char, wchar_t> && std::is_same_v<C, wchar_t>);

    template <typename Char, typename V>
    struct IsString : std::false_type {};
    template <typename Char, typename Traits, typename Allocator>
    struct IsString<Char, std::basic_string<Char, Traits, Allocator>> : std::true_type {};
    template <typename Char, typename Traits>
    struct IsString<Char, std::basic_string_view<Char, Traits>> : std::true_type {};

public:
    // What a stream of Char writes as the text a pointer points to (a char* on any
    // stream, a signed or unsigned char* on a narrow one, a wchar_t* on a wide one).
    template <typename Char, typename V>
    static constexpr bool isTextPointer =
        std::is_pointer_v<V>&& isTextUnit<Char, std::remove_cv_t<std::remove_pointer_t<V>>>;

    template <typename Char, typename Traits, typename V>
    static void value(std::basic_ostream<Char, Traits>& os, const V& v) {
        if constexpr (isTextPointer<Char, V>) {
            if (v == nullptr) {
                os << "(null)";
            } else {
                quoted(os, v, lengthOf(v));
            }
        } else if constexpr (IsString<Char, V>::value) {
            quoted(os, v.data(), v.size());
        } else {
            os << v;
        }
    }

    // Between double quotes, with \" \\ \n \r \t, and \x and two lowercase hex
    // digits for every other unit below 0x20 and for 0x7F; every other unit as it is
    // (a byte on a wide stream as the wide unit of that value: the locale's widening
    // would fail on bytes from 0x80 up and stop the stream). Padded whole to the
    // stream's width, as a string is, and without allocating.
    template <typename Char, typename Traits, typename C>
    static void quoted(std::basic_ostream<Char, Traits>& os, const C* text, std::size_t n) {
        const std::streamsize width = os.width(0);
        const bool left = (os.flags() & std::ios_base::adjustfield) == std::ios_base::left;
        std::streamsize padding = 0;
        if (width > 0) {
            std::size_t length = 2;
            for (std::size_t i = 0; i != n; ++i) length += escapedLength(unitOf(text[i]));
            if (length < static_cast<std::size_t>(width)) {
                padding = width - static_cast<std::streamsize>(length);
            }
        }
        if (!left) pad(os, padding);
        os.put(static_cast<Char>('"'));
        const C* plain = text;  // the start of a run not written yet
        const C* const end = text + n;
        for (const C* at = text; at != end; ++at) {
            const auto unit = unitOf(*at);
            if (escapedLength(unit) == 1) continue;
            write(os, plain, at);
            plain = at + 1;
            os.put(static_cast<Char>('\\'));
            switch (unit) {
                case '"':
                case '\\':
                    os.put(static_cast<Char>(unit));
                    break;
                case '\n':
                    os.put(static_cast<Char>('n'));
                    break;
                case '\r':
                    os.put(static_cast<Char>('r'));
                    break;
                case '\t':
                    os.put(static_cast<Char>('t'));
                    break;
                default:
                    os.put(static_cast<Char>('x'));
                    os.put(static_cast<Char>(hexDigits[unit >> 4]));
                    os.put(static_cast<Char>(hexDigits[unit & 0xFU]));
            }
        }
        write(os, plain, end);
        os.put(static_cast<Char>('"'));
        if (left) pad(os, padding);
    }

private:
    static constexpr const char* hexDigits = "0123456789abcdef";

    template <typename C>
    static auto unitOf(C c) noexcept {
        return static_cast<std::make_unsigned_t<C>>(c);
    }

    template <typename Unit>
    static std::size_t escapedLength(Unit unit) noexcept {
        if (unit == '"' || unit == '\\' || unit == '\n' || unit == '\r' || unit == '\t') return 2;
        return unit < 0x20 || unit == 0x7F ? 4 : 1;
    }

    template <typename Char, typename Traits>
    static void pad(std::basic_ostream<Char, Traits>& os, std::streamsize n) {
        for (; n > 0; --n) os.put(os.fill());
    }

    // A run of units that print as they are: as one block where the stream's units
    // are the text's, one by one where they are not.
    template <typename Char, typename Traits, typename C>
    static void write(std::basic_ostream<Char, Traits>& os, const C* from, const C* to) {
        if constexpr (sizeof(C) == sizeof(Char)) {
            os.write(reinterpret_cast<const Char*>(from), to - from);
        } else {
            for (; from != to; ++from) os.put(static_cast<Char>(unitOf(*from)));
        }
    }

    template <typename C>
    static std::size_t lengthOf(const C* text) noexcept {
        if constexpr (sizeof(C) == 1) {
            return std::strlen(reinterpret_cast<const char*>(text));
        } else {
            return std::char_traits<C>::length(text);
        }
    }
};

// ---- the failure path -----------------------------------------------------------------

// Out of line and cold: building an exception would otherwise swell every caller. Each
// throws with its reason as the message (IndexOutOfBound carries none); built without
// exceptions, each calls ASSOC_ARRAY_FAILURE_HOOK with it instead.
template <typename T>
class AssocArray<T>::Failure {
public:
    [[noreturn]] ASSOC_ARRAY_COLD static void missingElement() {
        raise<IndexOutOfBound>("read of a missing element");
    }
    [[noreturn]] ASSOC_ARRAY_COLD static void indexBeyond32Bits() {
        raise<std::out_of_range>("write of an index beyond 32 bits");
    }
    [[noreturn]] ASSOC_ARRAY_COLD static void keyHoldsNul() {
        raise<std::invalid_argument>("key holds a NUL byte");
    }
    [[noreturn]] ASSOC_ARRAY_COLD static void nothingAddressed() {
        raise<std::logic_error>("write through a handle that addresses no element");
    }
    // More elements than a count or a table can hold.
    [[noreturn]] ASSOC_ARRAY_COLD static void tooMany(const char* reason) {
        raise<std::length_error>(reason);
    }

private:
    template <typename Error>
    [[noreturn]] static void raise(const char* reason) {
#if defined(__cpp_exceptions)
        if constexpr (std::is_empty_v<Error>) {
            static_cast<void>(reason);
            throw Error();
        } else {
            throw Error(reason);
        }
#else
        ASSOC_ARRAY_FAILURE_HOOK(reason);
        std::abort();
#endif
    }
};

// ---- node blocks ----------------------------------------------------------------------

// One block per node: the node, the hash index's record of its predecessor where the
// node has no room for it, and its key text in whole words. Made by make() and clone(),
// released by release(): nowhere else.
template <typename T>
class AssocArray<T>::NodeBlock {
public:
    template <typename... Args>
    static NodeHolder make(AssocArray* owner, std::int32_t index, Args&&... args) {
        NodeBlock block(0);
        return block.holding(::new (block.memory)
                                 Element<T>(typename Element<T>::AsNode(), owner, index, nullptr,
                                            true, std::forward<Args>(args)...));
    }

    template <typename... Args>
    static NodeHolder make(AssocArray* owner, const Key& key, Args&&... args) {
        NodeBlock block(Keys::nodeTextRoom(key.size));
        char* const text = Keys::placePadded(block.text(), key);
        return block.holding(::new (block.memory)
                                 Element<T>(typename Element<T>::AsNode(), owner, key.fingerprint,
                                            text, false, std::forward<Args>(args)...));
    }

    static NodeHolder clone(AssocArray* owner, const Element<T>& from) {
        return from.isIndex ? make(owner, from.index, from.value)
                            : make(owner, Keys::ofElement(from), from.value);
    }

    static void release(Element<T>* node) noexcept {
        node->~Element<T>();
        deallocate(node);
    }

    // Where a node's predecessor's slot is recorded: in the node's padding, or after it.
    static std::uint32_t& predecessorSlot(Element<T>* node) noexcept {
#if ASSOC_ARRAY_PREDECESSOR_SLOT_IN_NODE
        return node->predecessorSlot;
#else
        return *std::launder(
            reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(node) + sizeof(Element<T>)));
#endif
    }

private:
    // The memory of a node while it is made: released unless the node is complete.
    explicit NodeBlock(std::size_t textRoom)
        : memory(allocate(sizeof(Element<T>) + slotRoom + textRoom)) {
#if !ASSOC_ARRAY_PREDECESSOR_SLOT_IN_NODE
        ::new (static_cast<char*>(memory) + sizeof(Element<T>)) std::uint32_t(0);
#endif
    }
    NodeBlock(const NodeBlock&) = delete;
    NodeBlock& operator=(const NodeBlock&) = delete;
    ~NodeBlock() {
        if (memory != nullptr) deallocate(memory);
    }

    char* text() const noexcept {
        return static_cast<char*>(memory) + sizeof(Element<T>) + slotRoom;
    }

    // The node is complete: its holder owns the block from now on.
    NodeHolder holding(Element<T>* node) noexcept {
        memory = nullptr;
        return NodeHolder(node);
    }

    static constexpr std::size_t slotRoom =
        ASSOC_ARRAY_PREDECESSOR_SLOT_IN_NODE ? 0 : sizeof(std::uint32_t);

    static constexpr bool overAligned() {
        return alignof(Element<T>) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    }
    static void* allocate(std::size_t bytes) {
        if constexpr (overAligned()) {
            return ::operator new(bytes, std::align_val_t(alignof(Element<T>)));
        } else {
            return ::operator new(bytes);
        }
    }
    static void deallocate(void* block) noexcept {
        if constexpr (overAligned()) {
            ::operator delete(block, std::align_val_t(alignof(Element<T>)));
        } else {
            ::operator delete(block);
        }
    }

    void* memory;
};

// ---- the hash index -------------------------------------------------------------------
//
// Open addressing over a node pointer and a one-byte tag per slot, in one block: a
// tag is free, a tombstone, or seven bits of the slot's hash, so that a probe rejects
// nearly every other key without touching its node. Tags are compared a group at a
// time, sixteen with SSE2 and eight in a word elsewhere. Groups are aligned to their
// width, and a probe takes whole groups, triangularly, until one holds a free slot;
// so a group that holds a free slot has ended every probe that reached it since its
// table was last filled, and a removal there frees its slot. Elsewhere a removal
// leaves a tombstone, which insertions reuse. At most three quarters of the slots hold
// elements; once tombstones pass a sixteenth of the slots, the next insertion places
// every element again in the same block.
//
// No removal hashes anything: a linked node records, in its predecessorSlot, the slot of the
// element linked before it, so a node's own slot is in its successor's record (the
// oldest's in the table's), and its predecessor is in the slot it records. Only making
// a table, growing it and clearing its tombstones hash every key, once.
template <typename T>
class AssocArray<T>::HashIndex {
public:
    // Below this many elements a scan costs about what the table does, and making the
    // table costs a small array's build more than its lookups save.
    static constexpr std::size_t threshold = 20;

    HashIndex() noexcept = default;
    // A copied array indexes its own nodes under a seed of its own.
    HashIndex(const HashIndex&) = delete;
    HashIndex& operator=(const HashIndex&) = delete;
    // Arrays exchange their tables by swap(), which is all a move of an array needs.
    HashIndex(HashIndex&&) = delete;
    HashIndex& operator=(HashIndex&&) = delete;
    ~HashIndex() { ::operator delete(static_cast<void*>(nodes)); }

    void swap(HashIndex& other) noexcept {
        auto mine = std::tie(nodes, tags, mask, tombstones, oldest, seed);
        auto theirs = std::tie(other.nodes, other.tags, other.mask, other.tombstones, other.oldest,
                               other.seed);
        mine.swap(theirs);
    }

    bool active() const noexcept { return nodes != nullptr; }

    // Whether an indexed array of this many elements has a table or is to make one:
    // the one place the threshold is applied.
    bool wanted(std::size_t elements) const noexcept { return active() || elements >= threshold; }

    // ---- lookup -------------------------------------------------------------------------

    ASSOC_ARRAY_INLINE std::uint64_t hash(std::int32_t index) const noexcept {
        return finish(fold(seed ^ static_cast<std::uint32_t>(index), hashK0 ^ (seed >> 32)));
    }

    // The whole text under the seed, sixteen bytes a multiply: the fingerprint is
    // unseeded, so keys made to share one must not share a slot too. The seed is in
    // both factors, so no key text chosen in advance zeroes either. K is the Key of a
    // text, as Element makes it.
    template <typename K>
    ASSOC_ARRAY_INLINE std::uint64_t hash(const K& key) const noexcept {
        const char* const text = key.text;
        const std::size_t n = key.size;
        std::uint64_t h = seed ^ hashK1 ^ static_cast<std::uint64_t>(n) * hashK0;
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        if (n <= 16) {
            if (n >= 8) {
                a = word(text);
                b = word(text + n - 8);
            } else if (n >= 4) {
                a = Keys::loadHalfWord(text);
                b = Keys::loadHalfWord(text + n - 4);
            } else {
                a = Keys::shortWord(text, n);
            }
        } else {
            std::size_t at = 0;
            do {
                h = fold(word(text + at) ^ seed, word(text + at + 8) ^ h);
                at += 16;
            } while (n - at > 16);
            a = word(text + n - 16);
            b = word(text + n - 8);
        }
        return finish(fold(a ^ seed, b ^ h));
    }

    // The element at this index or key (a Key), given its hash; null when missing.
    template <typename K>
    ASSOC_ARRAY_INLINE Element<T>* find(const K& key, std::uint64_t h) const noexcept {
        const std::uint8_t tag = tagOf(h);
        // Insertions prefer the hash's own slot, so the node sought is most likely named
        // there: its line is fetched while the tags are, as its address waits on none.
        // (Fetching the node it names too would speed hits, but cost every miss a load.)
        ASSOC_ARRAY_PREFETCH(nodes + (static_cast<std::size_t>(h) & mask));
        for (Probe p(h, mask);; p.next()) {
            const Group g(tags + p.at);
            for (Slots s = g.matching(tag); s; s.dropLowest()) {
                Element<T>* const e = nodes[p.at + s.lowest()];
                if (Keys::matchesInTable(*e, key)) return e;
            }
            if (g.freeOnes()) return nullptr;
        }
    }

    // ---- following the list -------------------------------------------------------------

    // Memory for a table, allocated before what it is for and installed after, so that
    // a failure in between leaves the table as it was.
    class Spare {
    public:
        Spare() noexcept = default;
        Spare(const Spare&) = delete;  // one owner for the block
        Spare& operator=(const Spare&) = delete;
        ~Spare() {
            if (block != nullptr) ::operator delete(block);
        }

        bool holds() const noexcept { return block != nullptr; }

        // Memory for n slots, unless it holds that many already.
        void reserve(std::size_t n) {
            if (slots >= n) return;
            if (n > SIZE_MAX / (sizeof(Element<T>*) + 1)) Failure::tooMany("hash table too large");
            void* const fresh = ::operator new(n*(sizeof(Element<T>*) + 1));
            if (block != nullptr) ::operator delete(block);
            block = fresh;
            slots = n;
        }

    private:
        friend class HashIndex;
        void* block = nullptr;
        std::size_t slots = 0;
    };

    // Room for one more element of an indexed array of this many: whether the new node
    // goes into a table. A table to be made or grown takes its memory in the spare
    // (kept if it is large enough), and is installed only with `installNow`, once the
    // node is made; tombstones are cleared either way, which allocates nothing and
    // changes nothing a lookup sees. A throw leaves the index as it was.
    ASSOC_ARRAY_INLINE bool makeRoom(Spare& spare, Element<T>* list, std::size_t elements,
                                     bool installNow) {
        const std::size_t after = elements + 1;
        if (!wanted(after)) return false;
        if (!active() || after > maxElements(capacity())) {
            spare.reserve(capacityFor(after));
            if (installNow) install(spare, list);
        } else if (tombstones > capacity() / 16) {
            wipe();
            placeAll(list);
        }
        return true;
    }

    // After node was linked in front of the list, room having been made for it.
    void linkedAtFront(Element<T>* node, std::uint64_t h) noexcept {
        const std::size_t s = vacantSlot(h);
        if (tags[s] == tombstoneTag) --tombstones;
        tags[s] = tagOf(h);
        nodes[s] = node;
        ownSlotRecord(node) = static_cast<std::uint32_t>(s);
    }

    // Whether a node not kept for a cursor is linked in the list this table indexes:
    // the slot its successor (or the table, for the oldest) records holds it. Another
    // array's node records a slot of another table, which here may be vacated and still
    // name a released node whose block that node now has: hence the tag.
    bool holds(const Element<T>* node) const noexcept {
        const std::size_t s = ownSlot(node);
        return s <= mask && holdsNode(tags[s]) && nodes[s] == node;
    }

    // Precondition: node is linked and not the head.
    Element<T>* predecessor(const Element<T>* node) const noexcept { return nodes[record(node)]; }

    // Before node is unlinked: its slot is vacated, and its successor, if any, records
    // what node recorded. Never clears tombstones, never allocates.
    void unlinking(const Element<T>* node) noexcept {
        std::uint32_t& own = ownSlotRecord(node);
        const std::size_t s = own;
        own = record(node);  // meaningless if node was the head
        vacate(s);
    }

    // While the list is relinked, each node records its own slot, taken in the old
    // order before its links change; afterwards every node records its predecessor's
    // slot again. No key is hashed.
    void recordOwnSlot(Element<T>* e) noexcept {
        record(e) = static_cast<std::uint32_t>(ownSlot(e));
    }
    void recordPredecessors(Element<T>* list) noexcept {
        std::uint32_t before = 0;
        for (Element<T>* e = list; e != nullptr; e = e->next) {
            before = std::exchange(record(e), before);  // meaningless on the head, as ever
        }
        oldest = before;
    }

    // A reversal in one pass: a node's new predecessor is its old successor, whose slot
    // the node after that one records (the table, for the oldest); each is read before
    // it is rewritten. What beforeReverse returns goes to afterReverse.
    std::uint32_t beforeReverse(const Element<T>* list) const noexcept {
        return list != nullptr ? static_cast<std::uint32_t>(ownSlot(list)) : oldest;
    }
    void reversing(Element<T>* e) noexcept {
        if (e->next != nullptr) record(e) = static_cast<std::uint32_t>(ownSlot(e->next));
    }
    void afterReverse(std::uint32_t oldHeadSlot) noexcept { oldest = oldHeadSlot; }

    // ---- the table as a whole -----------------------------------------------------------

    // When the mode is turned on: a table for what is there, if it is enough.
    void indexAll(Element<T>* list, std::size_t elements) {
        if (elements >= threshold) rebuild(list, capacityFor(elements));
    }

    // Makes or grows the table so that n elements in all fit without growth; never
    // shrinks it.
    void reserve(Element<T>* list, std::size_t elements, std::size_t n) {
        const std::size_t wantedCapacity = capacityFor(std::max(n, elements));
        if (active() && wantedCapacity <= capacity()) return;
        rebuild(list, wantedCapacity);
    }

    // After the list was released: a table larger than what it held needed goes, so
    // that clearing costs what the array held, not what it once held. The seed stays.
    void clear(std::size_t held) noexcept {
        if (!active()) return;
        if (capacity() > capacityFor(held)) {
            ::operator delete(static_cast<void*>(std::exchange(nodes, nullptr)));
            tags = nullptr;
            mask = 0;
            tombstones = 0;
        } else {
            wipe();
        }
    }

    // Every invariant of the table against the list, in O(n): null when all hold,
    // else the first one broken. For tests and debugging; nothing calls it.
    const char* fault(const Element<T>* list, std::size_t elements, bool indexed) const noexcept {
        if (!active()) {
            return indexed && elements >= threshold ? "an indexed array this large has no table"
                                                    : nullptr;
        }
        if (!indexed) return "a table without the mode";
        if (elements > maxElements(capacity())) return "more elements than the table may hold";
        std::size_t full = 0;
        std::size_t dead = 0;
        for (std::size_t s = 0; s <= mask; ++s) {
            if (holdsNode(tags[s])) {
                ++full;
            } else if (tags[s] == tombstoneTag) {
                ++dead;
            } else if (tags[s] != freeTag) {
                return "a tag that is neither free, a tombstone nor a node's";
            }
        }
        if (full != elements) return "full slots and elements differ in number";
        if (dead != tombstones) return "tombstones and their count differ";
        // Insertions clear tombstones past a sixteenth of the slots, and removals turn
        // elements into tombstones, so no more than this is ever in use.
        if (full + dead > maxElements(capacity()) + capacity() / 16) {
            return "tombstones past their bound";
        }
        for (const Element<T>* e = list; e != nullptr; e = e->next) {
            const std::uint64_t h = hashOfNode(*e);
            const std::size_t s = slotOfNode(e, h);
            if (s == noSlot) return "a linked element its probe does not reach under its tag";
            if (s != ownSlot(e)) {
                return e->next != nullptr
                           ? "a record that names another slot than its predecessor's"
                           : "the oldest slot is not the oldest element's";
            }
        }
        return nullptr;
    }

#if defined(ASSOC_ARRAY_TEST_HOOKS)
    // Breaks one invariant of a table that holds two elements at least, for the tests
    // of fault().
    void corrupt(int how, Element<T>* list) noexcept {
        std::size_t s = 0;
        while (!holdsNode(tags[s])) ++s;
        std::size_t f = 0;
        while (tags[f] != freeTag) ++f;
        switch (how) {
            case 0:
                tags[s] ^= 1;
                break;  // another tag
            case 1:
                tags[f] = tombstoneTag;
                break;  // an uncounted tombstone
            case 2:
                ++tombstones;
                break;  // a count too high
            case 3:
                std::swap(tags[s], tags[f]);
                nodes[f] = nodes[s];
                break;  // moved away
            case 4:
                record(list->next) ^= 1;
                break;  // a wrong record
            case 5:
                oldest ^= 1;
                break;  // a wrong oldest
            default:
                tags[f] = 0x42;
                break;  // no valid tag
        }
    }
    std::uint64_t seedTaken() const noexcept { return seed; }
#endif

private:
    static constexpr std::uint8_t freeTag = 0;
    static constexpr std::uint8_t tombstoneTag = 1;  // a removed element's: probes go past it

    static std::uint8_t tagOf(std::uint64_t h) noexcept {
        return static_cast<std::uint8_t>(0x80U | h >> 57);
    }
    static bool holdsNode(std::uint8_t tag) noexcept { return (tag & 0x80U) != 0; }

    // ---- groups of tags -------------------------------------------------------------------

    // The slots of a group that a test picked, lowest first: one bit each with SSE2,
    // the top bit of each byte in a word.
    class Slots {
    public:
        explicit Slots(std::uint64_t picked) noexcept : bits(picked) {}
        explicit operator bool() const noexcept { return bits != 0; }
        std::size_t lowest() const noexcept { return lowestBit(bits) >> shift; }
        // The first at or after this slot of the group, going round: where an insertion
        // goes, so that a node sits at its hash's own slot whenever that was vacant.
        std::size_t lowestFrom(std::size_t slot) const noexcept {
            if (slot == 0) return lowest();
            const unsigned by = static_cast<unsigned>(slot) << shift;
            const Slots turned((bits >> by | bits << (groupBits - by)) & allBits);
            return (slot + turned.lowest()) & (groupBits / bitsPerSlot - 1);
        }
        void dropLowest() noexcept { bits &= bits - 1; }

    private:
        static constexpr unsigned shift = ASSOC_ARRAY_SSE2_GROUPS ? 0 : 3;
        static constexpr unsigned bitsPerSlot = 1U << shift;
        static constexpr unsigned groupBits = ASSOC_ARRAY_SSE2_GROUPS ? 16 : 64;
        static constexpr std::uint64_t allBits = ASSOC_ARRAY_SSE2_GROUPS ? 0xFFFFU : ~0ULL;
        static unsigned lowestBit(std::uint64_t x) noexcept {
#if defined(__GNUC__)
            return static_cast<unsigned>(__builtin_ctzll(x));
#else
            unsigned n = 0;
            for (; (x & 1U) == 0; x >>= 1) ++n;
            return n;
#endif
        }
        std::uint64_t bits;
    };

#if ASSOC_ARRAY_SSE2_GROUPS
    struct Group {
        static constexpr std::size_t width = 16;
        __m128i t;

        explicit Group(const std::uint8_t* at) noexcept
            : t(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))) {}
        Slots matching(std::uint8_t tag) const noexcept {
            return picked(_mm_cmpeq_epi8(t, _mm_set1_epi8(static_cast<char>(tag))));
        }
        Slots freeOnes() const noexcept { return picked(_mm_cmpeq_epi8(t, _mm_setzero_si128())); }
        // Free or a tombstone: the tags whose top bit is clear.
        Slots vacant() const noexcept {
            return Slots(~static_cast<std::uint64_t>(_mm_movemask_epi8(t)) & 0xFFFFU);
        }

    private:
        static Slots picked(__m128i bytes) noexcept {
            return Slots(static_cast<std::uint64_t>(_mm_movemask_epi8(bytes)));
        }
    };
#else
    // Eight tags in a word, tested bytewise without carries from one to the next.
    struct Group {
        static constexpr std::size_t width = 8;
        static constexpr std::uint64_t lows = 0x0101010101010101U;
        static constexpr std::uint64_t highs = 0x8080808080808080U;
        std::uint64_t t;

        explicit Group(const std::uint8_t* at) noexcept : t(0) {
            std::memcpy(&t, at, sizeof t);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            t = __builtin_bswap64(t);  // slot i in byte i from the bottom
#endif
        }
        Slots matching(std::uint8_t tag) const noexcept { return zeroBytes(t ^ (lows * tag)); }
        // Tag 0: top bit clear, and not a tombstone's bottom bit.
        Slots freeOnes() const noexcept { return Slots(~t & ~(t << 7) & highs); }
        Slots vacant() const noexcept { return Slots(~t & highs); }

    private:
        static Slots zeroBytes(std::uint64_t x) noexcept {
            return Slots(~(((x & ~highs) + ~highs) | x) & highs);
        }
    };
#endif

    // Whole groups from the one the hash picks, triangularly: with a power of two of
    // groups, every one is visited before any twice.
    struct Probe {
        std::size_t at;  // the first slot of the group
        std::size_t step;
        std::size_t m;

        Probe(std::uint64_t h, std::size_t tableMask) noexcept
            : at(static_cast<std::size_t>(h) & tableMask & ~(Group::width - 1)),
              step(0),
              m(tableMask) {}
        void next() noexcept {
            step += Group::width;
            at = (at + step) & m;
        }
    };

    // ---- slots ------------------------------------------------------------------------------

    std::size_t capacity() const noexcept { return mask + 1; }

    static std::size_t maxElements(std::size_t slots) noexcept { return slots - slots / 4; }

    // The smallest table that holds this many elements (at most INT32_MAX + 1).
    static std::size_t capacityFor(std::size_t elements) noexcept {
        std::size_t slots = 16;
        while (maxElements(slots) < elements && slots <= SIZE_MAX / 4) slots *= 2;
        return slots;
    }

    // The predecessor's slot, recorded in each linked node but the head.
    static std::uint32_t& record(Element<T>* e) noexcept { return NodeBlock::predecessorSlot(e); }
    static std::uint32_t record(const Element<T>* e) noexcept {
        return record(const_cast<Element<T>*>(e));
    }

    // What records a linked node's own slot: its successor, or the table for the oldest.
    std::uint32_t& ownSlotRecord(const Element<T>* e) noexcept {
        return e->next != nullptr ? record(e->next) : oldest;
    }
    std::size_t ownSlot(const Element<T>* e) const noexcept {
        return e->next != nullptr ? record(e->next) : oldest;
    }

    // The first slot of this hash's probe that holds no element.
    std::size_t vacantSlot(std::uint64_t h) const noexcept {
        const std::size_t home = static_cast<std::size_t>(h) & mask & (Group::width - 1);
        Probe p(h, mask);
        if (const Slots s = Group(tags + p.at).vacant()) return p.at + s.lowestFrom(home);
        for (p.next();; p.next()) {
            if (const Slots s = Group(tags + p.at).vacant()) return p.at + s.lowest();
        }
    }

    // A slot whose group holds a free slot ended every probe that reached it, so
    // freeing it cuts none short.
    void vacate(std::size_t s) noexcept {
        if (Group(tags + (s & ~(Group::width - 1))).freeOnes()) {
            tags[s] = freeTag;
        } else {
            tags[s] = tombstoneTag;
            ++tombstones;
        }
    }

    void wipe() noexcept {
        std::memset(tags, freeTag, capacity());
        tombstones = 0;
    }

    // A new block of this many slots, with every linked node placed in it; the old one
    // is released only once the new one is made.
    void rebuild(Element<T>* list, std::size_t slots) {
        Spare spare;
        spare.reserve(slots);
        install(spare, list);
    }

    void install(Spare& spare, Element<T>* list) noexcept {
        ::operator delete(static_cast<void*>(nodes));
        nodes = static_cast<Element<T>**>(std::exchange(spare.block, nullptr));
        tags = reinterpret_cast<std::uint8_t*>(nodes + spare.slots);
        mask = spare.slots - 1;
        if (seed == 0) seed = freshSeed();
        wipe();
        placeAll(list);
    }

    // Into a table with no element in it, every linked node, hashed once.
    void placeAll(Element<T>* list) noexcept {
        std::uint32_t before = 0;
        for (Element<T>* e = list; e != nullptr; e = e->next) {
            const std::uint64_t h = hashOfNode(*e);
            const std::size_t s = vacantSlot(h);
            tags[s] = tagOf(h);
            nodes[s] = e;
            if (e != list) record(e) = before;
            before = static_cast<std::uint32_t>(s);
        }
        oldest = before;
    }

    std::uint64_t hashOfNode(const Element<T>& e) const noexcept {
        return e.isIndex ? hash(e.index) : hash(Keys::ofElement(e));
    }

    // The slot that holds e along its probe, or noSlot.
    std::size_t slotOfNode(const Element<T>* e, std::uint64_t h) const noexcept {
        const std::uint8_t tag = tagOf(h);
        for (Probe p(h, mask);; p.next()) {
            const Group g(tags + p.at);
            for (Slots s = g.matching(tag); s; s.dropLowest()) {
                if (nodes[p.at + s.lowest()] == e) return p.at + s.lowest();
            }
            if (g.freeOnes()) return noSlot;
        }
    }
    static constexpr std::size_t noSlot = SIZE_MAX;

    // ---- hashing ------------------------------------------------------------------------

    // Per array, and taken with its first table, so that an indexed array that never
    // grows one reads no clock, and keys chosen in advance to collide in one array's
    // table are unlikely to collide in another's. Never 0, which means none taken.
    std::uint64_t freshSeed() const noexcept {
#if defined(ASSOC_ARRAY_HASH_SEED)
        return static_cast<std::uint64_t>(ASSOC_ARRAY_HASH_SEED) | 1U;
#else
        const auto where = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
        const auto when =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return (fold(where ^ hashK0, when ^ hashK1) ^ when) | 1U;
#endif
    }

    static constexpr std::uint64_t hashK0 = 0x9E3779B97F4A7C15U;
    static constexpr std::uint64_t hashK1 = 0xD6E8FEB86659FD93U;

    ASSOC_ARRAY_INLINE static std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
        return Keys::fold(a, b);
    }

    // One more multiply, by a constant, and a shift: a fold alone leaves some output
    // bits tied to single input bits, in the low bits that pick a slot among them.
    ASSOC_ARRAY_INLINE static std::uint64_t finish(std::uint64_t folded) noexcept {
        const std::uint64_t mixed = folded * hashK0;
        return mixed ^ mixed >> 32;
    }

    static std::uint64_t word(const char* text) noexcept { return Keys::loadWord(text); }

    Element<T>** nodes = nullptr;  // null while there is no table
    std::uint8_t* tags = nullptr;  // in the same block, after the nodes
    std::size_t mask = 0;          // slots - 1
    std::size_t tombstones = 0;
    std::uint32_t oldest = 0;  // the oldest element's slot, which no successor records
    std::uint64_t seed = 0;    // taken with the first table; 0 until then
};

// A forward iterator over the linked elements, newest first.
template <typename T>
template <bool Const>
class AssocArray<T>::Iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Element<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const Element<T>*, Element<T>*>;
    using reference = std::conditional_t<Const, const Element<T>&, Element<T>&>;

    Iterator() noexcept = default;

    // A mutable iterator converts to a const one, not the other way round.
    template <bool WasConst, std::enable_if_t<Const && !WasConst, int> = 0>
    Iterator(const Iterator<WasConst>& other) noexcept  // NOLINT(google-explicit-constructor)
        : at(other.at) {}

    reference operator*() const noexcept { return *at; }
    pointer operator->() const noexcept { return at; }

    Iterator& operator++() noexcept {
        at = at->next;
        return *this;
    }
    Iterator operator++(int) noexcept {
        Iterator was = *this;
        at = at->next;
        return was;
    }

    friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.at == b.at; }
    friend bool operator!=(const Iterator& a, const Iterator& b) noexcept { return a.at != b.at; }

private:
    friend class AssocArray<T>;
    friend class Iterator<!Const>;
    explicit Iterator(pointer e) noexcept : at(e) {}

    pointer at = nullptr;
};

#undef ASSOC_ARRAY_COLD
#undef ASSOC_ARRAY_OUT_OF_LINE
#undef ASSOC_ARRAY_PURE
#undef ASSOC_ARRAY_INLINE
#undef ASSOC_ARRAY_PREFETCH
#undef ASSOC_ARRAY_EXPECT
#undef ASSOC_ARRAY_PREDECESSOR_SLOT_IN_NODE
#undef ASSOC_ARRAY_SSE2_GROUPS

#endif  // CONTAINER_ASSOC_ARRAY_HPP
