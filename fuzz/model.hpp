// A reference model of the keyed array, written without the container's header.
// SPDX-License-Identifier: MIT
#ifndef FUZZ_MODEL_HPP
#define FUZZ_MODEL_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// No element can hold a key with a NUL byte in it.
inline bool storableKey(const std::string& key) { return key.find('\0') == std::string::npos; }

// What a string-keyed element documents in its `index`: the key's 32-bit FNV-1a.
inline std::int32_t fingerprint(const std::string& key) {
    std::uint32_t h = 2166136261U;
    for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619U;
    return static_cast<std::int32_t>(h);
}

// The documented cost of the hash index in memory: the table is made when an
// indexed array reaches this many elements, and kept at most three quarters full.
constexpr std::size_t tableThreshold = 20;

// The smallest table for this many elements; the doubling stops where it would
// overflow, as the request could never be met anyway.
inline std::size_t tableFor(std::size_t elements) {
    std::size_t capacity = 16;
    while (capacity - capacity / 4 < elements && capacity <= SIZE_MAX / 4) capacity *= 2;
    return capacity;
}

// Entries live in an arena and are never freed; `order` lists the linked ones,
// newest first. An unlinked entry keeps the successor it had when it went, which
// is where a cursor standing on it walks next.
template <typename V>
class Model {
public:
    // Its moves copy V, which may throw for a value whose copies fail on request:
    // never while the model works, as those are armed only around container calls.
    struct Entry {  // NOLINT(bugprone-exception-escape)
        bool isIndex;
        std::int32_t index;
        std::string key;
        V value;
        int frozenNext;  // for an unlinked entry: its successor when it was unlinked
        bool linked;
    };

    std::vector<Entry> arena;
    std::vector<int> order;
    int cursor = -1;
    bool indexed = false;   // useHashIndex() was called
    std::size_t table = 0;  // the capacity of the array's table; 0: none
    bool full = false;      // count set to INT32_MAX by hand: every insertion fails

    // The table an insertion makes or grows to (its capacity), or 0 when it needs
    // none: tombstones are cleared in place.
    std::size_t tableForInsertion() const {
        if (!indexed || full) return 0;
        const std::size_t wanted = order.size() + 1;
        if (table == 0 ? wanted < tableThreshold : wanted <= table - table / 4) return 0;
        return tableFor(wanted);
    }

    // The table useHashIndex() makes, or 0.
    std::size_t tableForIndexing() const {
        return !indexed && order.size() >= tableThreshold ? tableFor(order.size()) : 0;
    }

    // The table reserve(n) makes or grows to, or 0: it never shrinks one.
    std::size_t tableForReserve(std::size_t n) const {
        if (!indexed || n == 0) return 0;
        const std::size_t wanted = tableFor(std::max(n, size()));
        return wanted > table ? wanted : 0;
    }

    // What the array counts: a full one believes it holds INT32_MAX.
    std::size_t size() const { return full ? static_cast<std::size_t>(INT32_MAX) : order.size(); }

    const Entry& entry(int id) const { return arena[static_cast<std::size_t>(id)]; }
    V& value(int id) { return arena[static_cast<std::size_t>(id)].value; }

    int find(bool isIndex, std::int32_t index, const std::string& key) const {
        for (int id : order) {
            const Entry& e = entry(id);
            if (e.isIndex == isIndex && (isIndex ? e.index == index : e.key == key)) return id;
        }
        return -1;
    }

    // The entry found, or a new one at the front holding `initial`.
    int findOrInsert(bool isIndex, std::int32_t index, const std::string& key, V initial) {
        const int id = find(isIndex, index, key);
        if (id >= 0) return id;
        arena.push_back(
            {isIndex, isIndex ? index : 0, isIndex ? std::string() : key, initial, -1, true});
        order.insert(order.begin(), static_cast<int>(arena.size() - 1));
        return order.front();
    }

    // By value: `v` may be read from this very arena, which may grow.
    void write(bool isIndex, std::int32_t index, const std::string& key, V v) {
        value(findOrInsert(isIndex, index, key, v)) = v;
    }

    bool next() {
        if (cursor < 0) {
            if (order.empty()) return false;
            cursor = order.front();
            return true;
        }
        const int following = successorOf(cursor);
        if (following < 0) return false;
        cursor = following;
        return true;
    }

    void reset() { cursor = -1; }

    // The mode stays, and the table unless larger than what the elements needed.
    void clear() {
        if (table > tableFor(order.size())) table = 0;
        for (int id : order) arena[static_cast<std::size_t>(id)].linked = false;
        order.clear();
        cursor = -1;
    }

    // Keys are unique: at most one entry goes.
    void removeKey(const std::string& key) {
        for (std::size_t at = 0; at < order.size(); ++at) {
            const Entry& e = entry(order[at]);
            if (!e.isIndex && e.key == key) {
                unlinkAt(at);
                return;
            }
        }
    }

    // The first entry if it holds the value; then, among the entries after the (new)
    // first, the first that does.
    void removeValue(const V& v) {
        if (!order.empty() && entry(order[0]).value == v) unlinkAt(0);
        for (std::size_t at = 1; at < order.size(); ++at) {
            if (entry(order[at]).value == v) {
                unlinkAt(at);
                return;
            }
        }
    }

    // A copy of the linked entries alone, in order, with the cursor before a walk,
    // in the same mode, with a table made for its size.
    Model copy() const {
        Model out;
        for (int id : order) {
            out.arena.push_back(entry(id));
            out.order.push_back(static_cast<int>(out.arena.size() - 1));
        }
        out.indexed = indexed;
        out.table = indexed && order.size() >= tableThreshold ? tableFor(order.size()) : 0;
        return out;
    }

    // What a move leaves behind: empty, in its mode, without a table.
    Model movedFrom() const {
        Model out;
        out.indexed = indexed;
        return out;
    }

    int position(int id) const {
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (order[i] == id) return static_cast<int>(i);
        }
        return -1;
    }

    // Where a cursor on this entry goes next; -1 at the end.
    int successorOf(int id) const {
        const Entry& e = entry(id);
        if (!e.linked) return e.frozenNext;
        const std::size_t at = static_cast<std::size_t>(position(id)) + 1;
        return at < order.size() ? order[at] : -1;
    }

    void unlinkAt(std::size_t at) {
        Entry& e = arena[static_cast<std::size_t>(order[at])];
        e.frozenNext = at + 1 < order.size() ? order[at + 1] : -1;
        e.linked = false;
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

#endif  // FUZZ_MODEL_HPP
