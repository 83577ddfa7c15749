// A value type that cannot be copied: the array must refuse it by name.
// SPDX-License-Identifier: MIT
#include "container/assoc_array.hpp"

namespace {

struct Token {
    Token() = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = default;
    int id = 0;
};

}  // namespace

int main() {
    // clang-tidy, which defines this, cannot analyse a unit that must not compile.
#ifndef __clang_analyzer__
    AssocArray<Token> tokens;
    const Token token;
    tokens["first"] = token;
#endif
    return 0;
}
