// Test helpers: whether each key-taking member compiles with a key of a given type.
// SPDX-License-Identifier: MIT
#ifndef TESTS_KEY_USES_HPP
#define TESTS_KEY_USES_HPP

#include <type_traits>
#include <utility>

#include "container/assoc_array.hpp"

// Whether a use of a key of type K compiles.
template <typename K, template <typename> class Use, typename = void>
struct Takes : std::false_type {};
// Chosen when Use<K> is well formed, because std::void_t then yields void, the default third
// argument. Otherwise substitution fails quietly and the primary template's false stands.
template <typename K, template <typename> class Use>
struct Takes<K, Use, std::void_t<Use<K>>> : std::true_type {};

// Each key-taking member, on a mutable or a const array.
template <typename K>
using Subscript = decltype(std::declval<AssocArray<int>&>()[std::declval<K>()]);
// std::declval<K>() is an rvalue for a plain K and an lvalue for const std::string&, so the
// spelling of K also sets the value category tested.
template <typename K>
using SubscriptConst = decltype(std::declval<const AssocArray<int>&>()[std::declval<K>()]);
template <typename K>
using Contains = decltype(std::declval<const AssocArray<int>&>().contains(std::declval<K>()));
template <typename K>
using Get = decltype(std::declval<AssocArray<int>&>().get(std::declval<K>()));
template <typename K>
using GetConst = decltype(std::declval<const AssocArray<int>&>().get(std::declval<K>()));
// The value is a fixed 1, so the key alone decides whether this compiles.
template <typename K>
using Set = decltype(std::declval<AssocArray<int>&>().set(std::declval<K>(), 1));
template <typename K>
using GetOrInsert = decltype(std::declval<AssocArray<int>&>().getOrInsert(std::declval<K>(), 1));
template <typename K>
using Find = decltype(std::declval<AssocArray<int>&>().find(std::declval<K>()));
template <typename K>
using FindConst = decltype(std::declval<const AssocArray<int>&>().find(std::declval<K>()));
template <typename K>
using Remove = decltype(std::declval<AssocArray<int>&>().remove(std::declval<K>()));

// Leaves Remove out, since integer keys pass every member asked here but are refused by it;
// callers test Takes<K, Remove> themselves.
template <typename K>
constexpr bool everyLookupTakes() {
    return Takes<K, Subscript>::value && Takes<K, SubscriptConst>::value &&
           Takes<K, Contains>::value && Takes<K, Get>::value && Takes<K, GetConst>::value &&
           Takes<K, Set>::value && Takes<K, GetOrInsert>::value && Takes<K, Find>::value &&
           Takes<K, FindConst>::value;
}

// Not the opposite of everyLookupTakes: for a key that get takes and set refuses, both are false.
// Asserting this one therefore also catches a single member that accepts a key the others refuse.
template <typename K>
constexpr bool noMemberTakes() {
    return !Takes<K, Subscript>::value && !Takes<K, SubscriptConst>::value &&
           !Takes<K, Contains>::value && !Takes<K, Get>::value && !Takes<K, GetConst>::value &&
           !Takes<K, Set>::value && !Takes<K, GetOrInsert>::value && !Takes<K, Find>::value &&
           !Takes<K, FindConst>::value && !Takes<K, Remove>::value;
}

#endif  // TESTS_KEY_USES_HPP
