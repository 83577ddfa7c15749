// Elements as C++ code uses them first: swap, operators, copies, find, removeIf and erase.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"

namespace {

// ---- the record: no bigger than the data model's six fields ------------------------

template <typename T>
struct SixFields {
    // The fields stand in the record's order because padding depends on it: with 8-byte pointers
    // and a 4-byte int, value fills part of the gap after isIndex and SixFields<int> takes 40
    // bytes.
    Element<T>* next;
    std::int32_t index;
    char* key;
    bool isIndex;
    T value;
    AssocArray<T>* owner;
};

// Compares for equality, so a seventh field fails here unless it fits in padding. The three value
// types cover a 4-byte value, a pointer and a double, which pad differently.
static_assert(sizeof(Element<int>) == sizeof(SixFields<int>));
static_assert(sizeof(Element<char*>) == sizeof(SixFields<char*>));
static_assert(sizeof(Element<double>) == sizeof(SixFields<double>));

// ---- what a handle, a node and a copy each read and write ---------------------------

// Moving would let an algorithm park a handle in a temporary; std::swap refuses it.
template <typename E, typename = void>
struct StdSwappable : std::false_type {};
// Chosen when the std::swap call is well formed. std::swap takes part in overload resolution for
// move-constructible and move-assignable types, so a type that cannot be moved falls back to the
// primary template's false.
template <typename E>
struct StdSwappable<E, std::void_t<decltype(std::swap(std::declval<E&>(), std::declval<E&>()))>>
    : std::true_type {};

// Copyable yet not movable: were the move constructor merely undeclared, an rvalue would bind to
// the copy constructor and this assertion would fail. Returning a handle from a subscript still
// works, since a prvalue initialises its target directly.
static_assert(!std::is_move_constructible_v<Element<int>>);
static_assert(std::is_copy_constructible_v<Element<int>>);
static_assert(!StdSwappable<Element<int>>::value);
static_assert(std::is_swappable_v<Element<int>>);  // through swap() found by ADL

// New elements go in at the head, so a iterates as z=3, 2=2, x=1, the reverse of the insertions.
// The expected lists below depend on that order. The second array lets a test pair elements with
// different owners.
class Elements : public ::testing::Test {
protected:
    void SetUp() override {
        a["x"] = 1;
        a[2] = 2;
        a["z"] = 3;  // head
        b["y"] = 20;
    }
    // Gives the linked node itself, where a["x"] would give a handle. The key must be present, as
    // the result of find is dereferenced without a check against end().
    Element<int>& node(const char* key) { return *a.find(key); }
    AssocArray<int> a;
    AssocArray<int> b;
};

TEST_F(Elements, ALinkedNodeReadsAndWritesItselfWithoutALookup) {
    Element<int>& x = node("x");
    // With head null, a lookup through the array would find nothing, so the reads and writes that
    // follow can succeed only if they work on the node's own value.
    Element<int>* const list = std::exchange(a.head, nullptr);  // no lookup could find it now
    EXPECT_EQ(static_cast<int>(x), 1);
    x = 5;
    x += 2;
    EXPECT_TRUE(x == 7 && 7 == x && x < 8);
    // The list has to be back before get and size are asked, and before the array is destroyed.
    // The value went 1, then 5, then 7 through the node while it was detached.
    a.head = list;
    EXPECT_EQ(a.get("x"), 7);
    EXPECT_EQ(a.size(), 3U);
}

TEST_F(Elements, ACopyOfANodeIsASnapshotAndACopyOfAHandleAHandle) {
    // Copying a linked node takes its value at that moment and cuts the tie to the array:
    // assigning 9 below leaves "x" at 1.
    Element<int> snapshot = node("x");
    snapshot = 9;
    EXPECT_EQ(static_cast<int>(snapshot), 9);
    EXPECT_EQ(a.get("x"), 1);
    EXPECT_EQ(snapshot.key, std::string("x"));
    // Compares the two pointers, not the characters: the texts are equal by the line above, so
    // different addresses show that the copy has separate storage for its key.
    EXPECT_NE(snapshot.key, node("x").key);  // its own text

    // A copy of a handle still addresses the array's element, so the write through second is seen
    // by a.get("x"), unlike the write to the snapshot above.
    Element<int> handle = a["x"];
    Element<int> second = handle;
    second = 4;
    EXPECT_EQ(a.get("x"), 4);

    std::vector<int> values;
    // auto e copies the node on each step, so assigning -1 is lost at the end of the step.
    // Changing the array in a loop needs auto& instead.
    for (auto e : a) {
        values.push_back(e);
        e = -1;  // the snapshot only
    }
    EXPECT_EQ(values, (std::vector{3, 2, 4}));
    EXPECT_EQ(entriesOf(a), (std::vector{at("z", 3), at(2, 2), at("x", 4)}));
}

TEST_F(Elements, AHandleThatAddressesNothingReadsAsMissingAndRefusesWrites) {
    // Built from an array alone, with neither key nor index. Plain assignment has nowhere to write
    // and throws std::logic_error, even from a present element, while reading and += report
    // IndexOutOfBound.
    Element<int> nothing(&a);
    EXPECT_THROW(static_cast<void>(static_cast<int>(nothing)), IndexOutOfBound);
    EXPECT_THROW(nothing = 5, std::logic_error);
    EXPECT_THROW(nothing = a["x"], std::logic_error);
    EXPECT_THROW(nothing += 1, IndexOutOfBound);
    EXPECT_THROW(static_cast<void>(nothing == 1), IndexOutOfBound);
    // Making the copy must not throw, as it stands outside any EXPECT_THROW. The failure appears
    // when the copy is read.
    const Element<int> copy = nothing;
    EXPECT_THROW(static_cast<void>(static_cast<int>(copy)), IndexOutOfBound);
    EXPECT_EQ(entriesOf(a), (std::vector{at("z", 3), at(2, 2), at("x", 1)}));
}

// ---- swap ---------------------------------------------------------------------------

TEST_F(Elements, SwapExchangesValuesWhereverTheElementsAre) {
    using std::swap;
    // Both arguments are temporaries, so the array's swap has to accept rvalues. Values change
    // places while keys and list positions stay: z=3 and x=1 become z=1 and x=3.
    swap(a["x"], a["z"]);  // the subscripts' own results
    EXPECT_EQ(entriesOf(a), (std::vector{at("z", 1), at(2, 2), at("x", 3)}));
    Element<int> hx = a["x"];
    Element<int> hy = b["y"];
    swap(hx, hy);  // two arrays
    EXPECT_EQ(a.get("x"), 20);
    EXPECT_EQ(b.get("y"), 3);
    // These are the nodes z=1 and 2=2, next to each other in the list. Afterwards z holds 2 and
    // index 2 holds 1, with the order of keys unchanged.
    swap(*a.begin(), *std::next(a.begin()));  // two nodes
    EXPECT_EQ(entriesOf(a), (std::vector{at("z", 2), at(2, 1), at("x", 20)}));
    // The first next() puts the cursor on the head, z, which holds 2 here. Swapping with b["y"],
    // which holds 3, crosses both array and kind of element.
    a.next();
    swap(*a.cursor, b["y"]);  // the cursor's node and a handle
    EXPECT_EQ(a.get("z"), 3);
    EXPECT_EQ(b.get("y"), 2);
    Element<int> snapshot = node("x");
    swap(snapshot, node("x"));  // a copy and its own node: the same value
    EXPECT_EQ(a.get("x"), 20);
    EXPECT_EQ(a.size(), 3U);
}

TEST_F(Elements, SwapWithAMissingElementThrowsAndChangesNothing) {
    const auto before = entriesOf(a);
    // Subscripting an absent key does not insert it, it yields a handle that finds nothing. The
    // comparison with before would fail if it did insert.
    Element<int> missing = a["none"];
    for (auto* const present : {&node("x"), &node("z")}) {
        // Tried with the missing element second and then first: swap must read both values before
        // it writes either, or one of the two orders would leave the present element changed.
        EXPECT_THROW(swap(*present, missing), IndexOutOfBound);
        EXPECT_THROW(swap(missing, *present), IndexOutOfBound);
    }
    EXPECT_THROW(swap(a["x"], b["none"]), IndexOutOfBound);
    EXPECT_EQ(entriesOf(a), before);
    EXPECT_EQ(entriesOf(b), (std::vector{at("y", 20)}));
}

TEST_F(Elements, AlgorithmsThatSwapKeepEveryValue) {
    // Exchanges the first and third elements' values, 3 and 1. The nodes stay linked where they
    // were, so the keys still read z, 2, x.
    std::iter_swap(a.begin(), std::next(a.begin(), 2));
    EXPECT_EQ(entriesOf(a), (std::vector{at("z", 1), at(2, 2), at("x", 3)}));
    // Inserted 9, 8, 7, so c iterates as 7=70, 8=80, 9=90. swap_ranges pairs by position, not by
    // key: z trades with 7, index 2 with 8, and x with 9.
    AssocArray<int> c;
    c[9] = 90;
    c[8] = 80;
    c[7] = 70;
    std::swap_ranges(a.begin(), a.end(), c.begin());
    EXPECT_EQ(entriesOf(a), (std::vector{at("z", 70), at(2, 80), at("x", 90)}));
    EXPECT_EQ(entriesOf(c), (std::vector{at(7, 1), at(8, 2), at(9, 3)}));
#if defined(__GLIBCXX__)  // libc++ moves an element into a temporary, which is refused
    // Rotates values left by one under fixed keys: 70, 80, 90 becomes 80, 90, 70.
    std::rotate(a.begin(), std::next(a.begin()), a.end());
    EXPECT_EQ(entriesOf(a), (std::vector{at("z", 80), at(2, 90), at("x", 70)}));
#endif
}

// ---- compound assignment, increments and comparison ---------------------------------

struct Compound {
    // One row of the table below: apply turns an element holding from into one holding to. It
    // takes an rvalue reference so that a subscript's temporary binds directly, and a node can be
    // passed with std::move without being copied into a snapshot.
    const char* name;
    std::function<void(Element<int>&&)> apply;
    int from;
    int to;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the struct's bytes.
void PrintTo(const Compound& c, std::ostream* os) { *os << c.name; }

class CompoundAssignment : public ::testing::TestWithParam<Compound> {};

TEST_P(CompoundAssignment, ChangesTheElementInPlaceOrThrowsWhenItIsMissing) {
    const Compound& c = GetParam();
    AssocArray<int> a;
    // Inserted first, so it ends up last in the list, and begin() and the cursor steps below reach
    // 2 and 1 instead. It must exist even for the missing-element checks, where the operand is
    // looked up before the operator runs.
    a[99] = 10;  // the other element of FromAnotherElement
    a["k"] = c.from;
    a[1] = c.from;
    a[2] = c.from;
    c.apply(a["k"]);                 // a handle
    // std::move is just a cast here: it makes the node an rvalue that apply can bind, and nothing
    // is moved out of it. begin() is index 2, the latest insertion.
    c.apply(std::move(*a.begin()));  // a node reached by an iterator
    // The first step lands on the head, index 2, and the second on index 1, so the three calls to
    // apply change three different elements once each.
    a.next();
    a.next();
    c.apply(std::move(*a.cursor));  // the cursor's node
    EXPECT_EQ(entriesOf(a), (std::vector{at(2, c.to), at(1, c.to), at("k", c.to), at(99, 10)}));
    // A compound operator has to read before it writes, so an absent element throws instead of
    // starting from a default value. The size of 4 below shows that neither the key nor the index
    // was inserted.
    EXPECT_THROW(c.apply(a["missing"]), IndexOutOfBound);
    EXPECT_THROW(c.apply(a[3]), IndexOutOfBound);
    EXPECT_EQ(a.size(), 4U);
}

// The bit rows work on 10 = 1010: & 0110 gives 0010 = 2, | 0101 gives 1111 = 15, and ^ 0011 gives
// 1001 = 9. The prefix rows also check that the result reads as the new value, the postfix rows
// that it is the old value, 10. FromAnotherElement adds the 10 at index 99, which it reaches
// through the element's owner.
INSTANTIATE_TEST_SUITE_P(
    EveryOperator, CompoundAssignment,
    ::testing::Values(
        Compound{"Add", [](Element<int>&& e) { e += 3; }, 10, 13},
        Compound{"Subtract", [](Element<int>&& e) { e -= 3; }, 10, 7},
        Compound{"Multiply", [](Element<int>&& e) { e *= 3; }, 10, 30},
        Compound{"Divide", [](Element<int>&& e) { e /= 3; }, 10, 3},
        Compound{"Remainder", [](Element<int>&& e) { e %= 3; }, 10, 1},
        Compound{"And", [](Element<int>&& e) { e &= 6; }, 10, 2},
        Compound{"Or", [](Element<int>&& e) { e |= 5; }, 10, 15},
        Compound{"Xor", [](Element<int>&& e) { e ^= 3; }, 10, 9},
        Compound{"ShiftLeft", [](Element<int>&& e) { e <<= 2; }, 10, 40},
        Compound{"ShiftRight", [](Element<int>&& e) { e >>= 2; }, 10, 2},
        Compound{"PreIncrement", [](Element<int>&& e) { EXPECT_EQ(static_cast<int>(++e), 11); }, 10,
                 11},
        Compound{"PreDecrement", [](Element<int>&& e) { EXPECT_EQ(static_cast<int>(--e), 9); }, 10,
                 9},
        Compound{"PostIncrement", [](Element<int>&& e) { EXPECT_EQ(e++, 10); }, 10, 11},
        Compound{"PostDecrement", [](Element<int>&& e) { EXPECT_EQ(e--, 10); }, 10, 9},
        Compound{"FromAnotherElement", [](Element<int>&& e) { e += *e.owner->find(99); }, 10, 20}),
    caseName);

TEST(Comparison, ReadsTheElementOnEitherSide) {
    AssocArray<int> a;
    a["k"] = 5;
    a[1] = 7;
    // Each operator with the element on the left, on the right, and on both sides.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"==", a["k"] == 5},
        {"== left", 5 == a["k"]},
        {"!=", a["k"] != 6},
        {"!= left", 6 != a["k"]},
        {"<", a["k"] < 6},
        {"< left", 4 < a["k"]},
        {"<=", a["k"] <= 5},
        {"<= left", 5 <= a["k"]},
        {">", a["k"] > 4},
        {"> left", 6 > a["k"]},
        {">=", a["k"] >= 5},
        {">= left", 5 >= a["k"]},
        {"< both", a["k"] < a[1]},
        {"> both", a[1] > a["k"]},
        {"!= both", a["k"] != a[1]},
        {"== both", !(a["k"] == a[1])},
        {"<= both", a["k"] <= a[1]},
        {">= both", a[1] >= a["k"]},
        {"== same", a["k"] == a["k"]},
        {"< false", !(a["k"] < a["k"])},
    };
    // The comparisons ran while the table was built, so a false entry is reported by its name and
    // does not stop the others from being checked.
    for (const auto& [name, holds] : cases) EXPECT_TRUE(holds) << name;
    EXPECT_TRUE(a["k"] == 5.0 && a["k"] < 5.5);  // whatever int compares with
    EXPECT_THROW(static_cast<void>(a["none"] == 5), IndexOutOfBound);
    EXPECT_THROW(static_cast<void>(5 < a["none"]), IndexOutOfBound);
    EXPECT_THROW(static_cast<void>(a["k"] == a["none"]), IndexOutOfBound);
    // std::count compares dereferenced nodes with a plain int, so it needs element == value to
    // work on const or non-const nodes. Of 7 and 5, one matches.
    EXPECT_EQ(std::count(a.begin(), a.end(), 7), 1);
}

TEST(Comparison, WorksWithWhatTheValueTypeComparesWith) {
    AssocArray<std::string> s;
    s["k"] = "x";
    // Appends to the stored string in place, making "xy". The operands below are a literal, a
    // std::string and a std::string_view, on the right and on the left, and none of them is
    // converted by the caller.
    s["k"] += "y";
    EXPECT_TRUE(s["k"] == "xy" && "xy" == s["k"] && s["k"] != std::string("x"));
    EXPECT_TRUE(s["k"] < "z" && std::string_view("a") < s["k"]);
    EXPECT_EQ(s.get("k"), "xy");
}

// ---- elements that print and compute ------------------------------------------------

template <typename S, typename V, typename = void>
struct Streams : std::false_type {};
// Matches when writing a const V to an S compiles. An operator that is declared but fails inside
// its body would still count as present, so the element's operator must be ruled out in its
// signature.
template <typename S, typename V>
struct Streams<S, V, std::void_t<decltype(std::declval<S&>() << std::declval<const V&>())>>
    : std::true_type {};

template <typename S, typename V, typename = void>
struct Reads : std::false_type {};
// Uses declval<V>() as it stands, so the caller picks the value category: Element<int> asks about
// a temporary and Element<int>& about a named element.
template <typename S, typename V>
struct Reads<S, V, std::void_t<decltype(std::declval<S&>() >> std::declval<V>())>>
    : std::true_type {};

// Has no output operator, so it shows whether an element drops its own << when its value cannot be
// printed.
struct NotStreamable {
    int n = 0;
};

// The traits themselves tell the two cases apart.
static_assert(Streams<std::ostream, int>::value && !Streams<std::ostream, NotStreamable>::value);
static_assert(Reads<std::istream, int&>::value);

// A temporary element must be printable, as a subscript yields one, and the result must be the
// stream itself so that output can be chained.
static_assert(
    std::is_same_v<decltype(std::declval<std::ostream&>() << std::declval<Element<int>>()),
                   std::ostream&>);
static_assert(
    std::is_same_v<decltype(std::declval<std::wostream&>() << std::declval<Element<int>&>()),
                   std::wostream&>);
// The element must have no << here at all. One that existed and failed on use would make this
// trait true and mislead code that tests for printing.
static_assert(!Streams<std::ostream, Element<NotStreamable>>::value);
static_assert(!Streams<std::wostream, Element<std::string>>::value);  // nor does std::string
// No input: a handle holds no value to read into.
static_assert(!Reads<std::istream, Element<int>>::value &&
              !Reads<std::istream, Element<int>&>::value);
static_assert(!Reads<std::istringstream, Element<int>&>::value);
static_assert(!Reads<std::wistream, Element<int>&>::value);
static_assert(!Reads<std::istream, Element<std::string>&>::value);

// Two values of a type, and operands that its operators may take beside them.
template <typename T>
struct Sample;

template <>
struct Sample<int> {
    // Chosen so that every operator is defined on the pairs below: no zero divisor, and the
    // largest shift, 14 << 14 = 229376, fits in an int. The operand 2.5 makes 14 / 2.5 a double,
    // 5.6, and rules out %, & and the shifts.
    static int first() { return 14; }
    static int second() { return 3; }
    static auto operands() { return std::make_tuple(3, 2.5, std::int64_t{3}); }
};

template <>
struct Sample<double> {
    // For doubles %, the bit operators and the shifts do not compile, so this type checks that
    // elements reject them too. The int operand 2 covers mixed arithmetic: 7.5 + 2 = 9.5.
    static double first() { return 7.5; }
    static double second() { return 2.5; }
    static auto operands() { return std::make_tuple(2.5, 2); }
};

template <>
struct Sample<std::string> {
    static std::string first() { return "ab"; }
    static std::string second() { return "cd"; }
    // make_tuple decays the literal to const char*, so the three operands are a pointer, a string
    // and a char. 'c' can be appended, "ab" + 'c' = "abc", but not compared with a string.
    static auto operands() { return std::make_tuple("cd", std::string("cd"), 'c'); }
};

// Pointers into one text, so that differences and orderings are defined.
template <>
struct Sample<char*> {
    // The array is static, so each call returns the same address. With a separate array per call,
    // subtracting or ordering the pointers would be undefined.
    static char* text() {
        static char letters[] = "abcdef";
        return letters;
    }
    static char* first() { return text() + 3; }
    static char* second() { return text() + 1; }
    static auto operands() {
        // The integer 2 keeps pointer arithmetic inside the text: from first(), offset 3, it
        // reaches 5 or 1. first() - second() is 2.
        return std::make_tuple(2, text() + 1, static_cast<const char*>(text() + 1));
    }
};

template <typename F>
struct Named {
    const char* name;
    F apply;
};
// Lets the compiler deduce F, since a lambda's type has no name that could be written as Named's
// argument.
template <typename F>
Named<F> named(const char* name, F apply) {
    return {name, apply};
}

// SFINAE-friendly, so that each tells whether its operands take the operator.
#define ELEMENT_TEST_OPERATOR(op) \
    named(#op, [](const auto& x, const auto& y) -> decltype(x op y) { return x op y; })
// A tuple and not an array, because every lambda has its own type. The stringised operator becomes
// the name that the tests put in their traces.
const auto binaryOperators =
    std::make_tuple(ELEMENT_TEST_OPERATOR(+), ELEMENT_TEST_OPERATOR(-), ELEMENT_TEST_OPERATOR(*),
                    ELEMENT_TEST_OPERATOR(/), ELEMENT_TEST_OPERATOR(%), ELEMENT_TEST_OPERATOR(&),
                    ELEMENT_TEST_OPERATOR(|), ELEMENT_TEST_OPERATOR(^), ELEMENT_TEST_OPERATOR(<<),
                    ELEMENT_TEST_OPERATOR(>>), ELEMENT_TEST_OPERATOR(==), ELEMENT_TEST_OPERATOR(!=),
                    ELEMENT_TEST_OPERATOR(<), ELEMENT_TEST_OPERATOR(<=), ELEMENT_TEST_OPERATOR(>),
                    ELEMENT_TEST_OPERATOR(>=));
#undef ELEMENT_TEST_OPERATOR

template <typename Visit>
void eachOperator(Visit visit) {
    // Unpacks the tuple and folds over the comma operator, so visit runs once per operator in the
    // order listed. visit has to be generic, as its argument's type differs each time.
    std::apply([&](const auto&... op) { (visit(op), ...); }, binaryOperators);
}

// On elements, an operator compiles exactly where it does on their values, and
// gives the same type and result.
template <typename Op, typename L, typename R, typename VL, typename VR>
void expectAsValues(const Op& op, const L& l, const R& r, const VL& vl, const VR& vr) {
    // The operator applied to plain values is the reference. The assertion that follows works both
    // ways: an element may neither lack an operator its value has nor offer one it lacks, such as
    // % on doubles.
    constexpr bool valuesTakeIt = std::is_invocable_v<const Op&, const VL&, const VR&>;
    static_assert(std::is_invocable_v<const Op&, const L&, const R&> == valuesTakeIt);
    if constexpr (valuesTakeIt) {
        // Catches a result that is equal but of another type, such as an int element plus 2.5
        // computed as int, or an operator that returns an element instead of a value.
        static_assert(std::is_same_v<std::invoke_result_t<const Op&, const L&, const R&>,
                                     std::invoke_result_t<const Op&, const VL&, const VR&>>);
        EXPECT_EQ(op(l, r), op(vl, vr));
    }
}

template <typename Op, typename L, typename R>
void expectMissing(const Op& op, const L& l, const R& r) {
    // Combinations that do not compile are skipped, since there is nothing to run; expectAsValues
    // holds the check that they are the right ones.
    if constexpr (std::is_invocable_v<const Op&, const L&, const R&>) {
        EXPECT_THROW(static_cast<void>(op(l, r)), IndexOutOfBound);
    }
}

// `a` holds first() at "k" (head) and 1, with its cursor on "gone", removed and kept;
// `b` holds second() at 2.
template <typename T>
class ElementValue : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: "gone" must be the sole element when next() runs, so that the cursor
        // lands on it, and must be removed while the cursor is there, so that a.cursor still
        // points to a node. The later insertions then make "k" the head and 1 its successor.
        a["gone"] = first();
        a.next();
        a.remove("gone");
        a[1] = first();
        a["k"] = first();
        b[2] = second();
    }

