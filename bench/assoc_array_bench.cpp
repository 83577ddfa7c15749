// Benchmarks: AssocArray against the floor of its own design (a minimal hand-written
// list with the same node record and rules) and against what users pick instead.
// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#ifdef ASSOC_ARRAY_BENCH_ABSEIL
#include "abseil_map.hpp"
#endif

#include "container/assoc_array.hpp"

// The hash index came with version 2; without it the suite still builds, so that the
// figures before and after a change of the header come from the same code.
#ifdef ASSOC_ARRAY_VERSION_MAJOR
#define ASSOC_ARRAY_BENCH_HASH_INDEX 1
#endif

namespace {

// ---- the workloads -------------------------------------------------------------------

struct Address {
    bool isIndex;
    std::int32_t index;
    std::string key;
    int value;
};

enum class Mix { both, keys, indexes };

struct Workload {
    std::vector<Address> inserts;  // in insertion order
    std::vector<Address> probes;   // the same elements in another order

    // n elements, shuffled; with Mix::both, half index-keyed, half string-keyed.
    Workload(int n, Mix mix) {
        for (int i = 0; i < n; ++i) {
            const bool isIndex = mix == Mix::indexes || (mix == Mix::both && i % 2 == 0);
            inserts.push_back({isIndex, isIndex ? i * 7 : 0,
                               isIndex ? std::string() : "key" + std::to_string(i), i});
        }
        shuffle();
    }

    explicit Workload(std::vector<Address> elements) : inserts(std::move(elements)) { shuffle(); }

private:
    void shuffle() {
        std::mt19937 random(12345);
        std::shuffle(inserts.begin(), inserts.end(), random);
        probes = inserts;
        std::shuffle(probes.begin(), probes.end(), random);
    }
};

// Built once per size; a map, because its references stay valid as it grows.
const Workload& workload(int n, Mix mix = Mix::both) {
    static std::map<std::pair<int, Mix>, Workload> cache;
    return cache.try_emplace({n, mix}, n, mix).first->second;
}

// ---- hostile and random sets for the hash index ---------------------------------------

constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::uint32_t alphabetSize = sizeof alphabet - 1;
constexpr int blockSize = 8;         // one word of the fingerprint
constexpr int collidingStages = 16;  // 2^16 keys, 128 bytes each
constexpr std::size_t collidingLength = std::size_t{blockSize} * collidingStages;

// Our copy of the array's fingerprint, for keys made of whole blocks: a 32-bit state
// that starts from the length and takes each block, little-endian, in one step. A
// state is all that a block leaves behind, so blocks can be swapped for others that
// lead to the same one.
constexpr std::uint32_t printStart = 0x811C9DC5U ^ static_cast<std::uint32_t>(collidingLength);

std::uint32_t printStep(std::uint32_t print, const char* block) {
    std::uint64_t word = 0;
    for (int i = blockSize - 1; i >= 0; --i)
        word = word << 8 | static_cast<unsigned char>(block[i]);
    const std::uint64_t a = word ^ std::uint64_t{print} * 0x100000001U ^ 0x9E3779B97F4A7C15U;
    const std::uint64_t b = 0xD6E8FEB86659FD93U;
    // The 128-bit product a * b from 32-bit ones, its halves xored.
    const std::uint64_t low = 0xFFFFFFFFU;
    const std::uint64_t ll = (a & low) * (b & low);
    const std::uint64_t lh = (a & low) * (b >> 32);
    const std::uint64_t hl = (a >> 32) * (b & low);
    const std::uint64_t middle = (ll >> 32) + (lh & low) + (hl & low);
    const std::uint64_t upper = (a >> 32) * (b >> 32) + (lh >> 32) + (hl >> 32) + (middle >> 32);
    return static_cast<std::uint32_t>((middle << 32 | (ll & low)) ^ upper);
}

std::uint32_t fingerprintOf(const std::string& key) {
    std::uint32_t print = printStart;
    for (std::size_t at = 0; at < key.size(); at += blockSize) print = printStep(print, &key[at]);
    return print;
}

std::string block(std::uint32_t number) {
    std::string text(blockSize, ' ');
    for (char& c : text) {
        c = alphabet[number % alphabetSize];
        number /= alphabetSize;
    }
    return text;
}

// Two blocks that take the fingerprint from `from` to one state, by a birthday search
// over numbered blocks; the state they meet in is stored in `from`.
std::array<std::string, 2> collidingPair(std::uint32_t& from) {
    constexpr int tableBits = 20;
    // Each entry: the state reached (high half) and the block's number + 1 (low half).
    std::vector<std::uint64_t> seen(std::size_t{1} << tableBits);
    for (std::uint32_t number = 0;; ++number) {
        const std::uint32_t reached = printStep(from, block(number).c_str());
        std::size_t slot = (reached * 0x9E3779B1U) >> (32 - tableBits);
        for (; seen[slot] != 0; slot = (slot + 1) & (seen.size() - 1)) {
            if (seen[slot] >> 32 == reached) {
                from = reached;
                return {block(static_cast<std::uint32_t>(seen[slot]) - 1), block(number)};
            }
        }
        seen[slot] = std::uint64_t{reached} << 32 | (number + 1);
    }
}

// 2^collidingStages keys of one fingerprint, all of one length (a Joux
// multicollision): key i chains, for each stage s, the pair's block picked by bit s
// of i.
const std::vector<std::string>& collidingKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::array<std::string, 2>> pairs;
        pairs.reserve(collidingStages);
        std::uint32_t state = printStart;
        for (int s = 0; s < collidingStages; ++s) pairs.push_back(collidingPair(state));
        std::vector<std::string> made(std::size_t{1} << collidingStages);
        for (std::size_t i = 0; i < made.size(); ++i) {
            for (std::size_t s = 0; s < pairs.size(); ++s) made[i] += pairs[s][(i >> s) & 1];
            if (fingerprintOf(made[i]) != state) std::abort();  // the search is wrong
        }
        return made;
    }();
    return keys;
}

