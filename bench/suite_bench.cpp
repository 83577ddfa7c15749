// SPDX-License-Identifier: MIT
// Whole workloads: the hash-indexed AssocArray against the hash maps users pick instead.
//
// Churn, finds at every hit rate, big fills, counting, iteration, many small maps.
// SUITE_SCALE (environment, default 1) multiplies every count: cycles, finds, elements
// and maps; the smoke run uses 0.01. Each benchmark runs its workload once and times
// only its own part, by hand; suite.sh gives each benchmark a process of its own,
// since frees deferred from one container would land in the next one's timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef ASSOC_ARRAY_BENCH_ABSEIL
#include "absl/container/flat_hash_map.h"
#include "absl/container/node_hash_map.h"
#endif
#ifdef ASSOC_ARRAY_BENCH_TSL
#include <tsl/ordered_map.h>
#endif

#include "container/assoc_array.hpp"
#include "kept_heap.hpp"
#include "support/heap.hpp"

namespace {

// ---- live heap bytes ------------------------------------------------------------------

#ifdef __GLIBC__
long long heapAtStart = 0;

// Reads the baseline before counting is switched on; reportHeap() subtracts it, so the figure is
// what was allocated since this call and is still live.
void startHeapCount() noexcept {
    heapAtStart = heap::liveBytes();
    heap::countBytes(true);
}
void stopHeapCount() noexcept { heap::countBytes(false); }
// Call it while the map is still alive, since the figure is what is live at this moment. Counting
// stops first, so the storage for the new counter entry stays out of it.
void reportHeap(benchmark::State& state) {
    stopHeapCount();
    state.counters["heap_bytes"] = static_cast<double>(heap::liveBytes() - heapAtStart);
}
#else
// Without glibc the three functions do nothing, so the workloads call them without a condition and
// the heap_bytes counter is simply absent.
void startHeapCount() noexcept {}
void stopHeapCount() noexcept {}
void reportHeap(benchmark::State& /*unused*/) {}
#endif

// ---- scale, randomness, time ------------------------------------------------------------

double readScale() {
    const char* text = std::getenv("SUITE_SCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double s = std::strtod(text, &end);
    // strtod leaves end at text when it reads no number. Such text, zero, negative numbers and NaN
    // all fall back to 1.
    return end != text && s > 0 ? s : 1.0;
}

// Read once, during static initialisation, so all counts in a run shrink or grow by the same
// factor.
const double scale = readScale();

// Rounds to the nearest count but gives at least 1, because callers divide by the result. At scale
// 0.01, 200 becomes 2, and 20 becomes 0.2, rounds to 0 and comes back as 1.
std::size_t scaled(std::size_t n) {
    const double s = std::round(static_cast<double>(n) * scale);
    return s < 1 ? 1 : static_cast<std::size_t>(s);
}

std::size_t scaled(std::int64_t n) { return scaled(static_cast<std::size_t>(n)); }

// Elements go in four at a time.
std::size_t scaledGroups(std::int64_t n) { return std::max<std::size_t>(1, scaled(n) / 4) * 4; }

// The increment of splitmix64. It is odd, so adding it over and over passes through all 2^64
// states before one repeats.
constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ULL;

// Each step, an xor with a shifted copy or a multiplication by an odd number, can be undone, so
// different inputs give different outputs. That is why it also serves as an integer hash below.
constexpr std::uint64_t finalise(std::uint64_t z) noexcept {
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31U);
}

// splitmix64's output number `counter`: any earlier draw can be drawn again.
constexpr std::uint64_t draw(std::uint64_t seed, std::uint64_t counter) noexcept {
    // Jumps straight to the state that Random holds after counter + 1 calls: draw(seed, 0) equals
    // the first value of Random(seed), draw(seed, 2) the third.
    return finalise(seed + (counter + 1) * golden);
}

// Draws in sequence what draw() computes by position. The same seed repeats the same sequence,
// which is how all implementations get the same keys in the same order.
class Random {
public:
    explicit Random(std::uint64_t seed) noexcept : state(seed) {}
    std::uint64_t operator()() noexcept {
        state += golden;
        return finalise(state);
    }
    // Below bound < 2^32, by a multiply rather than a division.
    std::size_t below(std::size_t bound) noexcept {
        // Takes the high half of the draw as a fraction of 2^32 and scales it to 0..bound-1. With
        // bound 32, a high half of 2^31 gives 2^31 * 32 / 2^32 = 16. The limit on bound keeps the
        // product within 64 bits.
        return static_cast<std::size_t>(((*this)() >> 32U) * bound >> 32U);
    }

private:
    std::uint64_t state;
};

// One seed for each purpose. seedA and seedB above all must differ: with equal seeds B's keys
// would be A's, and finds meant to miss would hit.
constexpr std::uint64_t seedMasks = 1;
constexpr std::uint64_t seedChurn = 2;
constexpr std::uint64_t seedA = 3;
constexpr std::uint64_t seedB = 4;
constexpr std::uint64_t seedPick = 5;
constexpr std::uint64_t seedBig = 6;
constexpr std::uint64_t seedCount = 7;
constexpr std::uint64_t seedIterate = 8;
constexpr std::uint64_t seedMaps = 9;
constexpr std::uint64_t seedOrder = 10;

using Value = std::uint64_t;
using IntKey = std::int32_t;

// Keeps the low 32 bits, so about half of the random keys are negative: 0xFFFFFFFF becomes -1.
IntKey intKey(std::uint64_t x) noexcept {
    return static_cast<IntKey>(static_cast<std::uint32_t>(x));
}

// Keys may repeat, since 64-bit draws are cut to 32 bits: among 2,000,000 keys some 465 repeats
// are to be expected. A map filled from them can therefore hold slightly fewer elements than n.
std::vector<IntKey> randomKeys(std::size_t n, std::uint64_t seed) {
    std::vector<IntKey> keys(n);
    Random random(seed);
    for (IntKey& k : keys) k = intKey(random());
    return keys;
}

using Clock = std::chrono::steady_clock;

// What reading the clock adds to the span it closes, taken off every span: a batch of
// a few dozen finds would otherwise be charged for the clock as much as for the finds.
Clock::duration clockCost() {
    // Measured on the first call and kept for the rest of the process.
    static const Clock::duration cost = [] {
        std::vector<Clock::duration> spans(1001);
        for (Clock::duration& span : spans) {
            const Clock::time_point t = Clock::now();
            span = Clock::now() - t;
        }
        // Index 500 of 1001 is the median, so the few spans stretched by an interruption don't
        // raise the cost as they would raise a mean.
        const auto middle = spans.begin() + static_cast<std::ptrdiff_t>(spans.size() / 2);
        std::nth_element(spans.begin(), middle, spans.end());
        return *middle;
    }();
    return cost;
}

// Adds up the spans between start() and stop(). The total is not reset between benchmark
// iterations, so handing seconds() to SetIterationTime is right only for the single iteration that
// once() sets.
class Stopwatch {
public:
    void start() noexcept { began = Clock::now(); }
    void stop() noexcept {
        const Clock::duration span = Clock::now() - began - cost;
        // A span shorter than the median clock cost comes out negative here. It counts as zero
        // rather than reducing the total.
        if (span > Clock::duration::zero()) total += span;
    }
    double seconds() const noexcept { return std::chrono::duration<double>(total).count(); }

private:
    // Set on construction, so the first Stopwatch runs the calibration before any span is open.
    Clock::duration cost = clockCost();
    Clock::time_point began;
    Clock::duration total = Clock::duration::zero();
};

// real_time is the whole timed part: suite.sh divides it by ops.
void report(benchmark::State& state, const Stopwatch& watch, std::size_t ops) {
    // ops must not be zero, as it divides below. Two milliseconds over 1,000,000 operations give
    // 0.002 * 1e9 / 1e6 = 2 ns_per_op.
    state.SetItemsProcessed(static_cast<std::int64_t>(ops));
    state.counters["ops"] = static_cast<double>(ops);
    state.counters["ns_per_op"] = watch.seconds() * 1e9 / static_cast<double>(ops);
}

// ---- the implementations ------------------------------------------------------------------

class OursMap {
public:
    // The index is chosen while the array is still empty. This class and MapOf offer the same
    // members, so a workload template compiles against either.
    OursMap() { array.useHashIndex(); }

