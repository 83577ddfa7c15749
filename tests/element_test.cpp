// Elements as C++ code uses them first: swap, operators, find, removeIf and erase.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "array_state.hpp"
#include "container/assoc_array.hpp"

namespace {}  // namespace
