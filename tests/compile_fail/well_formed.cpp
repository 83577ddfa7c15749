// The control case: a value type meeting every requirement, used as the others are.
// SPDX-License-Identifier: MIT
#include "container/assoc_array.hpp"

namespace {

struct Location {
    int x = 0;
    int y = 0;
    friend bool operator==(const Location& a, const Location& b) {
        return a.x == b.x && a.y == b.y;
    }
};

}  // namespace

int main() {
    AssocArray<Location> locations;
    locations["origin"] = Location{0, 0};
    locations[1] = Location{1, 1};
    locations.removeValue(Location{0, 0});
    return locations.contains("origin") || !locations.contains(1) ? 1 : 0;
}
