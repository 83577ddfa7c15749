// Value types for the fuzz target: one whose copies fail on request, one over-aligned.
// SPDX-License-Identifier: MIT
#ifndef FUZZ_VALUES_HPP
#define FUZZ_VALUES_HPP

#include <cstddef>
#include <ostream>

// Thrown by a Fragile copy chosen to fail.
struct CopyRefused {};

// Counts Fragile copies while armed and fails the chosen one, as the counting heap
// does for allocations.
namespace copies {

struct State {
    int countdown;
    bool refused;
};

inline State state{};

inline void arm(int failAt) noexcept { state = {failAt, false}; }

inline bool disarm() noexcept {
    const bool refused = state.refused;
    state = {};
    return refused;
}

inline void mayFail() {
    if (state.countdown > 0 && --state.countdown == 0) {
        state.refused = true;
        throw CopyRefused();
    }
}

}  // namespace copies

// No move members, so that every move is a copy that may fail too. Assignment is
// strong (it fails before it changes anything), as the container's guarantees
// for an update in place assume of T.
class Fragile {
public:
    Fragile() noexcept = default;
    explicit Fragile(int v) noexcept : number(v) {}
    Fragile(const Fragile& other) : number(other.number) { copies::mayFail(); }
    Fragile& operator=(const Fragile& other) {
        copies::mayFail();
        number = other.number;
        return *this;
    }
    ~Fragile() = default;

    friend bool operator==(const Fragile& a, const Fragile& b) noexcept {
        return a.number == b.number;
    }
    friend bool operator!=(const Fragile& a, const Fragile& b) noexcept { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& os, const Fragile& f) { return os << f.number; }
    // Found by the container's swap, which then copies nothing.
    friend void swap(Fragile& a, Fragile& b) noexcept {
        const int n = a.number;
        a.number = b.number;
        b.number = n;
    }

private:
    int number = 0;
};

// Over-aligned, so that the container's nodes need the aligned forms of new and delete.
struct alignas(64) Wide {
    int number = 0;

    friend bool operator==(const Wide& a, const Wide& b) noexcept { return a.number == b.number; }
    friend bool operator!=(const Wide& a, const Wide& b) noexcept { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& os, const Wide& w) { return os << w.number; }
};

#endif  // FUZZ_VALUES_HPP
