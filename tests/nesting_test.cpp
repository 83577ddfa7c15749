// Arrays whose values hold arrays of their own type, and values that can only move.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "container/assoc_array.hpp"

namespace {

// ---- a tree: a value type that holds an array of itself --------------------------------

// Counts the nodes alive, so that a test sees a tree released whole.
struct Live {
    // Shared by the whole program and raised by both constructors below. With a copy constructor
    // declared and no move constructor, moving a Node copies its Live, so a moved-from Node still
    // counts until it is destroyed.
    static inline long count = 0;
    Live() noexcept { ++count; }
    Live(const Live&) noexcept { ++count; }
    // Both objects are already counted, so assignment leaves the total alone.
    Live& operator=(const Live&) noexcept = default;
    ~Live() { --count; }
#if __cplusplus > 201703L
    // A defaulted == on Node compares this member too. Answering true keeps the counter from
    // affecting whether two trees are equal.
    friend bool operator==(const Live&, const Live&) noexcept { return true; }
#endif
};

struct Node;
// Named while Node is incomplete, as a declaration may.
const Element<Node>* firstChildOf(const Node& n);

struct Node {
    int v = 0;
    AssocArray<Node> children;
    Live live;

#if __cplusplus > 201703L
    // clang works out whether a defaulted == may throw while it checks that the
    // children's == exists, which asks for this very ==: an explicit noexcept stops it.
    bool operator==(const Node&) const noexcept(false) = default;
#else
    // Spelled out for C++17, which has no defaulted ==. Comparing the children calls this operator
    // again for each pair of values, and live is left out because it carries no data.
    friend bool operator==(const Node& a, const Node& b) {
        return a.v == b.v && a.children == b.children;
    }
#endif
    // Streaming the children comes back here for their values, so one call prints the whole
    // subtree. A leaf ends the recursion with an empty array, as in 4{}.
    friend std::ostream& operator<<(std::ostream& os, const Node& n) {
        return os << n.v << n.children;
    }
};

const Element<Node>* firstChildOf(const Node& n) { return n.children.head; }

#if __cplusplus > 201703L && !defined(__clang__)
// g++ takes the defaulted == as it stands.
struct PlainNode {
    int v = 0;
    AssocArray<PlainNode> children;
    bool operator==(const PlainNode&) const = default;
};
#endif

Node leaf(int v) {
    Node n;
    n.v = v;
    return n;
}

// root 0: [7] = 3 { "x" = 4 }, "a" = 1, "b" = 2 { [0] = 5, [1] = 6 }, in insertion order.
Node sampleTree() {
    Node root;
    // b refers to the node stored in the array, so the two sets that follow fill the tree itself
    // and not a copy.
    Node& b = root.children.getOrInsert("b", leaf(2));
    b.children.set(0, leaf(5));
    b.children.set(1, leaf(6));
    root.children["a"] = leaf(1);
    // emplace returns an iterator and a flag. Going through first reaches the stored node, so "x"
    // lands beneath the element that was just made.
    root.children.emplace(7, leaf(3)).first->value.children.set("x", leaf(4));
    return root;
}

// Every element of every array in the tree names the array that holds it.
bool ownersAgree(const AssocArray<Node>& a) {
    // An empty array skips the loop and returns true, which ends the recursion at the leaves.
    for (const auto& e : a) {
        if (e.owner != &a || !ownersAgree(e.value.children)) return false;
    }
    return true;
}

// New elements go to the front of the list, so 7, inserted last, is printed first, and within "b"
// the index 1 comes before 0.
constexpr const char* samplePrinted =
    R"(0{[7] = 3{["x"] = 4{}}, ["a"] = 1{}, ["b"] = 2{[1] = 6{}, [0] = 5{}}})";

std::string printed(const Node& n) {
    std::ostringstream os;
    os << n;
    return os.str();
}

class Tree : public ::testing::Test {
protected:
    // Runs after the test body has returned and its local trees are destroyed, so a difference
    // here means nodes were leaked or released twice.
    void TearDown() override { EXPECT_EQ(Live::count, liveBefore) << "nodes left behind"; }
    // Taken when the fixture is constructed, before the body makes a node, so each test is
    // measured against its own start.
    long liveBefore = Live::count;
};

TEST_F(Tree, IsBuiltAndReadAtEveryLevel) {
    const Node root = sampleTree();
    EXPECT_EQ(root.children.size(), 3U);
    // root is const, so these subscripts only read. An absent key throws, as checked below, where
    // a subscript on a non-const array would insert.
    EXPECT_EQ(root.children["b"].children[1].v, 6);
    EXPECT_EQ(root.children[7].children["x"].v, 4);
    EXPECT_EQ(firstChildOf(root)->index, 7);
    EXPECT_EQ(&firstChildOf(root)->value, &root.children[7]);
    EXPECT_THROW(static_cast<void>(root.children["b"].children[2]), IndexOutOfBound);
    EXPECT_TRUE(ownersAgree(root.children));
    EXPECT_EQ(printed(root), samplePrinted);
}

TEST_F(Tree, CopyIsDeepAndEqualUntilEitherChanges) {
    const Node root = sampleTree();
    Node copy = root;
    EXPECT_TRUE(copy == root);
    EXPECT_TRUE(ownersAgree(copy.children));
    // Equal contents alone would also hold if the copy shared its nodes; different addresses show
    // that it has its own.
    EXPECT_NE(&copy.children.get("b"), &root.children.get("b"));
    // Key 1 is present, so this replaces 6 by 60 two levels down, and the original must go on
    // reading 6.
    copy.children.get("b").children.set(1, leaf(60));
    EXPECT_FALSE(copy == root);
    EXPECT_EQ(root.children["b"].children[1].v, 6);
    copy = root;
    EXPECT_TRUE(copy == root);
    copy.children.get(7).children.remove("x");
    EXPECT_FALSE(copy == root);
}

TEST_F(Tree, MoveTakesEveryLevelAndLeavesTheSourceEmpty) {
    Node root = sampleTree();
    // root is emptied by the move below, so a separate deep copy is kept to compare the results
    // with.
    const Node snapshot = root;
    Node moved = std::move(root);
    EXPECT_TRUE(moved == snapshot);
    // Elements record the address of the array that holds them. A move that took over the nodes
    // without updating that record would fail here.
    EXPECT_TRUE(ownersAgree(moved.children));
    EXPECT_TRUE(root.children.empty());  // NOLINT(bugprone-use-after-move): left empty
    root = std::move(moved);
    EXPECT_TRUE(root == snapshot);
    EXPECT_TRUE(ownersAgree(root.children));
    // moved.children was emptied by the assignment above, so the swap hands the three elements to
    // an empty array and their owner must change once more.
    swap(root.children, moved.children);  // NOLINT(bugprone-use-after-move): empty, usable
    EXPECT_TRUE(ownersAgree(moved.children));
    EXPECT_EQ(moved.children.size(), 3U);
}

TEST_F(Tree, SortsAndReversesAtAnyLevel) {
    Node root = sampleTree();
    const auto byValue = [](const Element<Node>& x, const Element<Node>& y) {
        return x.value.v < y.value.v;
    };
    root.children.sort(byValue);
    // Sorting the root left the arrays inside its values alone, so "b" still lists 1 before 0 and
    // needs a sort of its own.
    root.children.get("b").children.sort(byValue);
    EXPECT_EQ(printed(root),
              R"(0{["a"] = 1{}, ["b"] = 2{[0] = 5{}, [1] = 6{}}, [7] = 3{["x"] = 4{}}})");
    // Only the root's list turns round: "b" keeps 0 before 1.
    root.children.reverse();
    EXPECT_EQ(printed(root),
              R"(0{[7] = 3{["x"] = 4{}}, ["b"] = 2{[0] = 5{}, [1] = 6{}}, ["a"] = 1{}})");
}

TEST_F(Tree, RemovalsAndTheCursorReleaseWholeSubtrees) {
    Node root = sampleTree();
    // Seven nodes above the starting count: root, its three children, "x", and the two under "b".
    // Removing "b" takes three of them, "a" one more, and reset releases 7 together with "x",
    // which leaves only root.
    const long whole = Live::count;
    root.children.remove("b");
    EXPECT_EQ(Live::count, whole - 3);
    // "b" is gone, so the list is 7, "a", and the first next() puts the cursor on 7. That is why
    // erasing 7 below does not release it yet.
    ASSERT_TRUE(root.children.next());
    root.children.remove(std::string_view("a"));
    root.children.erase(root.children.find(7));  // the cursor's: kept for it
    EXPECT_EQ(Live::count, whole - 4);
    root.children.reset();
    EXPECT_EQ(Live::count, whole - 6);  // and its child
    EXPECT_TRUE(root.children.empty());
}

TEST_F(Tree, WithTheHashIndexAtEveryLevel) {
    Node root;
    root.children.useHashIndex();
    for (int i = 0; i < 100; ++i) {
        Node& child = root.children.getOrInsert(std::to_string(i), leaf(i));
        // The index is turned on for each child separately, before its 30 elements go in; the
        // parent's setting is not relied on.
        child.children.useHashIndex();
        for (int j = 0; j < 30; ++j) child.children.set(j, leaf(j));
    }
    const Node copy = root;
    EXPECT_TRUE(copy.children.usesHashIndex());
    EXPECT_TRUE(copy == root);
    EXPECT_EQ(copy.children["42"].children[29].v, 29);
    EXPECT_EQ(root.children.hashIndexFault(), nullptr);
    // Checked on the copy's nested array, since copying has to produce a sound index at the inner
    // level as well as at the root. Null means no fault was found.
    EXPECT_EQ(copy.children["42"].children.hashIndexFault(), nullptr);
}

// A chain as deep as a document may nest: every recursive member goes through it.
TEST_F(Tree, AThousandLevelsDeep) {
    constexpr int depth = 1000;
    Node root;
    Node* at = &root;
    for (int level = 1; level <= depth; ++level) {
        // The reference returned is the stored child, so the chain grows downwards and at ends on
        // the node with v 1000.
        at = &at->children.getOrInsert(0, leaf(level));
    }
    const Node copy = root;
    EXPECT_TRUE(copy == root);
    // The copy was taken first, so the two trees now differ only at the deepest node, and == has
    // to go down all thousand levels to see it.
    at->v = -1;
    EXPECT_FALSE(copy == root);
    const std::string text = printed(copy);
    EXPECT_EQ(text.substr(0, 14), "0{[0] = 1{[0] ");
    EXPECT_EQ(printed(root).size(), text.size() - 2);  // "-1" for "1000"
}

#if __cplusplus > 201703L && !defined(__clang__)
TEST(DefaultedEquality, ComparesEveryLevel) {
    PlainNode a;
    a.children[1] = PlainNode{2, {}};
    a.children.get(1).children["x"] = PlainNode{3, {}};
    PlainNode b = a;
    EXPECT_TRUE(a == b);
    // The change sits two levels down, so the defaulted == has to pass through both arrays to find
    // it.
    b.children.get(1).children.get("x").v = 4;
    EXPECT_TRUE(a != b);
}
#endif

// Arrays held directly as values.
TEST(ArrayOfArrays, ReadsWritesComparesAndPrints) {
    AssocArray<AssocArray<int>> grid;
    grid["row"] = AssocArray<int>();
    grid.get("row").set(1, 10);
    // The empty braces make an empty inner array. The reference returned is to the stored one, so
    // the set that follows fills the grid.
    grid.getOrInsert(2, {}).set("c", 20);
    EXPECT_EQ(grid.get("row").get(1), 10);
    const auto copy = grid;
    EXPECT_TRUE(copy == grid);
    grid.get(2).set("c", 21);
    EXPECT_FALSE(copy == grid);
    std::ostringstream os;
    os << copy;
    EXPECT_EQ(os.str(), R"({[2] = {["c"] = 20}, ["row"] = {[1] = 10}})");
}

// ---- move-only values ------------------------------------------------------------------

using Owned = std::unique_ptr<int>;

std::vector<int> valuesOf(const AssocArray<Owned>& a) {
    std::vector<int> out;
    // A null pointer is listed as 0, so an array that holds one can still be listed.
    for (const auto& e : a) out.push_back(e.value ? *e.value : 0);
    return out;
}

class MoveOnly : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The index and its capacity are set up before the first insertion, so all four elements
        // go in through the mode under test.
        if (GetParam()) {
            a.useHashIndex();
            a.reserve(40);
        }
        // Four ways of inserting, one element each. emplace receives a raw pointer, which
        // unique_ptr accepts only by direct construction, so the value has to be built in place.
        a.set("one", std::make_unique<int>(1));
        a.emplace(2, new int(2));
        a["three"] = std::make_unique<int>(3);
        static_cast<void>(a.getOrInsert(4, std::make_unique<int>(4)));
    }
    AssocArray<Owned> a;
};

