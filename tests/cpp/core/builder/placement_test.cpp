/*
 * Tests the placement steps one by one and then place_instances as a whole. grid_size gives the
 * side of the smallest cube of grid points that holds every molecule. Molecules are rotated by
 * quaternions, posed, wrapped into the cell and numbered by add_placed_molecule. place_instances
 * tries grid points in shuffled order with eight random rotations each, and it falls back to the
 * lowest free point when no candidate avoids a clash. Several tests replay the same seeded stream
 * to count exactly how many draws a run takes.
 */
#include "core/builder/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "core/builder/clash_grid.h"
#include "platform/rng.h"
#include "samples/placement_fixtures.h"

namespace kuvo {
namespace {

using placement_fixtures::AllPairsScan;
using placement_fixtures::copies;
using placement_fixtures::empty_box;
using placement_fixtures::ethanol;
using placement_fixtures::water;

struct Placed {
    System system;
    PlacementOutcome outcome;
    std::string output;
};

Placed place_with_grid(System box, const std::vector<PlacementInstance>& instances) {
    // The box is taken by value, so each test gets back its own placed copy. .value() fails the
    // test if placement returns an error.
    ClashGrid grid(box.cell(), box.inv_cell(), 1000);
    testing::internal::CaptureStdout();
    const PlacementOutcome outcome = place_instances(box, instances, grid).value();
    return {std::move(box), outcome, testing::internal::GetCapturedStdout()};
}

TEST(GridSize, IsTheSmallestCubeHoldingEveryInstance) {
    const struct {
        std::uint64_t n, g;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {8, 2}, {9, 3}, {27, 3}, {28, 4}, {64, 4}, {65, 5}, {1000, 10}, {1001, 11}};
    for (const auto& c : cases) EXPECT_EQ(grid_size(c.n), c.g) << c.n;
    for (std::uint64_t n = 1; n < 200'000; ++n) {
        const std::uint64_t g = grid_size(n);
        // For every n below 200000, g³ reaches n and (g − 1)³ does not.
        ASSERT_TRUE(g * g * g >= n && (g - 1) * (g - 1) * (g - 1) < n) << n;
    }
}

TEST(Rotate, TurnsAQuarterAboutZAndLeavesTheIdentityAlone) {
    const double s = std::sqrt(0.5);
    // (1, 2, 3) turned a quarter about z becomes (−2, 1, 3). The default Quaternion is the
    // identity.
    const Vec3 turned = rotate(Quaternion{0.0, 0.0, s, s}, Vec3{1.0, 2.0, 3.0});
    EXPECT_NEAR(turned.x, -2.0, 1e-15);
    EXPECT_NEAR(turned.y, 1.0, 1e-15);
    EXPECT_NEAR(turned.z, 3.0, 1e-15);
    EXPECT_EQ(rotate(Quaternion{}, Vec3{1.5, -2.25, 3.0}), (Vec3{1.5, -2.25, 3.0}));
}

TEST(RandomQuaternion, DrawsUnitQuaternions) {
    rng::ScopedSeed seed(3);
    for (int k = 0; k < 10'000; ++k) {
        const auto q = random_quaternion();
        // Every draw must have unit norm to 1e-15, or rotations would also scale.
        ASSERT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-15);
    }
}

TEST(AddPlacedMolecule, PosesWrapsNumbersAndOffsetsBonds) {
    System system = empty_box(10.0, 10.0, 10.0);
    // Four atoms are already present, so the new ones land at indices 4 to 6, while their ids come
    // from counter, not from the index.
    system.atoms.resize(4);
    Template body = water();
    body.atoms[1].atom_type = "H.w";
    body.atoms[0].charge = -0.8;
    body.atoms[0].formal_charge = -1.0f;
    const PlacementInstance instance{body.atoms, body.bonds, "SOL", 2};
    std::uint64_t counter = 7;
    const double s = std::sqrt(0.5);
    // A quarter turn about z around the oxygen, which lands on the corner: atoms wrap to the far faces.
    add_placed_molecule(system, instance, {.molecule_number = 5, .rotation = {0.0, 0.0, s, s}, .target = {}}, counter);

    ASSERT_EQ(system.atoms.size(), 7u);
    // The counter starts at 7 and moves past the three new atoms to 10.
    EXPECT_EQ(counter, 10u);
    // The third atom turns to negative x and y and wraps by +10 onto the far faces. The second
    // turns onto +y.
    const Vec3 expected[] = {{0.0, 0.0, 0.0}, {0.0, 0.9572, 0.0}, {10.0 - 0.9266, 10.0 - 0.24, 0.0}};
    for (std::size_t k = 0; k < 3; ++k) {
        const Atom& atom = system.atoms[4 + k];
        SCOPED_TRACE(k);
        EXPECT_NEAR(atom.pos.x, expected[k].x, 1e-12);
        EXPECT_NEAR(atom.pos.y, expected[k].y, 1e-12);
        EXPECT_NEAR(atom.pos.z, expected[k].z, 1e-12);
        EXPECT_EQ(atom.id, 7 + k);
        EXPECT_EQ(atom.res_id, 5u);
        EXPECT_EQ(atom.component_id, 2u);
        EXPECT_EQ(atom.res_name, "SOL");
        EXPECT_EQ(atom.element, body.atoms[k].element);
        EXPECT_EQ(atom.atom_type, body.atoms[k].atom_type);
    }
    EXPECT_EQ(system.atoms[4].charge, -0.8);
    EXPECT_EQ(system.atoms[4].formal_charge, -1.0f);
    // Template bonds 0–1 and 0–2 are shifted by the starting id 7, not by the four atoms already
    // present.
    EXPECT_EQ(system.bonds, (std::vector<Bond>{{7, 8, 1.0}, {7, 9, 1.0}}));
}

TEST(PlaceInstances, NumbersAtomsAndMoleculesAcrossComponents) {
    // The last argument of copies sets component_id: 0 for the waters, 1 for the ethanols.
    auto instances = copies(water(), "WAT", 2, 0);
    for (auto& more : copies(ethanol(), "ETH", 2, 1)) instances.push_back(more);
    const Placed placed = place_with_grid(empty_box(30.0, 30.0, 30.0), instances);

    ASSERT_EQ(placed.system.atoms.size(), 24u);
    const std::uint64_t res_id[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    for (std::size_t k = 0; k < 24; ++k) {
        EXPECT_EQ(placed.system.atoms[k].id, k);
        EXPECT_EQ(placed.system.atoms[k].res_id, res_id[k]);
        EXPECT_EQ(placed.system.atoms[k].component_id, k < 6 ? 0u : 1u);
    }
    EXPECT_EQ(placed.system.atoms[3].id, 3u);
    EXPECT_EQ(placed.system.atoms[15].res_name, "ETH");
    EXPECT_EQ(placed.system.bonds[2], (Bond{3, 4, 1.0}));
    // Four water bonds come first, then ethanol's first bond, shifted to atom 6.
    EXPECT_EQ(placed.system.bonds[4], (Bond{6, 7, 1.0}));
    EXPECT_EQ(placed.output, "Starting molecule placement...\nFinished placement (Total 24 atoms).\n");
}

TEST(PlaceInstances, PutsALoneMoleculeOnTheCorner) {
    const Placed placed = place_with_grid(empty_box(20.0, 20.0, 20.0), copies(ethanol(), "ETH", 1));
    Vec3 centroid;
    for (const Atom& atom : placed.system.atoms)
        centroid += minimum_image(atom.pos, placed.system.cell(), placed.system.inv_cell());
    EXPECT_LT(norm(centroid / 9.0), 1e-12);
}

TEST(PlaceInstances, HydrogenOnlyMoleculesNeverClash) {
    Template h2;
    h2.atoms = {Atom{.element = "H", .pos = {0, 0, 0}}, Atom{.element = "H", .pos = {0.74, 0, 0}}};
    h2.bonds = {{0, 1, 1.0}};
    // In a 2 Angstrom box any two clash atoms would be too close.
    const Placed placed = place_with_grid(empty_box(2.0, 2.0, 2.0), copies(h2, "H2", 64));
    // Hydrogens take no part in clash checks, so even 64 molecules in a 2 Angstrom box need no
    // fallback.
    EXPECT_EQ(placed.outcome.fallbacks, 0u);
    EXPECT_EQ(placed.output, "Starting molecule placement...\nFinished placement (Total 128 atoms).\n");
}

// One carbon per molecule in a box so small that every two clash atoms clash: every molecule after the
// first fails. Molecules 2 to 13 try 15 candidates each; from molecule 14 on fewer than 15 grid
// points are left at or after their own position, and each tries them all.
TEST(PlaceInstances, FallsBackAfterFifteenCandidatesOrWhenNoneIsLeft) {
    Template carbon;
    carbon.atoms = {Atom{.element = "C", .pos = {0.3, -0.2, 0.1}}};
    const std::size_t n = 17;  // g = 3: 27 grid points
    const std::uint64_t seed = 11;

    std::vector<std::uint64_t> order(27);
    std::iota(order.begin(), order.end(), 0);
    std::uint64_t next_draw = 0;
    {
        rng::ScopedSeed replay(seed);
        rng::shuffle(order);
        std::uint64_t attempts = 1;
        // Molecule 0 takes one attempt. Molecules 1 to 12 try 15 points and molecules 13 to 16 try
        // 14 down to 11, each at 8 rotations: 1 + 8 × 230 = 1841 attempts.
        for (std::size_t m = 1; m < n; ++m) attempts += 8 * std::min<std::uint64_t>(15, 27 - m);
        // Each attempt takes three draws. The draw after them is the one the real run must leave
        // next.
        for (std::uint64_t k = 0; k < 3 * attempts; ++k) rng::next_u64();
        next_draw = rng::next_u64();
    }
    rng::ScopedSeed fixed(seed);
    const Placed placed = place_with_grid(empty_box(1.5, 1.5, 1.5), copies(carbon, "C1", n));
    EXPECT_EQ(rng::next_u64(), next_draw) << "every candidate tried with 8 rotations, no more";

    std::string expected = "Starting molecule placement...\n";
    for (std::size_t m = 2; m <= n; ++m)
        expected += "Warning: Possible overlap detected for molecule " + std::to_string(m) + " (C1).\n";
    expected +=
        "!!! Warning: Initial placement failed to resolve all overlaps. Consider lower density. !!!\n"
        "Finished placement (Total 17 atoms).\n";
    EXPECT_EQ(placed.output, expected);
    EXPECT_EQ(placed.outcome.fallbacks, n - 1);
    // Each fallback lands unrotated, on its centroid, at the lowest free point: its own position.
    for (std::size_t m = 1; m < n; ++m) {
        // Grid index order[m] = 9i + 3j + k, with points 1.5 / 3 = 0.5 Angstrom apart.
        const std::uint64_t i = order[m] / 9, j = order[m] / 3 % 3, k = order[m] % 3;
        const Vec3 point{static_cast<double>(i) * 1.5 / 3, static_cast<double>(j) * 1.5 / 3,
                         static_cast<double>(k) * 1.5 / 3};
        const System& s = placed.system;
        EXPECT_EQ(s.atoms[m].pos, wrap_position(point, s.cell(), s.inv_cell())) << m;
    }
}

// Grid points at z = 0 and z = 20 in a box of 1 x 1 x 40: carbons clash within a plane, never across.
// Carbon 1 skips to the other plane, the hydrogens after it each take the next free point, and the
// last point is gone when carbon 8 comes: it goes to the lowest free point without a single try.
TEST(PlaceInstances, GoesStraightToTheFallbackWhenNoPointIsLeft) {
    Template carbon, hydrogen;
    carbon.atoms = {Atom{.element = "C", .pos = {0.2, 0.1, -0.3}}};
    hydrogen.atoms = {Atom{.element = "H", .pos = {0.2, 0.1, -0.3}}};
    std::vector<PlacementInstance> instances = copies(carbon, "C", 2);
    for (const auto& h : copies(hydrogen, "H", 5)) instances.push_back(h);
    instances.push_back(instances.front());

    std::vector<std::uint64_t> order(8);
    std::uint64_t seed = 0, other_plane = 0, next_draw = 0;
    // With g = 2 the last bit of the index is the z layer: 0 at z = 0, 1 at z = 20.
    auto plane = [&](std::uint64_t t) { return order[t] % 2; };
    for (seed = 1;; ++seed) {
        std::iota(order.begin(), order.end(), 0);
        rng::ScopedSeed replay(seed);
        rng::shuffle(order);
        other_plane = 1;
        while (plane(other_plane) == plane(0)) ++other_plane;
        // Only seeds where carbon 1 starts in carbon 0's plane and reaches the other plane by
        // position 6 are kept.
        if (other_plane < 2 || other_plane > 6) continue;
        // Carbon 0 takes 1 attempt. Carbon 1 takes 8 at each failing point plus 1 where it fits,
        // the five hydrogens take 1 each, and the last carbon takes none.
        const std::uint64_t attempts = 1 + (8 * (other_plane - 1) + 1) + 5;
        for (std::uint64_t k = 0; k < 3 * attempts; ++k) rng::next_u64();
        next_draw = rng::next_u64();
        break;
    }
    rng::ScopedSeed fixed(seed);
    const Placed placed = place_with_grid(empty_box(1.0, 1.0, 40.0), instances);
    EXPECT_EQ(rng::next_u64(), next_draw) << "no rotation drawn for the last carbon";
    EXPECT_EQ(placed.output,
              "Starting molecule placement...\nWarning: Possible overlap detected for molecule 8 (C).\n"
              "!!! Warning: Initial placement failed to resolve all overlaps. Consider lower density. !!!\n"
              "Finished placement (Total 8 atoms).\n");
    // The point carbon 1 skipped stays free, and it is the lowest free point left for the last
    // carbon.
    const std::uint64_t lowest = order[1];
    // Index = 4i + 2j + k, with 0.5 Angstrom steps in x and y and 20 Angstrom in z.
    const Vec3 point{static_cast<double>(lowest / 4) * 0.5, static_cast<double>(lowest / 2 % 2) * 0.5,
                     static_cast<double>(lowest % 2) * 20.0};
    const System& s = placed.system;
    EXPECT_EQ(s.atoms[7].pos, wrap_position(point, s.cell(), s.inv_cell()));
}

TEST(PlaceInstances, ReportsProgressEvery2000Atoms) {
    Template h3;
    for (int k = 0; k < 3; ++k) h3.atoms.push_back(Atom{.element = "H", .pos = {0.8 * k, 0, 0}});
    const Placed placed = place_with_grid(empty_box(40.0, 40.0, 40.0), copies(h3, "H3", 1400));
    // Progress is reported in whole molecules: the first count past 2000 is 667 × 3 = 2001, and
    // the next is 4002.
    EXPECT_EQ(placed.output,
              "Starting molecule placement...\n... 2001 atoms generated\n... 4002 atoms generated\n"
              "Finished placement (Total 4200 atoms).\n");
}

// Without a warning no two clash atoms of different molecules are closer than 2.5 Angstrom, as an
// independent neighbor search sees it; a crowded box warns and still places every molecule.
TEST(PlaceInstances, KeepsClashAtomsApartUnlessItWarns) {
    for (const double edge : {30.0, 16.0}) {
        SCOPED_TRACE(edge);
        rng::ScopedSeed seed(5);
        // 200 ethanols of nine atoms each, at edge 30 and again at the crowded edge 16.
        const Placed placed = place_with_grid(empty_box(edge, edge, edge), copies(ethanol(), "ETH", 200));
        ASSERT_EQ(placed.system.atoms.size(), 1800u);
        const bool warned = placed.output.find("Warning") != std::string::npos;
        EXPECT_EQ(warned, placed.outcome.fallbacks > 0);
        auto close = placed.system.get_neighbor_list(2.5);
        ASSERT_TRUE(close);
        std::size_t clashes = 0;
        for (const NeighborPair& pair : *close) {
            const Atom& a = placed.system.atoms[pair.i];
            const Atom& b = placed.system.atoms[pair.j];
            // A pair counts as a clash only when it joins different residues and neither atom is a
            // hydrogen.
            if (a.res_id != b.res_id && a.element != "H" && b.element != "H") ++clashes;
        }
        EXPECT_TRUE(warned || clashes == 0);
        EXPECT_EQ(warned, edge == 16.0) << "ethanol fits at 0.57 g/cm^3 but not at 3.7 g/cm^3";
    }
}

}  // namespace
}  // namespace kuvo
