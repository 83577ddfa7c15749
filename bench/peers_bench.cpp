// SPDX-License-Identifier: MIT
// Benchmarks: the hash-indexed AssocArray against the hash maps users reach for at
// sizes only a table can serve, its heap bytes per element, and the paths where a
// table could fall off a cliff that a plain list does not have.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef ASSOC_ARRAY_BENCH_ABSEIL
#include "abseil_map.hpp"
#endif

#include "container/assoc_array.hpp"
#include "kept_heap.hpp"
#include "support/heap.hpp"

#if ASSOC_ARRAY_VERSION_MAJOR > 2 || ASSOC_ARRAY_VERSION_MINOR >= 1
#define ASSOC_ARRAY_BENCH_RESERVE 1
#endif

namespace {

// ---- the workload ------------------------------------------------------------------------

using Key = std::variant<std::int32_t, std::string>;

struct Item {
    bool isIndex;
    std::int32_t index;
    std::string text;
    Key key;  // built beforehand, so that a map's probe costs no conversion
    int value;
};

// Probes follow a random sequence this long, over every element and over pools of
// missing keys half as large as the container: a few thousand probes cycled would be
// learned by the branch predictor and kept by the caches.
constexpr std::size_t probeCount = std::size_t{1} << 20;
constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

struct Workload {
    std::vector<Item> items;  // in insertion order
    std::vector<Item> keyMissPool, indexMissPool;
    std::vector<const Item*> keyHits, indexHits, keyMisses, indexMisses;

    // n elements, half index-keyed, half keyed by 6 to 13 bytes, shuffled.
    explicit Workload(std::size_t n) {
        std::mt19937 random(20240611);
        std::unordered_set<std::string> texts;
        std::unordered_set<std::int32_t> indexes;
        std::uniform_int_distribution<std::size_t> length(6, 13);
        std::uniform_int_distribution<std::size_t> letter(0, sizeof alphabet - 2);
        const auto newText = [&] {
            for (;;) {
                std::string text(length(random), ' ');
                for (char& c : text) c = alphabet[letter(random)];
                if (texts.insert(text).second) return text;
            }
        };
        const auto newIndex = [&] {
            for (;;) {
                const auto index = static_cast<std::int32_t>(random());
                if (indexes.insert(index).second) return index;
            }
        };
        const auto indexItem = [](std::int32_t index, int value) {
            return Item{true, index, {}, Key(index), value};
        };
        const auto keyItem = [](std::string text, int value) {
            Key key(std::in_place_index<1>, text);
            return Item{false, 0, std::move(text), std::move(key), value};
        };
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const int value = static_cast<int>(i);
            items.push_back(i % 2 == 0 ? indexItem(newIndex(), value) : keyItem(newText(), value));
        }
        std::shuffle(items.begin(), items.end(), random);
        const std::size_t pool = std::max<std::size_t>(n / 2, 1);
        for (std::size_t i = 0; i < pool; ++i) {
            keyMissPool.push_back(keyItem(newText(), 0));
            indexMissPool.push_back(indexItem(newIndex(), 0));
        }
        std::vector<const Item*> keyed, indexed;
        for (const Item& item : items) (item.isIndex ? indexed : keyed).push_back(&item);
        const auto sequence = [&random](std::vector<const Item*>& to, auto pick) {
            to.reserve(probeCount);
            for (std::size_t i = 0; i < probeCount; ++i) to.push_back(pick(random));
        };
        const auto among = [](const auto& from) {
            return [&from](std::mt19937& r) {
                const std::size_t at =
                    std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(r);
                if constexpr (std::is_pointer_v<std::decay_t<decltype(from[at])>>) {
                    return from[at];
                } else {
                    return &from[at];
                }
            };
        };
        sequence(keyHits, among(keyed));
        sequence(indexHits, among(indexed));
        sequence(keyMisses, among(keyMissPool));
        sequence(indexMisses, among(indexMissPool));
    }
};

const Workload& workload(std::size_t n) {
    static std::map<std::size_t, Workload> cache;
    return cache.try_emplace(n, n).first->second;
}

// ---- the implementations behind one interface ---------------------------------------------

