// SPDX-License-Identifier: MIT
// Benchmarks: sort() and reverse() against what users do without them, and the moved
// writes and emplace, with the allocations each makes counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "container/assoc_array.hpp"
#include "support/heap.hpp"

namespace {

// ---- allocations ---------------------------------------------------------------------

std::size_t allocations() noexcept { return static_cast<std::size_t>(heap::made()); }

benchmark::Counter perIteration(std::size_t total) {
    return benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
}

struct Plain {
    static constexpr bool indexed = false;
};
struct Indexed {
    static constexpr bool indexed = true;
};

// ---- the workload ----------------------------------------------------------------------

struct Item {
    bool isIndex;
    std::int32_t index;
    std::string text;
};

constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// n distinct elements, half index-keyed, half keyed by 6 to 13 bytes, shuffled.
std::vector<Item> makeItems(std::size_t n) {
    std::mt19937 random(20240611);
    std::unordered_set<std::string> texts;
    std::unordered_set<std::int32_t> indexes;
    std::uniform_int_distribution<std::size_t> length(6, 13);
    std::uniform_int_distribution<std::size_t> letter(0, sizeof alphabet - 2);
    std::vector<Item> items;
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 2 == 0) {
            std::int32_t index = 0;
            do {
                index = static_cast<std::int32_t>(random());
            } while (!indexes.insert(index).second);
            items.push_back({true, index, {}});
        } else {
            std::string text;
            do {
                text.assign(length(random), ' ');
                for (char& c : text) c = alphabet[letter(random)];
            } while (!texts.insert(text).second);
            items.push_back({false, 0, std::move(text)});
        }
    }
    std::shuffle(items.begin(), items.end(), random);
    return items;
}

const std::vector<Item>& items(std::size_t n) {
    static std::map<std::size_t, std::vector<Item>> cache;
    auto found = cache.find(n);
    if (found == cache.end()) found = cache.emplace(n, makeItems(n)).first;
    return found->second;
}

// Index elements first, by index, then string keys byte by byte.
struct ByKey {
    bool operator()(const Element<int>& a, const Element<int>& b) const noexcept {
        if (a.isIndex != b.isIndex) return a.isIndex;
        if (a.isIndex) return a.index < b.index;
        return std::strcmp(a.key, b.key) < 0;
    }
};

// Each value is its element's insertion number: this restores the order of the fill.
struct AsFilled {
    bool operator()(const Element<int>& a, const Element<int>& b) const noexcept {
        return a.value > b.value;
    }
};

bool holds(const AssocArray<int>& a, const Item& i) {
    return i.isIndex ? a.contains(i.index) : a.contains(i.text.c_str());
}

// A plain array's fill scans for every new key, so a million take many minutes. A large
// plain array takes over an indexed one's nodes through the public links instead: the
// same blocks in the same order, with the table left behind in the emptied source.
constexpr std::size_t largestPlainFill = 65536;

void takeNodes(AssocArray<int>& to, AssocArray<int>& from) {
    to.head = std::exchange(from.head, nullptr);
    to.count = std::exchange(from.count, 0);
    for (Element<int>* e = to.head; e != nullptr; e = e->next) e->owner = &to;
}

// One filled array per mode and size, kept for every series: a million-element fill
// takes longer than the timed part.
template <typename Mode>
AssocArray<int>& filled(std::size_t n) {
    static std::map<std::size_t, std::unique_ptr<AssocArray<int>>> cache;
    std::unique_ptr<AssocArray<int>>& kept = cache[n];
    if (kept != nullptr) return *kept;
    kept = std::make_unique<AssocArray<int>>();
    const bool byTable = Mode::indexed || n > largestPlainFill;
    AssocArray<int> source;
    AssocArray<int>& into = byTable && !Mode::indexed ? source : *kept;
    if (byTable) into.useHashIndex();
    int number = 0;
    for (const Item& i : items(n)) {
        if (i.isIndex) {
            into.set(i.index, number++);
        } else {
            into.set(i.text.c_str(), number++);
        }
    }
    if (&into != kept.get()) takeNodes(*kept, source);
    return *kept;
}

