#include "vantgeo/forcefield.h"
#include "vantgeo/occupied_cell_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/rng.h"

namespace kuvo::vantgeo {
namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

bool all_zero(const std::vector<Vec3>& forces) {
    return std::all_of(forces.begin(), forces.end(), [](const Vec3& f) { return f == Vec3{}; });
}

// Random atoms at about 0.3 per cubic Angstrom (each has a few neighbors within 1.2 Angstrom),
// some of them snapped to cell boundaries, with short chains of bonds for the 1-2/1-3 exclusions.
struct Cloud {
    std::vector<Vec3> positions;
    std::vector<Bond> bonds;
};

Cloud random_cloud(std::size_t n) {
    Cloud cloud;
    const double edge = std::cbrt(static_cast<double>(n) / 0.3);
    for (std::size_t k = 0; k < n; ++k) {
        Vec3 p{rng::uniform(0, edge), rng::uniform(0, edge), rng::uniform(0, edge)};
        if (k % 7 == 0) p.x = 1.2 * std::floor(p.x / 1.2);
        if (k % 11 == 0) p.y = 1.2 * std::floor(p.y / 1.2);
        cloud.positions.push_back(p);
        if (k % 5 != 0) cloud.bonds.push_back({k - 1, k, 1.0});
    }
    cloud.positions[0] = {0, 0, 0};  // the grid's origin itself
    return cloud;
}

Pairs close_pairs_all(std::span<const Vec3> positions) {
    Pairs pairs;
    for (std::size_t i = 0; i < positions.size(); ++i)
        for (std::size_t j = i + 1; j < positions.size(); ++j)
            if (norm2(positions[i] - positions[j]) < 1.44) pairs.push_back({i, j});
    return pairs;
}

Pairs close_pairs_grid(std::span<const Vec3> positions) {
    Pairs pairs;
    OccupiedCellGrid(positions, 1.2).for_each_pair([&](std::size_t i, std::size_t j) {
        if (norm2(positions[i] - positions[j]) < 1.44) pairs.push_back({i, j});
    });
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

TEST(ShortRangeRepulsion, GridGivesTheSamePairsAndForcesAsAllPairs) {
    for (const std::size_t n : {100, 173, 300}) {
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << n << " atoms, seed " << seed);
            rng::ScopedSeed fixed(seed);
            const auto cloud = random_cloud(n);
            const auto expected = close_pairs_all(cloud.positions);
            ASSERT_GT(expected.size(), n / 2);
            // Sorted and compared as a list: a pair visited twice would show up as a duplicate.
            EXPECT_EQ(close_pairs_grid(cloud.positions), expected);

            const auto neighbors = bond_neighbors(n, cloud.bonds);
            std::vector<Vec3> all(n), grid(n), chosen(n);
            apply_short_range_repulsion_all_pairs(n, neighbors, cloud.positions, all);
            apply_short_range_repulsion_grid(n, neighbors, cloud.positions, grid);
            apply_short_range_repulsion(n, neighbors, cloud.positions, chosen);
            for (std::size_t k = 0; k < n; ++k) {
                for (std::size_t axis = 0; axis < 3; ++axis) {
                    EXPECT_NEAR(grid[k][axis], all[k][axis], 1e-12);
                    EXPECT_NEAR(chosen[k][axis], all[k][axis], 1e-12);
                }
            }
            EXPECT_FALSE(all_zero(all));
        }
    }
}

TEST(OccupiedCellGrid, StoresOnlyOccupiedCellsWhateverTheSpread) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const Vec3 stray :
         {Vec3{1e6, 0, 0}, Vec3{-1e300, 1e300, 0}, Vec3{std::nan(""), 0, 0}, Vec3{0, inf, 0}, Vec3{0, 0, -inf}}) {
        SCOPED_TRACE(testing::Message() << stray.x << " " << stray.y << " " << stray.z);
        rng::ScopedSeed fixed(7);
        auto cloud = random_cloud(150);
        cloud.positions[75] = stray;
        EXPECT_LE(OccupiedCellGrid(cloud.positions, 1.2).cell_count(), cloud.positions.size());
        EXPECT_EQ(close_pairs_grid(cloud.positions), close_pairs_all(cloud.positions));
    }
    // Far apart and at the saturation of the cell index: still exactly the close pairs.
    const std::vector<Vec3> far{{-1e300, 0, 0}, {1e300, 0, 0}, {1e300, 0.5, 0}, {1e19, 0, 0}, {1e19 + 4096, 0, 0}};
    EXPECT_EQ(close_pairs_grid(far), close_pairs_all(far));
}

