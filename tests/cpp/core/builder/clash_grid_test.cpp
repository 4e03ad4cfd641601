#include "core/builder/clash_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/rng.h"
#include "samples/placement_fixtures.h"

namespace kuvo {
namespace {

using placement_fixtures::AllPairsScan;
using placement_fixtures::copies;
using placement_fixtures::empty_box;
using placement_fixtures::ethanol;
using placement_fixtures::water;

struct Placement {
    System system;
    std::uint64_t fallbacks = 0;
    std::string output;
};

Placement place(const System& box, const std::vector<PlacementInstance>& instances, std::uint64_t seed,
                bool with_grid) {
    rng::ScopedSeed fixed(seed);
    Placement out{box};
    std::uint64_t clash_atoms = 0;
    for (const auto& instance : instances)
        for (const Atom& atom : instance.atoms) clash_atoms += is_clash_atom(atom) ? 1 : 0;
    ClashGrid grid(box.cell(), box.inv_cell(), clash_atoms);
    AllPairsScan scan(out.system);
    testing::internal::CaptureStdout();
    out.fallbacks =
        place_instances(out.system, instances, with_grid ? static_cast<ClashIndex&>(grid) : scan).value().fallbacks;
    out.output = testing::internal::GetCapturedStdout();
    return out;
}

// The grid is only a faster way to the same decisions: with the same draws, the whole placed system
// comes out bit for bit as the scan over every placed clash atom makes it, in boxes that exercise
// the bins (several per axis, two or one per axis, capped in a sparse box, long thin boxes), at
// densities from sparse to far beyond what fits, with "D", "h" and "R" counting as clash atoms.
TEST(ClashGrid, PlacesExactlyAsTheAllPairsScan) {
    Template odd = ethanol();
    odd.atoms[2].element = "D";
    odd.atoms[8].element = "h";
    odd.atoms[3].element = "R";
    auto mixed = copies(water(), "WAT", 150, 0);
    for (auto& more : copies(odd, "ODD", 150, 1)) mixed.push_back(more);
    const struct {
        Vec3 edges;
        const char* what;
    } boxes[] = {
        {{22.0, 22.0, 22.0}, "liquid-like"},   {{16.0, 16.0, 16.0}, "overfull"},
        {{4.9, 4.9, 4.9}, "one bin per axis"}, {{7.0, 60.0, 9.0}, "two and many bins"},
        {{5000.0, 5000.0, 5000.0}, "sparse"},  {{12.0, 12.0, 300.0}, "long"},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.what);
        const System empty = empty_box(box.edges.x, box.edges.y, box.edges.z);
        for (const std::uint64_t seed : {1u, 2u}) {
            const Placement with_grid = place(empty, mixed, seed, true);
            const Placement with_scan = place(empty, mixed, seed, false);
            EXPECT_EQ(with_grid.system, with_scan.system);
            EXPECT_EQ(with_grid.fallbacks, with_scan.fallbacks);
            EXPECT_EQ(with_grid.output, with_scan.output);
            if (std::string_view(box.what) == "overfull") {
                EXPECT_GT(with_grid.fallbacks, 0u);
            }
        }
    }
}

TEST(ClashGrid, CapsItsBinsInASparseBox) {
    const System box = empty_box(1e6, 1e6, 2.0);
    const ClashGrid grid(box.cell(), box.inv_cell(), 10);
    const auto& bins = grid.bins();
    EXPECT_LE(bins[0] * bins[1] * bins[2], 64u);
    EXPECT_EQ(bins[2], 1u);
}

// Single questions, where the bins could go wrong: pairs straddling the faces, positions on a face
// or just below zero, trial points far outside the box, and positions that are not finite.
TEST(ClashGrid, AnswersEveryQuestionAsTheScan) {
    for (const Vec3 edges : {Vec3{20.0, 13.0, 31.0}, Vec3{6.0, 8.0, 50.0}, Vec3{1e4, 4.0, 40.0}}) {
        SCOPED_TRACE(edges.x);
        System system = empty_box(edges.x, edges.y, edges.z);
        ClashGrid grid(system.cell(), system.inv_cell(), 400);
        rng::ScopedSeed seed(9);
        auto along = [&](double lo, double hi) {
            return Vec3{rng::uniform(lo, hi) * edges.x, rng::uniform(lo, hi) * edges.y, rng::uniform(lo, hi) * edges.z};
        };
        std::vector<Vec3> placed = {{0.0, 0.0, 0.0}, edges, {-1e-17, 0.0, 0.0}, {edges.x, 0.0, 0.0}};
        // About one atom per 60 cubic Angstrom, so that trials both hit and miss.
        const double volume = edges.x * edges.y * edges.z;
        for (int k = 0; k < std::min(300, static_cast<int>(volume / 60)); ++k) placed.push_back(along(0.0, 1.0));
        placed.push_back({std::nan(""), 1.0, 1.0});
        for (const Vec3& pos : placed) {
            system.atoms.push_back(Atom{.element = "C", .pos = pos});
            grid.add(pos);
        }
        const AllPairsScan scan(system);
        std::vector<Vec3> trials = {{-2.4, 0.0, 0.0},
                                    {edges.x + 2.4, edges.y, 0.0},
                                    {1e9 * edges.x + 0.5, 0.5, 0.5},
                                    {-3e7 * edges.x, 1e8 * edges.y, 0.1},
                                    {std::numeric_limits<double>::infinity(), 0.0, 0.0},
                                    {std::nan(""), 0.0, 0.0}};
        for (int k = 0; k < 20'000; ++k) trials.push_back(along(-1.5, 2.5));
        // Points at about the clash distance from a placed atom, across the faces.
        for (int k = 0; k < 20'000; ++k) {
            const Vec3& base = placed[static_cast<std::size_t>(rng::below(placed.size() - 1))];
            const Vec3 direction{rng::uniform(-1, 1), rng::uniform(-1, 1), rng::uniform(-1, 1)};
            trials.push_back(base + direction * (rng::uniform(2.45, 2.55) / norm(direction)));
        }
        std::size_t hits = 0;
        for (const Vec3& trial : trials) {
            const bool expected = scan.clashes(trial);
            ASSERT_EQ(grid.clashes(trial), expected) << trial.x << " " << trial.y << " " << trial.z;
            hits += expected ? 1 : 0;
        }
        EXPECT_GT(hits, 100u);
        EXPECT_GT(trials.size() - hits, 100u);
    }
}

// So far out that x rounds to whole cells, the trial clashes with an atom at its y and z wherever
// along x that atom is: the bins around the trial's own would miss it.
TEST(ClashGrid, SearchesEverythingForTrialsFarOutsideTheBox) {
    System system = empty_box(20.0, 13.0, 31.0);
    ClashGrid grid(system.cell(), system.inv_cell(), 1000);
    ASSERT_GT(grid.bins()[0], 3u);
    const Vec3 placed{7.3, 4.1, 9.9};
    system.atoms.push_back(Atom{.element = "C", .pos = placed});
    grid.add(placed);
    const Vec3 trial{0x1p60 * 20.0, placed.y, placed.z};
    ASSERT_TRUE(AllPairsScan(system).clashes(trial));
    EXPECT_TRUE(grid.clashes(trial));
}

}  // namespace
}  // namespace kuvo