Workload keysOf(const std::vector<std::string>& keys, int n) {
    std::vector<Address> elements;
    elements.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        elements.push_back({false, 0, keys[static_cast<std::size_t>(i)], i});
    return Workload(std::move(elements));
}

Workload indexesOf(const std::vector<std::int32_t>& indexes) {
    std::vector<Address> elements;
    elements.reserve(indexes.size());
    int value = 0;
    for (const std::int32_t index : indexes) elements.push_back({true, index, {}, value++});
    return Workload(std::move(elements));
}

// The kinds of set a hostile build is measured against.
enum class Set { collidingKeys, randomKeys, collidingIndexes, randomIndexes };

Workload makeSet(Set set, int n) {
    std::mt19937 random(54321);
    switch (set) {
        case Set::collidingKeys:
            return keysOf(collidingKeys(), n);
        case Set::randomKeys: {
            // As long as the colliding keys, so both cost the same to hash and copy.
            std::uniform_int_distribution<std::uint32_t> pick(0, alphabetSize - 1);
            std::vector<std::string> keys(static_cast<std::size_t>(n));
            for (std::string& key : keys) {
                for (std::size_t i = 0; i < collidingLength; ++i) key += alphabet[pick(random)];
            }
            return keysOf(keys, n);
        }
        case Set::collidingIndexes: {
            // Multiples of 2^16: alike in every low bit a table could mask off.
            std::vector<std::int32_t> indexes;
            for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
                indexes.push_back(static_cast<std::int32_t>(i << 16));
            }
            return indexesOf(indexes);
        }
        case Set::randomIndexes: {
            std::vector<std::int32_t> indexes;
            std::vector<bool> taken(std::size_t{1} << 24);  // to keep them distinct
            while (indexes.size() < static_cast<std::size_t>(n)) {
                const auto index = static_cast<std::int32_t>(random());
                std::vector<bool>::reference seen = taken[static_cast<std::uint32_t>(index) >> 8];
                if (!seen) indexes.push_back(index);
                seen = true;
            }
            return indexesOf(indexes);
        }
    }
    std::abort();
}

const Workload& hostileWorkload(Set set, int n) {
    static std::map<std::pair<Set, int>, Workload> cache;
    auto found = cache.find({set, n});
    if (found == cache.end()) found = cache.emplace(std::pair(set, n), makeSet(set, n)).first;
    return found->second;
}

// ---- the implementations behind one interface ----------------------------------------