    static T first() { return Sample<T>::first(); }
    static T second() { return Sample<T>::second(); }

    // Each kind of element that reads first().
    template <typename Visit>
    void eachPresent(Visit visit) {
        const Element<T> handle = a["k"];
        const Element<T> indexHandle = a[1];
        const Element<T> copy = *a.begin();
        // Holds pointers because copying a node into the table would turn it into a snapshot and
        // the node case would go untested. The pointers refer to locals and to nodes of a, so
        // visit must not keep them.
        const std::pair<const char*, const Element<T>*> present[] = {
            {"handle", &handle},
            {"index handle", &indexHandle},
            {"node", &*a.begin()},
            {"const node", &*std::as_const(a).find(1)},
            {"copy of a node", &copy}};
        for (const auto& [name, e] : present) {
            SCOPED_TRACE(name);
            visit(*e);
        }
    }

    // Each kind of element that finds nothing to read.
    template <typename Visit>
    void eachMissing(Visit visit) {
        const Element<T> key = a["none"];
        const Element<T> index = a[99];
        const Element<T> nothing(&a);
        // Copies the node removed in SetUp. Both it and the copy still have a key and a value
        // field, yet they must read as missing.
        const Element<T> keptCopy = *a.cursor;
        const std::pair<const char*, const Element<T>*> missing[] = {
            {"missing key", &key},
            {"missing index", &index},
            {"kept node", a.cursor},
            {"copy of a kept node", &keptCopy},
            {"handle of nothing", &nothing}};
        for (const auto& [name, e] : missing) {
            SCOPED_TRACE(name);
            visit(*e);
        }
    }

