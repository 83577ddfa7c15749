// A failure hook of the user's own, in a build without exceptions, gets the reason.
// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>

#define ASSOC_ARRAY_FAILURE_HOOK(reason) \
    (std::printf("hook: %s\n", reason), std::fflush(stdout), std::_Exit(3))

#include "container/assoc_array.hpp"

int main() {
    AssocArray<int> a;
    a["k"] = 1;
    return static_cast<int>(a["missing"]);
}
