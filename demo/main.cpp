// The demonstration: a fixed script on an integer array and a string array.
// SPDX-License-Identifier: MIT
#include <cstdio>

#include "container/assoc_array.hpp"

// An exception leaving main ends the process the standard way; the script reads
// only what it wrote, so none does.
int main(int /*argc*/, char** /*argv*/, char** /*envp*/) {  // NOLINT(bugprone-exception-escape)
    AssocArray<int> numbers;
    numbers["dorvek"] = 1;
    [[maybe_unused]] int read = numbers["dorvek"];
    std::printf("%d", static_cast<int>(numbers["dorvek"]));
    numbers[1] = 2;
    read = numbers[1];
    numbers[1] = 3;
    numbers[1] = numbers["dorvek"];

    // Writable text of our own: the array stores these pointers, and removeValue
    // must be handed the very pointer that was stored.
    char twentyOne[] = "twenty one";
    char dateOfBirth[] = "23-nov-1972";
    char name[] = "Tolbern";
    AssocArray<char*> texts;
    texts["age"] = twentyOne;
    texts["dob"] = dateOfBirth;
    texts[1] = name;
    std::printf("%s", static_cast<char*>(texts["dob"]));
    while (texts.next()) std::printf("%s", texts.cursor->value);
    texts.removeValue(twentyOne);
    texts.remove("dob");
    texts.reset();
    while (texts.next()) std::printf("%s", texts.cursor->value);
    return 0;
}