    AssocArray<T> a;
    AssocArray<T> b;
};

struct ValueTypeName {
    template <typename T>
    static std::string GetName(int) {
        // The last return stands for char*, the one type in ValueTypes without a test of its own
        // here. A type added to that list needs a branch, or it would share this name.
        if (std::is_same_v<T, int>) return "int";
        if (std::is_same_v<T, double>) return "double";
        if (std::is_same_v<T, std::string>) return "string";
        return "charPointer";
    }
};

using ValueTypes = ::testing::Types<int, double, std::string, char*>;
TYPED_TEST_SUITE(ElementValue, ValueTypes, ValueTypeName);

// Streams compare with the value type's own output, under the same formatting.
template <typename Stream, typename V>
std::basic_string<typename Stream::char_type> printed(const V& v) {
    // Width is reset after each output, so it is set twice. For 14 this gives "      14|14    ",
    // and showpoint turns 7.5 into 7.50000. An element that wrote its text in several pieces would
    // be padded in the wrong place.
    Stream os;
    os << std::setw(8) << std::showpoint << v << '|' << std::left << std::setw(6) << v;
    return os.str();
}

// What an element holding v prints before formatting: a text quoted, as one piece (the
// sample texts need no escapes).
template <typename V>
auto shown(const V& v) {
    // Returns a std::string for texts and the value itself otherwise, hence auto with if
    // constexpr. The char* must not be null, as a string is built from it.
    if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, char*>) {
        return "\"" + std::string(v) + "\"";
    } else {
        return v;
    }
}

