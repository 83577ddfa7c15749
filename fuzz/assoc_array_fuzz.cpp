// Differential fuzzing: random operation sequences on the container and on an
// independent model, compared in full after every step. Each operation lives in
// the source of its section (operations.hpp lists them).
// SPDX-License-Identifier: MIT
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "operations.hpp"
#include "targets.hpp"

namespace fuzz {
namespace {

// Plays one step on one pair: draws two positions, the failures and a value, runs one operation on
// array and model alike, then compares both arrays with their models. The order of the draws is
// the input format, so adding, dropping or moving one changes what a saved input replays.
template <typename T>
void run(FuzzedDataProvider& in, Pair<T>& p) {
    // i and j may be equal, and then s.a and s.b are the same array. The i != j passed to Step
    // tells operations so; a move between arrays, for one, updates the models only when it is
    // true.
    const auto i = in.ConsumeIntegralInRange<std::size_t>(0, 1);
    const auto j = in.ConsumeIntegralInRange<std::size_t>(0, 1);
    // Half the steps make one of the next four allocations fail; for a value whose
    // copies may fail, some make one of its next three copies fail.
    const int failAt = std::max(in.ConsumeIntegralInRange(-3, 4), 0);
    // Of the seven draws, -3 to 0 all clamp to 0, and 1, 2 and 3 stay. For other value types
    // nothing is drawn, so they use up no input here.
    const int copyFailAt =
        std::is_same_v<T, FragileMoves> ? std::max(in.ConsumeIntegralInRange(-3, 3), 0) : 0;
    const T value = Values<T>::pick(in);
    // The last member is computed before the operation runs: the live blocks this pair's models
    // don't account for, such as those of the other pairs. With 12 live and models holding 5 and
    // 3, it is 4.
    Step<T> s{in,
              p.arrays[i],
              p.models[i],
              p.arrays[j],
              p.models[j],
              i != j,
              Arming{failAt, copyFailAt},
              value,
              p,
              liveBlocks - static_cast<long>(p.models[0].blocks() + p.models[1].blocks())};
    // An operation with two case labels is drawn twice as often. The bound must grow with the
    // cases: 45 has no label and reaches default. Once the input is used up the draw gives 0, a
    // writeTarget.
    const int op = in.ConsumeIntegralInRange(0, 45);
    // ASSOC_ARRAY_FUZZ_TRACE=1 in the environment lists the steps of a replayed input.
    static const bool trace = std::getenv("ASSOC_ARRAY_FUZZ_TRACE") != nullptr;
    if (trace) {
        // Printed before the operation, so if the step aborts, the last line names it.
        std::fprintf(stderr,
                     "step %d: operation %d on arrays %zu, %zu of %zu-byte values, failing "
                     "allocation %d, copy %d\n",
                     step, op, i, j, sizeof(T), failAt, copyFailAt);
    }
    switch (op) {
        case 0:
        case 1:
            writeTarget(s);
            break;
        case 2:
            writeBySet(s);
            break;
        case 3:
        case 4:
            readTarget(s);
            break;
        case 5:
        case 6:
            lookUp(s);
            break;
        case 7:
            assignTarget(s);
            break;
        case 8:
        case 9:
            copyTarget(s);
            break;
        case 10:
        case 11: {
            bool moved = false;
            attempt(s.arming, Expect(), [&] { moved = s.a.next(); });
            // The model's next() moves its own cursor as well as giving the expected result, so it
            // must run exactly once for each call on the array.
            expect(moved == s.m.next(), "next()");
            break;
        }
        case 12:
            // The model follows only when attempt returns true, which keeps the two in step if the
            // call did not complete.
            if (attempt(s.arming, Expect(), [&] { s.a.reset(); })) s.m.reset();
            break;
        case 13:
        case 14:
            removeKey(s);
            break;
        case 15:
            if (attempt(s.arming, Expect(), [&] { s.a.removeValue(s.value); })) {
                s.m.removeValue(s.value);
            }
            break;
        case 16:
            getOrInsert(s);
            break;
        case 17:
            compound(s);
            break;
        case 18:
            // One draw in four swaps ranges, the other three swap targets.
            if (s.in.ConsumeIntegralInRange(0, 3) == 0) {
                swapRanges(s);
            } else {
                swapTargets(s);
            }
            break;
        case 19:
            compareTargets(s);
            break;
        case 20:
            iterate(s);
            break;
        case 21:
            clear(s);
            break;
        case 22:
            placeCursor(s);
            break;
        case 23:
            removeIf(s);
            break;
        case 24:
        case 25:
            erase(s);
            break;
        case 26:
            useHashIndex(s);
            break;
        case 27:
        case 28:
            fill(s);
            break;
        case 29:
            overfull(s);
            break;
        case 30:
            reserve(s);
            break;
        case 31:
            churn(s);
            break;
        case 32:
            streamTarget(s);
            break;
        case 33:
            misusedErase(s);
            break;
        case 34:
            swapArrays(s);
            break;
        case 35:
        case 36:
            cursorScene(s);
            break;
        case 37:
            walk(s);
            break;
        case 38:
            drain(s);
            break;
        case 39:
        case 40:
            wholeArrays(s);
            break;
        case 41:
        case 42:
            reorder(s);
            break;
        case 43:
            movedWrite(s);
            break;
        case 44:
            emplace(s);
            break;
        default:
            compareArrays(s);
    }
    // Both arrays are compared even if the operation used one, so a change that leaks into the
    // other shows at this step.
    compare(p.arrays[0], p.models[0]);
    compare(p.arrays[1], p.models[1]);
    checkBlocks(s);
}

// The first array of each pair starts indexed, the second not; either may change
// its mode later by useHashIndex, a copy or a move.
template <typename T>
void start(Pair<T>& p) {
    // The model's flag is set by hand to match, since the expected cost of a copy counts a table
    // block only for an indexed model.
    p.arrays[0].useHashIndex();
    p.models[0].indexed = true;
}

}  // namespace
}  // namespace fuzz

// Runs one input from a fresh state: five pairs, one per value type, live side by side, and each
// step picks one of them, so their operations interleave on one heap.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzz;
    checkSpecialKeys();
    heap::refuseOver(heap::largest);
    heap::abortOnMismatch(true);
    FuzzedDataProvider in(data, size);
    // Zeroed before any pair exists, so no count carries over from the previous input.
    liveBlocks = 0;
    Pair<int> numbers;
    Pair<char*> texts;
    Pair<const char*> constTexts;
    Pair<FragileMoves> fragile;
    Pair<Wide> wide;
    start(numbers);
    start(texts);
    start(constTexts);
    start(fragile);
    start(wide);
    // Remaining bytes are checked only between steps; a step that runs out midway finishes with
    // the lowest value of each range.
    for (step = 0; step < 4096 && in.remaining_bytes() > 0; ++step) {
        // Two of the six draws go to int, one to each other type.
        switch (in.ConsumeIntegralInRange(0, 5)) {
            case 0:
            case 1:
                run(in, numbers);
                break;
            case 2:
                run(in, texts);
                break;
            case 3:
                run(in, constTexts);
                break;
            case 4:
                run(in, fragile);
                break;
            default:
                run(in, wide);
        }
    }
    return 0;
}
