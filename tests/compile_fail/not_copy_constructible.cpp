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
    AssocArray<Token> tokens;
    const Token token;
    tokens["first"] = token;
    return 0;
}
