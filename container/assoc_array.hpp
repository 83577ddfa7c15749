// AssocArray: a linked associative array addressed by integer index or by string key.
// SPDX-License-Identifier: MIT
#ifndef CONTAINER_ASSOC_ARRAY_HPP
#define CONTAINER_ASSOC_ARRAY_HPP

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

// Thrown by value by every read that finds no element; carries nothing.
class IndexOutOfBound {};

template <typename T>
class AssocArray;

// One record in two roles: a node linked into an AssocArray, and the handle that
// AssocArray::operator[] returns. A handle holds no value of its own: reading it
// looks the element up again, writing it inserts or updates through the array.
template <typename T>
class Element {
public:
    Element* next;
    std::int32_t index;
    char* key;  // owned copy of the key text; null on index elements
    bool isIndex;
    T value;
    AssocArray<T>* owner;

    // ---- construction and copy ----------------------------------------------------

    explicit Element(AssocArray<T>* array) noexcept(noexcept(T()))
        : next(nullptr), index(0), key(nullptr), isIndex(false), value(), owner(array) {}

    Element(AssocArray<T>* array, std::int32_t i) noexcept(noexcept(T())) : Element(array) {
        index = i;
        isIndex = true;
    }

    // Precondition: text is not null.
    Element(AssocArray<T>* array, const char* text) : Element(array) { key = copyKey(text); }

    // A copy is a handle to the same element, with a key text of its own and no link.
    Element(const Element& other) : Element(other.owner) {
        index = other.index;
        isIndex = other.isIndex;
        value = other.value;
        if (other.key != nullptr) key = copyKey(other.key);
    }

    // Assignment between handles writes through, as a reference would: it reads
    // `other` first, so nothing is written when that read throws. No move members:
    // a moved-from handle would have lost the key it addresses.
    Element& operator=(const Element& other) {  // NOLINT(bugprone-unhandled-self-assignment)
        const T v = static_cast<T>(other);
        return *this = v;
    }

    ~Element() { delete[] key; }

    // ---- access ---------------------------------------------------------------------

    // Throws IndexOutOfBound when the element is missing.
    operator T() const { return isIndex ? owner->get(index) : owner->get(key); }

    // ---- modifiers ------------------------------------------------------------------

    // Inserts the element at the front of the array, or updates it in place.
    Element& operator=(const T& v) {
        if (isIndex) {
            owner->set(index, v);
        } else {
            owner->set(key, v);
        }
        return *this;
    }

private:
    static char* copyKey(const char* text) {
        assert(text != nullptr && "a key must not be null");
        const std::size_t size = std::strlen(text) + 1;
        char* copy = new char[size];
        std::memcpy(copy, text, size);
        return copy;
    }
};

// An associative array of T, addressed by 32-bit index or by NUL-terminated string
// key, both kinds side by side. Elements form a singly linked list, newest first;
// an index and a key never address the same element, and keys compare byte for
// byte.
//
// T must be default-constructible, copy-constructible and copy-assignable, and
// equality-comparable for removeValue. Pointer values are stored, never owned.
// Keys must not be null (asserted in debug builds).
//
// Exceptions: a read of a missing element throws IndexOutOfBound and changes
// nothing. An insertion gives the strong guarantee: if allocation or T's copy
// throws, the array is as it was and nothing leaks. An update in place is as safe
// as T's assignment. Copy construction and copy assignment are strong as well.
// Lookups, the cursor, removals, moves and destruction never throw for a T whose
// comparison and destructor do not.
//
// Cursor: insertions and removals never move it. An element unlinked while the
// cursor can still walk onto it (the cursor stands on it, or on an unlinked element
// whose old links lead to it) is kept until the cursor moves past it or reset()
// is called, so the walk goes on along its old links; any other unlinked element
// is released at once.
//
// Complexity: every lookup and every write is a linear scan from the newest
// element; an insertion then links at the front in constant time. A removal scans
// once; next() and reset() are constant, up to releasing the elements kept for the
// cursor. Copy and move are linear.
template <typename T>
class AssocArray {
public:
    Element<T>* head;
    Element<T>* endLink;  // always null: the link of the oldest element
    Element<T>* cursor;
    std::int32_t count;

    // ---- construction and copy ----------------------------------------------------

    AssocArray() noexcept : head(nullptr), endLink(nullptr), cursor(nullptr), count(0) {}

    // A deep copy in the same order; the copy's cursor starts before its walk.
    AssocArray(const AssocArray& other) : AssocArray() {
        Element<T>** tail = &head;
        for (const Element<T>* e = other.head; e != nullptr; e = e->next) {
            *tail = cloneNode(*e);  // linked as made: if a later one throws, ~AssocArray frees it
            tail = &(*tail)->next;
            ++count;
        }
    }

    // Takes every element and the cursor's place; `other` is left empty and usable.
    AssocArray(AssocArray&& other) noexcept : AssocArray() { adopt(other); }

    AssocArray& operator=(const AssocArray& other) {
        if (this != &other) *this = AssocArray(other);
        return *this;
    }