    // Assigning through operator[] replaces the value of a key already present, the same outcome
    // as in MapOf::insert.
    void insert(IntKey k, Value v) { array[k] = v; }
    // The key goes in as a C string, so it must contain no zero byte; TextKeys makes none. The
    // lookup below passes the length as well, and both must mean the same key.
    void insert(const std::string& k, Value v) { array[k.c_str()] = v; }
    const Value* find(IntKey k) { return found(array.find(k)); }
    const Value* find(const std::string& k) { return found(array.find(std::string_view(k))); }
    void erase(IntKey k) {
        const auto it = array.find(k);
        // An absent key is an ordinary case: Churn erases keys at random, and end() must not reach
        // the array's erase.
        if (it != array.end()) array.erase(it);
    }
    // A missing key starts at zero, matching the value-initialised element that map[k] creates in
    // MapOf.
    Value& counter(IntKey k) { return array.getOrInsert(k, Value{0}); }
    std::size_t size() const noexcept { return array.size(); }
    Value sum() const noexcept {
        Value s = 0;
        for (const Element<Value>& e : array) s += e.value;
        return s;
    }

    void clear() noexcept { array.clear(); }

private:
    // Turns end() into a null pointer, so that a miss looks the same for each implementation.
    const Value* found(AssocArray<Value>::iterator it) noexcept {
        return it == array.end() ? nullptr : &it->value;
    }

