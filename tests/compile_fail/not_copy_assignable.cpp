// A value type with a const member, so not assignable: the array must refuse it by name.
// SPDX-License-Identifier: MIT
#include "container/assoc_array.hpp"

namespace {

struct Account {
    const int number = 0;
    double balance = 0;
};

}  // namespace

int main() {
    // clang-tidy, which defines this, cannot analyse a unit that must not compile.
#ifndef __clang_analyzer__
    AssocArray<Account> accounts;
    accounts["alice"] = Account{1, 10.0};
#endif
    return 0;
}
