// Abseil's node_hash_map of an index-or-key variant: the peer both benchmark suites measure.
// SPDX-License-Identifier: MIT
#ifndef BENCH_ABSEIL_MAP_HPP
#define BENCH_ABSEIL_MAP_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "absl/container/node_hash_map.h"
#include "absl/hash/hash.h"

// Each alternative through abseil's own hash: absl::Hash of a std::variant would fall
// back to std::hash, which is the standard map's hash and not abseil's.
struct AbslIndexOrKeyHash {
    std::size_t operator()(const std::variant<std::int32_t, std::string>& key) const {
        if (const auto* index = std::get_if<0>(&key)) return absl::Hash<std::int32_t>()(*index);
        return absl::Hash<std::string_view>()(std::get<1>(key));
    }
};

template <typename V>
using AbslIndexOrKeyMap =
    absl::node_hash_map<std::variant<std::int32_t, std::string>, V, AbslIndexOrKeyHash>;

#endif  // BENCH_ABSEIL_MAP_HPP
