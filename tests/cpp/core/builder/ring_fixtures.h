// Bond lists of rings for the tests of the graph layout and of the tangle finder.
#pragma once

#include <cstdint>
#include <vector>

#include "core/builder/types.h"

namespace kuvo {

// Single bonds closing atoms first .. first + size - 1 into a ring, in order.
inline std::vector<Bond> ring_bonds(std::uint64_t first, std::uint64_t size) {
    std::vector<Bond> bonds;
    for (std::uint64_t k = 0; k < size; ++k) bonds.push_back({first + k, first + (k + 1) % size, 1.0});
    return bonds;
}

}  // namespace kuvo
