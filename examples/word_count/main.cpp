// Counts the words on standard input and lists them, most recently first seen first.
// SPDX-License-Identifier: MIT
#include <cstdio>
#include <iostream>
#include <string>

#include "container/assoc_array.hpp"

int main() {
    AssocArray<int> counts;
    std::string word;
    while (std::cin >> word) ++counts.getOrInsert(word, 0);
    for (const Element<int>& e : counts) std::printf("%s %d\n", e.key, e.value);
    return 0;
}
