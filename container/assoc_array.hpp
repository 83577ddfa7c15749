// AssocArray: a linked associative array addressed by integer index or by string key.
// SPDX-License-Identifier: MIT
#ifndef CONTAINER_ASSOC_ARRAY_HPP
#define CONTAINER_ASSOC_ARRAY_HPP

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

// Thrown by value by every read that finds no element; carries nothing.
class IndexOutOfBound {};

template <typename T>
class AssocArray;

// One record in two roles: a node linked into an AssocArray, and the handle that
// AssocArray::operator[] returns. A handle holds no value of its own: reading it
// looks the element up again, writing it inserts or updates through the array.
// A node used as a handle (`*a.cursor`) does the same through its owner.
template <typename T>
class Element {
public:
    Element* next;
    std::int32_t index;  // on a string-keyed element: the fingerprint of its key
    char* key;           // the element's own copy of its key text; null on index elements
    bool isIndex;
    T value;
    AssocArray<T>* owner;

    // ---- construction and copy ----------------------------------------------------

    explicit Element(AssocArray<T>* array) noexcept(std::is_nothrow_default_constructible_v<T>)
        : next(nullptr), index(0), key(nullptr), isIndex(false), value(), owner(array) {}

    Element(AssocArray<T>* array,
            std::int32_t i) noexcept(std::is_nothrow_default_constructible_v<T>)
        : Element(array) {
        index = i;
        isIndex = true;
    }

    // Precondition: text is not null.
    Element(AssocArray<T>* array, const char* text) : Element(array, keyOf(text)) {}

    // A copy is a handle to the same element, with a key text of its own and no link.
    Element(const Element& other) : Element(other.owner) {
        index = other.index;
        isIndex = other.isIndex;
        value = other.value;
        if (other.key != nullptr) key = copyText(other.ownKey());
    }

    // Assignment between handles writes through, as a reference would: it reads
    // `other` first, so nothing is written when that read throws. No move members:
    // a moved-from handle would have lost the key it addresses.
    Element& operator=(const Element& other) {  // NOLINT(bugprone-unhandled-self-assignment)
        // Through our own conversion: a T constructible from anything (std::any)
        // would otherwise take the handle itself.
        const T v = other.operator T();
        return *this = v;
    }

    // A node's text lives in the node's own block and is cleared before this runs.
    ~Element() { delete[] key; }

    // ---- access ---------------------------------------------------------------------

    // Throws IndexOutOfBound when the element is missing.
    operator T() const {
        return isIndex ? owner->get(index) : owner->valueOf(owner->find(ownKey()));
    }

    // ---- modifiers ------------------------------------------------------------------

    // Inserts the element at the front of the array, or updates it in place.
    Element& operator=(const T& v) {
        if (isIndex) {
            owner->set(index, v);
        } else {
            owner->store(ownKey(), v);
        }
        return *this;
    }

private:
    friend class AssocArray<T>;

    // ---- key handling: every key form becomes a Key, read in one pass -------------

    struct Key {
        const char* text;  // not NUL-terminated when it comes from a view
        std::size_t size;
        std::int32_t print;  // the fingerprint a node of this key holds in `index`
        bool storable;       // false when the text holds a NUL byte: no element has it
    };

    // FNV-1a: one xor and one multiply per byte, no setup or finish, so short keys
    // (the common case) cost least, and every byte counts.
    static constexpr std::uint32_t printBasis = 2166136261U;
    static constexpr std::uint32_t printPrime = 16777619U;

    static std::uint32_t mix(std::uint32_t print, char c) noexcept {
        return (print ^ static_cast<unsigned char>(c)) * printPrime;
    }

    static Key keyOf(const char* text) noexcept {
        assert(text != nullptr && "a key must not be null");
        std::uint32_t print = printBasis;
        const char* end = text;
        for (; *end != '\0'; ++end) print = mix(print, *end);
        return {text, static_cast<std::size_t>(end - text), static_cast<std::int32_t>(print), true};
    }

    static Key keyOf(std::string_view text) noexcept {
        std::uint32_t print = printBasis;
        bool storable = true;
        for (const char c : text) {
            storable &= c != '\0';
            print = mix(print, c);
        }
        return {text.empty() ? "" : text.data(), text.size(), static_cast<std::int32_t>(print),
                storable};
    }

    // Only the byte comparison decides: equal fingerprints merely make a candidate.
    // Inline, since a candidate is almost always the match; the key holds no NUL, so
    // the loop stops at the end of a shorter text.
    static bool matches(const Element& e, const Key& k) noexcept {
        // The fingerprint first, as it rejects nearly every node on its own.
        if (e.index != k.print || e.isIndex) return false;
        for (std::size_t i = 0; i < k.size; ++i) {
            if (e.key[i] != k.text[i]) return false;
        }
        return e.key[k.size] == '\0';
    }