template <bool hashIndexed>
class Array {
public:
    Array() {
#ifdef ASSOC_ARRAY_BENCH_HASH_INDEX
        if constexpr (hashIndexed) array.useHashIndex();
#endif
    }

    int readKey(const char* key) { return array[key]; }
    int readIndex(std::int32_t index) { return array[index]; }
    bool containsKey(const char* key) const { return array.contains(key); }
    bool containsIndex(std::int32_t index) const { return array.contains(index); }
    void writeKey(const char* key, int value) { array[key] = value; }
    void writeIndex(std::int32_t index, int value) { array[index] = value; }
    long walk() {
        long sum = 0;
        array.reset();
        while (array.next()) sum += array.cursor->value;
        return sum;
    }
    // Through the elements as a range, as users write it.
    long iterateRead() {
        long sum = 0;
        for (const Element<int>& e : array) sum += e;
        return sum;
    }
    void iterateWrite(int value) { std::fill(array.begin(), array.end(), value); }
    long iterateCopy() {
        long sum = 0;
        for (auto e : array) sum += e;  // NOLINT(performance-for-range-copy): measured
        return sum;
    }
    void removeKey(const char* key) { array.remove(key); }
    void removeValue(int value) { array.removeValue(value); }
    // The array's own fingerprint of a key, for checking the colliding sets.
    static std::int32_t fingerprint(const char* key) {
        AssocArray<int> one;
        one[key] = 0;
        return one.head->index;
    }

private:
    AssocArray<int> array;
};

using Ours = Array<false>;
#ifdef ASSOC_ARRAY_BENCH_HASH_INDEX
using Indexed = Array<true>;
#endif

// The floor: the same node record, the same rules and the same allocations (a keyed
// subscript copies its key), written as directly as we could make it run fastest.
class Floor {
public:
    struct Node {
        Node* next;
        std::int32_t index;
        char* key;
        bool isIndex;
        int value;
        Floor* owner;
    };

    Floor() = default;
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;
    ~Floor() {
        while (head != nullptr) release(std::exchange(head, head->next));
    }

    int readKey(const char* key) {
        char* copy = copyKey(key);
        Node* n = findKey(copy);
        delete[] copy;
        if (n == nullptr) throw IndexOutOfBound();
        return n->value;
    }
    int readIndex(std::int32_t index) {
        Node* n = findIndex(index);
        if (n == nullptr) throw IndexOutOfBound();
        return n->value;
    }
    bool containsKey(const char* key) const { return findKey(key) != nullptr; }
    bool containsIndex(std::int32_t index) const { return findIndex(index) != nullptr; }
    void writeKey(const char* key, int value) {
        char* copy = copyKey(key);
        if (Node* n = findKey(copy)) {
            n->value = value;
        } else {
            head = new Node{head, 0, copyKey(copy), false, value, this};
            ++count;
        }
        delete[] copy;
    }
    void writeIndex(std::int32_t index, int value) {
        if (Node* n = findIndex(index)) {
            n->value = value;
        } else {
            head = new Node{head, index, nullptr, true, value, this};
            ++count;
        }
    }
    bool next() {
        if (cursor == nullptr) {
            if (head == nullptr) return false;
            cursor = head;
            return true;
        }
        if (cursor->next == nullptr) return false;
        cursor = cursor->next;
        return true;
    }
    long walk() {
        long sum = 0;
        cursor = nullptr;
        while (next()) sum += cursor->value;
        return sum;
    }
    long iterateRead() const {
        long sum = 0;
        for (const Node* n = head; n != nullptr; n = n->next) sum += n->value;
        return sum;
    }
    void iterateWrite(int value) {
        for (Node* n = head; n != nullptr; n = n->next) n->value = value;
    }
    // A copy of the record with a key text of its own, as a by-value element holds.
    long iterateCopy() const {
        long sum = 0;
        for (const Node* n = head; n != nullptr; n = n->next) {
            const std::unique_ptr<char[]> text(n->key != nullptr ? copyKey(n->key) : nullptr);
            Node copy = *n;
            copy.key = text.get();
            benchmark::DoNotOptimize(copy);
            sum += copy.value;
        }
        return sum;
    }
    void removeKey(const char* key) {
        removeTwo([key](const Node* n) { return !n->isIndex && std::strcmp(n->key, key) == 0; });
    }
    void removeValue(int value) {
        removeTwo([value](const Node* n) { return n->value == value; });
    }

private:
    static char* copyKey(const char* key) {
        const std::size_t size = std::strlen(key) + 1;
        return static_cast<char*>(std::memcpy(new char[size], key, size));
    }
    static void release(Node* n) {
        if (n == nullptr) return;
        delete[] n->key;
        delete n;
    }
    Node* findIndex(std::int32_t index) const {
        Node* n = head;
        while (n != nullptr && !((n->index == index) & n->isIndex)) n = n->next;
        return n;
    }
    Node* findKey(const char* key) const {
        Node* n = head;
        while (n != nullptr && (n->isIndex || std::strcmp(n->key, key) != 0)) n = n->next;
        return n;
    }
    template <typename Match>
    void removeTwo(Match match) {
        if (head != nullptr && match(head)) unlink(head);
        if (head == nullptr) return;
        for (Node* n = head; n->next != nullptr; n = n->next) {
            if (match(n->next)) {
                unlink(n->next);
                return;
            }
        }
    }
    void unlink(Node*& link) {
        release(std::exchange(link, link->next));
        --count;
    }

