#include "core/builder/graph_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/cpp/core/builder/ring_fixtures.h"

namespace kuvo {
namespace {

TEST(GraphLayout, BondedAtomsNearABondLengthAndNoAtomsCrowded) {
    const struct {
        const char* name;
        std::size_t atoms;
        std::vector<Bond> bonds;
    } cases[] = {
        {"cyclohexane", 6, ring_bonds(0, 6)},
        {"naphthalene", 10,
         [] {
             auto b = ring_bonds(0, 6);
             b.insert(b.end(), {{5, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1}, {9, 0, 1}});
             return b;
         }()},
        {"adamantane",
         10,
         {{0, 1, 1},
          {1, 2, 1},
          {2, 3, 1},
          {3, 4, 1},
          {4, 5, 1},
          {5, 0, 1},
          {1, 6, 1},
          {6, 7, 1},
          {7, 3, 1},
          {7, 8, 1},
          {8, 9, 1},
          {9, 5, 1}}},
        {"methyl and a three-leaf center", 5, {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The leaves of a center are indistinguishable to the graph; the offsets part them.
        std::vector<Vec3> offsets(c.atoms);
        for (std::size_t a = 0; a < c.atoms; ++a) {
            const double x = static_cast<double>(a);
            offsets[a] = {0.0, 0.1 * std::cos(2.0 * x), 0.1 * std::sin(3.0 * x)};
        }
        const auto p = graph_layout(c.bonds, offsets);
        ASSERT_EQ(p.size(), c.atoms);
        for (const Bond& b : c.bonds) {
            const double d = norm(p[b.i] - p[b.j]);
            EXPECT_GT(d, 1.2) << b.i << "-" << b.j;
            EXPECT_LT(d, 1.9) << b.i << "-" << b.j;
        }
        for (std::size_t i = 0; i < c.atoms; ++i)
            for (std::size_t j = i + 1; j < c.atoms; ++j) EXPECT_GT(norm(p[i] - p[j]), 1.2) << i << "," << j;
    }
}

TEST(GraphLayout, PartsLieSideBySideAlongXAndAChainAlongX) {
    // A lone atom, an eight-atom chain, another lone atom; the bond (9, 9) names one atom twice and
    // the bond (0, 12) an atom outside the list: both are ignored.
    std::vector<Bond> bonds{{9, 9, 1}, {0, 12, 1}};
    for (std::uint64_t k = 1; k < 8; ++k) bonds.push_back({k, k + 1, 1.0});
    const auto p = graph_layout(bonds, std::vector<Vec3>(10));
    ASSERT_EQ(p.size(), 10u);

    double chain_low = std::numeric_limits<double>::infinity(), chain_high = -chain_low, spread_yz = 0.0;
    Vec3 center;
    for (std::size_t a = 1; a <= 8; ++a) {
        chain_low = std::min(chain_low, p[a].x);
        chain_high = std::max(chain_high, p[a].x);
        center += p[a] / 8.0;
    }
    for (std::size_t a = 1; a <= 8; ++a) spread_yz = std::max({spread_yz, std::abs(p[a].y), std::abs(p[a].z)});
    EXPECT_EQ(p[0], (Vec3{0, 0, 0}));
    EXPECT_DOUBLE_EQ(chain_low, 3.0);
    EXPECT_NEAR(center.y, 0.0, 1e-12);
    EXPECT_NEAR(center.z, 0.0, 1e-12);
    EXPECT_GT(chain_high - chain_low, 7.0);
    EXPECT_LT(spread_yz, 1.0);
    EXPECT_DOUBLE_EQ(p[9].x, chain_high + 3.0);
}

}  // namespace
}  // namespace kuvo
