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
    AssocArray<Account> accounts;
    accounts["alice"] = Account{1, 10.0};
    return 0;
}
