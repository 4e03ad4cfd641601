/*
 * Finds how the bond graph scales a non-bonded pair. pair_scale answers one pair by walking the
 * neighbor lists up to three bonds deep. NearPairs precomputes the same answer for every pair
 * within three bonds by a breadth-first search from each atom, keeping only partners above it,
 * sorted so that scale() can binary-search them. It also labels each atom with its connected part
 * of the graph.
 */
#include "ostrel/spatial/pair_scale.h"

#include <algorithm>
#include <cstddef>

namespace kuvo::ostrel {
namespace {

bool contains(std::span<const std::size_t> list, std::size_t atom) {
    return std::find(list.begin(), list.end(), atom) != list.end();
}

}  // namespace

PairScale pair_scale(std::size_t i, std::size_t j, const NeighborLists& lists) {
    // The tests run from one bond outward and return at the first hit, so the shortest path
    // decides: a 1-2 pair that is also 1-3 through a ring is excluded.
    if (i == j || contains(lists[i], j)) return {true, 0.0};
    for (const std::size_t k : lists[i])
        if (contains(lists[k], j)) return {false, 0.1};
    for (const std::size_t k : lists[i])
        for (const std::size_t m : lists[k])
            if (contains(lists[m], j)) return {false, 0.5};
    return {false, 1.0};
}

NearPairs::NearPairs(const NeighborLists& lists) {
    const std::size_t n = lists.size();
    start_.assign(n + 1, 0);
    // Bonds from each atom to every atom reached so far; 0 for none.
    std::vector<unsigned char> bonds_away(n, 0);
    std::vector<std::size_t> reached, frontier, next;
    for (std::size_t i = 0; i < n; ++i) {
        reached.assign(1, i);
        // A nonzero mark means visited, so the search never comes back to i and never lists it as
        // its own partner; atom i is in reached, so this mark is cleared below too.
        bonds_away[i] = 4;  // never a partner of itself
        frontier.assign(1, i);
        // Each level finds exactly the atoms first reached at that many bonds, so the depth is the
        // shortest path. For the chain 0-1-2-3-4 searched from 0, levels give 1, then 2, then 3,
        // and 4 is never reached, so it keeps scale 1.0.
        for (unsigned char depth = 1; depth <= 3; ++depth) {
            next.clear();
            for (const std::size_t a : frontier) {
                for (const std::size_t b : lists[a]) {
                    if (bonds_away[b] != 0) continue;
                    bonds_away[b] = depth;
                    reached.push_back(b);
                    next.push_back(b);
                }
            }
            frontier.swap(next);
        }
        const std::size_t first = items_.size();
        for (const std::size_t b : reached) {
            if (b <= i) continue;
            const unsigned char d = bonds_away[b];
            items_.push_back({b, d == 1 ? PairScale{true, 0.0} : PairScale{false, d == 2 ? 0.1 : 0.5}});
        }
        // The search order is not index order, and scale() needs ascending atoms for its binary
        // search.
        std::sort(items_.begin() + static_cast<std::ptrdiff_t>(first), items_.end(),
                  [](const Partner& x, const Partner& y) { return x.atom < y.atom; });
        start_[i + 1] = items_.size();
        // Clearing only the reached entries keeps each atom's cost to its neighborhood rather than
        // to n.
        for (const std::size_t b : reached) bonds_away[b] = 0;
    }
    // Parts numbered by their lowest atom, found by a search from each atom not yet reached.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    part_.assign(n, kNone);
    // Roots are taken in ascending order, and a search labels everything connected to its root, so
    // each part is labeled by its lowest atom.
    for (std::size_t root = 0; root < n; ++root) {
        if (part_[root] != kNone) continue;
        part_[root] = root;
        frontier.assign(1, root);
        while (!frontier.empty()) {
            const std::size_t a = frontier.back();
            frontier.pop_back();
            for (const std::size_t b : lists[a])
                if (part_[b] == kNone) {
                    part_[b] = root;
                    frontier.push_back(b);
                }
        }
    }
}

}  // namespace kuvo::ostrel
