// Instantiates every member for each supported value type, so that the strictest
// warning flags see all of the header.
// SPDX-License-Identifier: MIT
#include "container/assoc_array.hpp"

template class Element<int>;
template class AssocArray<int>;
template class Element<char*>;
template class AssocArray<char*>;
template class Element<float>;
template class AssocArray<float>;
template class Element<double>;
template class AssocArray<double>;

int main() {  // NOLINT(bugprone-exception-escape): an escape would be the test failing
    AssocArray<double> a;
    a["x"] = 1.5;
    a[1] = a["x"];
    const double x = a[1];
    return x == 1.5 ? 0 : 1;
}