    static bool matches(const Element& e, std::int32_t i) noexcept {
        // Both tests without a branch: a string-keyed element's index never decides.
        return static_cast<bool>(static_cast<int>(e.index == i) & static_cast<int>(e.isIndex));
    }

    Key ownKey() const noexcept { return {key, std::strlen(key), index, true}; }

    Element(AssocArray<T>* array, const Key& k) : Element(array) {
        key = copyText(k);
        index = k.print;
    }

    static char* copyText(const Key& k) { return placeText(new char[k.size + 1], k); }

    // `to` has room for the text and its NUL.
    static char* placeText(char* to, const Key& k) noexcept {
        std::memcpy(to, k.text, k.size);
        to[k.size] = '\0';
        return to;
    }

    // A node, built by its array in a block that also holds its key text.
    Element(AssocArray<T>* array, std::int32_t i, char* text, bool byIndex, const T& v)
        : next(nullptr), index(i), key(text), isIndex(byIndex), value(v), owner(array) {}
};

// An associative array of T, addressed by 32-bit index or by NUL-terminated string
// key, both kinds side by side. Elements form a singly linked list, newest first;
// an index and a key never address the same element, and keys compare byte for
// byte. Key arguments may be const char*, std::string or std::string_view.
//
// T must be default-constructible, copy-constructible and copy-assignable (checked
// at compile time), and removeValue needs `a == b` on const T. Pointer values are
// stored, never owned. A const char* key must not be null (asserted in debug
// builds); a key holding a NUL byte can be looked up (it finds nothing) but not
// stored.
//
// Exceptions: a read of a missing element throws IndexOutOfBound and changes
// nothing; storing a key that holds a NUL byte throws std::invalid_argument and
// changes nothing. Built without exceptions, both call std::abort() instead. An
// insertion gives the strong guarantee: if allocation or T's copy throws, the array
// is as it was and nothing leaks. An update in place is as safe as T's assignment.
// Copy construction and copy assignment are strong as well. Lookups, iteration,
// the cursor, removals, clear, moves and destruction never throw for a T whose
// comparison and destructor do not.
//
// Cursor and iterators: insertions and removals never move the cursor, and never
// reorder. An element removed while the cursor can still walk onto it (the cursor
// stands on it, or on removed elements whose old links lead to it) is kept until
// the cursor moves past it, reset() or clear(), so the walk goes on along its old
// links; any other removed element is released at once. An insertion invalidates no
// iterator; a removal invalidates only the iterators to the elements it removes.
//
// Complexity: every lookup and every write is a linear scan from the newest
// element, comparing a fingerprint per string-keyed node and the text only where
// fingerprints agree; an insertion then links at the front in constant time. A
// removal scans once; next(), reset(), size() and empty() are constant (reset()
// up to releasing the elements kept for the cursor). Copy and clear are linear.
template <typename T>
class AssocArray {
    static_assert(std::is_default_constructible_v<T>,
                  "AssocArray<T> requires T to be default-constructible");
    static_assert(std::is_copy_constructible_v<T>,
                  "AssocArray<T> requires T to be copy-constructible");
    static_assert(std::is_copy_assignable_v<T>, "AssocArray<T> requires T to be copy-assignable");

    using Key = typename Element<T>::Key;

    template <bool Const>
    class Iterator;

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
          keptLast(nullptr) {}

    // A deep copy in the same order; the copy's cursor starts before its walk.
    AssocArray(const AssocArray& other) : AssocArray() {
        Element<T>** tail = &head;
        for (const Element<T>* e = other.head; e != nullptr; e = e->next) {
            *tail = cloneNode(*e);  // linked as made: if a later one throws, ~AssocArray frees it
            tail = &(*tail)->next;
            ++count;
        }
    }

    // Takes every element, the cursor's place and what is kept for it; `other` is
    // left empty and usable.
    AssocArray(AssocArray&& other) noexcept : AssocArray() { adopt(other); }

    AssocArray& operator=(const AssocArray& other) {
        if (this != &other) *this = AssocArray(other);
        return *this;
    }

    // endLink is null for life, so moving leaves it be.
    // cppcheck-suppress operatorEqVarError
    AssocArray& operator=(AssocArray&& other) noexcept {
        if (this != &other) {
            clear();
            adopt(other);
        }
        return *this;
    }

    ~AssocArray() { clear(); }

    // ---- access ---------------------------------------------------------------------

