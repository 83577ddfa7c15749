// Instantiates every member for each supported value type, so that the strictest
// warning flags see all of the header.
// SPDX-License-Identifier: MIT
#include <sstream>
#include <string>

#include "container/assoc_array.hpp"

template class Element<int>;
template class AssocArray<int>;
template class Element<char*>;
template class AssocArray<char*>;
template class Element<float>;
template class AssocArray<float>;
template class Element<double>;
template class AssocArray<double>;

enum Small { zero, one };
enum Wide : unsigned long long { beyond = 1ULL << 40 };

// Member templates: indexes of other integer types, streaming, the binary operators,
// sorting.
template <typename K>
bool takesIndex(AssocArray<int>& a, K k) {
    a.set(k, 1);
    a.getOrInsert(k, 1) += 1;
    const AssocArray<int>& c = a;
    return a.contains(k) && a.find(k) != a.end() && c.find(k) != c.end() && a.get(k) == c.get(k) &&
           a[k] == 2;
}

int main() {  // NOLINT(bugprone-exception-escape): an escape would be the test failing
    AssocArray<double> a;
    a["x"] = 1.5;
    a[1] = a["x"];
    const double x = a[1];
    AssocArray<int> b;
    const bool indexes = takesIndex(b, 3L) && takesIndex(b, 4U) && takesIndex(b, one) &&
                         takesIndex(b, static_cast<unsigned char>(5)) && takesIndex(b, 0ULL);
    const bool refused = !b.contains(beyond) && b.find(beyond) == b.end();
    std::ostringstream os;
    os << b[3] << (b[3] + 1) << (2 * b[3]) << (b[3] << 1) << (b[3] >> b[3]) << (b[3] ^ 1);
    AssocArray<int> c;
    swap(b, c);
    b.swap(c);
    b.sort([](const Element<int>& l, const Element<int>& r) { return l.value < r.value; });
    b.useHashIndex();
    b.sort([](const Element<int>& l, const Element<int>& r) { return l.value > r.value; });
    b.reverse();
    return x == 1.5 && indexes && refused && os.str() == "234403" ? 0 : 1;
}