    AssocArray<Value> array;
};

// unorderedErase: Tessil's erase keeps the order by moving every later element.
template <typename Map, bool unorderedErase = false>
class MapOf {
public:
    template <typename K>
    void insert(const K& k, Value v) {
        map[k] = v;
    }
    template <typename K>
    const Value* find(const K& k) {
        const auto it = map.find(k);
        return it == map.end() ? nullptr : &it->second;
    }
    template <typename K>
    void erase(const K& k) {
        // Must be decided at compile time: the standard map has no unordered_erase, and the
        // discarded branch is not instantiated for it.
        if constexpr (unorderedErase) {
            const auto it = map.find(k);
            if (it != map.end()) map.unordered_erase(it);
        } else {
            map.erase(k);
        }
    }
    template <typename K>
    Value& counter(const K& k) {
        return map[k];
    }
    std::size_t size() const noexcept { return map.size(); }
    Value sum() const noexcept {
        Value s = 0;
        for (const auto& kv : map) s += kv.second;
        return s;
    }
    void clear() noexcept { map.clear(); }

private:
    Map map;
};

// This struct and its fellows name an implementation without fixing a key type; MapFor then asks
// for the map of a given key. K goes unused here because OursMap takes both kinds of key.
struct Ours {
    template <typename K>
    using Map = OursMap;
};

struct UnorderedMap {
    template <typename K>
    using Map = MapOf<std::unordered_map<K, Value>>;
};

#ifdef ASSOC_ARRAY_BENCH_ABSEIL
struct NodeHashMap {
    template <typename K>
    using Map = MapOf<absl::node_hash_map<K, Value>>;
};

struct FlatHashMap {
    template <typename K>
    using Map = MapOf<absl::flat_hash_map<K, Value>>;
};
#endif

#ifdef ASSOC_ARRAY_BENCH_TSL
// std::hash<int> is the identity, and masked keys would then share a few of Tessil's
// power-of-two buckets.
struct MixedIntHash {
    // Converting to 32 unsigned bits first stops sign extension: -1 is hashed as 0xFFFFFFFF, not
    // as sixty-four ones.
    std::size_t operator()(IntKey k) const noexcept {
        return static_cast<std::size_t>(finalise(static_cast<std::uint32_t>(k)));
    }
};

// Only int keys need the mixing; strings keep std::hash.
template <typename K>
using OrderedHash = std::conditional_t<std::is_same_v<K, IntKey>, MixedIntHash, std::hash<K>>;

struct OrderedMap {
    template <typename K>
    using Map = MapOf<tsl::ordered_map<K, Value, OrderedHash<K>>, true>;
};
#endif

#if defined(__SSE2__)
// What the layout alone costs, as a floor under ours for the workloads that remove:
// nodes laid out as ours are (next, index, the predecessor's slot, key, kind, role,
// value, owner), a block of node pointers and tags probed sixteen tags at a time, and
// the same record in each node of its predecessor's slot, so that an erase touches
// the successor's record and the predecessor's link as ours does. None of the
// container's bookkeeping: no count, cursor, kept elements, mode or checks. Int keys.
class FloorMap {
public:
    // Allocates nothing. The first insertion finds a capacity of 0 and builds a table of 32 slots.
    FloorMap() = default;
    // A copy would share the nodes and the table, and both destructors would delete them.
    FloorMap(const FloorMap&) = delete;
    FloorMap& operator=(const FloorMap&) = delete;
    ~FloorMap() {
        // Nodes are allocated one by one and go first. The tags lie in the same block as the
        // slots, so freeing slots releases both.
        clear();
        ::operator delete(slots);
    }

    void insert(IntKey k, Value v) {
        const std::uint64_t h = hash(k);
        // A key already present only gets a new value. The rest relies on its absence, because
        // vacant() doesn't compare keys.
        if (Node* n = find(k, h)) {
            n->value = v;
            return;
        }
        // Grows beyond three quarters full: at capacity 32 the limit is 32 - 8 = 24, so the 25th
        // element doubles the table. At capacity 0 the limit is 0, and the first element builds
        // it.
        if (elements + 1 > capacity - capacity / 4) {
            rebuild(capacity == 0 ? 32 : 2 * capacity);
        } else if (tombstones > capacity / 16) {
            // Same size, but without tombstones. With at most 3/4 elements and 1/16 tombstones
            // when a node goes in, at least 3/16 of the tags stay free, and an erase doesn't raise
            // the sum of the two. find() needs a free tag to end its search for an absent key.
            rebuild(capacity);
        }
        // The new node goes to the front, so the list runs from newest to oldest. Its record is 0
        // because the head has no predecessor; the next insertion fills it in. Allocating before
        // the table is touched leaves the map unchanged if new throws.
        auto* n = new Node{head, k, 0, nullptr, true, 1, v, this};
        // Must come after any rebuild, which changes the capacity and moves the slots.
        const std::size_t s = vacant(h);
        // A tombstone can be reused, and then no longer counts towards the next rebuild.
        if (tags[s] == tombstone) --tombstones;
        tags[s] = tagOf(h);
        slots[s] = n;
        (head != nullptr ? head->record : oldest) = static_cast<std::uint32_t>(s);
        head = n;
        ++elements;
    }
    const Value* find(IntKey k) {
        const Node* n = find(k, hash(k));
        return n != nullptr ? &n->value : nullptr;
    }
    void erase(IntKey k) {
        if (slots == nullptr) return;  // no table: nothing to erase
        Node* const n = find(k, hash(k));
        if (n == nullptr) return;
        // A node doesn't store its own slot: the next older node's record holds it, or oldest for
        // the last one. Insert A, B, C into slots 5, 9, 20: oldest is 5, A's record 9, B's record
        // 20. Erasing B reads 9 from A, sets A's record to 20 and links slots[20], which is C, to
        // A.
        std::uint32_t& own = n->next != nullptr ? n->next->record : oldest;
        // Copied now, because own refers to the record that the next line overwrites.
        const std::size_t s = own;
        own = n->record;
        (n == head ? head : slots[n->record]->next) = n->next;
        // If the group already has a free tag, searches end in it anyway, so the slot can become
        // free as well. In a full group searches may have gone on to a later one, and a free tag
        // would cut them short; hence the tombstone.
        if (freeIn(s & ~std::size_t{15}) != 0) {
            tags[s] = 0;
        } else {
            tags[s] = tombstone;
            ++tombstones;
        }
        --elements;
        // Comes last, as the unlinking above still reads next and record from the node.
        delete n;
    }
    std::size_t size() const noexcept { return elements; }
    void clear() noexcept {
        while (head != nullptr) delete std::exchange(head, head->next);
        // The table keeps its capacity, so a refill of the same size needn't grow it. Old pointers
        // stay in slots but aren't followed, since a slot is read only after its tag matched.
        // Before the first insertion there are no tags to wipe.
        if (tags != nullptr) std::memset(tags, 0, capacity);
        elements = tombstones = 0;
    }

private:
    // Key, role and owner are written at insertion and not read again; they give the node its size
    // and layout.
    struct Node {
        Node* next;
        IntKey index;
        std::uint32_t record;  // the predecessor's slot
        char* key;
        // True in all nodes made here, yet find() tests it, so that the comparison is paid for.
        bool isIndex;
        unsigned char role;
        Value value;
        void* owner;
    };
    // A tag of 0 is free, 1 is a tombstone, and 0x80 or more marks a node. The top bit alone thus
    // tells occupied from open, which vacant() relies on.
    static constexpr std::uint8_t tombstone = 1;
    // With 8-byte pointers this is 9 bytes: a table of 32 takes 288, its tags starting at byte
    // 256.
    static constexpr std::size_t slotBytes = sizeof(void*) + 1;  // a node's pointer and a tag

