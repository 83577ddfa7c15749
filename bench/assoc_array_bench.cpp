// Benchmarks: AssocArray against the floor of its own design (a minimal hand-written
// list with the same node record and rules) and against what users pick instead.
// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "container/assoc_array.hpp"

namespace {

// ---- the workload: n elements, half index-keyed, half string-keyed, shuffled -------

struct Address {
    bool isIndex;
    std::int32_t index;
    std::string key;
    int value;
};

struct Workload {
    std::vector<Address> inserts;  // in insertion order
    std::vector<Address> probes;   // the same elements in another order
    std::string missingKey = "absent";
    std::int32_t missingIndex = -1;

    explicit Workload(int n) {
        std::mt19937 random(12345);
        for (int i = 0; i < n; ++i) {
            const bool isIndex = i % 2 == 0;
            inserts.push_back({isIndex, isIndex ? i * 7 : 0,
                               isIndex ? std::string() : "key" + std::to_string(i), i});
        }
        std::shuffle(inserts.begin(), inserts.end(), random);
        probes = inserts;
        std::shuffle(probes.begin(), probes.end(), random);
    }
};

// Built once per size; a map, because its references stay valid as it grows.
const Workload& workload(int n) {
    static std::map<int, Workload> cache;
    return cache.try_emplace(n, n).first->second;
}

// ---- the four implementations behind one interface ---------------------------------

class Ours {
public:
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
    void removeKey(const char* key) { array.remove(key); }
    void removeValue(int value) { array.removeValue(value); }

private:
    AssocArray<int> array;
};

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

class UnorderedMap {
public:
    using Key = std::variant<std::int32_t, std::string>;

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
    std::unordered_map<Key, int> map;
};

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
    long walk() {
        long sum = 0;
        for (const Entry& e : entries) sum += e.value;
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

// Cycles through the probes of one kind, so every element is looked up in turn.
template <typename Impl, typename Op>
void overProbes(benchmark::State& state, bool isIndex, Op op) {
    const Workload& w = workload(static_cast<int>(state.range(0)));
    Impl impl;
    fillCompacted(impl, w);
    std::vector<const Address*> probes;
    for (const Address& a : w.probes) {
        if (a.isIndex == isIndex) probes.push_back(&a);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        op(impl, *probes[next]);
        if (++next == probes.size()) next = 0;
    }
}

template <typename Impl>
void ReadKey(benchmark::State& state) {
    overProbes<Impl>(state, false, [](Impl& impl, const Address& a) {
        benchmark::DoNotOptimize(impl.readKey(a.key.c_str()));
    });
}

template <typename Impl>
void ReadIndex(benchmark::State& state) {
    overProbes<Impl>(state, true, [](Impl& impl, const Address& a) {
        benchmark::DoNotOptimize(impl.readIndex(a.index));
    });
}

template <typename Impl>
void UpdateKey(benchmark::State& state) {
    overProbes<Impl>(state, false, [](Impl& impl, const Address& a) {
        impl.writeKey(a.key.c_str(), a.value + 1);
        benchmark::ClobberMemory();
    });
}

template <typename Impl>
void UpdateIndex(benchmark::State& state) {
    overProbes<Impl>(state, true, [](Impl& impl, const Address& a) {
        impl.writeIndex(a.index, a.value + 1);
        benchmark::ClobberMemory();
    });
}

template <typename Impl>
void ContainsMissKey(benchmark::State& state) {
    const Workload& w = workload(static_cast<int>(state.range(0)));
    Impl impl;
    fillCompacted(impl, w);
    for (auto _ : state) benchmark::DoNotOptimize(impl.containsKey(w.missingKey.c_str()));
}

template <typename Impl>
void ContainsMissIndex(benchmark::State& state) {
    const Workload& w = workload(static_cast<int>(state.range(0)));
    Impl impl;
    fillCompacted(impl, w);
    for (auto _ : state) benchmark::DoNotOptimize(impl.containsIndex(w.missingIndex));
}

template <typename Impl>
void Build(benchmark::State& state) {
    const Workload& w = workload(static_cast<int>(state.range(0)));
    compactHeap();  // then each build reuses what the one before released
    for (auto _ : state) {
        Impl impl;
        fill(impl, w);
        benchmark::DoNotOptimize(impl);
    }
}

template <typename Impl>
void Walk(benchmark::State& state) {
    const Workload& w = workload(static_cast<int>(state.range(0)));
    Impl impl;
    fillCompacted(impl, w);
    for (auto _ : state) benchmark::DoNotOptimize(impl.walk());
}

// Removal and the write that puts the element back, so the size stays n.
template <typename Impl>
void RemoveKey(benchmark::State& state) {
    overProbes<Impl>(state, false, [](Impl& impl, const Address& a) {
        impl.removeKey(a.key.c_str());
        impl.writeKey(a.key.c_str(), a.value);
    });
}

template <typename Impl>
void RemoveValue(benchmark::State& state) {
    overProbes<Impl>(state, true, [](Impl& impl, const Address& a) {
        impl.removeValue(a.value);
        impl.writeIndex(a.index, a.value);
    });
}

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
