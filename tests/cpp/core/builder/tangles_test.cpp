#include "core/builder/tangles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/builder/smiles.h"
#include "platform/rng.h"
#include "tests/cpp/core/builder/ring_fixtures.h"

namespace kuvo {
namespace {

// Corner k of a cube of edge 1.55 centered on the origin: bit 0 is x, bit 1 y, bit 2 z.
Vec3 corner(std::size_t k) { return {k & 1 ? 0.775 : -0.775, k & 2 ? 0.775 : -0.775, k & 4 ? 0.775 : -0.775}; }

std::vector<Bond> cube_bonds() {
    std::vector<Bond> bonds;
    for (std::uint64_t a = 0; a < 8; ++a)
        for (std::uint64_t bit : {1u, 2u, 4u})
            if ((a & bit) == 0) bonds.push_back({a, a | bit, 1.0});
    return bonds;
}

std::vector<std::vector<std::size_t>> sorted_rings(std::size_t atoms, const std::vector<Bond>& bonds) {
    auto rings = small_rings(atoms, bonds);
    for (auto& r : rings) std::sort(r.begin(), r.end());
    std::sort(rings.begin(), rings.end());
    return rings;
}

TEST(SmallRings, EveryFaceOfACageAndNoLargeRing) {
    // Cube: six faces, where a smallest set of rings has five.
    EXPECT_EQ(sorted_rings(8, cube_bonds()),
              (std::vector<std::vector<std::size_t>>{
                  {0, 1, 2, 3}, {0, 1, 4, 5}, {0, 2, 4, 6}, {1, 3, 5, 7}, {2, 3, 6, 7}, {4, 5, 6, 7}}));
    // Naphthalene: the two rings, not the ten-atom rim; a tail on a ring and a bond naming a
    // missing atom change nothing.
    auto naphthalene = ring_bonds(0, 6);
    naphthalene.insert(naphthalene.end(),
                       {{5, 6, 1}, {6, 7, 1}, {7, 8, 1}, {8, 9, 1}, {9, 0, 1}, {3, 10, 1}, {3, 40, 1}});
    EXPECT_EQ(sorted_rings(11, naphthalene),
              (std::vector<std::vector<std::size_t>>{{0, 1, 2, 3, 4, 5}, {0, 5, 6, 7, 8, 9}}));
    // Each ring comes in walking order: consecutive atoms are bonded.
    for (const auto& ring : small_rings(8, cube_bonds())) {
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const std::size_t a = ring[k], b = ring[(k + 1) % ring.size()];
            EXPECT_EQ(std::popcount(a ^ b), 1) << a << "-" << b;
        }
    }
    EXPECT_TRUE(small_rings(9, ring_bonds(0, 9)).empty());
    EXPECT_EQ(small_rings(8, ring_bonds(0, 8)).size(), 1u);
    EXPECT_TRUE(small_rings(5, {{{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {1, 4, 1}}}).empty());
}

TEST(FindTangles, BondThroughABenzeneRingAndBesideIt) {
    std::vector<Vec3> p;
    for (int k = 0; k < 6; ++k)
        p.push_back({1.4 * std::cos(k * std::numbers::pi / 3.0), 1.4 * std::sin(k * std::numbers::pi / 3.0), 0.0});
    auto bonds = ring_bonds(0, 6);
    bonds.push_back({6, 7, 1.0});
    const auto rings = small_rings(8, bonds);
    const struct {
        const char* name;
        Vec3 from, to;
        std::size_t pierced;
    } cases[] = {
        {"through the center", {0.1, 0.2, -0.8}, {0.1, 0.2, 0.8}, 1},
        {"through near a ring bond", {1.15, 0.05, -0.7}, {1.15, 0.05, 0.7}, 1},
        {"beside the ring", {3.0, 0.0, -0.8}, {3.0, 0.0, 0.8}, 0},
        {"above the ring", {0.0, 0.0, 0.5}, {0.0, 0.0, 2.0}, 0},
        {"in the ring's plane, outside", {2.0, 0.0, 0.0}, {3.5, 0.0, 0.0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = p;
        q.push_back(c.from);
        q.push_back(c.to);
        const Tangles t = find_tangles(q, bonds, rings);
        EXPECT_EQ(t.pierced.size(), c.pierced);
        EXPECT_TRUE(t.caged.empty());
    }
    // A bond from a ring atom through the ring's own surface shares an atom with it: no knot.
    auto q = p;
    q.push_back({0.0, 0.0, 0.0});
    q.push_back({0.0, 0.0, 1.0});
    auto own = bonds;
    own.back() = {0, 6, 1.0};
    EXPECT_TRUE(find_tangles(q, own, rings).pierced.empty());
}

TEST(FindTangles, HydrogenInsideACageAndTurnedOut) {
    // Cubane's carbons with one hydrogen on corner 0 pointing into the cube, then out of it.
    std::vector<Vec3> p;
    for (std::size_t k = 0; k < 8; ++k) p.push_back(corner(k));
    auto bonds = cube_bonds();
    bonds.push_back({0, 8, 1.0});
    const auto rings = small_rings(9, bonds);
    ASSERT_EQ(rings.size(), 6u);

    p.push_back(corner(0) * 0.3);
    Tangles t = find_tangles(p, bonds, rings);
    EXPECT_EQ(t.caged, std::vector<std::size_t>{8});
    EXPECT_TRUE(t.pierced.empty());
    EXPECT_EQ(turn_out_ends(p, bonds, t), 1u);
    EXPECT_NEAR(norm(p[8] - corner(0) * 1.7), 0.0, 1e-12);
    EXPECT_EQ(find_tangles(p, bonds, rings).total(), 0u);

    // Just outside a face of the corner it hangs from, and inside a cube missing one face (a bowl),
    // nothing is caged.
    p[8] = {-0.3, -0.4, -0.9};
    EXPECT_EQ(find_tangles(p, bonds, rings).total(), 0u);
    p[8] = {0.1, 0.2, 0.3};
    std::vector<std::vector<std::size_t>> bowl;
    for (const auto& ring : rings)
        if (!std::all_of(ring.begin(), ring.end(), [](std::size_t a) { return (a & 4) != 0; })) bowl.push_back(ring);
    ASSERT_EQ(bowl.size(), 5u);
    EXPECT_TRUE(find_tangles(p, bonds, bowl).caged.empty());
    EXPECT_EQ(find_tangles(p, bonds, rings).caged, std::vector<std::size_t>{8});
    // Reaching from corner 0 right through the cage and out of the far face, the hydrogen's bond
    // pierces that face; mirrored, it points out of corner 0.
    p[8] = {0.1, 0.2, 1.2};
    t = find_tangles(p, bonds, rings);
    EXPECT_EQ(t.pierced, std::vector<std::size_t>{bonds.size() - 1});
    EXPECT_TRUE(t.caged.empty());
    EXPECT_EQ(turn_out_ends(p, bonds, t), 1u);
    EXPECT_EQ(find_tangles(p, bonds, rings).total(), 0u);
    p[8] = {0.1, 0.2, 0.3};
    // A caged atom with two bonds is left where it is, and a non-finite position is never caged.
    auto two = bonds;
    two.push_back({8, 7, 1.0});
    EXPECT_EQ(turn_out_ends(p, two, find_tangles(p, bonds, rings)), 0u);
    p[8].x = std::nan("");
    EXPECT_EQ(find_tangles(p, bonds, rings).total(), 0u);
}

TEST(SmilesToTemplate, CagesComeOutUntangled) {
    // Two adamantanes bridging a pyridinophane: from a fixed seed, 12 of the first 20 draws used
    // to thread a bond through a ring or squeeze a bridgehead hydrogen into its cage.
    const std::string text = "c1cc2nc(c1)CC13CC4CC(C1)CC(C4)(C3)Cc1cccc(n1)CC13CC4CC(C1)CC(C4)(C3)C2";
    rng::ScopedSeed seed(1006);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        auto t = smiles_to_template(text);
        ASSERT_TRUE(t) << t.error().message();
        std::vector<Vec3> p;
        for (const Atom& a : t->atoms) p.push_back(a.pos);
        for (const Bond& b : t->bonds) {
            const double d = norm(p[b.i] - p[b.j]);
            const bool hydrogen = t->atoms[b.i].element == "H" || t->atoms[b.j].element == "H";
            EXPECT_GT(d, hydrogen ? 1.0 : 1.25) << b.i << "-" << b.j;
            EXPECT_LT(d, hydrogen ? 1.2 : 1.65) << b.i << "-" << b.j;
        }
        const Tangles tangles = find_tangles(p, t->bonds, small_rings(p.size(), t->bonds));
        EXPECT_TRUE(tangles.pierced.empty());
        EXPECT_TRUE(tangles.caged.empty());
    }
}

}  // namespace
}  // namespace kuvo