    static std::uint64_t hash(IntKey k) noexcept {
        // The conversion prevents sign extension. The xor keeps key 0 from hashing to 0, which
        // finalise() maps to itself.
        return finalise(static_cast<std::uint32_t>(k) ^ golden);
    }
    static std::uint8_t tagOf(std::uint64_t h) noexcept {
        // The top seven bits of the hash with the high bit set, from 0x80 to 0xFF. The starting
        // group comes from the low bits, so nodes that share a group still tend to differ in their
        // tags.
        return static_cast<std::uint8_t>(0x80U | h >> 57);
    }
    // Bit i of the result is set when tags[at + i] equals wanted. The value of at must be a
    // multiple of 16 below the capacity, so that the load stays inside the tags.
    unsigned group(std::size_t at, __m128i wanted) const noexcept {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags + at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(g, wanted)));
    }
    unsigned freeIn(std::size_t at) const noexcept { return group(at, _mm_setzero_si128()); }

    Node* find(IntKey k, std::uint64_t h) const noexcept {
        if (capacity == 0) return nullptr;
        const std::size_t mask = capacity - 1;
        const __m128i tag = _mm_set1_epi8(static_cast<char>(tagOf(h)));
        // Starts at the group the low hash bits select. The step grows before the loop adds it, so
        // the jumps are 32, 48, 64 slots and so on, wrapped by the mask. vacant() must take the
        // same path, or nodes placed beyond their first group would be lost.
        for (std::size_t at = h & mask & ~std::size_t{15}, step = 16;; at = (at + step) & mask) {
            // Visits the slots whose tag matches, lowest first; m &= m - 1 clears the bit just
            // handled.
            for (unsigned m = group(at, tag); m != 0; m &= m - 1) {
                Node* const n = slots[at + static_cast<unsigned>(__builtin_ctz(m))];
                // Seven bits of hash can agree by chance, so the key itself decides.
                if (n->index == k && n->isIndex) return n;
            }
            // The key would have been placed no later than this group, so a free tag here proves
            // it absent. Tombstones don't count as free.
            if (freeIn(at) != 0) return nullptr;
            step += 16;
        }
    }
    // Gives the first open slot, free or tombstone, on the key's path. The table must exist and
    // have room, or the loop would not end.
    std::size_t vacant(std::uint64_t h) const noexcept {
        const std::size_t mask = capacity - 1;
        for (std::size_t at = h & mask & ~std::size_t{15}, step = 16;; at = (at + step) & mask) {
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags + at));
            // movemask collects the top bit of each tag, set for nodes only. Inverted and cut to
            // 16 bits, it marks the open slots.
            const auto open = ~static_cast<unsigned>(_mm_movemask_epi8(g)) & 0xFFFFU;
            if (open != 0) return at + static_cast<unsigned>(__builtin_ctz(open));
            step += 16;
        }
    }
    // wanted must be a power of two and at least 16, for the masks and the group loads. The new
    // block is allocated before the old one is freed, so a throwing new leaves the table as it
    // was.
    void rebuild(std::size_t wanted) {
        void* const block = ::operator new(wanted* slotBytes);
        ::operator delete(slots);
        slots = static_cast<Node**>(block);
        tags = reinterpret_cast<std::uint8_t*>(slots + wanted);
        capacity = wanted;
        std::memset(tags, 0, capacity);
        tombstones = 0;
        std::uint32_t before = 0;
        // The nodes are reached through the list, so the old table can be gone by now. They stay
        // where they are in memory; only slots, tags and records are rewritten.
        for (Node* n = head; n != nullptr; n = n->next) {
            const std::uint64_t h = hash(n->index);
            const std::size_t s = vacant(h);
            tags[s] = tagOf(h);
            slots[s] = n;
            // The walk goes from newest to oldest, so the slot just used belongs to this node's
            // predecessor. After the last node, before is the slot that oldest must hold.
            if (n != head) n->record = before;
            before = static_cast<std::uint32_t>(s);
        }
        oldest = before;
    }

    Node* head = nullptr;
    Node** slots = nullptr;
    std::uint8_t* tags = nullptr;
    std::size_t capacity = 0;
    std::size_t elements = 0;
    std::size_t tombstones = 0;
    // The slot of the last node in the list, meaningful only while there is one.
    std::uint32_t oldest = 0;
};