// optimize_geometry refuses such bonds before any term runs, so a term that meets one was called
// wrongly.
TEST(Terms, PanicOnABondOutsideTheAtomList) {
    const std::vector<Bond> dangling{{0, 1, 2.0}, {1, 2, 2.0}};
    const std::vector<Vec3> positions{{0, 0, 0}, {1.3, 0, 0}};
    const std::vector<std::uint64_t> carbon(2, 6);
    const std::vector<GeometryClass> trigonal(2, GeometryClass::Trigonal);
    std::vector<Vec3> forces(2);
    EXPECT_THROW(bond_neighbors(2, dangling), Panic);
    EXPECT_THROW(apply_bond_springs(dangling, carbon, positions, forces), Panic);
    EXPECT_THROW(apply_dihedral_flattening(dangling, BondNeighbors(2), trigonal, positions, forces), Panic);
}

TEST(ShortRangeRepulsion, SkipsBondedAnd13NeighborsAndCoincidentAtoms) {
    // A bent chain 0-1-2-3 packed within 1.2 Angstrom: only the 1-4 pair (0, 3) repels.
    const std::vector<Vec3> positions{{0, 0, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0.6, 0}};
    const std::vector<Bond> bonds{{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}};
    std::vector<Vec3> forces(4);
    apply_short_range_repulsion(4, bond_neighbors(4, bonds), positions, forces);
    // k = 0.8 (1.2 - 0.6)^2 along the unit vector from atom 3 to atom 0.
    EXPECT_NEAR(forces[0].y, -0.8 * 0.36, 1e-15);
    EXPECT_NEAR(forces[3].y, 0.8 * 0.36, 1e-15);
    EXPECT_EQ(forces[1], Vec3{});
    EXPECT_EQ(forces[2], Vec3{});

    // Two atoms at one point, bonded or not: no spring, no repulsion, no angle push.
    const std::vector<Vec3> same{{1, 1, 1}, {1, 1, 1}, {3, 1, 1}};
    const std::vector<Bond> pair{{0, 1, 1.0}, {1, 2, 1.0}};
    const std::vector<std::uint64_t> carbon(3, 6);
    const std::vector<GeometryClass> classes(3, GeometryClass::Tetrahedral);
    std::vector<Vec3> f(3);
    apply_short_range_repulsion(3, bond_neighbors(3, {}), same, f);
    EXPECT_EQ(f[0], Vec3{});
    apply_bond_springs(std::vector<Bond>{{0, 1, 1.0}}, carbon, same, f);
    EXPECT_TRUE(all_zero(f));
    // Center 2's two neighbors coincide; centers 0 and 1 have one neighbor each, so no angle.
    apply_angle_restraints(3, bond_neighbors(3, std::vector<Bond>{{2, 0, 1.0}, {2, 1, 1.0}}), classes, same, f);
    EXPECT_TRUE(all_zero(f));
}

