// A move-only value type: what copies must be refused with a message that says so, one
// case per build; built with none, the members that do not copy must compile.
// SPDX-License-Identifier: MIT
#include <memory>
#include <utility>

#include "container/assoc_array.hpp"

int main() {
    AssocArray<std::unique_ptr<int>> a;
    a["k"] = std::make_unique<int>(1);
#if defined(REFUSE_ELEMENT_COPY)
    for (auto e : a) static_cast<void>(e);
#elif defined(REFUSE_READ_AS_VALUE)
    std::unique_ptr<int> p = a["k"];
#elif defined(REFUSE_ELEMENT_TO_ELEMENT)
    a["x"] = a["k"];
#elif defined(REFUSE_ARRAY_COPY)
    const auto b = a;
#elif defined(REFUSE_ARRAY_COPY_ASSIGNMENT)
    AssocArray<std::unique_ptr<int>> b;
    b = a;
#elif defined(REFUSE_SET_FROM_AN_LVALUE)
    auto p = std::make_unique<int>(2);
    a.set("k", p);
#else
    a.set("x", std::make_unique<int>(2));
    a.emplace(3, new int(3));
    for (auto& e : a) static_cast<void>(e);
    AssocArray<std::unique_ptr<int>> b = std::move(a);
    a = std::move(b);
    return *a.get("k") + *a["x"].value - 3;  // a handle's value is its own: null here
#endif
    return 0;
}
