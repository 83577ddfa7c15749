// A reference model of the keyed array, written without the container's header.
// SPDX-License-Identifier: MIT
#ifndef FUZZ_MODEL_HPP
#define FUZZ_MODEL_HPP

#include <cstdint>
#include <string>
#include <vector>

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

    int find(bool isIndex, std::int32_t index, const std::string& key) const {
        for (int id : order) {
            const Entry& e = arena[static_cast<std::size_t>(id)];
            if (e.isIndex == isIndex && (isIndex ? e.index == index : e.key == key)) return id;
        }
        return -1;
    }

    void write(bool isIndex, std::int32_t index, const std::string& key, const V& value) {
        const int id = find(isIndex, index, key);
        if (id >= 0) {
            arena[static_cast<std::size_t>(id)].value = value;
            return;
        }
        arena.push_back(
            {isIndex, isIndex ? index : 0, isIndex ? std::string() : key, value, -1, true});
        order.insert(order.begin(), static_cast<int>(arena.size() - 1));
    }

    bool next() {
        if (cursor < 0) {
            if (order.empty()) return false;
            cursor = order.front();
            return true;
        }
        const int successor = successorOf(cursor);
        if (successor < 0) return false;
        cursor = successor;
        return true;
    }

    void reset() { cursor = -1; }

    void removeKey(const std::string& key) {
        removeTwo([&](const Entry& e) { return !e.isIndex && e.key == key; });
    }

    void removeValue(const V& value) {
        removeTwo([&](const Entry& e) { return e.value == value; });
    }

    // A copy of the linked entries alone, in order, with the cursor before a walk.
    Model copy() const {
        Model out;
        for (int id : order) {
            out.arena.push_back(arena[static_cast<std::size_t>(id)]);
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

private:
    int successorOf(int id) const {
        const Entry& e = arena[static_cast<std::size_t>(id)];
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

    // The first entry if it matches; then, among the entries after the (new) first,
    // the first that matches.
    template <typename Match>
    void removeTwo(Match match) {
        if (!order.empty() && match(arena[static_cast<std::size_t>(order[0])])) unlinkAt(0);
        for (std::size_t at = 1; at < order.size(); ++at) {
            if (match(arena[static_cast<std::size_t>(order[at])])) {
                unlinkAt(at);
                return;
            }
        }
    }
};

#endif  // FUZZ_MODEL_HPP