// FloorMap has no counter() or sum(), and takes int keys only, so it fits workloads that insert,
// find, erase and clear.
struct Floor {
    template <typename K>
    using Map = FloorMap;
};
#endif

template <typename Impl, typename K>
using MapFor = typename Impl::template Map<K>;

// ---- churn ----------------------------------------------------------------------------------

constexpr std::size_t churnSteps = 6;
constexpr std::size_t bitsPerStep = 4;
constexpr std::size_t churnCycles = 1000000;

// Each step's mask holds four more random bits of the 32 than the one before.
std::vector<std::uint32_t> churnMasks() {
    Random random(seedMasks);
    std::vector<std::uint32_t> masks;
    std::uint32_t mask = 0;
    for (std::size_t step = 0; step < churnSteps; ++step) {
        // Advances only on a bit not yet in the mask; a repeated one is drawn again. All the steps
        // together need 24 bits, within the 32 there are.
        for (std::size_t added = 0; added < bitsPerStep;) {
            const std::uint32_t bit = 1U << random.below(32);
            if ((mask & bit) != 0) continue;
            mask |= bit;
            ++added;
        }
        masks.push_back(mask);
    }
    return masks;
}

// The steps before the measured one run untimed, so that it starts on the map they left.
template <typename Impl>
void Churn(benchmark::State& state) {
    // An argument of 4 gives step 0 and 24 gives step 5. It must be a multiple of four in that
    // range, as it selects one of the six masks.
    const auto timedStep = static_cast<std::size_t>(state.range(0)) / bitsPerStep - 1;
    const std::size_t cycles = scaled(churnCycles);
    const std::vector<std::uint32_t> masks = churnMasks();
    std::vector<IntKey> keys(2 * cycles);
    Stopwatch watch;
    for (auto _ : state) {
        MapFor<Impl, IntKey> map;
        Random random(seedChurn);
        Value v = 0;
        for (std::size_t step = 0; step <= timedStep; ++step) {
            // Drawn before the clock starts, so the random generator isn't timed.
            for (IntKey& k : keys) k = intKey(random() & masks[step]);
            if (step == timedStep) watch.start();
            // Even positions are inserted, odd ones erased, both from the same masked keys. A key
            // is present if its last operation was an insertion, so a step settles at about half
            // of its possible keys: with four bits, 8 of 16.
            for (std::size_t c = 0; c < 2 * cycles; c += 2) {
                map.insert(keys[c], ++v);
                map.erase(keys[c + 1]);
            }
            if (step == timedStep) watch.stop();
        }
        state.SetIterationTime(watch.seconds());
    }
    // One operation is a pair, an insertion and an erase.
    report(state, watch, cycles);
}

// ---- finds at a hit rate ------------------------------------------------------------------------

constexpr std::size_t totalFinds = 4000000;

// Element i holds A's key i or B's; a find asks for A's key at any counter issued, so
// it hits as often as A's keys went in.
struct IntKeys {
    using Key = IntKey;
    using Probe = IntKey;

    // Accepts the arguments of TextKeys so that finds() can build either. Nothing is stored, since
    // draw() gives any key by its number.
    IntKeys(std::size_t /*n*/, std::size_t /*fromA*/) noexcept {}
    static Key a(std::size_t i) noexcept { return intKey(draw(seedA, i)); }
    static Key b(std::size_t i) noexcept { return intKey(draw(seedB, i)); }
    static Probe probe(std::size_t i) noexcept { return a(i); }
    static Key key(Probe p) noexcept { return p; }
};

// Fixed bytes, then four of the key's random value, none of them zero.
template <std::size_t length>
class TextKeys {
public:
    using Key = std::string;
    using Probe = const std::string*;

    // A's keys are made for all i, because a probe may ask for one that was not inserted. B's are
    // made only where they go in; the other entries of bs stay empty.
    TextKeys(std::size_t n, std::size_t fromA) : as(n), bs(n) {
        for (std::size_t i = 0; i < n; ++i) {
            as[i] = text(draw(seedA, i));
            if (i % 4 >= fromA) bs[i] = text(draw(seedB, i));
        }
    }
    const Key& a(std::size_t i) const noexcept { return as[i]; }
    const Key& b(std::size_t i) const noexcept { return bs[i]; }
    // A pointer, so no string is copied for a probe. It is good as long as this object lives.
    Probe probe(std::size_t i) const noexcept { return &as[i]; }
    static const Key& key(Probe p) noexcept { return *p; }

private:
    static_assert(length > 4);

