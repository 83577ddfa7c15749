// A reference model of the keyed array, written without the container's header.
// SPDX-License-Identifier: MIT
#ifndef FUZZ_MODEL_HPP
#define FUZZ_MODEL_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// No element can hold a key with a NUL byte in it.
inline bool storableKey(const std::string& key) { return key.find('\0') == std::string::npos; }

// Entries live in an arena and are never freed; `order` lists the linked ones,
// newest first. An unlinked entry keeps the successor it had when it went, which
// is where a cursor standing on it walks next.
template <typename V>
class Model {
public:
    struct Entry {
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

    void clear() {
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

    // A copy of the linked entries alone, in order, with the cursor before a walk.
    Model copy() const {
        Model out;
        for (int id : order) {
            out.arena.push_back(entry(id));
            out.order.push_back(static_cast<int>(out.arena.size() - 1));
        }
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

private:
    void unlinkAt(std::size_t at) {
        Entry& e = arena[static_cast<std::size_t>(order[at])];
        e.frozenNext = at + 1 < order.size() ? order[at + 1] : -1;
        e.linked = false;
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

#endif  // FUZZ_MODEL_HPP
