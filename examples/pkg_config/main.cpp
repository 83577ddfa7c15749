// A one-file consumer that finds the installed header through pkg-config alone.
// SPDX-License-Identifier: MIT
#include <cstdio>

#include "container/assoc_array.hpp"

int main() {
    AssocArray<int> a;
    a.set("answer", 42);
    a.set(7, 1);
    while (a.next()) std::printf("%d ", a.cursor->value);
    std::printf("\n");
    return a.contains("answer") ? 0 : 1;
}