TEST(ForceTerms, ActOnlyWhereTheirConditionsHold) {
    // Planarity needs a trigonal center with exactly three neighbors.
    const std::vector<Vec3> pyramid{{0, 0, 0.5}, {1, 0, 0}, {-0.5, 0.87, 0}, {-0.5, -0.87, 0}, {0, 0, -1}};
    const std::vector<Bond> three{{0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}};
    const std::vector<Bond> four{{0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}, {0, 4, 1.0}};
    std::vector<GeometryClass> trigonal(5, GeometryClass::Trigonal);
    std::vector<Vec3> f(5);
    apply_trigonal_planarity(5, bond_neighbors(5, four), trigonal, pyramid, f);
    EXPECT_TRUE(all_zero(f));
    apply_trigonal_planarity(5, bond_neighbors(5, three), trigonal, pyramid, f);
    EXPECT_LT(f[0].z, 0.0);  // pushed down into the plane of its neighbors
    EXPECT_GT(f[1].z, 0.0);
    std::fill(f.begin(), f.end(), Vec3{});
    trigonal[0] = GeometryClass::Tetrahedral;
    apply_trigonal_planarity(5, bond_neighbors(5, three), trigonal, pyramid, f);
    EXPECT_TRUE(all_zero(f));

    // Dihedral flattening on one dihedral H-C=C-H (atoms 2-0-1-3) twisted by phi from cis.
    const auto twisted_by = [](double phi_deg) {
        const double phi = phi_deg * kRadiansPerDegree;
        return std::vector<Vec3>{
            {0, 0, 0}, {1.3, 0, 0}, {-0.5, 0.9, 0}, {1.8, 0.9 * std::cos(phi), 0.9 * std::sin(phi)}};
    };
    const std::vector<Bond> hc_ch{{0, 1, 2.0}, {0, 2, 1.0}, {1, 3, 1.0}};
    const std::vector<GeometryClass> both{GeometryClass::Trigonal, GeometryClass::Trigonal, GeometryClass::Linear,
                                          GeometryClass::Linear};
    std::vector<Vec3> g(4);
    // Both planar arrangements attract: a twist is undone towards whichever is nearer, as
    // benzene's cis ring dihedrals and its trans C-C-C-H dihedrals need.
    for (const double phi : {20.0, -20.0, 80.0, 100.0, 160.0, -160.0}) {
        SCOPED_TRACE(testing::Message() << "phi " << phi);
        std::fill(g.begin(), g.end(), Vec3{});
        apply_dihedral_flattening(hc_ch, bond_neighbors(4, hc_ch), both, twisted_by(phi), g);
        // Atom 3 turns about the C=C axis (x); the tangent of increasing phi is (0, -sin, cos).
        const double rad = phi * kRadiansPerDegree;
        const double along_phi = dot(g[3], Vec3{0, -std::sin(rad), std::cos(rad)});
        const double nearer_planar = std::fabs(phi) < 90.0 ? 0.0 : (phi > 0 ? 180.0 : -180.0);
        EXPECT_GT(along_phi * (nearer_planar - phi), 0.0);
        Vec3 net;
        for (const auto& v : g) net += v;
        EXPECT_NEAR(norm(net), 0.0, 1e-15);
    }
    // An allene-like linear center, or a bond below order 1.5, leaves the dihedral alone.
    const auto twisted = twisted_by(50.0);
    std::fill(g.begin(), g.end(), Vec3{});
    auto allene = both;
    allene[1] = GeometryClass::Linear;
    apply_dihedral_flattening(hc_ch, bond_neighbors(4, hc_ch), allene, twisted, g);
    EXPECT_TRUE(all_zero(g));
    auto single = hc_ch;
    single[0].order = 1.4;
    apply_dihedral_flattening(single, bond_neighbors(4, single), both, twisted, g);
    EXPECT_TRUE(all_zero(g));
}

TEST(BondNeighbors, FollowBondOrder) {
    const std::vector<Bond> bonds{{0, 1, 1.0}, {2, 0, 1.0}, {1, 0, 2.0}};
    const auto lists = bond_neighbors(3, bonds);
    ASSERT_EQ(lists[0].size(), 3u);
    EXPECT_EQ(lists[0][0].atom, 1u);
    EXPECT_EQ(lists[0][1].atom, 2u);
    EXPECT_EQ(lists[0][2].atom, 1u);  // a bond listed twice gives two entries
    EXPECT_EQ(lists[0][2].bond, 2u);
    EXPECT_EQ(lists[1].size(), 2u);
    EXPECT_EQ(lists[2].size(), 1u);
}

}  // namespace
}  // namespace kuvo::vantgeo
