// Arrays in known states for the GDB pretty-printer check to print.
// SPDX-License-Identifier: MIT
#include "container/assoc_array.hpp"

// The check breaks here and reads the caller's frame; noinline keeps the frame.
__attribute__((noinline)) void mark(int point) {
    static_cast<void>(point);
    asm("");  // a call to an empty function may be dropped otherwise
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
    Element<int> h = a["dorvek"];
    Element<int> byIndex = a[42];
    mark(1);  // every cursor before its walk

    a.next();
    a.next();
    words.next();
    mark(2);  // cursors mid-walk: a on [3], words on ["none"]

    a.next();
    a.remove("dorvek");
    mark(3);  // a's cursor on the removed ["dorvek"]

    a.reset();
    one.cursor = &h;
    mark(4);  // one's cursor set by hand to a handle
    one.cursor = nullptr;

    return 0;
}
