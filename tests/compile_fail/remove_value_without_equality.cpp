// removeValue on a value type without `==`: refused with a message that says so.
// SPDX-License-Identifier: MIT
#include "container/assoc_array.hpp"

namespace {

struct Point {
    int x = 0;
    int y = 0;
};

}  // namespace

int main() {
    AssocArray<Point> points;
    points["origin"] = Point{0, 0};
    points.removeValue(Point{0, 0});
    return points.contains("origin") ? 0 : 1;
}