TYPED_TEST(ElementValue, PrintsWhatItReadsAsTheValueTypePrints) {
    // An element prints on a wide stream exactly when its value does: int, double and char* do,
    // std::string does not.
    static_assert(Streams<std::wostream, Element<TypeParam>>::value ==
                  Streams<std::wostream, TypeParam>::value);
    const auto expected = printed<std::ostringstream>(shown(this->first()));
    this->eachPresent([&](const Element<TypeParam>& e) {
        EXPECT_EQ(printed<std::ostringstream>(e), expected);
        if constexpr (std::is_same_v<TypeParam, char*>) {
            // A wide stream accepts const char* but not std::string, so the quoted text is passed
            // through c_str(). The temporary string lives until the whole comparison is done.
            EXPECT_EQ(printed<std::wostringstream>(e),
                      printed<std::wostringstream>(shown(this->first()).c_str()));
        } else if constexpr (Streams<std::wostream, TypeParam>::value) {
            // Reached for int and double alone, which shown() would return unchanged, so the value
            // is compared directly.
            EXPECT_EQ(printed<std::wostringstream>(e), printed<std::wostringstream>(this->first()));
        }
    });
}

TYPED_TEST(ElementValue, AMissingOneThrowsAndWritesNothing) {
    this->eachMissing([](const Element<TypeParam>& e) {
        std::ostringstream os;
        // The value must be read before the stream is touched: the text stays empty, without even
        // the padding for width 8, and the exception reaches the caller instead of being turned
        // into an error state on the stream.
        EXPECT_THROW(os << std::setw(8) << e, IndexOutOfBound);
        EXPECT_EQ(os.str(), "");
        EXPECT_TRUE(os.good());
        if constexpr (Streams<std::wostream, TypeParam>::value) {
            std::wostringstream wide;
            EXPECT_THROW(wide << e, IndexOutOfBound);
            EXPECT_EQ(wide.str(), L"");
            EXPECT_TRUE(wide.good());
        }
    });
}