template <bool hashIndexed>
class Ours {
public:
    Ours() {
        if constexpr (hashIndexed) array.useHashIndex();
    }

    int get(const Item& i) { return i.isIndex ? array.get(i.index) : array.get(i.text.c_str()); }
    bool contains(const Item& i) const {
        return i.isIndex ? array.contains(i.index) : array.contains(i.text.c_str());
    }
    void set(const Item& i, int value) {
        if (i.isIndex) {
            array.set(i.index, value);
        } else {
            array.set(i.text.c_str(), value);
        }
    }
    void insert(const Item& i, int value) { set(i, value); }
    void removeKey(const Item& i) { array.remove(i.text.c_str()); }
    void clear() { array.clear(); }
    void reserve([[maybe_unused]] std::size_t n) {
#ifdef ASSOC_ARRAY_BENCH_RESERVE
        array.reserve(n);
#endif
    }

    AssocArray<int> array;  // the subscript benchmarks reach it
};

using Indexed = Ours<true>;
using Plain = Ours<false>;

template <typename Map>
class MapOf {
public:
    int get(const Item& i) { return map.find(i.key)->second; }
    bool contains(const Item& i) const { return map.find(i.key) != map.end(); }
    void set(const Item& i, int value) { map[i.key] = value; }
    void insert(const Item& i, int value) { map.emplace(i.key, value); }
    void removeKey(const Item& i) { map.erase(i.key); }
    void reserve(std::size_t n) { map.reserve(n); }

private:
    Map map;
};

using UnorderedMap = MapOf<std::unordered_map<Key, int>>;

#ifdef ASSOC_ARRAY_BENCH_ABSEIL
using Abseil = MapOf<AbslIndexOrKeyMap<int>>;
#endif

// ---- the operations -----------------------------------------------------------------------

// The runs before left the heap in pieces; a fresh container should not inherit them.
void compactHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

template <typename Impl>
void fill(Impl& impl, const Workload& w) {
    for (const Item& i : w.items) impl.insert(i, i.value);
}

