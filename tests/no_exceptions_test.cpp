// The header in a program built without exceptions: ordinary use works, and what
// would throw aborts instead.
// SPDX-License-Identifier: MIT
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "container/assoc_array.hpp"

namespace {

// Counts the outcome of plain checks without a test framework. The ordinary operations run in this
// process on one array whose contents carry over from step to step, so their order matters; the
// aborting cases come from a table and each run in a forked child, so that an abort ends only that
// child. Both kinds report through check(), which updates the two counters here, and main() turns
// the failure count into the exit status.
int passed = 0;
int failed = 0;

void check(bool ok, const char* what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what);
    }
}

// Starts from where the cursor stands and leaves out the element under it, so a full walk needs
// reset() first.
std::vector<int> restOfWalk(AssocArray<int>& a) {
    std::vector<int> seen;
    while (a.next()) seen.push_back(a.cursor->value);
    return seen;
}

void ordinaryUse() {
    AssocArray<int> a;
    a["a"] = 1;
    a[2] = 2;
    a.set("c", 3);
    // The length of 1 cuts the key to "d", so the lookup of "d" below succeeds only if the view's
    // length is respected.
    a.set(std::string_view("dx", 1), 4);
    check(a.get("a") == 1 && a.get(2) == 2, "get reads what the subscript wrote");
    check(static_cast<int>(a["c"]) == 3 && a.get(std::string_view("d")) == 4,
          "a handle and a view read what set wrote");
    check(a.size() == 4 && !a.empty(), "size and empty");
    // The last key is two characters, 'a' and a NUL. It must miss although "a" is present, and a
    // lookup with it must not abort as set() does.
    check(!a.contains("x") && !a.contains(3) && !a.contains(std::string_view("a\0", 2)),
          "contains finds nothing missing");

    std::vector<int> iterated;
    for (const Element<int>& e : a) iterated.push_back(e.value);
    check(iterated == std::vector{4, 3, 2, 1}, "iteration goes newest first");
    a.reset();
    check(restOfWalk(a) == iterated, "the walk visits what iteration does");

    // The first call inserts 0 and the increment makes it 1; the second finds the same element by
    // view and makes it 2.
    ++a.getOrInsert("w", 0);
    ++a.getOrInsert(std::string_view("w"), 0);
    check(a.get("w") == 2 && a.head->value == 2, "getOrInsert inserts at the front, then finds");

    a.reset();
    a.next();
    a.next();  // onto "d"
    a.remove("d");
    a.remove(std::string_view("c"));  // its successor, kept along the old link
    // Removes "a", the element whose value is 1, leaving "w" and index 2.
    a.removeValue(1);
    check(a.size() == 2 && !a.contains("d") && !a.contains("a"), "removals unlink");
    // The cursor still stands on the removed "d". The walk yields 3 from "c", also removed, then 2
    // from index 2, although size() counts neither "d" nor "c".
    check(restOfWalk(a) == std::vector{3, 2}, "the walk goes on from a removed element");

    // Thirty new keys join the two left, hence 32 below; the modulus repeats values, so the
    // comparator also meets equal ones.
    for (int i = 10; i < 40; ++i) a[i] = i % 7;
    a.sort([](const Element<int>& x, const Element<int>& y) { return x.value < y.value; });
    iterated.clear();
    for (const Element<int>& e : a) iterated.push_back(e.value);
    check(iterated.size() == 32 && std::is_sorted(iterated.begin(), iterated.end()),
          "sort orders by the comparator");

    // Puts the cursor on an element, so that clear() has something to rewind.
    a.next();
    a.clear();
    check(a.empty() && a.cursor == nullptr && a.begin() == a.end(), "clear empties and rewinds");
    a["again"] = 5;
    a.next();
    check(a.cursor == a.head && a.cursor->value == 5, "the walk starts from the new head");
}