// A node and its copy print themselves, a handle what its array holds now.
TYPED_TEST(ElementValue, ANodeAndACopyPrintTheirOwnValue) {
    auto& array = this->a;
    Element<TypeParam>& node = *array.find("k");
    // Taken before the value changes, so it keeps first() while the node and the handle go on to
    // second(). For int the three print as 3, 14 and 3.
    const Element<TypeParam> copy = node;
    const Element<TypeParam> handle = array["k"];
    array.set("k", this->second());
    Element<TypeParam>* const list = std::exchange(array.head, nullptr);  // no lookup finds it now
    std::ostringstream os;
    os << node << ' ' << copy;
    // The handle finds its element by lookup, so the list must be back before it is printed. The
    // node and the copy were printed without it.
    array.head = list;
    os << ' ' << handle;
    std::ostringstream expected;
    expected << shown(this->second()) << ' ' << shown(this->first()) << ' '
             << shown(this->second());
    EXPECT_EQ(os.str(), expected.str());
}

TYPED_TEST(ElementValue, EachBinaryOperatorGivesWhatTheValueTypesOperatorGives) {
    const TypeParam v = this->first();
    const TypeParam w = this->second();
    const Element<TypeParam> other = this->b[2];  // holds w, in another array
    this->eachPresent([&](const Element<TypeParam>& e) {
        eachOperator([&](const auto& op) {
            SCOPED_TRACE(op.name);
            // Runs each sample operand on the right and then on the left of the element, as the
            // two sides are separate overloads and not interchangeable: 14 - 3 is 11, but 3 - 14
            // is -11.
            std::apply(
                [&](const auto&... u) {
                    (expectAsValues(op.apply, e, u, v, u), ...);
                    (expectAsValues(op.apply, u, e, u, v), ...);
                },
                Sample<TypeParam>::operands());
            expectAsValues(op.apply, e, other, v, w);
            expectAsValues(op.apply, other, e, w, v);
            // The same element on both sides, a case where deducing two different element types
            // from the operands would go unnoticed.
            expectAsValues(op.apply, e, e, v, v);
        });
    });
}

