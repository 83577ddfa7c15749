// The iterators as C++20 iterator concepts see them, std::ranges on arrays, and the
// key type only C++20 has.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "container/assoc_array.hpp"
#include "key_uses.hpp"

namespace {

template <typename T>
constexpr bool modelsForwardIteration() {
    using Array = AssocArray<T>;
    using It = typename Array::iterator;
    using ConstIt = typename Array::const_iterator;
    static_assert(std::forward_iterator<It>);
    static_assert(std::forward_iterator<ConstIt>);
    static_assert(std::sentinel_for<It, It>);
    static_assert(std::sentinel_for<ConstIt, ConstIt>);
    static_assert(std::sentinel_for<ConstIt, It>);
    static_assert(std::sentinel_for<It, ConstIt>);
    static_assert(std::same_as<std::iter_reference_t<It>, Element<T>&>);
    static_assert(std::same_as<std::iter_reference_t<ConstIt>, const Element<T>&>);
    static_assert(std::ranges::forward_range<Array>);
    static_assert(std::ranges::forward_range<const Array>);
    static_assert(std::ranges::common_range<Array>);
    static_assert(std::same_as<std::ranges::iterator_t<const Array>, ConstIt>);
    static_assert(std::ranges::sized_range<Array>);
    return true;
}

static_assert(modelsForwardIteration<int>());
static_assert(modelsForwardIteration<char*>());

// A character, not an index: u8'x' would otherwise be index 120.
static_assert(noMemberTakes<char8_t>());

class Ranges : public ::testing::Test {
protected:
    void SetUp() override {
        array["one"] = 1;
        array[2] = 2;
        array["three"] = 3;
        array[4] = 4;
    }
    AssocArray<int> array;
};

// Rewritten comparisons must not make element comparisons ambiguous, and the
// customisation point must find the array's own swap.
TEST_F(Ranges, ElementsCompareAndSwapTheCpp20Way) {
    EXPECT_TRUE(array["one"] == 1);
    EXPECT_TRUE(1 == array["one"]);
    EXPECT_TRUE(array["one"] != 2);
    EXPECT_TRUE(2 != array["one"]);
    EXPECT_TRUE(array["one"] < array[2] && array[2] != array["one"]);
    std::ranges::swap(array["one"], array[2]);
    EXPECT_EQ(array.get("one"), 2);
    std::ranges::swap(*array.begin(), *array.find("three"));
    EXPECT_EQ(array.get(4), 3);
    EXPECT_EQ(array.get("three"), 4);
    static_assert(std::swappable<Element<int>>);
}

// libc++ 14 has the range concepts but not yet the range algorithms and views.
#if defined(__cpp_lib_ranges)
TEST_F(Ranges, AlgorithmsTakeTheArrayAsARange) {
    const auto three = std::ranges::find_if(array, [](const Element<int>& e) {
        return !e.isIndex && std::string_view(e.key) == "three";
    });
    ASSERT_TRUE(three != array.end());
    EXPECT_EQ(three->value, 3);

    const AssocArray<int>& constArray = array;
    EXPECT_EQ(std::ranges::count_if(constArray, &Element<int>::isIndex), 2);
    EXPECT_EQ(std::ranges::distance(array), 4);
    EXPECT_EQ(std::ranges::size(array), 4U);
    EXPECT_EQ(std::ranges::distance(three, array.end()), 3);

    std::ranges::for_each(array, [](Element<int>& e) { e.value *= 10; });
    std::vector<int> values;
    std::ranges::for_each(std::ranges::cbegin(array), std::ranges::cend(array),
                          [&values](const Element<int>& e) { values.push_back(e.value); });
    EXPECT_EQ(values, (std::vector{40, 30, 20, 10}));
}

TEST_F(Ranges, AnEmptyArrayIsAnEmptyRange) {
    AssocArray<char*> empty;
    EXPECT_TRUE(std::ranges::empty(empty));
    EXPECT_EQ(std::ranges::distance(empty), 0);
    EXPECT_TRUE(std::ranges::find_if(empty, [](const Element<char*>&) { return true; }) ==
                empty.end());
}

// clang 14 cannot compile libstdc++ 12's range adaptors (its concepts support trips
// over them), so only g++ builds this part.
#if !defined(__clang__)
TEST_F(Ranges, AdaptorsFilterAndTransform) {
    auto keys = array | std::views::filter([](const Element<int>& e) { return !e.isIndex; }) |
                std::views::transform([](const Element<int>& e) { return std::string(e.key); });
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()),
              (std::vector<std::string>{"three", "one"}));

    for (Element<int>& e : array | std::views::filter(&Element<int>::isIndex)) e.value = -e.value;
    const AssocArray<int>& constArray = array;
    auto values = constArray | std::views::transform(&Element<int>::value);
    EXPECT_EQ(std::vector<int>(values.begin(), values.end()), (std::vector{-4, 3, -2, 1}));
}
#endif

#endif  // __cpp_lib_ranges

}  // namespace