struct AbortCase {
    const char* name;
    // Compared for equality after a prefix and a newline are added, so it must match the whole
    // message, not a part.
    const char* reason;  // what the default failure hook prints
    void (*run)(AssocArray<int>&);
};

const char missing[] = "read of a missing element";
const char nul[] = "key holds a NUL byte";
const char tooMany[] = "reserve beyond INT32_MAX elements";

// Each runs on an array holding "a" and index 1.
const AbortCase abortCases[] = {
    {"get of a missing index", missing, [](AssocArray<int>& a) { static_cast<void>(a.get(2)); }},
    {"get of a missing key", missing, [](AssocArray<int>& a) { static_cast<void>(a.get("b")); }},
    {"const get of a missing view key", missing,
     [](AssocArray<int>& a) {
         const AssocArray<int>& constArray = a;
         static_cast<void>(constArray.get(std::string_view("b")));
     }},
    {"read through a handle of a missing key", missing,
     [](AssocArray<int>& a) { static_cast<void>(static_cast<int>(a["b"])); }},
    {"compound assignment to a missing index", missing, [](AssocArray<int>& a) { a[7] += 1; }},
    {"swap with a missing key", missing, [](AssocArray<int>& a) { swap(a["a"], a["b"]); }},
    {"set with a view key holding a NUL byte", nul,
     [](AssocArray<int>& a) { a.set(std::string_view("a\0b", 3), 1); }},
    {"subscript with a view key holding a NUL byte", nul,
     [](AssocArray<int>& a) { a[std::string_view("a\0", 2)] = 1; }},
    {"getOrInsert with a view key holding a NUL byte", nul,
     [](AssocArray<int>& a) { static_cast<void>(a.getOrInsert(std::string_view("\0", 1), 1)); }},
    {"write through a handle that addresses nothing",
     "write through a handle that addresses no element",
     [](AssocArray<int>& a) {
         Element<int> nothing(&a);
         nothing = 1;
     }},
    {"insertion into a full array", "too many elements",
     [](AssocArray<int>& a) {
         // Fakes a full array without billions of insertions; "new" is absent, so the write has to
         // insert.
         a.count = INT32_MAX;
         a["new"] = 1;
     }},
    {"reserve beyond INT32_MAX elements", tooMany,
     [](AssocArray<int>& a) { a.reserve(std::size_t{INT32_MAX} + 1); }},
    {"reserve beyond INT32_MAX elements with the index", tooMany,
     [](AssocArray<int>& a) {
         a.useHashIndex();
         a.reserve(SIZE_MAX);
     }},
};

// Runs the case in a child process, which must end by SIGABRT after the default hook
// printed its reason, alone, on standard error.
bool abortsTheProcess(const AbortCase& c) {
    // Otherwise the child would inherit a copy of unflushed output, which could then appear twice.
    std::fflush(stdout);
    int errors[2];
    if (pipe(errors) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Aborting is the expected end here, so no core files should be left behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        dup2(errors[1], STDERR_FILENO);
        AssocArray<int> a;
        a["a"] = 1;
        a[1] = 2;
        c.run(a);
        _exit(0);  // it returned: nothing aborted
    }
    // While the parent held this write end open, the read loop would never see end of file and
    // would hang.
    close(errors[1]);
    std::string said;
    char buffer[256];
    // Drained before waitpid(), so a child with much to say cannot block on a full pipe while the
    // parent waits for it.
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
    }
    close(errors[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    const bool aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    const std::string expected = std::string("AssocArray: ") + c.reason + "\n";
    // Shows only a mismatch in the text; a child that printed the right reason but ended otherwise
    // is reported by check() alone.
    if (said != expected) std::printf("%s: stderr said \"%s\"\n", c.name, said.c_str());
    return aborted && said == expected;
}

}  // namespace

int main() {
    ordinaryUse();
    for (const AbortCase& c : abortCases) check(abortsTheProcess(c), c.name);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