TYPED_TEST(ElementValue, EachBinaryOperatorThrowsOnAMissingElement) {
    const Element<TypeParam> present = this->a["k"];
    this->eachMissing([&](const Element<TypeParam>& m) {
        eachOperator([&](const auto& op) {
            SCOPED_TRACE(op.name);
            std::apply(
                [&](const auto&... u) {
                    (expectMissing(op.apply, m, u), ...);
                    (expectMissing(op.apply, u, m), ...);
                },
                Sample<TypeParam>::operands());
            // One missing operand is enough to throw, on either side, even when the other can be
            // read. The last call covers both missing.
            expectMissing(op.apply, m, present);
            expectMissing(op.apply, present, m);
            expectMissing(op.apply, m, m);
        });
    });
}

// Empty, because the tests make their own arrays; it exists to carry the pointer type as a
// parameter.
template <typename P>
class PointerText : public ::testing::Test {};

struct PointerName {
    template <typename P>
    static std::string GetName(int) {
        using C = std::remove_const_t<std::remove_pointer_t<P>>;
        // The const asked about is the pointee's, so the pointer is removed first: const unsigned
        // char* becomes "constUnsignedCharPointer". The names must differ to tell the typed suites
        // apart.
        const std::string constness = std::is_const_v<std::remove_pointer_t<P>> ? "const" : "";
        if constexpr (std::is_same_v<C, signed char>) return constness + "SignedCharPointer";
        if constexpr (std::is_same_v<C, unsigned char>) return constness + "UnsignedCharPointer";
        return constness + "CharPointer";
    }
};

// Every pointer a narrow stream writes as text.
using PointerTypes = ::testing::Types<char*, const char*, signed char*, const unsigned char*>;
TYPED_TEST_SUITE(PointerText, PointerTypes, PointerName);

TYPED_TEST(PointerText, PrintsItsTextAndANullPointerAsNull) {
    using C = std::remove_const_t<std::remove_pointer_t<TypeParam>>;
    // Spelled out character by character in the non-const type C, so that one array converts to
    // each of the four pointer types, const or not.
    C text[] = {'t', 'e', 'x', 't', '\0'};
    AssocArray<TypeParam> a;
    a["t"] = text;
    // Stores a null pointer as a present value: reading it must not count as missing. It prints as
    // (null) without quotes, which sets it apart from the text "(null)".
    a[0] = nullptr;
    const Element<TypeParam> textCopy = *a.find("t");
    const Element<TypeParam> nullCopy = *a.find(0);
    std::ostringstream os;
    os << a["t"] << ' ' << *a.find("t") << ' ' << textCopy << ' ' << a[0] << ' ' << *a.find(0)
       << ' ' << nullCopy;
    EXPECT_EQ(os.str(), R"("text" "text" "text" (null) (null) (null))");
    EXPECT_TRUE(os.good());
    // Left out for the signed and unsigned character types, since the standard wide streams write
    // plain char text but not those two as text.
    if constexpr (std::is_same_v<C, char>) {
        std::wostringstream wide;
        wide << a["t"] << L' ' << a[0];
        EXPECT_EQ(wide.str(), LR"("text" (null))");
        EXPECT_TRUE(wide.good());
    }
}