std::size_t size(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

// What a reordering must leave: every element, once, and the table still finding them.
bool intact(const AssocArray<int>& a, const std::vector<Item>& all) {
    if (static_cast<std::size_t>(std::distance(a.begin(), a.end())) != all.size()) return false;
    const std::size_t step = all.size() / 64 + 1;
    for (std::size_t k = 0; k < all.size(); k += step) {
        if (!holds(a, all[k])) return false;
    }
    return true;
}

// ---- sort ---------------------------------------------------------------------------------

// Every iteration sorts the order of the fill: the restoring sort runs with the timer
// paused, and the series it is compared with pauses for the same sort, so both start
// from the same order with the same cache history.
template <typename Mode>
void SortByKey(benchmark::State& state) {
    AssocArray<int>& a = filled<Mode>(size(state));
    a.sort(AsFilled());
    std::size_t allocated = 0;
    for (auto _ : state) {
        const std::size_t before = allocations();
        a.sort(ByKey());
        allocated += allocations() - before;
        state.PauseTiming();
        a.sort(AsFilled());
        state.ResumeTiming();
    }
    a.sort(ByKey());
    const bool sorted = std::is_sorted(a.begin(), a.end(), ByKey());
    a.sort(AsFilled());
    if (!sorted || !intact(a, items(size(state)))) state.SkipWithError("sort lost its order");
    state.counters["allocs"] = perIteration(allocated);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The way without sort(): pointers to the elements gathered and stable-sorted, the
// vector freed inside the time; the array itself is left in its order.
template <typename Mode>
void StableSortPointers(benchmark::State& state) {
    AssocArray<int>& a = filled<Mode>(size(state));
    a.sort(AsFilled());
    std::size_t allocated = 0;
    bool sorted = true;
    for (auto _ : state) {
        const std::size_t before = allocations();
        {
            std::vector<const Element<int>*> order;
            order.reserve(a.size());
            for (const Element<int>& e : a) order.push_back(&e);
            std::stable_sort(
                order.begin(), order.end(),
                [](const Element<int>* x, const Element<int>* y) { return ByKey()(*x, *y); });
            benchmark::DoNotOptimize(order.data());
            state.PauseTiming();
            sorted = sorted && std::is_sorted(order.begin(), order.end(),
                                              [](const Element<int>* x, const Element<int>* y) {
                                                  return ByKey()(*x, *y);
                                              });
            state.ResumeTiming();
        }
        allocated += allocations() - before;
        state.PauseTiming();
        a.sort(AsFilled());
        state.ResumeTiming();
    }
    if (!sorted || !intact(a, items(size(state)))) state.SkipWithError("stable_sort went wrong");
    state.counters["allocs"] = perIteration(allocated);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- reverse ------------------------------------------------------------------------------

// Each iteration turns the previous one's order round: both run along memory, one way
// or the other, as the walk does.
template <typename Mode>
void Reverse(benchmark::State& state) {
    AssocArray<int>& a = filled<Mode>(size(state));
    a.sort(AsFilled());
    std::size_t allocated = 0;
    for (auto _ : state) {
        const std::size_t before = allocations();
        a.reverse();
        allocated += allocations() - before;
        benchmark::ClobberMemory();
    }
    const bool turned = state.iterations() % 2 != 0;
    const auto oldestFirst = [](const Element<int>& x, const Element<int>& y) {
        return AsFilled()(y, x);
    };
    const bool ordered = turned ? std::is_sorted(a.begin(), a.end(), oldestFirst)
                                : std::is_sorted(a.begin(), a.end(), AsFilled());
    a.sort(AsFilled());
    if (!ordered || !intact(a, items(size(state)))) state.SkipWithError("reverse went wrong");
    state.counters["allocs"] = perIteration(allocated);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor of any pass over the list: one dependent load per node.
template <typename Mode>
void WalkSum(benchmark::State& state) {
    AssocArray<int>& a = filled<Mode>(size(state));
    a.sort(AsFilled());
    for (auto _ : state) {
        long long sum = 0;
        for (const Element<int>& e : a) sum += e.value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- moved writes and emplace ----------------------------------------------------------

constexpr std::size_t payloadBytes = 1024;
constexpr int neighbours = 63;  // with the target, past the size that makes a table
constexpr const char* target = "payload";
constexpr const char* missing = "missing";

template <typename Mode, typename T, typename Make>
AssocArray<T> payloads(Make make) {
    AssocArray<T> a;
    if (Mode::indexed) a.useHashIndex();
    for (int i = 0; i < neighbours; ++i) {
        a.set(("neighbour" + std::to_string(i)).c_str(), make('n'));
    }
    a.set(target, make('p'));  // at the head, so that a plain array's write scans least
    return a;
}

// Strings made ahead in batches, with the timer paused, so that only the write is
// timed; every series takes them the same way, so each pays the same pauses.
class Pool {
public:
    std::string& take(benchmark::State& state) {
        if (next == strings.size()) {
            state.PauseTiming();
            for (std::string& s : strings) s.assign(payloadBytes, 'v');  // keeps a copy's buffer
            next = 0;
            state.ResumeTiming();
        }
        return strings[next++];
    }

private:
    std::vector<std::string> strings = std::vector<std::string>(1024);
    std::size_t next = strings.size();
};

std::string payload(char c) { return std::string(payloadBytes, c); }

// Into the element present, or as an insertion (removed again, outside the count but
// inside the time, so that the array keeps its size).
template <typename Mode, bool moved, bool present>
void write(benchmark::State& state) {
    AssocArray<std::string> a = payloads<Mode, std::string>(payload);
    const char* const key = present ? target : missing;
    Pool pool;
    std::size_t allocated = 0;
    for (auto _ : state) {
        std::string& s = pool.take(state);
        const std::size_t before = allocations();
        if constexpr (moved) {
            a.set(key, std::move(s));
        } else {
            a.set(key, s);
        }
        allocated += allocations() - before;
        if (!present) a.remove(key);
    }
    // A move hands the buffer over: the element then holds the very bytes it was given.
    std::string last = payload('l');
    const char* const bytes = last.data();
    if constexpr (moved) {
        a.set(key, std::move(last));
    } else {
        a.set(key, last);
    }
    if ((a.get(key).data() == bytes) != moved || a.get(key).size() != payloadBytes) {
        state.SkipWithError("the value was not written as it should be");
    }
    state.counters["allocs"] = perIteration(allocated);
}

template <typename Mode>
void SetMovePresent(benchmark::State& state) {
    write<Mode, true, true>(state);
}
template <typename Mode>
void SetCopyPresent(benchmark::State& state) {
    write<Mode, false, true>(state);
}
template <typename Mode>
void SetMoveInsert(benchmark::State& state) {
    write<Mode, true, false>(state);
}
template <typename Mode>
void SetCopyInsert(benchmark::State& state) {
    write<Mode, false, false>(state);
}

// A value that counts its constructions, of every kind.
struct Counted {
    static inline std::size_t made = 0;
    std::string text;

    Counted() { ++made; }
    Counted(std::size_t n, char c) : text(n, c) { ++made; }
    Counted(const Counted& other) : text(other.text) { ++made; }
    Counted(Counted&& other) noexcept : text(std::move(other.text)) { ++made; }
    Counted& operator=(const Counted&) = default;
    Counted& operator=(Counted&&) noexcept = default;
    ~Counted() = default;
};

Counted counted(char c) { return Counted(payloadBytes, c); }

// On a key present, nothing is made; on one missing, the value once, in its node.
template <typename Mode, bool present>
void place(benchmark::State& state) {
    AssocArray<Counted> a = payloads<Mode, Counted>(counted);
    const char* const key = present ? target : missing;
    std::size_t allocated = 0;
    std::size_t made = 0;
    std::size_t inserted = 0;
    for (auto _ : state) {
        const std::size_t before = allocations();
        const std::size_t madeBefore = Counted::made;
        const auto placed = a.emplace(key, payloadBytes, 'e');
        allocated += allocations() - before;
        made += Counted::made - madeBefore;
        inserted += placed.second ? 1 : 0;
        if (!present) a.remove(key);
    }
    if (inserted != (present ? 0 : static_cast<std::size_t>(state.iterations()))) {
        state.SkipWithError("emplace inserted when it should not, or the other way round");
    }
    state.counters["allocs"] = perIteration(allocated);
    state.counters["constructions"] = perIteration(made);
}

template <typename Mode>
void EmplacePresent(benchmark::State& state) {
    place<Mode, true>(state);
}
template <typename Mode>
void EmplaceInsert(benchmark::State& state) {
    place<Mode, false>(state);
}

// ---- the sizes ----------------------------------------------------------------------------

constexpr std::int64_t million = 1000000;

void sortSizes(benchmark::internal::Benchmark* b) {
    b->Arg(4096)->Arg(million)->Unit(benchmark::kMicrosecond);
}
void reverseSizes(benchmark::internal::Benchmark* b) {
    b->Arg(million)->Unit(benchmark::kMicrosecond);
}

}  // namespace

#define ASSOC_ARRAY_BENCH_MODES(op) \
    BENCHMARK_TEMPLATE(op, Plain);  \
    BENCHMARK_TEMPLATE(op, Indexed)

BENCHMARK_TEMPLATE(SortByKey, Plain)->Apply(sortSizes);
BENCHMARK_TEMPLATE(SortByKey, Indexed)->Apply(sortSizes);
BENCHMARK_TEMPLATE(StableSortPointers, Plain)->Apply(sortSizes);
BENCHMARK_TEMPLATE(StableSortPointers, Indexed)->Apply(sortSizes);
BENCHMARK_TEMPLATE(Reverse, Plain)->Apply(reverseSizes);
BENCHMARK_TEMPLATE(Reverse, Indexed)->Apply(reverseSizes);
BENCHMARK_TEMPLATE(WalkSum, Plain)->Apply(reverseSizes);
BENCHMARK_TEMPLATE(WalkSum, Indexed)->Apply(reverseSizes);
ASSOC_ARRAY_BENCH_MODES(SetMovePresent);
ASSOC_ARRAY_BENCH_MODES(SetCopyPresent);
ASSOC_ARRAY_BENCH_MODES(SetMoveInsert);
ASSOC_ARRAY_BENCH_MODES(SetCopyInsert);
ASSOC_ARRAY_BENCH_MODES(EmplacePresent);
ASSOC_ARRAY_BENCH_MODES(EmplaceInsert);