    Node* head = nullptr;
    Node* cursor = nullptr;
    std::int32_t count = 0;
};

using MapKey = std::variant<std::int32_t, std::string>;

// The hash maps, on one code path, so that they differ only in the map.
template <typename Map>
class MapOf {
public:
    using Key = MapKey;

    int readKey(const char* key) { return map.at(Key(std::in_place_index<1>, key)); }
    int readIndex(std::int32_t index) { return map.at(Key(index)); }
    bool containsKey(const char* key) const {
        return map.count(Key(std::in_place_index<1>, key)) != 0;
    }
    bool containsIndex(std::int32_t index) const { return map.count(Key(index)) != 0; }
    void writeKey(const char* key, int value) { map[Key(std::in_place_index<1>, key)] = value; }
    void writeIndex(std::int32_t index, int value) { map[Key(index)] = value; }
    long walk() {
        long sum = 0;
        for (const auto& entry : map) sum += entry.second;
        return sum;
    }
    long iterateRead() { return walk(); }
    void iterateWrite(int value) {
        for (auto& entry : map) entry.second = value;
    }
    long iterateCopy() {
        long sum = 0;
        for (auto entry : map) sum += entry.second;  // NOLINT(performance-for-range-copy)
        return sum;
    }
    void removeKey(const char* key) { map.erase(Key(std::in_place_index<1>, key)); }
    void removeValue(int value) {
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it->second == value) {
                map.erase(it);
                return;
            }
        }
    }

private:
    Map map;
};

using UnorderedMap = MapOf<std::unordered_map<MapKey, int>>;

#ifdef ASSOC_ARRAY_BENCH_ABSEIL
using Abseil = MapOf<AbslIndexOrKeyMap<int>>;
#endif

// g++ 12 assembles the vectors of the vector's summing loop through the stack in this
// file (a store-forwarding stall that made its walk five times slower than the same
// loop alone); without basic-block vectorising it keeps them in registers.
#if defined(__GNUC__) && !defined(__clang__)
#define ASSOC_ARRAY_BENCH_OWN_VECTORS __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define ASSOC_ARRAY_BENCH_OWN_VECTORS
#endif

