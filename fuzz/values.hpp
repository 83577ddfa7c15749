// Value types for the fuzz target: one whose copies fail on request, one over-aligned.
// SPDX-License-Identifier: MIT
#ifndef FUZZ_VALUES_HPP
#define FUZZ_VALUES_HPP

#include <cstddef>
#include <ostream>

// Thrown by a Fragile copy chosen to fail.
struct CopyRefused {};

// Counts Fragile copies and moves while armed and fails the chosen one of either,
// as the counting heap does for allocations; counts the values made otherwise too.
namespace copies {

struct State {
    int countdown;
    bool refused;
    int copies;
    int moves;
    int made;  // by the default constructor or from an int: these never fail
};

inline State state{};
// What the last armed span did, for a caller that counts copies and moves.
inline State last{};

inline void arm(int failAt) noexcept { state = {failAt, false, 0, 0, 0}; }

inline bool disarm() noexcept {
    last = state;
    state = {};
    return last.refused;
}

inline void mayFail(int& counter) {
    ++counter;
    if (state.countdown > 0 && --state.countdown == 0) {
        state.refused = true;
        throw CopyRefused();
    }
}

}  // namespace copies

// A move is counted apart from a copy, may fail as one does, and leaves `moved`
// behind, so that a move from an argument the container should leave alone shows.
// Assignment is strong (it fails before it changes anything), as the container's
// guarantees for an update in place assume of T.
class Fragile {
public:
    static constexpr int moved = -1;

    Fragile() noexcept { ++copies::state.made; }
    explicit Fragile(int v) noexcept : number(v) { ++copies::state.made; }
    Fragile(const Fragile& other) : number(other.number) { copies::mayFail(copies::state.copies); }
    // NOLINTBEGIN(performance-noexcept-move-constructor,bugprone-exception-escape): it fails
    // on request, as a copy does
    Fragile(Fragile&& other) : number(other.number) {
        copies::mayFail(copies::state.moves);
        other.number = moved;
    }
    Fragile& operator=(const Fragile& other) {
        copies::mayFail(copies::state.copies);
        number = other.number;
        return *this;
    }
    Fragile& operator=(Fragile&& other) {
        copies::mayFail(copies::state.moves);
        number = other.number;
        if (&other != this) other.number = moved;
        return *this;
    }
    // NOLINTEND(performance-noexcept-move-constructor,bugprone-exception-escape)
    ~Fragile() = default;

    int value() const noexcept { return number; }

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
