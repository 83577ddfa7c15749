// Counts the words on standard input and lists them, most recently first seen first.
// SPDX-License-Identifier: MIT
#include <cstdio>
#include <iostream>
#include <string>

#include "container/assoc_array.hpp"

int main() {
    AssocArray<int> counts;
    std::string word;
    while (std::cin >> word) {
        const char* key = word.c_str();
        counts.set(key, counts.contains(key) ? counts.get(key) + 1 : 1);
    }
    while (counts.next()) std::printf("%s %d\n", counts.cursor->key, counts.cursor->value);
    return 0;
}
