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
    AssocArray<Celsius> temperatures;
    temperatures["noon"] = Celsius(21.5);
    return 0;
}
