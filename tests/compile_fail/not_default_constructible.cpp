// A value type without a default constructor: the array must refuse it by name.
// SPDX-License-Identifier: MIT
#include "container/assoc_array.hpp"

namespace {

struct Celsius {
    explicit Celsius(double d) : degrees(d) {}
    double degrees;
};

}  // namespace

int main() {
    // clang-tidy, which defines this, cannot analyse a unit that must not compile.
#ifndef __clang_analyzer__
    AssocArray<Celsius> temperatures;
    temperatures["noon"] = Celsius(21.5);
#endif
    return 0;
}
