// Uses that must not compile, one per build: each build defines one REFUSE_* case.
// Built with none, it is the control that must compile.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <utility>
#include <vector>

#include "container/assoc_array.hpp"

#if defined(REFUSE_RETURNING_A_NAMED_HANDLE)
// A return of a named local treats it as an rvalue even where the copy would be elided, so a
// usable move is required. Returning a["k"] directly would need none.
Element<int> handleOf(AssocArray<int>& a) {
    Element<int> h = a["k"];
    return h;
}
#endif

int main() {
    AssocArray<int> a;
    a["x"] = 1;
    a["y"] = 2;
#if defined(REFUSE_CHARACTER_KEY)
    a['x'] = 1;
#elif defined(REFUSE_WIDE_CHARACTER_KEY)
    static_cast<void>(a.contains(L'x'));
#elif defined(REFUSE_FLOATING_POINT_KEY)
    static_cast<void>(a.get(3.9));
#elif defined(REFUSE_BOOL_KEY)
    a.set(true, 1);
#elif defined(REFUSE_NULL_KEY)
    static_cast<void>(a.getOrInsert(nullptr, 1));
#elif defined(REFUSE_NULL_KEY_TO_FIND)
    static_cast<void>(a.find(nullptr));
#elif defined(REFUSE_STD_SWAP_OF_HANDLES)
    Element<int> x = a["x"];
    Element<int> y = a["y"];
    std::swap(x, y);
#elif defined(REFUSE_SORTING_HANDLES)
    std::vector<Element<int> > handles{a["x"], a["y"]};
    std::sort(handles.begin(), handles.end());
#elif defined(REFUSE_RETURNING_A_NAMED_HANDLE)
    static_cast<void>(static_cast<int>(handleOf(a)));
#elif defined(REFUSE_PUSHING_A_HANDLE)
    std::vector<Element<int> > handles;
    handles.push_back(a["x"]);
#elif defined(REFUSE_SORT_BY_VALUE)
    // Parameters by value make the comparator build new Element objects on each call, while the
    // control case takes const references.
    a.sort([](Element<int> x, Element<int> y) { return x.value < y.value; });
#else
    a.sort([](const Element<int>& x, const Element<int>& y) { return x.value < y.value; });
    using std::swap;
    // The handles are temporaries, which std::swap cannot bind to its non-const lvalue references,
    // so lookup by argument has to supply the swap.
    swap(a["x"], a["y"]);  // what does compile: values exchanged
    std::vector<Element<int> > handles{a["x"], a["y"]};
    // x starts at 1 and y at 2, so reading 2 under x shows that the values changed places.
    return a.get("x") == 2 && handles.size() == 2 ? 0 : 1;
#endif
    return 0;
}
