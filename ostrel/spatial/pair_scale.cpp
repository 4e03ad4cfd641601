#include "ostrel/spatial/pair_scale.h"

#include <algorithm>

namespace kuvo::ostrel {
namespace {

bool contains(std::span<const std::size_t> list, std::size_t atom) {
    return std::find(list.begin(), list.end(), atom) != list.end();
}

}  // namespace

PairScale pair_scale(std::size_t i, std::size_t j, const NeighborLists& lists) {
    if (i == j || contains(lists[i], j)) return {true, 0.0};
    for (const std::size_t k : lists[i])
        if (contains(lists[k], j)) return {false, 0.1};
    for (const std::size_t k : lists[i])
        for (const std::size_t m : lists[k])
            if (contains(lists[m], j)) return {false, 0.5};
    return {false, 1.0};
}

}  // namespace kuvo::ostrel
