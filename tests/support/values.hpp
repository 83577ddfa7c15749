// Value types for the tests and the fuzzer: copies that fail on request, over-alignment,
// and the values each type's arrays are filled with.
// SPDX-License-Identifier: MIT
#ifndef TESTS_SUPPORT_VALUES_HPP
#define TESTS_SUPPORT_VALUES_HPP

#include <cstddef>
#include <iterator>
#include <ostream>

// Thrown by the Fragile copy (or move) chosen to fail.
struct CopyRefused {};

// Copies and moves of Fragile values, and the one chosen to fail, as the heap counts
// and fails allocations.
namespace copies {

struct Counts {
    long copies;  // asked for, refused ones included
    long moves;
    long made;  // by the default constructor or from an int: these never fail
};

struct State {
    Counts counts;
    long countdown;  // 0: no failure armed
    bool everyAfter;
    bool failing;  // the chosen one was reached
    Counts span;   // at arm()
};

inline State state{};

inline Counts counted() noexcept { return state.counts; }

// The n-th copy, or move that may fail, from now on (1-based) throws CopyRefused; with
// everyAfter, so does every later one, until stopFailing().
inline void failAt(long n, bool everyAfter = false) noexcept {
    state.countdown = n;
    state.everyAfter = everyAfter;
    state.failing = false;
}

inline void stopFailing() noexcept {
    state.countdown = 0;
    state.failing = false;
}

// A span in which the failAt-th copy or move fails (0: none).
struct Report {
    bool refused;  // the one chosen to fail was reached, and failed
    Counts counts;
};

inline void arm(long n) noexcept {
    failAt(n, false);
    state.span = state.counts;
}

inline Report disarm() noexcept {
    const Counts& c = state.counts;
    const Report report{
        state.failing,
        {c.copies - state.span.copies, c.moves - state.span.moves, c.made - state.span.made}};
    stopFailing();
    return report;
}

inline void mayFail(long& counter) {
    ++counter;
    State& s = state;
    if (s.failing ? s.everyAfter : s.countdown != 0 && --s.countdown == 0) {
        s.failing = true;
        throw CopyRefused();
    }
}

}  // namespace copies

// Whether a Fragile's move may fail as its copy does, or never fails, as a
// std::string's.
enum class Moves { neverFail, mayFail };

// A value whose copy, by construction or assignment, throws on request, as a
// std::string's may. A move is counted apart from a copy and leaves `moved` behind, so
// that a move from an argument the container should leave alone shows. Assignment is
// strong (it fails before it changes anything), as the container's guarantees for an
// update in place assume of T.
template <Moves moves>
struct FragileValue {
    static constexpr int moved = -1;
    static constexpr bool nothrowMove = moves == Moves::neverFail;

    int n = 0;

    FragileValue() noexcept { ++copies::state.counts.made; }
    FragileValue(int v) noexcept : n(v) {  // NOLINT(google-explicit-constructor)
        ++copies::state.counts.made;
    }
    FragileValue(const FragileValue& other) : n(other.n) {
        copies::mayFail(copies::state.counts.copies);
    }
    // NOLINTBEGIN(performance-noexcept-move-constructor,bugprone-exception-escape): a move
    // that may fail does so on request
    FragileValue(FragileValue&& other) noexcept(nothrowMove) : n(other.n) {
        // cppcheck-suppress throwInNoexceptFunction ; it throws only where noexcept is false
        countMove();
        other.n = moved;
    }
    FragileValue& operator=(const FragileValue& other) {
        copies::mayFail(copies::state.counts.copies);
        n = other.n;
        return *this;
    }
    FragileValue& operator=(FragileValue&& other) noexcept(nothrowMove) {
        // cppcheck-suppress throwInNoexceptFunction ; it throws only where noexcept is false
        countMove();
        n = other.n;
        if (&other != this) other.n = moved;
        return *this;
    }
    // NOLINTEND(performance-noexcept-move-constructor,bugprone-exception-escape)
    ~FragileValue() = default;