    // endLink is null for life, so moving leaves it be.
    // cppcheck-suppress operatorEqVarError
    AssocArray& operator=(AssocArray&& other) noexcept {
        if (this != &other) {
            destroyAll();
            adopt(other);
        }
        return *this;
    }

    ~AssocArray() { destroyAll(); }

    // ---- access ---------------------------------------------------------------------

    // Never looks up or changes anything: the handle does, when read or written.
    Element<T> operator[](std::int32_t index) { return Element<T>(this, index); }

    // Precondition: key is not null. The handle copies the key text.
    Element<T> operator[](const char* key) { return Element<T>(this, key); }

    bool contains(std::int32_t index) const noexcept { return find(index) != nullptr; }
    bool contains(const char* key) const noexcept { return find(key) != nullptr; }

    T& get(std::int32_t index) { return valueOf(find(index)); }
    T& get(const char* key) { return valueOf(find(key)); }
    const T& get(std::int32_t index) const { return valueOf(find(index)); }
    const T& get(const char* key) const { return valueOf(find(key)); }

    // ---- modifiers ------------------------------------------------------------------

    void set(std::int32_t index, const T& value) { store(index, value); }
    void set(const char* key, const T& value) { store(key, value); }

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
        if (isUnlinked(left)) delete left;  // nothing can reach it any more
        return true;
    }

    // Rewinds, so that the next walk starts at head.
    void reset() noexcept {
        releaseKeptForCursor();
        cursor = nullptr;
    }

    // ---- removal --------------------------------------------------------------------

    // Unlinks the element of this string key; index elements are never candidates.
    void remove(const char* key) noexcept {
        assert(key != nullptr && "a key must not be null");
        removeTwo([key](const Element<T>& e) noexcept { return matches(e, key); });
    }

    // Unlinks head if it holds `value`, then the first later element that does: at
    // most two per call. Pointers compare by address, not by the text they point to.
    void removeValue(T value) noexcept(noexcept(bool(std::declval<const T&>() ==
                                                     std::declval<const T&>()))) {
        removeTwo([&value](const Element<T>& e) { return e.value == value; });
    }

private:
    static bool matches(const Element<T>& e, std::int32_t index) noexcept {
        // Both tests without a branch: a key element's index is defined (0) and
        // can never decide a match on its own.
        return static_cast<bool>(static_cast<int>(e.index == index) & static_cast<int>(e.isIndex));
    }

    static bool matches(const Element<T>& e, const char* key) noexcept {
        return !e.isIndex && std::strcmp(e.key, key) == 0;
    }

    template <typename Key>
    Element<T>* find(Key key) const noexcept {
        Element<T>* e = head;
        while (e != nullptr && !matches(*e, key)) e = e->next;
        return e;
    }

    static T& valueOf(Element<T>* e) {
        if (e == nullptr) throw IndexOutOfBound();
        return e->value;
    }

    // One scan: update the element found, or insert in front of head.
    template <typename Key>
    void store(Key key, const T& value) {
        if (Element<T>* e = find(key)) {
            e->value = value;
            return;
        }
        auto node = std::make_unique<Element<T>>(this, key);
        node->value = value;
        node->next = head != nullptr ? head : endLink;
        head = node.release();
        ++count;
    }

    Element<T>* cloneNode(const Element<T>& from) {
        auto node = from.isIndex ? std::make_unique<Element<T>>(this, from.index)
                                 : std::make_unique<Element<T>>(this, from.key);
        node->value = from.value;
        return node.release();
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
        Element<T>* gone = link;
        link = gone->next;
        --count;
        if (cursorCanReach(gone)) {
            gone->owner = nullptr;  // kept, marked unlinked, until the cursor moves on
        } else {
            delete gone;
        }
    }

    // The cursor stands on `e`, or on unlinked elements whose old links lead to it.
    bool cursorCanReach(const Element<T>* e) const noexcept {
        const Element<T>* at = cursor;
        while (at != nullptr && at != e && isUnlinked(at)) at = at->next;
        return at == e;
    }

    static bool isUnlinked(const Element<T>* e) noexcept { return e->owner == nullptr; }

    void releaseKeptForCursor() noexcept {
        while (cursor != nullptr && isUnlinked(cursor)) {
            Element<T>* kept = cursor;
            cursor = cursor->next;
            delete kept;
        }
    }

    void destroyAll() noexcept {
        releaseKeptForCursor();
        while (head != nullptr) {
            Element<T>* gone = head;
            head = head->next;
            delete gone;
        }
        cursor = nullptr;
        count = 0;
    }

    void adopt(AssocArray& other) noexcept {
        head = std::exchange(other.head, nullptr);
        cursor = std::exchange(other.cursor, nullptr);
        count = std::exchange(other.count, 0);
        for (Element<T>* e = head; e != nullptr; e = e->next) e->owner = this;
    }
};

#endif  // CONTAINER_ASSOC_ARRAY_HPP
