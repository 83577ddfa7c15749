// Arrays, elements and iterators in known states, for the debuggers' checks to print.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstring>
#include <utility>

#include "container/assoc_array.hpp"

// The checks break here and read the caller's frame; noinline keeps the frame, and
// the barrier puts every value in memory before the call, however optimised.
__attribute__((noinline)) void mark(int point) { asm volatile("" : : "r"(point) : "memory"); }

// Fills the stack below main's frame, so that the locals of the next call hold
// these bytes, not zeros (which would read as an empty array), until constructed.
__attribute__((noinline)) void scribble() {
    volatile unsigned char junk[4096];
    for (auto& b : junk) b = 0xa5;
}

// Stopped before any of its locals is constructed.
__attribute__((noinline)) int beforeConstructors() {
    mark(6);
    AssocArray<int> later;
    later[1] = 1;
    Element<int> laterHandle = later[1];
    auto laterIt = later.begin();
    return laterIt->value + laterHandle;
}

// For the backtrace: an iterator and a handle as arguments.
__attribute__((noinline)) int inspect(AssocArray<int>::iterator it, Element<int> handle) {
    Element<int> here = *it;
    const int got = handle;
    mark(5);
    return got + here;
}

int main() {
    AssocArray<int> empty;
    AssocArray<int> one;
    one[7] = 70;
    AssocArray<int> a;
    a[1] = 10;
    a["dorvek"] = 5;
    a[3] = 30;
    a["say \"hi\""] = -1;
    AssocArray<int> many;
    for (int i = 0; i < 250; ++i) many[i] = i * 2;
    char hello[] = "hello";
    char world[] = "world";
    AssocArray<char*> words;
    words[2] = hello;
    words["w"] = world;
    words["none"] = nullptr;
    AssocArray<int> indexed;
    indexed.useHashIndex();
    for (int i = 0; i < 9; ++i) indexed[i] = i * i;
    indexed["nine"] = 81;
    // Past any fixed cap on a walk, with the cursor near its end; indexed, so that
    // building it is quick.
    AssocArray<int> big;
    big.useHashIndex();
    for (int i = 0; i < 120000; ++i) big[i] = i;
    for (int i = 0; i < 110000; ++i) big.next();
    AssocArray<int> chain;
    chain["c"] = 3;
    chain["b"] = 2;
    chain["a"] = 1;
    AssocArray<int> bad;
    bad[1] = 1;
    bad[2] = 2;
    bad.count = 3;  // no longer matches the links
    // Never constructed: what a local holds before its constructor runs.
    alignas(AssocArray<int>) unsigned char junkBytes[sizeof(AssocArray<int>)];
    alignas(Element<int>) unsigned char junkElementBytes[sizeof(Element<int>)];
    alignas(AssocArray<int>::iterator) unsigned char
        junkIteratorBytes[sizeof(AssocArray<int>::iterator)];
    std::memset(junkBytes, 0xa5, sizeof junkBytes);
    std::memset(junkElementBytes, 0xa5, sizeof junkElementBytes);
    std::memset(junkIteratorBytes, 0xa5, sizeof junkIteratorBytes);
    auto* junk = reinterpret_cast<AssocArray<int>*>(junkBytes);
    auto* junkElement = reinterpret_cast<Element<int>*>(junkElementBytes);
    auto* junkIterator = reinterpret_cast<AssocArray<int>::iterator*>(junkIteratorBytes);
    // A bitwise copy elsewhere: its links are fine, but its elements belong to `one`.
    alignas(AssocArray<int>) unsigned char staleBytes[sizeof(AssocArray<int>)];
    std::memcpy(staleBytes, static_cast<const void*>(&one), sizeof one);
    auto* stale = reinterpret_cast<AssocArray<int>*>(staleBytes);
    Element<int> h = a["dorvek"];
    Element<int> byIndex = a[42];
    Element<int> nothing(&a);
    Element<int> beyond = a[std::int64_t{1} << 32];
    Element<int> c = *a.head;
    auto it = a.begin();
    auto end = a.end();
    auto cit = std::as_const(words).begin();
    auto atDorvek = a.find("dorvek");
    // An index equal to ["dorvek"]'s fingerprint: still no index element.
    Element<int> byPrint = a[atDorvek->index];
    AssocArray<int> twins;
    twins["aasnk"] = 1;
    Element<int> twin = twins["aa7bq"];  // the same fingerprint, another key
    mark(1);                             // every cursor but big's before its walk

    a.next();
    a.next();
    words.next();
    mark(2);  // cursors mid-walk: a on [3], words on ["none"]

    a.next();
    a.remove("dorvek");
    chain.next();
    chain.remove("a");
    chain.remove("b");  // the next one: kept too, as the cursor walks onto it
    mark(3);            // a's cursor on the removed ["dorvek"], chain's on two removed

    a.reset();
    one.cursor = &h;
    auto atWorld = words.find("w");
    words.remove("w");  // released: atWorld now points at freed memory
    mark(4);            // one's cursor set by hand to a handle
    one.cursor = nullptr;

    int sum = inspect(a.begin(), a[3]);
    scribble();
    sum += beforeConstructors();
    bad.count = 2;
    return sum + (it == end) + (cit == words.end()) + (atDorvek == a.end()) +
           (atWorld == words.end()) + (junk != nullptr) + (stale != nullptr) +
           static_cast<int>(byPrint.isIndex) + static_cast<int>(twin.isIndex) +
           (junkElement != nullptr) + (junkIterator != nullptr) +
           static_cast<int>(byIndex.isIndex) + static_cast<int>(nothing.isIndex) +
           static_cast<int>(beyond.isIndex) + c.index;
}