TEST(PointerText, AWideTextPointerPrintsOnAWideStreamAndANullOneAsNull) {
    wchar_t text[] = L"wide";
    AssocArray<const wchar_t*> a;
    a["t"] = text;
    a[0] = nullptr;
    std::wostringstream wide;
    wide << a["t"] << L' ' << a[0];
    EXPECT_EQ(wide.str(), LR"("wide" (null))");
    EXPECT_TRUE(wide.good());
}

TEST(ElementArithmetic, StringElementsJoinWithLiteralsAndWithEachOther) {
    AssocArray<std::string> s;
    s["k"] = "ab";
    // The sum is a plain std::string that owns its characters, not an element, so it stays valid
    // whatever happens to the array afterwards.
    static_assert(std::is_same_v<decltype(s["k"] + "x"), std::string>);
    static_assert(std::is_same_v<decltype("y" + s["k"]), std::string>);
    static_assert(std::is_same_v<decltype(s["k"] + s["k"]), std::string>);
    EXPECT_EQ(s["k"] + "x", "abx");
    EXPECT_EQ("y" + s["k"], "yab");
    EXPECT_EQ(s["k"] + s["k"], "abab");
    EXPECT_THROW(static_cast<void>(s["none"] + "x"), IndexOutOfBound);
    EXPECT_THROW(static_cast<void>("y" + s["none"]), IndexOutOfBound);
}

// The two value types' own operator decides, whichever element is on the left.
TEST(ElementArithmetic, ElementsOfTwoValueTypesComputeAsTheirValues) {
    AssocArray<int> i;
    i[1] = 14;
    AssocArray<double> d;
    d[1] = 2.5;
    AssocArray<std::string> s;
    s[1] = "ab";
    AssocArray<const char*> p;
    p[1] = "cd";
    const std::string ab = "ab";
    // Takes the pointer that the array holds, so the reference result is computed from the very
    // same address as the element's.
    const char* const cd = p.get(1);
    eachOperator([&](const auto& op) {
        SCOPED_TRACE(op.name);
        // Mixed types follow the language's own rules: 14 - 2.5 is the double 11.5 and, with the
        // sides exchanged, -11.5. Operators that need two integers, such as %, must not compile on
        // this pair.
        expectAsValues(op.apply, i[1], d[1], 14, 2.5);
        expectAsValues(op.apply, d[1], i[1], 2.5, 14);
        expectAsValues(op.apply, s[1], p[1], ab, cd);
        expectAsValues(op.apply, p[1], s[1], cd, ab);
        expectMissing(op.apply, i[1], d[2]);
        expectMissing(op.apply, d[2], i[1]);
        expectMissing(op.apply, s[2], p[1]);
        expectMissing(op.apply, p[1], s[2]);
    });
}

// Test frameworks look for <<: they find it, or fall back where it is missing.
TEST(ElementPrinting, PrintersFindTheOperatorOrDoWithoutIt) {
    AssocArray<int> a;
    a[1] = 14;
    // GoogleTest's printer picks up the element's own output, so a failed comparison shows 14 and
    // not the bytes of the record.
    EXPECT_EQ(::testing::PrintToString(a[1]), "14");
    // It compiles, falling back to the bytes (not run: they include padding).
    static_assert(std::is_same_v<decltype(::testing::PrintToString(
                                     std::declval<const Element<NotStreamable>&>())),
                                 std::string>);
}

// ---- find, removeIf, erase, with and without the hash index -------------------------

enum class Mode { plain, indexedWithoutATable, indexed, indexedReserved };

// 12 elements are too few for a table of their own: with the index, 20 made one as
// insertions do and are gone again, or one was reserved.
class Positions : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        if (GetParam() != Mode::plain) a.useHashIndex();
        if (GetParam() == Mode::indexedReserved) a.reserve(12);
        if (GetParam() == Mode::indexed) {
            // Index keys from 1000 cannot collide with the test data's 0 to 11. All twenty are
            // erased again, so each mode starts the loop below with an empty array and ends with
            // the same contents.
            for (int i = 0; i < 20; ++i) a[1000 + i] = i;
            for (int i = 0; i < 20; ++i) a.erase(a.find(1000 + i));
        }
        for (int i = 0; i < 12; ++i) {
            // Multiples of 3 become index keys 0, 3, 6 and 9, the others text keys such as "k1".
            // As insertion is at the head, values() runs from 11 down to 0.
            if (i % 3 == 0) {
                a[i] = i;
            } else {
                // The string is a temporary that dies at the end of this statement, so the array
                // has to keep its own copy of the key's characters.
                a[("k" + std::to_string(i)).c_str()] = i;
            }
        }
    }
    std::vector<int> values() const {
        std::vector<int> out;
        for (const Element<int>& e : a) out.push_back(e.value);
        return out;
    }
    AssocArray<int> a;
};

TEST_P(Positions, FindGivesThePositionOrEnd) {
    const AssocArray<int>& constArray = a;
    for (int i = 0; i < 12; ++i) {
        const std::string key = "k" + std::to_string(i);
        const auto it = i % 3 == 0 ? a.find(i) : a.find(key.c_str());
        ASSERT_NE(it, a.end()) << i;
        EXPECT_EQ(it->value, i);
        if (i % 3 != 0) {
            // The pointer, std::string and std::string_view forms of a key must lead to the same
            // position, whether or not an index serves the lookup.
            EXPECT_EQ(a.find(key), it);
            EXPECT_EQ(a.find(std::string_view(key)), it);
            EXPECT_EQ(constArray.find(key.c_str()), it);
            EXPECT_EQ(a.find(i), a.end());  // the other kind
        } else {
            EXPECT_EQ(constArray.find(i), it);
            EXPECT_EQ(a.find(key), a.end());
        }
    }
    EXPECT_EQ(a.find(99), a.end());
    // The view is three characters long, "k1" followed by a NUL. A comparison that stopped at the
    // NUL would wrongly match "k1".
    EXPECT_EQ(a.find(std::string_view("k1\0", 3)), a.end());
    EXPECT_EQ(constArray.find("none"), constArray.end());
}