    // Never looks up or changes anything: the handle does, when read or written.
    Element<T> operator[](std::int32_t index) { return Element<T>(this, index); }
    // Precondition: key is not null. The handle copies the key text.
    Element<T> operator[](const char* key) { return Element<T>(this, key); }
    // Throws std::invalid_argument when the key holds a NUL byte.
    Element<T> operator[](std::string_view key) { return Element<T>(this, storableKey(key)); }
    Element<T> operator[](std::nullptr_t) = delete;

    bool contains(std::int32_t index) const noexcept { return find(index) != nullptr; }
    bool contains(const char* key) const noexcept {
        return find(Element<T>::keyOf(key)) != nullptr;
    }
    bool contains(std::string_view key) const noexcept {
        return find(Element<T>::keyOf(key)) != nullptr;
    }

    // Throw IndexOutOfBound when there is no such element.
    T& get(std::int32_t index) { return valueOf(find(index)); }
    T& get(const char* key) { return valueOf(find(Element<T>::keyOf(key))); }
    T& get(std::string_view key) { return valueOf(find(Element<T>::keyOf(key))); }
    const T& get(std::int32_t index) const { return valueOf(find(index)); }
    const T& get(const char* key) const { return valueOf(find(Element<T>::keyOf(key))); }
    const T& get(std::string_view key) const { return valueOf(find(Element<T>::keyOf(key))); }

    size_type size() const noexcept { return static_cast<size_type>(count); }
    [[nodiscard]] bool empty() const noexcept { return count == 0; }