    FragileValue& operator+=(int d) noexcept {
        n += d;
        return *this;
    }
    friend bool operator==(const FragileValue& a, const FragileValue& b) noexcept {
        return a.n == b.n;
    }
    friend bool operator!=(const FragileValue& a, const FragileValue& b) noexcept {
        return !(a == b);
    }
    friend std::ostream& operator<<(std::ostream& os, const FragileValue& f) { return os << f.n; }
    // Found by the container's swap, which then copies and moves nothing.
    friend void swap(FragileValue& a, FragileValue& b) noexcept {
        const int v = a.n;
        a.n = b.n;
        b.n = v;
    }

private:
    static void countMove() noexcept(nothrowMove) {
        if constexpr (nothrowMove) {
            ++copies::state.counts.moves;
        } else {
            // cppcheck-suppress throwInNoexceptFunction ; it throws only where noexcept is false
            copies::mayFail(copies::state.counts.moves);
        }
    }
};

using Fragile = FragileValue<Moves::neverFail>;
using FragileMoves = FragileValue<Moves::mayFail>;

// More alignment than operator new gives by itself: nodes need the aligned forms.
// The static analyser would report the padding this puts into the container's nodes,
// which is the point; it reads the same code with ordinary alignment.
#if defined(__clang_analyzer__)
constexpr std::size_t wideAlignment = alignof(std::max_align_t);
#else
constexpr std::size_t wideAlignment = 64;
#endif

struct alignas(wideAlignment) Wide {
    int n = 0;

    Wide() = default;
    Wide(int v) noexcept : n(v) {}  // NOLINT(google-explicit-constructor)

    Wide& operator+=(int d) noexcept {
        n += d;
        return *this;
    }
    friend bool operator==(const Wide& a, const Wide& b) noexcept { return a.n == b.n; }
    friend bool operator!=(const Wide& a, const Wide& b) noexcept { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& os, const Wide& w) { return os << w.n; }
};

// Values of T for the arrays under test:
// - make(n): distinct for n in [0, 8), ordered as n, which rank(v) gives back;
// - from(k): one of a handful that repeat, for inputs that want equal values, and
//   pick(in): one of those, chosen by a FuzzedDataProvider (not for double).
template <typename T>
struct Values;

template <>
struct Values<int> {
    static int make(int n) { return n; }
    static int rank(int v) { return v; }
    static int from(int k) { return k % 6 - 2; }
    template <typename Provider>
    static int pick(Provider& in) {
        return in.ConsumeIntegralInRange(-2, 3);
    }
};

template <>
struct Values<double> {
    static double make(int n) { return n + 0.5; }
    static int rank(double v) { return static_cast<int>(v); }
};

template <>
struct Values<char*> {
    static char* make(int n) {
        static char pool[8][3] = {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7"};
        return pool[n];
    }
    static int rank(const char* v) { return v[1] - '0'; }
    // Equal texts at different addresses: only the same pointer is the same value.
    // Null too, which streams as "(null)".
    static char* from(int k) {
        static char texts[][2] = {"x", "y", "x", "", "y"};
        const auto at = static_cast<std::size_t>(k % 6);
        return at < std::size(texts) ? texts[at] : nullptr;
    }
    template <typename Provider>
    static char* pick(Provider& in) {
        return from(in.ConsumeIntegralInRange(0, 5));
    }
};

// The types of a number: Fragile, FragileMoves, Wide.
template <typename T>
struct NumberValues {
    static T make(int n) { return T(n); }
    static int rank(const T& v) { return v.n; }
    static T from(int k) { return T(k % 4); }
    template <typename Provider>
    static T pick(Provider& in) {
        return T(in.ConsumeIntegralInRange(0, 3));
    }
};

template <Moves moves>
struct Values<FragileValue<moves>> : NumberValues<FragileValue<moves>> {};
template <>
struct Values<Wide> : NumberValues<Wide> {};

#endif  // TESTS_SUPPORT_VALUES_HPP
