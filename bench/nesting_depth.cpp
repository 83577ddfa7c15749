// SPDX-License-Identifier: MIT
// Builds a chain of nested arrays, each node's one child at index 0, and runs one
// operation that recurses through it. Exits 0 when it completes; an overflowed stack
// kills it. Usage: nesting_depth build|destroy|copy|equal|print DEPTH

#include <container/assoc_array.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

namespace {

struct Node {
    AssocArray<Node> children;
    int v = 0;

    friend bool operator==(const Node& a, const Node& b) {
        return a.v == b.v && a.children == b.children;
    }
    friend std::ostream& operator<<(std::ostream& os, const Node& n) { return os << n.children; }
};

// A loop, so that only the operation measured can recurse.
std::unique_ptr<Node> chain(long depth) {
    auto root = std::make_unique<Node>();
    Node* cur = root.get();
    for (long i = 0; i < depth; ++i) {
        cur->children.emplace(0);
        cur = &cur->children.get(0);
    }
    return root;
}

// Leaves the chains to the operating system: their destructors would recurse too.
[[noreturn]] void done(bool ok) {
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 3);
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s build|destroy|copy|equal|print DEPTH\n", argv[0]);
        return 2;
    }
    const std::string op = argv[1];
    char* end = nullptr;
    const long depth = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || depth < 0) {
        std::fprintf(stderr, "bad depth: %s\n", argv[2]);
        return 2;
    }

    std::unique_ptr<Node> root = chain(depth);
    if (op == "build") {
        done(true);
    } else if (op == "destroy") {
        root.reset();
        done(true);
    } else if (op == "copy") {
        // On the heap, and never freed, so that only the copy's recursion counts.
        const Node* copy = new Node(*root);
        done(!copy->children.empty() || depth == 0);
    } else if (op == "equal") {
        std::unique_ptr<Node> other = chain(depth);
        done(*root == *other);
    } else if (op == "print") {
        std::ostringstream os;
        os << *root;
        // "{[0] = " per level and "}" per array.
        done(os.str().size() == static_cast<std::size_t>(depth) * 8 + 2);
    }
    std::fprintf(stderr, "unknown operation: %s\n", op.c_str());
    return 2;
} catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
} catch (...) {
    return 1;
}