TEST_P(MoveOnly, InsertsByMoveAndReadsByReference) {
    EXPECT_EQ(valuesOf(a), (std::vector{4, 3, 2, 1}));
    EXPECT_EQ(*a.get("one"), 1);
    EXPECT_EQ(*a.find(2)->value, 2);
    EXPECT_EQ(*std::as_const(a)["three"], 3);
    EXPECT_EQ(*std::as_const(a)[4], 4);
    for (auto& e : a) *e.value *= 10;
    EXPECT_EQ(valuesOf(a), (std::vector{40, 30, 20, 10}));
}

TEST_P(MoveOnly, AnUpdateMovesInAndAPresentKeyLeavesTheArgument) {
    auto five = std::make_unique<int>(5);
    // The raw address outlives the move of five, and finding it again in the array shows that the
    // pointer itself was moved in.
    int* const kept = five.get();
    a.set("one", std::move(five));
    EXPECT_EQ(a.get("one").get(), kept);
    a[2] = std::make_unique<int>(6);
    EXPECT_EQ(*a.get(2), 6);
    auto seven = std::make_unique<int>(7);
    EXPECT_EQ(*a.getOrInsert("three", std::move(seven)), 3);
    // cppcheck-suppress accessMoved ; found, so not taken
    ASSERT_NE(seven, nullptr);  // NOLINT(bugprone-use-after-move)
    // cppcheck-suppress accessMoved
    EXPECT_FALSE(a.emplace("three", std::move(seven)).second);
    // cppcheck-suppress accessMoved ; nothing made
    EXPECT_NE(seven, nullptr);  // NOLINT(bugprone-use-after-move)
    // Every key used above was present already, so the count stays at the four from SetUp.
    EXPECT_EQ(a.size(), 4U);
}