std::size_t size(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

// One filled container per implementation and size, for every operation on probes:
// at 2^20 elements a fill takes longer than the timed part, and a benchmark is called
// several times while its iteration count is found. None of them changes which keys
// are held, and a removed node is put back where the allocator just freed one.
template <typename Impl>
Impl& filled(std::size_t n) {
    static std::map<std::size_t, std::unique_ptr<Impl>> cache;
    std::unique_ptr<Impl>& kept = cache[n];
    if (kept == nullptr) {
        compactHeap();
        kept = std::make_unique<Impl>();
        fill(*kept, workload(n));
    }
    return *kept;
}

// Op on each probe in turn.
template <typename Impl, typename Probes, typename Op>
void overProbes(benchmark::State& state, Probes Workload::*probes, Op op) {
    const Workload& w = workload(size(state));
    Impl& impl = filled<Impl>(size(state));
    const auto& list = w.*probes;
    std::size_t next = 0;
    for (auto _ : state) {
        op(impl, list[next]);
        if (++next == list.size()) next = 0;
    }
}

template <typename Impl>
void HitKey(benchmark::State& state) {
    overProbes<Impl>(state, &Workload::keyHits,
                     [](Impl& impl, const Item* i) { benchmark::DoNotOptimize(impl.get(*i)); });
}

template <typename Impl>
void HitIndex(benchmark::State& state) {
    overProbes<Impl>(state, &Workload::indexHits,
                     [](Impl& impl, const Item* i) { benchmark::DoNotOptimize(impl.get(*i)); });
}

template <typename Impl>
void MissKey(benchmark::State& state) {
    overProbes<Impl>(state, &Workload::keyMisses, [](Impl& impl, const Item* i) {
        benchmark::DoNotOptimize(impl.contains(*i));
    });
}

template <typename Impl>
void MissIndex(benchmark::State& state) {
    overProbes<Impl>(state, &Workload::indexMisses, [](Impl& impl, const Item* i) {
        benchmark::DoNotOptimize(impl.contains(*i));
    });
}

template <typename Impl>
void UpdateKey(benchmark::State& state) {
    overProbes<Impl>(state, &Workload::keyHits, [](Impl& impl, const Item* i) {
        impl.set(*i, i->value + 1);
        benchmark::ClobberMemory();
    });
}

template <typename Impl>
void UpdateIndex(benchmark::State& state) {
    overProbes<Impl>(state, &Workload::indexHits, [](Impl& impl, const Item* i) {
        impl.set(*i, i->value + 1);
        benchmark::ClobberMemory();
    });
}

// The removal and the insertion that puts the element back, so the size stays n.
template <typename Impl>
void RemoveInsertKey(benchmark::State& state) {
    overProbes<Impl>(state, &Workload::keyHits, [](Impl& impl, const Item* i) {
        impl.removeKey(*i);
        impl.insert(*i, i->value);
    });
}

// ---- the keyed subscript against the members it forwards to ------------------------------

// What a keyed handle adds to a member by design: its own copy of the key, made and
// released. Each member's row below with that copy beside it is the handle's bound.
int copiedKey(const Item& i) {
    const std::size_t n = i.text.size() + 1;
    const std::unique_ptr<char[]> copy(new char[n]);
    std::memcpy(copy.get(), i.text.c_str(), n);
    benchmark::DoNotOptimize(copy.get());
    return 0;
}

AssocArray<int>& indexedArray(std::size_t n) { return filled<Indexed>(n).array; }

void SubscriptRead(benchmark::State& state) {
    AssocArray<int>& a = indexedArray(size(state));
    overProbes<Indexed>(state, &Workload::keyHits, [&a](Indexed&, const Item* i) {
        benchmark::DoNotOptimize(static_cast<int>(a[i->text.c_str()]));
    });
}

void GetAndCopy(benchmark::State& state) {
    AssocArray<int>& a = indexedArray(size(state));
    overProbes<Indexed>(state, &Workload::keyHits, [&a](Indexed&, const Item* i) {
        benchmark::DoNotOptimize(a.get(i->text.c_str()) + copiedKey(*i));
    });
}

void SubscriptWrite(benchmark::State& state) {
    AssocArray<int>& a = indexedArray(size(state));
    overProbes<Indexed>(state, &Workload::keyHits, [&a](Indexed&, const Item* i) {
        a[i->text.c_str()] = i->value + 1;
        benchmark::ClobberMemory();
    });
}

void SetAndCopy(benchmark::State& state) {
    AssocArray<int>& a = indexedArray(size(state));
    overProbes<Indexed>(state, &Workload::keyHits, [&a](Indexed&, const Item* i) {
        a.set(i->text.c_str(), i->value + 1 + copiedKey(*i));
        benchmark::ClobberMemory();
    });
}

void SubscriptAdd(benchmark::State& state) {
    AssocArray<int>& a = indexedArray(size(state));
    overProbes<Indexed>(state, &Workload::keyHits, [&a](Indexed&, const Item* i) {
        a[i->text.c_str()] += 1;
        benchmark::ClobberMemory();
    });
}

void GetOrInsertAndCopy(benchmark::State& state) {
    AssocArray<int>& a = indexedArray(size(state));
    overProbes<Indexed>(state, &Workload::keyHits, [&a](Indexed&, const Item* i) {
        a.getOrInsert(i->text.c_str(), 0) += 1 + copiedKey(*i);
        benchmark::ClobberMemory();
    });
}

// n insertions into a fresh container; its destruction is left out. The time is per
// build: divide by n for the time per element.
template <typename Impl>
void build(benchmark::State& state, bool reserved) {
    const Workload& w = workload(size(state));
    compactHeap();
    std::optional<Impl> impl;
    for (auto _ : state) {
        impl.emplace();
        if (reserved) impl->reserve(w.items.size());
        fill(*impl, w);
        benchmark::DoNotOptimize(*impl);
        state.PauseTiming();
        impl.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Impl>
void Build(benchmark::State& state) {
    build<Impl>(state, false);
}

template <typename Impl>
void BuildReserved(benchmark::State& state) {
    build<Impl>(state, true);
}

#ifdef __GLIBC__
// Live heap bytes per element of a filled container, destroyed inside the count.
template <typename Impl>
void HeapBytes(benchmark::State& state) {
    const Workload& w = workload(size(state));
    for (auto _ : state) {
        compactHeap();
        heap::countBytes(true);
        const long long before = heap::liveBytes();
        long long held = 0;
        {
            Impl impl;
            fill(impl, w);
            held = heap::liveBytes() - before;
            benchmark::DoNotOptimize(impl);
        }
        const long long after = heap::liveBytes();
        heap::countBytes(false);
        if (after != before) state.SkipWithError("blocks outlived the container");
        state.counters["bytes_per_element"] =
            static_cast<double>(held) / static_cast<double>(w.items.size());
    }
}
#endif

// ---- the cliffs ---------------------------------------------------------------------------

// An insertion in front of the head, then its removal, with a head key of the given
// length: neither should have to read the head's key. Impl only names it, so that the
// scripts read Op<Indexed>/n here as everywhere else.
template <typename Impl>
void HeadKeySetRemove(benchmark::State& state) {
    AssocArray<int> a;
    a.useHashIndex();
    for (std::int32_t i = 0; i < 16; ++i) a.set(i, i);  // past the size that makes the table
    a.set(std::string(size(state), 'h').c_str(), 0);
    int value = 0;
    for (auto _ : state) {
        a.set("x", ++value);
        a.remove("x");
        benchmark::ClobberMemory();
    }
}

constexpr std::size_t longKeyElements = 20000;
constexpr std::size_t longKeyLength = 4096;

// Built once: a plain list takes quadratic time to fill; a copy then refills it.
template <bool hashIndexed>
const AssocArray<int>& longKeyed() {
    static const AssocArray<int> made = [] {
        AssocArray<int> a;
        if (hashIndexed) a.useHashIndex();
        for (std::size_t i = 0; i < longKeyElements; ++i) {
            std::string key = std::to_string(i);
            key.resize(longKeyLength, 'k');
            a.set(key.c_str(), static_cast<int>(i));
        }
        return a;
    }();
    return made;
}

// Every element removed at once; the refill by copy is left out of the time.
template <typename Impl, typename Remove>
void removeAll(benchmark::State& state, Remove remove) {
    const AssocArray<int>& source = longKeyed<std::is_same_v<Impl, Indexed>>();
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<AssocArray<int>> a(source);
        state.ResumeTiming();
        remove(*a);
        state.PauseTiming();
        if (a->size() != 0) state.SkipWithError("elements were left");
        a.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(longKeyElements));
}

template <typename Impl>
void RemoveIfAll(benchmark::State& state) {
    removeAll<Impl>(state, [](AssocArray<int>& a) {
        benchmark::DoNotOptimize(a.removeIf([](const Element<int>& /*unused*/) { return true; }));
    });
}

template <typename Impl>
void EraseAll(benchmark::State& state) {
    removeAll<Impl>(state, [](AssocArray<int>& a) {
        for (auto it = a.begin(); it != a.end();) it = a.erase(it);
    });
}

constexpr std::size_t millionElements = 1000000;  // of the 2^20 workload
constexpr std::size_t smallFill = 20;

// A million elements inserted and cleared: glibc's heap after so many frees is slow
// for a while, so both arrays below share that history and differ only in theirs.
template <typename Impl>
void holdAndClear(Impl& impl) {
    const Workload& w = workload(1048576);
    for (std::size_t k = 0; k < millionElements; ++k) impl.insert(w.items[k], 0);
    impl.clear();
}

template <typename Impl>
void fillAndClear(benchmark::State& state, Impl& impl) {
    const Workload& w = workload(4096);
    for (auto _ : state) {
        for (std::size_t k = 0; k < smallFill; ++k) impl.insert(w.items[k], 0);
        impl.clear();
    }
}

template <typename Impl>
void ClearAfterMillion(benchmark::State& state) {
    compactHeap();
    Impl impl;
    holdAndClear(impl);
    fillAndClear(state, impl);
}

template <typename Impl>
void ClearFresh(benchmark::State& state) {
    compactHeap();
    {
        Impl gone;
        holdAndClear(gone);
    }
    Impl impl;
    fillAndClear(state, impl);
}

// ---- the sizes ----------------------------------------------------------------------------

void sizes(benchmark::internal::Benchmark* b) { b->Arg(4096)->Arg(65536)->Arg(1048576); }
void reservedSizes(benchmark::internal::Benchmark* b) { b->Arg(65536)->Arg(1048576); }
// A power of two and a size halfway to the next, where a table is least full.
void heapSizes(benchmark::internal::Benchmark* b) {
    b->Arg(65536)->Arg(98304)->Arg(1048576)->Iterations(1);
}
// A plain array is built by a scan per insertion: a million would take hours.
void plainHeapSizes(benchmark::internal::Benchmark* b) { b->Arg(65536)->Arg(98304)->Iterations(1); }

}  // namespace

#ifdef ASSOC_ARRAY_BENCH_ABSEIL
#define ASSOC_ARRAY_BENCH_ABSEIL_SERIES(op, args) BENCHMARK_TEMPLATE(op, Abseil)->Apply(args)
#else
#define ASSOC_ARRAY_BENCH_ABSEIL_SERIES(op, args) static_assert(true)
#endif

#define ASSOC_ARRAY_BENCH_PEERS(op, args)              \
    BENCHMARK_TEMPLATE(op, Indexed)->Apply(args);      \
    BENCHMARK_TEMPLATE(op, UnorderedMap)->Apply(args); \
    ASSOC_ARRAY_BENCH_ABSEIL_SERIES(op, args)

ASSOC_ARRAY_BENCH_PEERS(HitKey, sizes);
ASSOC_ARRAY_BENCH_PEERS(HitIndex, sizes);
ASSOC_ARRAY_BENCH_PEERS(MissKey, sizes);
ASSOC_ARRAY_BENCH_PEERS(MissIndex, sizes);
ASSOC_ARRAY_BENCH_PEERS(UpdateKey, sizes);
ASSOC_ARRAY_BENCH_PEERS(UpdateIndex, sizes);
ASSOC_ARRAY_BENCH_PEERS(RemoveInsertKey, sizes);
void subscriptSizes(benchmark::internal::Benchmark* b) { b->Arg(4096)->Arg(1048576); }
BENCHMARK(SubscriptRead)->Apply(subscriptSizes);
BENCHMARK(GetAndCopy)->Apply(subscriptSizes);
BENCHMARK(SubscriptWrite)->Apply(subscriptSizes);
BENCHMARK(SetAndCopy)->Apply(subscriptSizes);
BENCHMARK(SubscriptAdd)->Apply(subscriptSizes);
BENCHMARK(GetOrInsertAndCopy)->Apply(subscriptSizes);
ASSOC_ARRAY_BENCH_PEERS(Build, sizes);
#ifdef ASSOC_ARRAY_BENCH_RESERVE
BENCHMARK_TEMPLATE(BuildReserved, Indexed)->Apply(reservedSizes);
#endif
BENCHMARK_TEMPLATE(BuildReserved, UnorderedMap)->Apply(reservedSizes);
ASSOC_ARRAY_BENCH_ABSEIL_SERIES(BuildReserved, reservedSizes);

#ifdef __GLIBC__
ASSOC_ARRAY_BENCH_PEERS(HeapBytes, heapSizes);
BENCHMARK_TEMPLATE(HeapBytes, Plain)->Apply(plainHeapSizes);
#endif

BENCHMARK_TEMPLATE(HeadKeySetRemove, Indexed)->Arg(1)->Arg(1000000);
BENCHMARK_TEMPLATE(RemoveIfAll, Indexed)->Arg(longKeyElements);
BENCHMARK_TEMPLATE(RemoveIfAll, Plain)->Arg(longKeyElements);
BENCHMARK_TEMPLATE(EraseAll, Indexed)->Arg(longKeyElements);
BENCHMARK_TEMPLATE(EraseAll, Plain)->Arg(longKeyElements);
BENCHMARK_TEMPLATE(ClearAfterMillion, Indexed)->Arg(smallFill);
BENCHMARK_TEMPLATE(ClearFresh, Indexed)->Arg(smallFill);