    static std::string text(std::uint64_t x) {
        std::string t(length, '\0');
        for (std::size_t i = 0; i < length - 4; ++i) t[i] = static_cast<char>('a' + i % 26);
        auto v = static_cast<std::uint32_t>(x);
        // Writes four base-255 digits, each raised by 1, so the bytes run from 1 to 255 and cannot
        // end a C string early. A value of 256 gives the bytes 2, 2, 1, 1.
        for (std::size_t i = length - 4; i < length; ++i, v /= 255) {
            t[i] = static_cast<char>(static_cast<unsigned char>(1 + v % 255));
        }
        return t;
    }

    std::vector<Key> as, bs;
};

// How many of four insertions use A's keys: 25 gives 1, 100 gives 4. Other percentages are rounded
// to the nearest quarter.
std::size_t fromA(std::int64_t percent) {
    return static_cast<std::size_t>(std::lround(4.0 * static_cast<double>(percent) / 100.0));
}

// After each four insertions, a batch of finds, timed apart from them; the footprint
// is what the map holds after the last insertion.
template <typename Impl, typename Keys>
void finds(benchmark::State& state) {
    const std::size_t n = scaledGroups(state.range(0));
    const std::size_t hits = fromA(state.range(1));
    const std::size_t groups = n / 4;
    // Spreads the finds evenly over the groups: 200 elements make 50 groups of 80,000 finds,
    // 500,000 elements make 125,000 groups of 32.
    const std::size_t perGroup = std::max<std::size_t>(1, scaled(totalFinds) / groups);
    const Keys keys(n, hits);
    std::vector<typename Keys::Probe> probes(perGroup);  // before counting: not the map's
    Random pick(seedPick);
    Stopwatch watch;
    Value sink = 0;
    for (auto _ : state) {
        startHeapCount();
        MapFor<Impl, typename Keys::Key> map;
        for (std::size_t g = 0; g < groups; ++g) {
            for (std::size_t i = 4 * g; i < 4 * g + 4; ++i) {
                // The first hits of each four come from A. With hits at 1, g + 1 of the 4g + 4
                // counters issued so far hold A's key, so the rate is 25% after every group.
                map.insert(i % 4 < hits ? keys.a(i) : keys.b(i), i);
            }
            const std::size_t issued = 4 * g + 4;
            // Probes are chosen and built before the clock starts, leaving only lookups in the
            // timed loop.
            for (typename Keys::Probe& p : probes) p = keys.probe(pick.below(issued));
            watch.start();
            for (const typename Keys::Probe& p : probes) {
                // Reading the value makes a hit pay for reaching the element, and the sum keeps
                // the lookups from being optimised away.
                if (const Value* v = map.find(Keys::key(p))) sink += *v;
            }
            watch.stop();
        }
        reportHeap(state);
        state.SetIterationTime(watch.seconds());
    }
    benchmark::DoNotOptimize(sink);
    report(state, watch, groups * perGroup);
}

// BENCHMARK_TEMPLATE registers a function taking only the state, so wrappers like this one fix the
// remaining template arguments.
template <typename Impl>
void FindInt(benchmark::State& state) {
    finds<Impl, IntKeys>(state);
}

template <typename Impl>
void FindString100(benchmark::State& state) {
    finds<Impl, TextKeys<100>>(state);
}

template <typename Impl>
void FindString13(benchmark::State& state) {
    finds<Impl, TextKeys<13>>(state);
}

// Fresh maps filled with A's keys until about this many insertions in all were timed:
// one fill of 200 elements is over too soon to be measured.
constexpr std::size_t insertedInAll = 500000;

template <typename Impl, std::size_t length>
void insertStrings(benchmark::State& state) {
    const std::size_t n = scaledGroups(state.range(0));
    // An argument of 200 gives 2,500 fills, 500,000 gives one, and 1,000,000 would give none but
    // for the max. The unscaled argument is used, so SUITE_SCALE shrinks the fills' size and not
    // their number.
    const std::size_t fills =
        std::max<std::size_t>(1, insertedInAll / static_cast<std::size_t>(state.range(0)));
    // All four of each group come from A, so no B keys are built.
    const TextKeys<length> keys(n, 4);
    Stopwatch watch;
    for (auto _ : state) {
        for (std::size_t fill = 0; fill < fills; ++fill) {
            // The fills are alike, so the first one's footprint stands for them all.
            if (fill == 0) startHeapCount();
            MapFor<Impl, std::string> map;
            watch.start();
            for (std::size_t i = 0; i < n; ++i) map.insert(keys.a(i), i);
            watch.stop();
            if (fill == 0) reportHeap(state);
            benchmark::DoNotOptimize(map);
        }
        state.SetIterationTime(watch.seconds());
    }
    report(state, watch, fills * n);
}

template <typename Impl>
void InsertString100(benchmark::State& state) {
    insertStrings<Impl, 100>(state);
}

template <typename Impl>
void InsertString13(benchmark::State& state) {
    insertStrings<Impl, 13>(state);
}

// ---- big fills ------------------------------------------------------------------------------

enum class Phase { insert, reinsert, remove };

// f runs in either case; timed decides only whether its span counts.
template <typename F>
void timedIf(bool timed, Stopwatch& watch, F&& f) {
    if (timed) watch.start();
    std::forward<F>(f)();
    if (timed) watch.stop();
}