class Vector {
public:
    int readKey(const char* key) { return entries[at(findKey(key))].value; }
    int readIndex(std::int32_t index) { return entries[at(findIndex(index))].value; }
    bool containsKey(const char* key) const { return findKey(key) < entries.size(); }
    bool containsIndex(std::int32_t index) const { return findIndex(index) < entries.size(); }
    void writeKey(const char* key, int value) {
        const std::size_t i = findKey(key);
        if (i < entries.size()) {
            entries[i].value = value;
        } else {
            entries.push_back({false, 0, key, value});
        }
    }
    void writeIndex(std::int32_t index, int value) {
        const std::size_t i = findIndex(index);
        if (i < entries.size()) {
            entries[i].value = value;
        } else {
            entries.push_back({true, index, {}, value});
        }
    }
    ASSOC_ARRAY_BENCH_OWN_VECTORS long walk() {
        long sum = 0;
        for (const Entry& e : entries) sum += e.value;
        return sum;
    }
    long iterateRead() { return walk(); }
    void iterateWrite(int value) {
        for (Entry& e : entries) e.value = value;
    }
    long iterateCopy() {
        long sum = 0;
        for (auto e : entries) sum += e.value;  // NOLINT(performance-for-range-copy)
        return sum;
    }
    void removeKey(const char* key) { erase(findKey(key)); }
    void removeValue(int value) {
        std::size_t i = 0;
        while (i < entries.size() && entries[i].value != value) ++i;
        erase(i);
    }

private:
    struct Entry {
        bool isIndex;
        std::int32_t index;
        std::string key;
        int value;
    };
    std::size_t at(std::size_t i) const {
        if (i >= entries.size()) throw IndexOutOfBound();
        return i;
    }
    std::size_t findIndex(std::int32_t index) const {
        std::size_t i = 0;
        while (i < entries.size() && !(entries[i].isIndex && entries[i].index == index)) ++i;
        return i;
    }
    std::size_t findKey(const char* key) const {
        std::size_t i = 0;
        while (i < entries.size() && (entries[i].isIndex || entries[i].key != key)) ++i;
        return i;
    }
    void erase(std::size_t i) {
        if (i < entries.size()) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::vector<Entry> entries;
};

// ---- the operations ----------------------------------------------------------------

template <typename Impl>
void fill(Impl& impl, const Workload& w) {
    for (const Address& a : w.inserts) {
        if (a.isIndex) {
            impl.writeIndex(a.index, a.value);
        } else {
            impl.writeKey(a.key.c_str(), a.value);
        }
    }
}

// The runs before left the heap in pieces; without this the nodes' placement, and
// with it the time of a scan, would depend on what ran first (by up to a third at
// 4096 elements).
void compactHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

template <typename Impl>
void fillCompacted(Impl& impl, const Workload& w) {
    compactHeap();
    fill(impl, w);
}

int size(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

// Probes follow a random sequence this long: a few thousand cycled in one order
// would be learned by the branch predictor, and each scan's length with it.
constexpr std::size_t probeSequence = std::size_t{1} << 20;

template <typename T>
std::vector<const T*> randomSequence(const std::vector<const T*>& from) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, from.size() - 1);
    std::vector<const T*> sequence(probeSequence);
    for (const T*& p : sequence) p = from[pick(random)];
    return sequence;
}

// Op on the probes of one kind, along a random sequence of them.
template <typename Impl, typename Op>
void overProbes(benchmark::State& state, const Workload& w, bool isIndex, Op op) {
    Impl impl;
    fillCompacted(impl, w);
    std::vector<const Address*> kind;
    for (const Address& a : w.probes) {
        if (a.isIndex == isIndex) kind.push_back(&a);
    }
    const std::vector<const Address*> probes = randomSequence(kind);
    std::size_t next = 0;
    for (auto _ : state) {
        op(impl, *probes[next]);
        if (++next == probes.size()) next = 0;
    }
}

// Missing keys of each kind, as many as half the elements: never written.
std::vector<std::string> missingKeys(std::size_t n) {
    std::vector<std::string> keys(std::max<std::size_t>(n / 2, 1));
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = "absent" + std::to_string(i);
    return keys;
}

template <typename Impl>
void readKeys(benchmark::State& state, const Workload& w) {
    overProbes<Impl>(state, w, false, [](Impl& impl, const Address& a) {
        benchmark::DoNotOptimize(impl.readKey(a.key.c_str()));
    });
}

template <typename Impl>
void readIndexes(benchmark::State& state, const Workload& w) {
    overProbes<Impl>(state, w, true, [](Impl& impl, const Address& a) {
        benchmark::DoNotOptimize(impl.readIndex(a.index));
    });
}

template <typename Impl>
void missKey(benchmark::State& state, const Workload& w) {
    Impl impl;
    fillCompacted(impl, w);
    const std::vector<std::string> pool = missingKeys(w.inserts.size());
    std::vector<const std::string*> pointers;
    pointers.reserve(pool.size());
    for (const std::string& k : pool) pointers.push_back(&k);
    const std::vector<const std::string*> probes = randomSequence(pointers);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(impl.containsKey(probes[next]->c_str()));
        if (++next == probes.size()) next = 0;
    }
}

