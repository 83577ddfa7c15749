// Concurrent readers: const members only, from several threads, run under ThreadSanitizer.
// SPDX-License-Identifier: MIT
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "container/assoc_array.hpp"

namespace {

// Must be even, since the sum checked in readAll counts on equal halves. It also serves as the
// first index that is not set.
constexpr int elements = 64;  // half by index, half by key
constexpr int threads = 4;
constexpr int rounds = 200;

// All reader threads add to these counters, so they are atomic; plain ints would be a data race of
// the test's own.
std::atomic<int> passed{0};
std::atomic<int> failed{0};

// The conditional yields a reference to one of the counters, so the increment is a single atomic
// step.
void check(bool ok) { ++(ok ? passed : failed); }

std::string keyOf(int i) { return "key-" + std::to_string(i); }

// Turns the expected exception into true. Any other exception passes through and, in a reader
// thread, ends the program.
template <typename Read>
bool misses(Read read) {
    try {
        static_cast<void>(read());
    } catch (const IndexOutOfBound&) {
        return true;
    }
    return false;
}

// `valueOf(i)` is what element i holds; odd i are keyed, even i indexed.
template <typename T, typename ValueOf>
void readAll(const AssocArray<T>& view, ValueOf valueOf) {
    for (int round = 0; round < rounds; ++round) {
        check(view.size() == static_cast<std::size_t>(elements) && !view.empty());
        for (int i = 0; i < elements; ++i) {
            if (i % 2 == 0) {
                check(view.contains(i) && view.get(i) == valueOf(i));
                // An even element is stored by index, so its key spelling must miss; the odd
                // branch checks the reverse.
                check(!view.contains(keyOf(i).c_str()));
            } else {
                const std::string key = keyOf(i);
                check(view.contains(key.c_str()) && view.get(key.c_str()) == valueOf(i));
                check(view.get(std::string_view(key)) == valueOf(i));
                check(!view.contains(i));
            }
        }
        check(misses([&] { return view.get(elements); }));
        check(misses([&] { return view.get("missing"); }));
        // The view has six characters, "key-1" and a zero byte. "key-1" exists, so a lookup that
        // stopped at the zero would wrongly succeed.
        check(misses([&] { return view.get(std::string_view("key-1\0", 6)); }));

        int seen = 0;
        // Indexed elements count 1 and keyed ones 2, so 32 of each give 96, which is 64 / 2 * 3. A
        // wrong mix fails even if the number of elements is right.
        for (const auto& e : view) seen += e.isIndex ? 1 : 2;
        int walked = 0;
        for (auto it = view.begin(); it != view.end(); ++it) ++walked;
        check(seen == elements / 2 * 3 && walked == elements);
    }
}

template <typename T, typename ValueOf>
void concurrently(const AssocArray<T>& view, ValueOf valueOf) {
    std::vector<std::thread> readers;
    readers.reserve(threads);
    // The threads share the one array and valueOf by reference. That holds because all of them are
    // joined before this function returns.
    for (int t = 0; t < threads; ++t) readers.emplace_back([&] { readAll(view, valueOf); });
    for (std::thread& reader : readers) reader.join();
}

}  // namespace

int main() {  // NOLINT(bugprone-exception-escape): a throw here fails the test, as it should
    AssocArray<int> numbers;
    std::vector<std::string> texts;
    texts.reserve(elements);
    // Completed before any data() pointer is taken, since the pointers array refers to these
    // strings' characters and does not depend on copies.
    for (int i = 0; i < elements; ++i) texts.push_back("value " + std::to_string(i));
    AssocArray<char*> pointers;
    for (int i = 0; i < elements; ++i) {
        if (i % 2 == 0) {
            numbers[i] = i * 10;
            pointers[i] = texts[static_cast<std::size_t>(i)].data();
        } else {
            numbers[keyOf(i).c_str()] = i * 10;
            pointers[keyOf(i).c_str()] = texts[static_cast<std::size_t>(i)].data();
        }
    }
    // Every write to the arrays is finished before the threads start, so the readers need no lock.
    concurrently(numbers, [](int i) { return i * 10; });
    concurrently(pointers, [&texts](int i) { return texts[static_cast<std::size_t>(i)].data(); });

    std::printf("%d passed, %d failed\n", passed.load(), failed.load());
    // A run in which no check passed also counts as a failure.
    return failed == 0 && passed > 0 ? 0 : 1;
}