    // Linked elements only, newest first; iterating never touches the cursor.
    iterator begin() noexcept { return iterator(head); }
    iterator end() noexcept { return iterator(nullptr); }
    const_iterator begin() const noexcept { return const_iterator(head); }
    const_iterator end() const noexcept { return const_iterator(nullptr); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    // ---- modifiers ------------------------------------------------------------------

    void set(std::int32_t index, const T& value) { store(index, value); }
    void set(const char* key, const T& value) { store(Element<T>::keyOf(key), value); }
    void set(std::string_view key, const T& value) { store(storableKey(key), value); }

    // The value of the element, inserted at the front holding `initial` if missing:
    // one scan, and no allocation when it is found.
    T& getOrInsert(std::int32_t index, const T& initial) { return findOrInsert(index, initial); }
    T& getOrInsert(const char* key, const T& initial) {
        return findOrInsert(Element<T>::keyOf(key), initial);
    }
    T& getOrInsert(std::string_view key, const T& initial) {
        return findOrInsert(storableKey(key), initial);
    }

    // Releases every element, those kept for the cursor too; the cursor is left
    // before a walk.
    void clear() noexcept {
        releaseKept();
        while (head != nullptr) destroyNode(std::exchange(head, head->next));
        cursor = nullptr;
        count = 0;
    }

    // ---- cursor ---------------------------------------------------------------------

    // Moves to the next element, newest first; false, without moving, at the end.
    bool next() noexcept {
        Element<T>* const left = cursor;
        if (left == nullptr) {
            cursor = head;
            return head != nullptr;
        }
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
    void remove(const char* key) noexcept { removeKey(Element<T>::keyOf(key)); }
    void remove(std::string_view key) noexcept { removeKey(Element<T>::keyOf(key)); }
    void remove(std::nullptr_t) = delete;
    // There is no removal by index; `remove(0)` would otherwise take 0 for a null key.
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    void remove(Integer) = delete;

    // Unlinks head if it holds `value`, then the first later element that does: at
    // most two per call. Pointers compare by address, not by the text they point to.
    void removeValue(T value) noexcept(
        std::is_nothrow_invocable_r_v<bool, std::equal_to<>, const T&, const T&>) {
        static_assert(std::is_invocable_r_v<bool, std::equal_to<>, const T&, const T&>,
                      "AssocArray<T>::removeValue requires `a == b` for const T");
        const T& wanted = value;
        removeTwo([&wanted](const Element<T>& e) { return std::equal_to<>()(e.value, wanted); });
    }

private:
    friend class Element<T>;

    // ---- lookup ---------------------------------------------------------------------

    Element<T>* find(std::int32_t index) const noexcept {
        Element<T>* e = head;
        while (e != nullptr && !Element<T>::matches(*e, index)) e = e->next;
        return e;
    }

    Element<T>* find(const Key& key) const noexcept {
        if (!key.storable) return nullptr;
        Element<T>* e = head;
        while (e != nullptr && !Element<T>::matches(*e, key)) e = e->next;
        return e;
    }

    static T& valueOf(Element<T>* e) {
        if (e == nullptr) fail(IndexOutOfBound());
        return e->value;
    }

    static Key storableKey(std::string_view text) {
        const Key key = Element<T>::keyOf(text);
        if (!key.storable)
            fail(std::invalid_argument("AssocArray: a key must not hold a NUL byte"));
        return key;
    }

    template <typename Error>
    [[noreturn]] static void fail(const Error& error) {
#if defined(__cpp_exceptions)
        throw error;
#else
        static_cast<void>(error);
        std::abort();
#endif
    }

    // ---- insertion ------------------------------------------------------------------

    // One scan: update the element found, or insert in front of head.
    template <typename Address>
    void store(const Address& at, const T& value) {
        if (Element<T>* e = find(at)) {
            e->value = value;
            return;
        }
        link(makeNode(at, value));
    }

    template <typename Address>
    T& findOrInsert(const Address& at, const T& initial) {
        if (Element<T>* e = find(at)) return e->value;
        return link(makeNode(at, initial))->value;
    }

    Element<T>* link(Element<T>* node) noexcept {
        node->next = head != nullptr ? head : endLink;
        head = node;
        ++count;
        return node;
    }

    Element<T>* cloneNode(const Element<T>& from) {
        return from.isIndex ? makeNode(from.index, from.value)
                            : makeNode(from.ownKey(), from.value);
    }

    // ---- node lifetime: one block holds a node and its key text --------------------

    Element<T>* makeNode(std::int32_t index, const T& value) {
        Block block(0);
        return block.release(::new (block.memory) Element<T>(this, index, nullptr, true, value));
    }

    Element<T>* makeNode(const Key& key, const T& value) {
        Block block(key.size + 1);
        char* text =
            Element<T>::placeText(static_cast<char*>(block.memory) + sizeof(Element<T>), key);
        return block.release(::new (block.memory) Element<T>(this, key.print, text, false, value));
    }

    static void destroyNode(Element<T>* e) noexcept {
        e->key = nullptr;  // part of this block, not one of its own
        e->~Element<T>();
        Block::deallocate(e);
    }

    // A node's memory while it is built: released unless the node is complete.
    class Block {
    public:
        void* memory;

        explicit Block(std::size_t textSize) : memory(allocate(sizeof(Element<T>) + textSize)) {}
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        ~Block() {
            if (memory != nullptr) deallocate(memory);
        }

        Element<T>* release(Element<T>* node) noexcept {
            memory = nullptr;
            return node;
        }

        static void deallocate(void* block) noexcept {
            if constexpr (overAligned()) {
                ::operator delete(block, std::align_val_t(alignof(Element<T>)));
            } else {
                ::operator delete(block);
            }
        }

    private:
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
    };

    // ---- removal ----------------------------------------------------------------------

    // Keys are unique, so the first match is the only one; returning at once also
    // means the key text, which may be the removed element's own, is read no more.
    void removeKey(const Key& key) noexcept {
        if (!key.storable) return;
        for (Element<T>** at = &head; *at != nullptr; at = &(*at)->next) {
            if (Element<T>::matches(**at, key)) {
                unlink(*at);
                return;
            }
        }
    }

    // The head if it matches, then the first later match; the new head is skipped.
    template <typename Match>
    void removeTwo(Match match) {
        if (head != nullptr && match(*head)) unlink(head);
        if (head == nullptr) return;
        for (Element<T>* e = head; e->next != nullptr; e = e->next) {
            if (match(*e->next)) {
                unlink(e->next);
                return;
            }
        }
    }

    void unlink(Element<T>*& link) noexcept {
        Element<T>* const gone = link;
        link = gone->next;
        --count;
        if (gone == cursor) {
            // A chain kept for a cursor since set elsewhere by hand is out of reach now.
            releaseKept();
            keptFirst = keptLast = gone;
        } else if (keptFirst != nullptr && cursor == keptFirst && gone == keptLast->next) {
            keptLast = gone;  // the walk reaches it through the kept chain
        } else {
            destroyNode(gone);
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
        forEachKept(destroyNode);
        keptFirst = keptLast = nullptr;
    }

    // Takes what next() has in registers, so that its loop reads keptFirst only once.
    void releaseFirstKept(Element<T>* gone, Element<T>* following) noexcept {
        if (gone == keptLast) {
            keptFirst = keptLast = nullptr;
        } else {
            keptFirst = following;
        }
        destroyNode(gone);
    }

    void adopt(AssocArray& other) noexcept {
        head = std::exchange(other.head, nullptr);
        cursor = std::exchange(other.cursor, nullptr);
        count = std::exchange(other.count, 0);
        keptFirst = std::exchange(other.keptFirst, nullptr);
        keptLast = std::exchange(other.keptLast, nullptr);
        for (Element<T>* e = head; e != nullptr; e = e->next) e->owner = this;
        forEachKept([this](Element<T>* e) { e->owner = this; });
    }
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

#endif  // CONTAINER_ASSOC_ARRAY_HPP