// Negative indexes, which no workload writes.
template <typename Impl>
void missIndex(benchmark::State& state, const Workload& w) {
    Impl impl;
    fillCompacted(impl, w);
    std::vector<std::int32_t> pool(std::max<std::size_t>(w.inserts.size() / 2, 1));
    std::vector<const std::int32_t*> pointers;
    pointers.reserve(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) {
        pool[i] = -1 - static_cast<std::int32_t>(i);
        pointers.push_back(&pool[i]);
    }
    const std::vector<const std::int32_t*> probes = randomSequence(pointers);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(impl.containsIndex(*probes[next]));
        if (++next == probes.size()) next = 0;
    }
}

template <typename Impl>
void build(benchmark::State& state, const Workload& w) {
    compactHeap();  // then each build reuses what the one before released
    for (auto _ : state) {
        Impl impl;
        fill(impl, w);
        benchmark::DoNotOptimize(impl);
    }
}

template <typename Impl>
void ReadKey(benchmark::State& state) {
    readKeys<Impl>(state, workload(size(state)));
}

template <typename Impl>
void ReadIndex(benchmark::State& state) {
    readIndexes<Impl>(state, workload(size(state)));
}

template <typename Impl>
void UpdateKey(benchmark::State& state) {
    overProbes<Impl>(state, workload(size(state)), false, [](Impl& impl, const Address& a) {
        impl.writeKey(a.key.c_str(), a.value + 1);
        benchmark::ClobberMemory();
    });
}

template <typename Impl>
void UpdateIndex(benchmark::State& state) {
    overProbes<Impl>(state, workload(size(state)), true, [](Impl& impl, const Address& a) {
        impl.writeIndex(a.index, a.value + 1);
        benchmark::ClobberMemory();
    });
}

template <typename Impl>
void ContainsMissKey(benchmark::State& state) {
    missKey<Impl>(state, workload(size(state)));
}

template <typename Impl>
void ContainsMissIndex(benchmark::State& state) {
    missIndex<Impl>(state, workload(size(state)));
}

template <typename Impl>
void Build(benchmark::State& state) {
    build<Impl>(state, workload(size(state)));
}

template <typename Impl>
void Walk(benchmark::State& state) {
    Impl impl;
    fillCompacted(impl, workload(size(state)));
    for (auto _ : state) benchmark::DoNotOptimize(impl.walk());
}

// Removal and the write that puts the element back, so the size stays n.
template <typename Impl>
void RemoveKey(benchmark::State& state) {
    overProbes<Impl>(state, workload(size(state)), false, [](Impl& impl, const Address& a) {
        impl.removeKey(a.key.c_str());
        impl.writeKey(a.key.c_str(), a.value);
    });
}

template <typename Impl>
void RemoveValue(benchmark::State& state) {
    overProbes<Impl>(state, workload(size(state)), true, [](Impl& impl, const Address& a) {
        impl.removeValue(a.value);
        impl.writeIndex(a.index, a.value);
    });
}