TEST_P(Positions, EraseRemovesEitherKindAndGivesTheNextPosition) {
    // Removes 11, the head, so the returned position is the new begin(), 10. The result must be
    // used from here on, as the old iterator's node is gone from the list.
    auto after = a.erase(a.begin());
    EXPECT_EQ(after, a.begin());
    EXPECT_EQ(after->value, 10);
    after = a.erase(a.find(9));
    EXPECT_EQ(after->value, 8);
    after = a.erase(a.find(0));  // the last
    EXPECT_EQ(after, a.end());
    // A position found through the const array is enough to erase through the non-const one. After
    // 5 comes 4.
    auto constPosition = std::as_const(a).find("k5");
    after = a.erase(constPosition);
    EXPECT_EQ(after->value, 4);
    EXPECT_EQ(values(), (std::vector{10, 8, 7, 6, 4, 3, 2, 1}));
    EXPECT_EQ(a.size(), 8U);
    // Asks for both spellings of each number, since 9 and 0 were index keys while 11 and 5 were
    // text keys.
    for (int gone : {11, 9, 0, 5})
        EXPECT_FALSE(a.contains(gone) || a.contains("k" + std::to_string(gone)));
}

TEST_P(Positions, RemoveIfTakesEveryMatchInOnePass) {
    // The even values 0, 2, 4, 6, 8 and 10 go, under both kinds of key. Both ends of the list are
    // involved across these calls, as the next-to-last one removes nothing and the last one
    // removes everything.
    EXPECT_EQ(a.removeIf([](const Element<int>& e) { return e.value % 2 == 0; }), 6U);
    EXPECT_EQ(values(), (std::vector{11, 9, 7, 5, 3, 1}));
    EXPECT_EQ(a.removeIf([](const Element<int>& e) { return e.isIndex; }), 2U);  // 9 and 3
    EXPECT_EQ(a.removeIf([](const Element<int>&) { return false; }), 0U);
    EXPECT_EQ(values(), (std::vector{11, 7, 5, 1}));
    EXPECT_EQ(a.removeIf([](const Element<int>&) { return true; }), 4U);
    EXPECT_TRUE(a.empty() && a.head == nullptr);
    // Inserting after the array has been emptied shows that the list, and the index where there is
    // one, can still be used.
    a["again"] = 1;
    EXPECT_EQ(a.get("again"), 1);
}

TEST_P(Positions, RemovalsByPositionKeepTheCursorsWalk) {
    a.next();
    a.next();  // on 10
    // Removes 10, where the cursor stands, together with its neighbours 9 and 8. The walk below
    // still visits 9 and 8 before it rejoins the live list at 7.
    EXPECT_EQ(a.removeIf([](const Element<int>& e) { return e.value >= 8 && e.value <= 10; }), 3U);
    EXPECT_EQ(a.cursor->value, 10);  // kept, with its old successors
    EXPECT_TRUE(a.next());
    EXPECT_EQ(a.cursor->value, 9);
    EXPECT_TRUE(a.next());
    EXPECT_EQ(a.cursor->value, 8);
    EXPECT_TRUE(a.next());
    EXPECT_EQ(a.cursor->value, 7);
    // Removes the element under the cursor a second time, now by erase. The cursor must still be
    // able to go on to 6.
    a.erase(a.find("k7"));
    EXPECT_TRUE(a.next());
    EXPECT_EQ(a.cursor->value, 6);
    EXPECT_EQ(values(), (std::vector{11, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(walk(a), values());
}

TEST_P(Positions, APredicateThatThrowsLeavesWhatItRemovedRemoved) {
    int seen = 0;
    EXPECT_THROW(a.removeIf([&seen](const Element<int>& e) {
        // The predicate sees 11, 10, 9, 8, 7 and throws on the fifth, 7. By then 11 and 9 are
        // removed, and 7 stays because no answer was given for it.
        if (++seen == 5) throw std::runtime_error("stop");
        return e.value % 2 == 1;
    }),
                 std::runtime_error);
    EXPECT_EQ(values(), (std::vector{10, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(a.size(), 10U);
    // Lookups by index and by key must still work after the exception, so the list, the count and
    // any hash index have to be in step whenever the predicate is called.
    EXPECT_EQ(a.get(0), 0);
    EXPECT_EQ(a.get("k7"), 7);
}

std::string modeName(const ::testing::TestParamInfo<Mode>& row) {
    // Indexed by the enumerator's value, so the names must stay in the order in which Mode
    // declares them.
    static const char* const names[] = {"Plain", "IndexedWithoutATable", "Indexed",
                                        "IndexedReserved"};
    return names[static_cast<int>(row.param)];
}

INSTANTIATE_TEST_SUITE_P(Modes, Positions,
                         ::testing::Values(Mode::plain, Mode::indexedWithoutATable, Mode::indexed,
                                           Mode::indexedReserved),
                         modeName);

// ---- limits -------------------------------------------------------------------------

TEST(Limits, AnInsertionBeyondInt32MaxThrowsAndChangesNothing) {
    AssocArray<int> a;
    // Sets the counter alone, with no elements behind it, as filling an array to that size would
    // be impractical. The three ways to insert below must notice the limit before they link a node
    // or raise the count.
    a.count = INT32_MAX;  // as if full: no lookup reads count
    EXPECT_THROW(a["k"] = 1, std::length_error);
    EXPECT_THROW(a.set(1, 1), std::length_error);
    EXPECT_THROW(a.getOrInsert("k", 1), std::length_error);
    EXPECT_EQ(a.head, nullptr);
    EXPECT_EQ(a.count, INT32_MAX);
    // Puts the count back in step with the empty list before the array is destroyed.
    a.count = 0;
}

}  // namespace
