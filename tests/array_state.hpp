// Test helpers: an array's whole list as plain values, to compare and print.
// SPDX-License-Identifier: MIT
#ifndef TESTS_ARRAY_STATE_HPP
#define TESTS_ARRAY_STATE_HPP

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "container/assoc_array.hpp"

template <typename T>
struct Entry {
    bool isIndex;
    std::int32_t index;
    std::string key;
    T value;
    bool wrongOwner = false;  // the element names another array

    friend bool operator==(const Entry& a, const Entry& b) {
        if (a.isIndex != b.isIndex || !(a.value == b.value)) return false;
        if (a.wrongOwner != b.wrongOwner) return false;
        return a.isIndex ? a.index == b.index : a.key == b.key;
    }
    friend void PrintTo(const Entry& e, std::ostream* os) {
        if (e.isIndex) {
            *os << '[' << e.index << ']';
        } else {
            *os << "[\"" << e.key << "\"]";
        }
        *os << '=' << e.value;
        if (e.wrongOwner) *os << " (wrong owner)";
    }
};

template <typename T>
Entry<T> at(std::int32_t index, T value) {
    return {true, index, {}, value};
}

template <typename T>
Entry<T> at(std::string key, T value) {
    return {false, 0, std::move(key), value};
}

// The list from head; every linked element must name `array` as its owner.
template <typename T>
std::vector<Entry<T>> entriesOf(const AssocArray<T>& array) {
    std::vector<Entry<T>> out;
    for (const Element<T>* e = array.head; e != nullptr; e = e->next) {
        out.push_back(e->isIndex ? at(e->index, e->value) : at(std::string(e->key), e->value));
        out.back().wrongOwner = e->owner != &array;
    }
    return out;
}

// The values a complete walk yields, from a rewound cursor.
template <typename T>
std::vector<T> walk(AssocArray<T>& array) {
    std::vector<T> seen;
    array.reset();
    while (array.next()) seen.push_back(array.cursor->value);
    return seen;
}

// Names a parameterised case after its row's `name` field.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& row) const {
        return row.param.name;
    }
};
inline constexpr CaseName caseName{};

#endif  // TESTS_ARRAY_STATE_HPP