// Every element read, written or copied through iteration: the time per element
// stays flat as n grows.
template <typename Impl, typename Op>
void overElements(benchmark::State& state, Op op) {
    Impl impl;
    fillCompacted(impl, workload(size(state)));
    for (auto _ : state) op(impl);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Impl>
void IterateRead(benchmark::State& state) {
    overElements<Impl>(state, [](Impl& impl) { benchmark::DoNotOptimize(impl.iterateRead()); });
}

template <typename Impl>
void IterateWrite(benchmark::State& state) {
    int value = 0;
    overElements<Impl>(state, [&value](Impl& impl) {
        impl.iterateWrite(++value);
        benchmark::ClobberMemory();
    });
}

template <typename Impl>
void IterateCopy(benchmark::State& state) {
    overElements<Impl>(state, [](Impl& impl) { benchmark::DoNotOptimize(impl.iterateCopy()); });
}

// Where a table starts to beat a scan: n elements all of one kind.
template <typename Impl>
void SmallReadKey(benchmark::State& state) {
    readKeys<Impl>(state, workload(size(state), Mix::keys));
}

template <typename Impl>
void SmallReadIndex(benchmark::State& state) {
    readIndexes<Impl>(state, workload(size(state), Mix::indexes));
}

template <typename Impl>
void SmallMissKey(benchmark::State& state) {
    missKey<Impl>(state, workload(size(state), Mix::keys));
}

template <typename Impl>
void SmallMissIndex(benchmark::State& state) {
    missIndex<Impl>(state, workload(size(state), Mix::indexes));
}

// Builds from sets chosen to defeat a hash, against random sets of the same size.
template <typename Impl>
void hostileBuild(benchmark::State& state, Set set) {
    const Workload& w = hostileWorkload(set, size(state));
    // They share our copy of the fingerprint by construction; this checks that it is
    // the array's too.
    if (set == Set::collidingKeys && Ours::fingerprint(w.inserts[0].key.c_str()) !=
                                         Ours::fingerprint(w.inserts[1].key.c_str())) {
        state.SkipWithError("the keys do not share the array's fingerprint");
        return;
    }
    build<Impl>(state, w);
}

template <typename Impl>
void BuildCollidingKeys(benchmark::State& state) {
    hostileBuild<Impl>(state, Set::collidingKeys);
}

template <typename Impl>
void BuildRandomKeys(benchmark::State& state) {
    hostileBuild<Impl>(state, Set::randomKeys);
}

template <typename Impl>
void BuildCollidingIndexes(benchmark::State& state) {
    hostileBuild<Impl>(state, Set::collidingIndexes);
}

template <typename Impl>
void BuildRandomIndexes(benchmark::State& state) {
    hostileBuild<Impl>(state, Set::randomIndexes);
}

// ---- the sizes ---------------------------------------------------------------------

// A fixed iteration count when ASSOC_ARRAY_BENCH_ITERATIONS is set, so that
// instruction counts under callgrind can be compared run to run.
void fixedIterations(benchmark::internal::Benchmark* b) {
    if (const char* fixed = std::getenv("ASSOC_ARRAY_BENCH_ITERATIONS")) {
        b->Iterations(std::atoll(fixed));
    }
}

// The sizes of the tables, which ratios.sh and instructions.sh keep to.
void tableSizes(benchmark::internal::Benchmark* b) {
    b->Arg(16)->Arg(256)->Arg(4096);
    fixedIterations(b);
}

// Each power of two in that range, so that a plot shows where the curves cross.
void powersOfTwo(benchmark::internal::Benchmark* b) {
    for (int n = 16; n <= 4096; n *= 2) b->Arg(n);
    fixedIterations(b);
}

#ifdef ASSOC_ARRAY_BENCH_HASH_INDEX
// Sizes only a hash table can reach: a list takes quadratic time to build them.
void large(benchmark::internal::Benchmark* b) {
    b->Arg(100000);
    fixedIterations(b);
}

void largeBuilds(benchmark::internal::Benchmark* b) {
    b->Arg(100000)->Arg(1000000);
    fixedIterations(b);
}

// Named "n:…", so that the tables of ratios.sh pass them by.
void smallSizes(benchmark::internal::Benchmark* b) {
    b->ArgName("n")->DenseRange(1, 32);
    fixedIterations(b);
}

void hostileSizes(benchmark::internal::Benchmark* b) {
    b->ArgName("n")->Arg(4096)->Arg(65536);
    fixedIterations(b);
}

void hostileSmall(benchmark::internal::Benchmark* b) {
    b->ArgName("n")->Arg(4096);
    fixedIterations(b);
}
#endif

}  // namespace

#define ASSOC_ARRAY_BENCH(op, args)                    \
    BENCHMARK_TEMPLATE(op, Ours)->Apply(args);         \
    BENCHMARK_TEMPLATE(op, Floor)->Apply(args);        \
    BENCHMARK_TEMPLATE(op, UnorderedMap)->Apply(args); \
    BENCHMARK_TEMPLATE(op, Vector)->Apply(args)

