// Counts the words on standard input and lists them, most recently first seen first;
// with --by-count, most frequent first, ties in that order.
// SPDX-License-Identifier: MIT
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "container/assoc_array.hpp"

namespace {

// What `std::cin >> word` stops at: isspace in the C locale, whatever the locale is.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int main(int argc, char** argv) {
    const bool byCount = argc == 2 && std::strcmp(argv[1], "--by-count") == 0;
    if (argc > 1 && !byCount) {
        std::fputs("usage: word_count [--by-count] < text\n", stderr);
        return 2;
    }
    AssocArray<int> counts;
    counts.useHashIndex();  // tens of thousands of distinct words: a scan each would be quadratic

    // Large blocks; a word cut off at a block's end moves to the front and is finished
    // by the next block.
    std::vector<char> buffer(std::size_t{1} << 20);
    std::size_t carried = 0;
    for (bool more = true; more;) {
        if (carried == buffer.size()) buffer.resize(2 * buffer.size());  // one word fills it
        const std::size_t got =
            std::fread(buffer.data() + carried, 1, buffer.size() - carried, stdin);
        more = got != 0;
        const char* const end = buffer.data() + carried + got;
        const char* p = buffer.data();
        while (true) {
            while (p != end && isSpace(*p)) ++p;
            const char* const word = p;
            while (p != end && !isSpace(*p)) ++p;
            if (p == end && more) {
                carried = static_cast<std::size_t>(p - word);
                std::memmove(buffer.data(), word, carried);
                break;
            }
            if (p != word) {
                ++counts.getOrInsert(std::string_view(word, static_cast<std::size_t>(p - word)), 0);
            }
            if (p == end) break;
        }
    }

    // Stable: words of one count stay in the order they were listed in.
    if (byCount) {
        counts.sort([](const Element<int>& a, const Element<int>& b) { return a.value > b.value; });
    }

    // One write: "word count\n" each, as printf("%s %d\n") would print them.
    std::string out;
    char number[16];
    for (const Element<int>& e : counts) {
        out += e.key;
        out += ' ';
        out.append(number, std::to_chars(number, number + sizeof number, e.value).ptr);
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
