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

// The key's bytes from `at`, the first of them lowest.
inline std::uint64_t littleEndian(const std::string& key, std::size_t at, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = count; i-- > 0;)
        word = word << 8 | static_cast<unsigned char>(key[at + i]);
    return word;
}

// One word into the state: the 128-bit product of the mixed word and a constant, its
// halves xored, cut to 32 bits. The product comes from four 32-bit ones rather than
// the 128-bit type the header takes where there is one, so that the two differ in how.
inline std::uint32_t fingerprintStep(std::uint32_t state, std::uint64_t word) {
    const std::uint64_t low = 0xFFFFFFFFU;
    const std::uint64_t a = word ^ std::uint64_t{state} * 0x100000001U ^ 0x9E3779B97F4A7C15U;
    const std::uint64_t b = 0xD6E8FEB86659FD93U;
    const std::uint64_t ll = (a & low) * (b & low);
    const std::uint64_t lh = (a & low) * (b >> 32);
    const std::uint64_t hl = (a >> 32) * (b & low);
    const std::uint64_t hh = (a >> 32) * (b >> 32);
    const std::uint64_t middle = (ll >> 32) + (lh & low) + (hl & low);
    const std::uint64_t lowerHalf = middle << 32 | (ll & low);
    const std::uint64_t upperHalf = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
    return static_cast<std::uint32_t>(lowerHalf ^ upperHalf);
}

// What a string-keyed element documents in its `index`: the key's word-at-a-time
// 32-bit fingerprint, unseeded. The length starts the state; eight bytes a step, the
// last word ending at the key's end; a shorter key is one step of all its bytes (from
// four on, its first four and last four; below, its first, middle and last).
inline std::int32_t fingerprint(const std::string& key) {
    const std::size_t n = key.size();
    std::uint32_t state = 0x811C9DC5U ^ static_cast<std::uint32_t>(n);
    if (n >= 8) {
        for (std::size_t at = 0; at + 8 < n; at += 8) {
            state = fingerprintStep(state, littleEndian(key, at, 8));
        }
        state = fingerprintStep(state, littleEndian(key, n - 8, 8));
    } else if (n >= 4) {
        state = fingerprintStep(state, littleEndian(key, 0, 4) | littleEndian(key, n - 4, 4) << 32);
    } else if (n > 0) {
        state = fingerprintStep(state, littleEndian(key, 0, 1) << 16 |
                                           littleEndian(key, n / 2, 1) << 8 |
                                           littleEndian(key, n - 1, 1));
    }
    return static_cast<std::int32_t>(state);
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
// is where a cursor standing on it walks next. `kept` lists the unlinked entries
// the array still holds for its cursor. Handle is the harness's own note of where
// an entry's element is; the model never reads it.
template <typename V, typename Handle = int>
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
        Handle where;
    };

    std::vector<Entry> arena;
    std::vector<int> order;
    // The chain kept for the cursor, in the order of its old links: released when
    // the cursor walks off its first, by reset() and clear(), and when a removal
    // under a cursor set elsewhere by hand starts a new one.
    std::vector<int> kept;
    int cursor = -1;
    bool indexed = false;     // useHashIndex() was called
    std::size_t table = 0;    // the capacity of the array's table; 0: none
    std::size_t phantom = 0;  // count raised by hand beyond the entries

    // The table an insertion makes or grows to (its capacity), or 0 when it needs
    // none: tombstones are cleared in place.
    std::size_t tableForInsertion() const {
        if (!indexed) return 0;
        const std::size_t wanted = size() + 1;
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

    // What the array counts, phantom elements included.
    std::size_t size() const { return order.size() + phantom; }

    // Heap blocks the array holds: one per element, linked or kept, and its table.
    std::size_t blocks() const { return order.size() + kept.size() + (table != 0 ? 1 : 0); }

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
        arena.push_back({isIndex, isIndex ? index : 0, isIndex ? std::string() : key, initial, -1,
                         true, Handle{}});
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
        const int left = cursor;
        const int following = successorOf(left);
        if (following < 0) return false;
        cursor = following;
        if (!kept.empty() && kept.front() == left) kept.erase(kept.begin());
        return true;
    }

    void reset() {
        kept.clear();
        cursor = -1;
    }

    // Both release what is kept for the cursor first; the sort is stable.
    template <typename Less>
    void sort(Less less) {
        reset();
        std::stable_sort(order.begin(), order.end(),
                         [&](int x, int y) { return less(entry(x), entry(y)); });
    }

    void reverse() {
        reset();
        std::reverse(order.begin(), order.end());
    }

    // The same entries, index or key and value, in the same order.
    bool sameAs(const Model& other) const {
        if (size() != other.size() || order.size() != other.order.size()) return false;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const Entry& x = entry(order[i]);
            const Entry& y = other.entry(other.order[i]);
            if (x.isIndex != y.isIndex || !(x.value == y.value)) return false;
            if (x.isIndex ? x.index != y.index : x.key != y.key) return false;
        }
        return true;
    }

    // The mode stays, and the table unless larger than what the elements needed.
    void clear() {
        if (table > tableFor(order.size())) table = 0;
        for (int id : order) arena[static_cast<std::size_t>(id)].linked = false;
        order.clear();
        kept.clear();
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

    // The entry under the cursor starts a new chain (the old one is released); one
    // that the chain's last old link leads to joins it while the cursor stands on
    // the chain's first; any other is released.
    void unlinkAt(std::size_t at) {
        const int id = order[at];
        Entry& e = arena[static_cast<std::size_t>(id)];
        e.frozenNext = at + 1 < order.size() ? order[at + 1] : -1;
        e.linked = false;
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
        if (id == cursor) {
            kept.assign(1, id);
        } else if (!kept.empty() && cursor == kept.front() && entry(kept.back()).frozenNext == id) {
            kept.push_back(id);
        }
    }
};

#endif  // FUZZ_MODEL_HPP
