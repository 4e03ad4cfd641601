/*
 * Checks that pair_scale rates an atom pair by the shortest bond path in a NeighborLists graph,
 * and that NeighborLists::from_bonds keeps bond order and refuses atoms past its count. The
 * expected values show the rule: the same atom, or two bonded atoms, are excluded. Atoms two bonds
 * apart give 0.1, three give 0.5 and four give 1.0.
 */
#include "ostrel/spatial/pair_scale.h"

#include <gtest/gtest.h>

#include "platform/result.h"

#include <vector>

namespace kuvo::ostrel {
namespace {

struct Edge {
    std::size_t i, j;
};

// Bonds k to (k + 1) % n, so the last bond closes the ring back to atom 0.
NeighborLists ring(std::size_t n) {
    std::vector<Edge> bonds;
    for (std::size_t k = 0; k < n; ++k) bonds.push_back({k, (k + 1) % n});
    return NeighborLists::from_bonds(n, bonds);
}

TEST(PairScale, FollowsTheShortestBondPath) {
    const NeighborLists six = ring(6), five = ring(5);
    EXPECT_EQ(pair_scale(2, 2, six), (PairScale{true, 0.0}));
    EXPECT_TRUE(pair_scale(0, 1, six).excluded);
    EXPECT_TRUE(pair_scale(0, 5, six).excluded);
    EXPECT_EQ(pair_scale(0, 2, six), (PairScale{false, 0.1}));
    EXPECT_EQ(pair_scale(0, 3, six), (PairScale{false, 0.5}));   // opposite atoms of a six-ring
    EXPECT_EQ(pair_scale(0, 2, five), (PairScale{false, 0.1}));  // 1-3 one way, 1-4 the other
    // Atoms 0 and 3 of a five-ring are three bonds apart through 1 and 2 but two through 4, so the
    // shorter path gives 0.1.
    EXPECT_EQ(pair_scale(0, 3, five), (PairScale{false, 0.1}));
    const NeighborLists chain = NeighborLists::from_bonds(5, std::vector<Edge>{{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    EXPECT_EQ(pair_scale(0, 4, chain), (PairScale{false, 1.0}));
    EXPECT_EQ(pair_scale(4, 1, chain), (PairScale{false, 0.5}));
}

TEST(NeighborLists, KeepBondOrderAndRefuseOutOfRangeAtoms) {
    const NeighborLists lists = NeighborLists::from_bonds(4, std::vector<Edge>{{2, 0}, {0, 1}, {3, 3}});
    EXPECT_EQ(std::vector<std::size_t>(lists[0].begin(), lists[0].end()), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(std::vector<std::size_t>(lists[3].begin(), lists[3].end()), (std::vector<std::size_t>{3, 3}));
    EXPECT_THROW(NeighborLists::from_bonds(3, std::vector<Edge>{{0, 3}}), Panic);
}

}  // namespace
}  // namespace kuvo::ostrel