ASSOC_ARRAY_BENCH(ReadKey, powersOfTwo);
ASSOC_ARRAY_BENCH(ReadIndex, powersOfTwo);
ASSOC_ARRAY_BENCH(ContainsMissKey, tableSizes);
ASSOC_ARRAY_BENCH(ContainsMissIndex, tableSizes);
ASSOC_ARRAY_BENCH(UpdateKey, tableSizes);
ASSOC_ARRAY_BENCH(UpdateIndex, tableSizes);
ASSOC_ARRAY_BENCH(Build, tableSizes);
ASSOC_ARRAY_BENCH(Walk, tableSizes);
ASSOC_ARRAY_BENCH(RemoveKey, tableSizes);
ASSOC_ARRAY_BENCH(RemoveValue, tableSizes);
ASSOC_ARRAY_BENCH(IterateRead, tableSizes);
ASSOC_ARRAY_BENCH(IterateWrite, tableSizes);
ASSOC_ARRAY_BENCH(IterateCopy, tableSizes);

// Abseil where it is installed: beside the other map in the plot and at the sizes
// only a table reaches.
#ifdef ASSOC_ARRAY_BENCH_ABSEIL
#define ASSOC_ARRAY_BENCH_ABSEIL_SERIES(op, args) BENCHMARK_TEMPLATE(op, Abseil)->Apply(args)
#else
#define ASSOC_ARRAY_BENCH_ABSEIL_SERIES(op, args) static_assert(true)
#endif

ASSOC_ARRAY_BENCH_ABSEIL_SERIES(ReadKey, powersOfTwo);
ASSOC_ARRAY_BENCH_ABSEIL_SERIES(ReadIndex, powersOfTwo);

#ifdef ASSOC_ARRAY_BENCH_HASH_INDEX
// The hash index at the sizes of the tables and beyond, where only the maps follow.
#define ASSOC_ARRAY_BENCH_INDEXED(op, sizes, largeSizes)     \
    BENCHMARK_TEMPLATE(op, Indexed)->Apply(sizes);           \
    BENCHMARK_TEMPLATE(op, Indexed)->Apply(largeSizes);      \
    BENCHMARK_TEMPLATE(op, UnorderedMap)->Apply(largeSizes); \
    ASSOC_ARRAY_BENCH_ABSEIL_SERIES(op, largeSizes)

ASSOC_ARRAY_BENCH_INDEXED(ReadKey, powersOfTwo, large);
ASSOC_ARRAY_BENCH_INDEXED(ReadIndex, powersOfTwo, large);
ASSOC_ARRAY_BENCH_INDEXED(ContainsMissKey, tableSizes, large);
ASSOC_ARRAY_BENCH_INDEXED(ContainsMissIndex, tableSizes, large);
ASSOC_ARRAY_BENCH_INDEXED(UpdateKey, tableSizes, large);
ASSOC_ARRAY_BENCH_INDEXED(UpdateIndex, tableSizes, large);
ASSOC_ARRAY_BENCH_INDEXED(RemoveKey, tableSizes, large);
ASSOC_ARRAY_BENCH_INDEXED(Build, tableSizes, largeBuilds);
// Paths the index does not speed up, to show what it costs them.
BENCHMARK_TEMPLATE(Walk, Indexed)->Apply(tableSizes);
BENCHMARK_TEMPLATE(RemoveValue, Indexed)->Apply(tableSizes);

#define ASSOC_ARRAY_BENCH_SMALL(op)                  \
    BENCHMARK_TEMPLATE(op, Ours)->Apply(smallSizes); \
    BENCHMARK_TEMPLATE(op, Indexed)->Apply(smallSizes)

ASSOC_ARRAY_BENCH_SMALL(SmallReadKey);
ASSOC_ARRAY_BENCH_SMALL(SmallReadIndex);
ASSOC_ARRAY_BENCH_SMALL(SmallMissKey);
ASSOC_ARRAY_BENCH_SMALL(SmallMissIndex);

#define ASSOC_ARRAY_BENCH_HOSTILE(op)                          \
    BENCHMARK_TEMPLATE(op, Indexed)->Apply(hostileSizes);      \
    BENCHMARK_TEMPLATE(op, UnorderedMap)->Apply(hostileSizes); \
    BENCHMARK_TEMPLATE(op, Ours)->Apply(hostileSmall)

ASSOC_ARRAY_BENCH_HOSTILE(BuildCollidingKeys);
ASSOC_ARRAY_BENCH_HOSTILE(BuildRandomKeys);
ASSOC_ARRAY_BENCH_HOSTILE(BuildCollidingIndexes);
ASSOC_ARRAY_BENCH_HOSTILE(BuildRandomIndexes);
#endif