TEST_P(MoveOnly, RemovesSortsReversesAndMovesWholeArrays) {
    // removeIf and sort below dereference the values, so the null element has to be gone by then.
    // Comparing with an empty Owned matches only this one.
    a.set("null", Owned());
    a.removeValue(Owned());
    EXPECT_FALSE(a.contains("null"));
    a.remove("one");
    EXPECT_EQ(a.removeIf([](const Element<Owned>& e) { return *e.value == 3; }), 1U);
    // With 1, 3 and the null gone, the list is 9, 4, 2 before the sort, so sorting has to turn it
    // round completely.
    a.set(9, std::make_unique<int>(9));
    a.sort([](const Element<Owned>& x, const Element<Owned>& y) { return *x.value < *y.value; });
    EXPECT_EQ(valuesOf(a), (std::vector{2, 4, 9}));
    a.reverse();
    EXPECT_EQ(valuesOf(a), (std::vector{9, 4, 2}));
    AssocArray<Owned> b = std::move(a);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): left empty and usable
    a = std::move(b);
    // b was emptied by the move just before, so the swap leaves the elements in b and a empty.
    swap(a, b);
    EXPECT_EQ(valuesOf(b), (std::vector{9, 4, 2}));
    b.erase(b.begin());
    EXPECT_EQ(valuesOf(b), (std::vector{4, 2}));
    if (GetParam()) {
        EXPECT_EQ(b.hashIndexFault(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, MoveOnly, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "Indexed" : "Plain";
                         });

}  // namespace