// Filled, cleared, filled again, emptied in the order of insertion: timed is the
// phase named, and the phases after it are left out.
template <typename Impl>
void bigInt(benchmark::State& state, Phase timed) {
    const std::vector<IntKey> keys = randomKeys(scaled(state.range(0)), seedBig);
    Stopwatch watch;
    for (auto _ : state) {
        startHeapCount();
        MapFor<Impl, IntKey> map;
        const auto fill = [&map, &keys] {
            for (std::size_t i = 0; i < keys.size(); ++i) map.insert(keys[i], i);
        };
        timedIf(timed == Phase::insert, watch, fill);
        if (timed == Phase::insert) {
            reportHeap(state);
        } else {
            // The footprint is reported for the first fill alone, so counting ends before the
            // later phases.
            stopHeapCount();
            map.clear();
            timedIf(timed == Phase::reinsert, watch, fill);
            if (timed == Phase::remove) {
                // A repeated key is erased at its first occurrence, and its later ones find
                // nothing. They still count as operations.
                timedIf(true, watch, [&map, &keys] {
                    for (const IntKey k : keys) map.erase(k);
                });
            }
        }
        state.SetIterationTime(watch.seconds());
    }
    report(state, watch, keys.size());
}

template <typename Impl>
void BigIntInsert(benchmark::State& state) {
    bigInt<Impl>(state, Phase::insert);
}

template <typename Impl>
void BigIntReinsert(benchmark::State& state) {
    bigInt<Impl>(state, Phase::reinsert);
}

template <typename Impl>
void BigIntRemove(benchmark::State& state) {
    bigInt<Impl>(state, Phase::remove);
}

// ---- counting -------------------------------------------------------------------------------

constexpr std::size_t countDraws = 2000000;

// The argument d draws keys below draws/d, or any int for 0.
template <typename Impl>
void Count(benchmark::State& state) {
    const std::size_t draws = scaled(countDraws);
    const auto divisor = static_cast<std::size_t>(state.range(0));
    // With 2,000,000 draws, divisors 20, 4 and 2 give 100,000, 500,000 and 1,000,000 possible
    // keys, so the divisor is the average count per key. A range of 0 stands for no limit.
    const std::size_t range = divisor == 0 ? 0 : std::max<std::size_t>(1, draws / divisor);
    std::vector<IntKey> keys(draws);
    Random random(seedCount);
    for (IntKey& k : keys) k = range == 0 ? intKey(random()) : intKey(random.below(range));
    Stopwatch watch;
    for (auto _ : state) {
        startHeapCount();
        MapFor<Impl, IntKey> map;
        watch.start();
        for (const IntKey k : keys) ++map.counter(k);
        watch.stop();
        reportHeap(state);
        state.SetIterationTime(watch.seconds());
    }
    report(state, watch, draws);
}

// ---- iteration ------------------------------------------------------------------------------

// One timed walk over the whole map, summing its values; how many it visited.
template <typename Map>
std::size_t timedWalk(const Map& map, Stopwatch& watch, Value& sink) {
    watch.start();
    sink += map.sum();
    watch.stop();
    // Read after the clock has stopped, so the size isn't part of the walk's time.
    return map.size();
}

template <typename Impl>
void IterateInserting(benchmark::State& state) {
    const std::vector<IntKey> keys = randomKeys(scaled(state.range(0)), seedIterate);
    Stopwatch watch;
    Value sink = 0;
    std::size_t visited = 0;
    for (auto _ : state) {
        MapFor<Impl, IntKey> map;
        // The walk is repeated after each insertion, so the work grows with the square of the
        // argument: 10,000 distinct keys make 50,005,000 visits.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            map.insert(keys[i], i);
            visited += timedWalk(map, watch, sink);
        }
        state.SetIterationTime(watch.seconds());
    }
    benchmark::DoNotOptimize(sink);
    report(state, watch, std::max<std::size_t>(1, visited));
}

// Erased in an order of their own, not the order of insertion.
template <typename Impl>
void IterateErasing(benchmark::State& state) {
    const std::vector<IntKey> keys = randomKeys(scaled(state.range(0)), seedIterate);
    std::vector<IntKey> order = keys;
    Random random(seedOrder);
    // A Fisher-Yates shuffle: position i - 1 swaps with one of 0..i-1, itself included.
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random.below(i)]);
    Stopwatch watch;
    Value sink = 0;
    std::size_t visited = 0;
    for (auto _ : state) {
        MapFor<Impl, IntKey> map;
        for (std::size_t i = 0; i < keys.size(); ++i) map.insert(keys[i], i);
        for (const IntKey k : order) {
            map.erase(k);
            visited += timedWalk(map, watch, sink);
        }
        state.SetIterationTime(watch.seconds());
    }
    benchmark::DoNotOptimize(sink);
    // The walk after the last erase visits nothing, so with a single key visited stays 0, and the
    // max keeps report() from dividing by it.
    report(state, watch, std::max<std::size_t>(1, visited));
}

// ---- many small maps ----------------------------------------------------------------------

template <typename Impl>
void EmptyMaps(benchmark::State& state) {
    const std::size_t maps = scaled(state.range(0));
    Stopwatch watch;
    for (auto _ : state) {
        watch.start();
        // Construction and destruction both fall inside the timed loop. DoNotOptimize keeps the
        // compiler from dropping a map that nobody uses.
        for (std::size_t i = 0; i < maps; ++i) {
            MapFor<Impl, IntKey> map;
            benchmark::DoNotOptimize(map);
        }
        watch.stop();
        state.SetIterationTime(watch.seconds());
    }
    report(state, watch, maps);
}

template <typename Impl>
void SingleEntryMaps(benchmark::State& state) {
    const std::vector<IntKey> keys = randomKeys(scaled(state.range(0)), seedMaps);
    Stopwatch watch;
    for (auto _ : state) {
        watch.start();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            MapFor<Impl, IntKey> map;
            map.insert(keys[i], i);
            benchmark::DoNotOptimize(map);
        }
        watch.stop();
        state.SetIterationTime(watch.seconds());
    }
    report(state, watch, keys.size());
}

// ---- the arguments --------------------------------------------------------------------------

// One run each: a run is a whole workload, and suite.sh repeats it in fresh processes.
void once(benchmark::internal::Benchmark* b) { b->Iterations(1)->UseManualTime(); }

void churnArgs(benchmark::internal::Benchmark* b) {
    // The upper end is churnSteps * bitsPerStep; going beyond it would index past the last mask in
    // Churn().
    for (std::int64_t bits = 4; bits <= 24; bits += 4) b->Arg(bits);
    once(b);
}

void findArgs(benchmark::internal::Benchmark* b) {
    // All 15 pairs of an element count and a hit percentage, read back as range(0) and range(1).
    // The percentages are multiples of 25 because fromA() works in quarters.
    b->ArgsProduct({{200, 2000, 500000}, {0, 25, 50, 75, 100}});
    once(b);
}

void find13Args(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{1000000}, {0, 25, 50, 75, 100}});
    once(b);
}

void insert100Args(benchmark::internal::Benchmark* b) {
    b->Arg(200)->Arg(2000)->Arg(500000);
    once(b);
}

void insert13Args(benchmark::internal::Benchmark* b) {
    b->Arg(1000000);
    once(b);
}

void bigArgs(benchmark::internal::Benchmark* b) {
    b->Arg(2000000);
    once(b);
}

void countArgs(benchmark::internal::Benchmark* b) {
    // Divisors for Count(), not element counts; 0 draws from all ints.
    b->Arg(20)->Arg(4)->Arg(2)->Arg(0);
    once(b);
}

void iterateArgs(benchmark::internal::Benchmark* b) {
    b->Arg(10000);
    once(b);
}

void emptyArgs(benchmark::internal::Benchmark* b) {
    b->Arg(2000000);
    once(b);
}

void singleArgs(benchmark::internal::Benchmark* b) {
    b->Arg(1000000);
    once(b);
}

}  // namespace

#ifdef ASSOC_ARRAY_BENCH_ABSEIL
// The last registration has no semicolon, as the place of use supplies it.
#define ASSOC_ARRAY_SUITE_ABSEIL(workload, args)            \
    BENCHMARK_TEMPLATE(workload, NodeHashMap)->Apply(args); \
    BENCHMARK_TEMPLATE(workload, FlatHashMap)->Apply(args)
#else
// Expands to a harmless declaration, so the semicolon after the macro still ends something.
#define ASSOC_ARRAY_SUITE_ABSEIL(workload, args) static_assert(true)
#endif

#ifdef ASSOC_ARRAY_BENCH_TSL
#define ASSOC_ARRAY_SUITE_TSL(workload, args) BENCHMARK_TEMPLATE(workload, OrderedMap)->Apply(args)
#else
#define ASSOC_ARRAY_SUITE_TSL(workload, args) static_assert(true)
#endif

#define ASSOC_ARRAY_SUITE(workload, args)                    \
    BENCHMARK_TEMPLATE(workload, Ours)->Apply(args);         \
    ASSOC_ARRAY_SUITE_ABSEIL(workload, args);                \
    BENCHMARK_TEMPLATE(workload, UnorderedMap)->Apply(args); \
    ASSOC_ARRAY_SUITE_TSL(workload, args)

ASSOC_ARRAY_SUITE(Churn, churnArgs);
#if defined(__SSE2__)
// Registered apart from ASSOC_ARRAY_SUITE, since Floor can't run the string, counting and
// iteration workloads.
BENCHMARK_TEMPLATE(Churn, Floor)->Apply(churnArgs);
BENCHMARK_TEMPLATE(BigIntRemove, Floor)->Apply(bigArgs);
#endif
ASSOC_ARRAY_SUITE(FindInt, findArgs);
ASSOC_ARRAY_SUITE(FindString100, findArgs);
ASSOC_ARRAY_SUITE(FindString13, find13Args);
ASSOC_ARRAY_SUITE(InsertString100, insert100Args);
ASSOC_ARRAY_SUITE(InsertString13, insert13Args);
ASSOC_ARRAY_SUITE(BigIntInsert, bigArgs);
ASSOC_ARRAY_SUITE(BigIntReinsert, bigArgs);
ASSOC_ARRAY_SUITE(BigIntRemove, bigArgs);
ASSOC_ARRAY_SUITE(Count, countArgs);
ASSOC_ARRAY_SUITE(IterateInserting, iterateArgs);
ASSOC_ARRAY_SUITE(IterateErasing, iterateArgs);
ASSOC_ARRAY_SUITE(EmptyMaps, emptyArgs);
ASSOC_ARRAY_SUITE(SingleEntryMaps, singleArgs);
