/*
 * Checks the cell list against direct computation. The pairs found through neighbors_above with
 * one shared AboveCache, and through candidate_cells with cell members, must both equal an
 * all-pairs minimum-image scan, for orthorhombic, tilted and non-periodic cells with atoms partly
 * outside the cell. Reference functions rebuild each atom's neighbour cells and candidate atoms
 * from the grid's own counts and contents. The queries are compared with these, including repeated
 * and out-of-order queries and a cache reused on a second list. Further tests pin the cell counts
 * and edges, flat axes and the cap on the grid size.
 */
#include "ostrel/spatial/cell_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <utility>

namespace kuvo::ostrel {
namespace {

using Pairs = std::set<std::pair<std::size_t, std::size_t>>;

// Collects every pair i < j whose minimum-image distance is strictly below the cutoff; this is the
// expected answer in every comparison.
Pairs brute_force_pairs(const std::vector<Vec3>& positions, const PbcCell& cell, double cutoff) {
    Pairs pairs;
    for (std::size_t i = 0; i < positions.size(); ++i)
        for (std::size_t j = i + 1; j < positions.size(); ++j)
            if (norm(cell.min_image(positions[i], positions[j])) < cutoff) pairs.insert({i, j});
    return pairs;
}

// The pairs as the evaluations find them: from the merged candidates above each atom, and grid
// cell by grid cell from the candidate cells.
std::array<Pairs, 2> cell_list_pairs(const std::vector<Vec3>& positions, const PbcCell& cell, double cutoff) {
    const CellList list = CellList::build(positions, cell, cutoff);
    // One cache serves all queries, so later atoms may be answered from entries filled for earlier
    // ones.
    CellList::AboveCache cache;
    std::array<Pairs, 2> pairs;
    // Candidates may lie beyond the cutoff. keep applies the same strict distance test as
    // brute_force_pairs, so only true pairs are counted.
    auto keep = [&](std::size_t i, std::size_t j, Pairs& into) {
        if (norm(cell.min_image(positions[i], positions[j])) < cutoff) into.insert({i, j});
    };
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto candidates = list.neighbors_above(positions[i], i, cache);
        // The candidates must come back sorted and free of repeats.
        EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end()));
        EXPECT_EQ(std::adjacent_find(candidates.begin(), candidates.end()), candidates.end());
        // Pairs are stored as (i, j) unchanged, so matching brute_force_pairs requires every
        // candidate to be above i.
        for (const std::size_t j : candidates) keep(i, j, pairs[0]);
        // The second route takes all members of each candidate cell and keeps j > i itself.
        for (const std::size_t index : list.candidate_cells(positions[i]))
            for (const std::size_t j : list.cell(index))
                if (j > i) keep(i, j, pairs[1]);
    }
    return pairs;
}

// Fractional coordinates are drawn in [−spill, 1 + spill) and mapped through the lattice, so a
// spill above zero puts atoms outside the cell. A fixed seed gives the same positions on every
// run.
std::vector<Vec3> random_positions(std::size_t n, const Mat3& lattice, double spill, std::uint64_t seed) {
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> fraction(-spill, 1.0 + spill);
    std::vector<Vec3> positions(n);
    for (Vec3& p : positions) p = Vec3{fraction(engine), fraction(engine), fraction(engine)} * lattice;
    return positions;
}

TEST(CellList, FindsExactlyTheBruteForcePairs) {
    const struct {
        const char* name;
        PbcCell cell;
        double cutoff;
    } cases[] = {
        {"orthorhombic", PbcCell::orthorhombic({20, 24, 31}), 6.0},
        {"cubic triclinic", PbcCell::triclinic({Vec3{25, 0, 0}, Vec3{0, 25, 0}, Vec3{0, 0, 25}}), 6.0},
        {"strongly tilted", PbcCell::triclinic({Vec3{20, 0, 0}, Vec3{17, 12, 0}, Vec3{-15, 9, 14}}), 5.0},
        {"tilted, cutoff near half the cell", PbcCell::triclinic({Vec3{14, 0, 0}, Vec3{12, 9, 0}, Vec3{7, -6, 11}}),
         4.5},
        {"no periodicity", PbcCell::none(), 6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For the non-periodic case, a 30 Å cube only sets where the atoms are drawn.
        const Mat3 lattice =
            c.cell.kind == CellKind::None ? Mat3{Vec3{30, 0, 0}, Vec3{0, 30, 0}, Vec3{0, 0, 30}} : c.cell.matrix;
        // Some atoms lie outside the cell: the optimiser wraps, but the grid must not rely on it.
        const auto positions = random_positions(400, lattice, 0.3, 11);
        const Pairs expected = brute_force_pairs(positions, c.cell, c.cutoff);
        // Requiring more than 100 pairs keeps the comparison from passing on a nearly empty set.
        EXPECT_GT(expected.size(), 100u);
        // Both routes must match exactly.
        for (const Pairs& found : cell_list_pairs(positions, c.cell, c.cutoff)) EXPECT_EQ(found, expected);
    }
}

// The candidate cells by their definition: the (up to 27) grid cells around `center`, each offset
// folded once into range, without repeats, ascending.
std::vector<std::size_t> reference_cells(const CellList& list, const std::array<long long, 3>& center) {
    // The counts are signed so that center + d can go below zero.
    const std::array<long long, 3> counts{static_cast<long long>(list.nx), static_cast<long long>(list.ny),
                                          static_cast<long long>(list.nz)};
    std::array<std::vector<long long>, 3> axis;
    for (std::size_t k = 0; k < 3; ++k)
        for (long long d = -1; d <= 1; ++d) {
            // Each offset is folded once: with n cells, −1 becomes n − 1 and n becomes 0. With a
            // single cell, all three offsets fold to cell 0.
            long long c = center[k] + d;
            if (c < 0)
                c += counts[k];
            else if (c >= counts[k])
                c -= counts[k];
            // A value still out of range after one fold is dropped. With n = 1 and center 1 (an
            // atom on the upper bound), 1 + 1 = 2 folds to 1 and is dropped.
            if (c >= 0 && c < counts[k]) axis[k].push_back(c);
        }
    std::vector<std::size_t> out;
    for (const long long x : axis[0])
        for (const long long y : axis[1])
            for (const long long z : axis[2])
                out.push_back(static_cast<std::size_t>((x * counts[1] + y) * counts[2] + z));
    // With fewer than three cells on an axis, offsets can land on the same cell: center 0 of 2
    // gives 1, 0, 1. Sorting and removing repeats leaves each cell once.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Their atoms, sorted and without repeats.
std::vector<std::size_t> reference_candidates(const CellList& list, const std::vector<std::size_t>& cells) {
    std::vector<std::size_t> out;
    for (const std::size_t index : cells) {
        const auto members = list.cell(index);
        out.insert(out.end(), members.begin(), members.end());
    }
    // A sorted list without repeats is the form neighbors_above must return.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// A periodic atom's candidates are those around its own cell; a non-periodic center is the
// truncated offset from the origin, which an atom on the upper bound has outside.
std::vector<std::array<long long, 3>> centers(const CellList& list, const std::vector<Vec3>& positions, bool periodic) {
    std::vector<std::array<long long, 3>> center(positions.size());
    // Each atom in cell k gets that cell's (x, y, z), found by inverting the index layout used in
    // reference_cells.
    for (std::size_t k = 0; k < list.cell_count(); ++k)
        for (const std::size_t a : list.cell(k))
            center[a] = {static_cast<long long>(k / (list.ny * list.nz)), static_cast<long long>(k / list.nz % list.ny),
                         static_cast<long long>(k % list.nz)};
    if (!periodic)
        for (std::size_t a = 0; a < positions.size(); ++a)
            for (std::size_t k = 0; k < 3; ++k)
                center[a][k] = static_cast<long long>((positions[a][k] - list.origin[k]) / list.edge[k]);
    return center;
}

std::vector<std::size_t> above(const std::vector<std::size_t>& candidates, std::size_t atom) {
    // Returns the candidates strictly above atom; upper_bound needs the candidates sorted.
    return {std::upper_bound(candidates.begin(), candidates.end(), atom), candidates.end()};
}

// ranges::equal also requires equal lengths.
bool same(std::span<const std::size_t> a, const std::vector<std::size_t>& b) { return std::ranges::equal(a, b); }

std::vector<std::size_t> sorted(const CellList::CellSet& cells) {
    // The CellSet's iteration order is not relied on; sorted copies are compared.
    std::vector<std::size_t> out(cells.begin(), cells.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Grids of one, two, three and more cells per axis, where the neighbor cells of an atom
// coincide or not: the candidate cells and the cached candidates follow the definition, also
// with atoms out of order, and a cache used with a second list does not answer from the first.
TEST(CellList, CandidatesAreTheNeighborCellsInAscendingOrderOnce) {
    // Floor division gives the shapes: 9/4.5 = 2, 13/4.5 → 2, 20/4.5 → 4 and 9/6 → 1, 13/6 → 2,
    // 20/6 → 3. In the crowded case 20/6 → 3 per axis, so every cell neighbours every other.
    const struct {
        const char* name;
        PbcCell cell;
        Mat3 lattice;
        double cutoff;
        std::size_t atoms;
    } cases[] = {
        {"periodic 2 x 2 x 4",
         PbcCell::orthorhombic({9, 13, 20}),
         {Vec3{9, 0, 0}, Vec3{0, 13, 0}, Vec3{0, 0, 20}},
         4.5,
         300},
        {"periodic 1 x 2 x 3",
         PbcCell::triclinic({Vec3{9, 0, 0}, Vec3{0, 13, 0}, Vec3{0, 0, 20}}),
         {Vec3{9, 0, 0}, Vec3{0, 13, 0}, Vec3{0, 0, 20}},
         6.0,
         300},
        {"tilted",
         PbcCell::triclinic({Vec3{20, 0, 0}, Vec3{17, 12, 0}, Vec3{-15, 9, 14}}),
         {Vec3{20, 0, 0}, Vec3{17, 12, 0}, Vec3{-15, 9, 14}},
         3.0,
         600},
        {"no periodicity", PbcCell::none(), {Vec3{40, 0, 0}, Vec3{0, 11, 0}, Vec3{0, 0, 25}}, 6.0, 500},
        // Every atom a candidate of every other: the cache outgrows its budget and lets go.
        {"periodic 3 x 3 x 3, crowded",
         PbcCell::orthorhombic({20, 20, 20}),
         {Vec3{20, 0, 0}, Vec3{0, 20, 0}, Vec3{0, 0, 20}},
         6.0,
         6000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool periodic = c.cell.kind != CellKind::None;
        // Periodic atoms spill 0.2 past the faces, while non-periodic atoms stay inside the
        // lattice box.
        const auto positions = random_positions(c.atoms, c.lattice, periodic ? 0.2 : 0.0, 17);
        const CellList list = CellList::build(positions, c.cell, c.cutoff);
        const auto center = centers(list, positions, periodic);

        // One cache serves every query below, including those on the second list.
        CellList::AboveCache cache;
        // Every atom is queried in index order, then 100 of them again in shuffled order, so
        // queries both repeat and arrive out of order.
        std::vector<std::size_t> order(positions.size());
        for (std::size_t a = 0; a < order.size(); ++a) order[a] = a;
        std::vector<std::size_t> scrambled = order;
        std::shuffle(scrambled.begin(), scrambled.end(), std::mt19937_64(3));
        order.insert(order.end(), scrambled.begin(), scrambled.begin() + 100);
        // Reference cells and candidates are computed once for each distinct center and reused.
        std::map<std::array<long long, 3>, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> references;
        for (const std::size_t a : order) {
            // fresh is true only the first time a center is seen.
            auto [reference, fresh] = references.try_emplace(center[a]);
            auto& [cells, candidates] = reference->second;
            if (fresh) {
                cells = reference_cells(list, center[a]);
                candidates = reference_candidates(list, cells);
            }
            // ASSERT stops the case at the first atom that differs; the cells are compared sorted
            // because candidate_cells may return them in any order.
            ASSERT_EQ(sorted(list.candidate_cells(positions[a])), cells) << "atom " << a;
            // neighbors_above must return exactly the reference candidates above a.
            ASSERT_TRUE(same(list.neighbors_above(positions[a], a, cache), above(candidates, a))) << "atom " << a;
        }
        // Same grid, other atoms: nothing of the first list may come back from the cache.
        const auto moved = random_positions(c.atoms, c.lattice, 0.0, 29);
        const CellList other = CellList::build(moved, c.cell, c.cutoff);
        const auto moved_center = centers(other, moved, periodic);
        // Every seventh atom is enough to catch an answer carried over from the first list.
        for (std::size_t a = 0; a < moved.size(); a += 7) {
            // The expected candidates come from the second list alone.
            const auto expected = above(reference_candidates(other, reference_cells(other, moved_center[a])), a);
            ASSERT_TRUE(same(other.neighbors_above(moved[a], a, cache), expected)) << "atom " << a;
        }
    }
}

// The two positions play no part in a periodic grid. The count per axis is floor(edge / cutoff),
// at least 1, and each cell spans edge / count.
TEST(CellList, GridsACubeByWholeCutoffs) {
    const std::vector<Vec3> positions{{1, 1, 1}, {29, 29, 29}};
    const auto cube = [](double edge) {
        return PbcCell::triclinic({Vec3{edge, 0, 0}, Vec3{0, edge, 0}, Vec3{0, 0, edge}});
    };
    const struct {
        PbcCell cell;
        double cutoff;
        std::size_t count;
        double edge;
    } cases[] = {
        {cube(30), 6.0, 5, 6.0},
        {cube(30), 7.0, 4, 7.5},
        {PbcCell::orthorhombic({30, 30, 30}), 6.0, 5, 6.0},
        {PbcCell::orthorhombic({30, 30, 30}), 40.0, 1, 30.0},
        // Edges that are whole multiples of the cutoff, where a rounded inverse lost a cell.
        {cube(42), 6.0, 7, 6.0},
        {cube(21), 7.0, 3, 7.0},
        {PbcCell::orthorhombic({49.5, 49.5, 49.5}), 4.5, 11, 4.5},
        {PbcCell::orthorhombic({52.5, 52.5, 52.5}), 7.5, 7, 7.5},
    };
    // 30/7 = 4.29 gives 4 cells of 7.5, a cutoff of 40 over 30 gives one cell of 30, and 42/6 = 7
    // exactly must stay 7.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "edge " << c.cell.matrix[0][0] << " cutoff " << c.cutoff);
        const CellList list = CellList::build(positions, c.cell, c.cutoff);
        EXPECT_EQ(list.nx, c.count);
        EXPECT_EQ(list.ny, c.count);
        EXPECT_EQ(list.nz, c.count);
        // Only the x edge is checked, since every case is a cube.
        EXPECT_NEAR(list.edge.x, c.edge, 1e-12);
    }
}

TEST(CellList, FlatAxesOfANonPeriodicCellGetOneCellOfEdgeZero) {
    // Four atoms at the corners of a 13 × 13 square in the plane z = 2.
    const std::vector<Vec3> planar{{0, 0, 2}, {13, 0, 2}, {0, 13, 2}, {13, 13, 2}};
    const CellList list = CellList::build(planar, PbcCell::none(), 6.0);
    // 13 / 6 gives 2 cells along x and y; with no extent along z there is one cell of edge 0.
    EXPECT_EQ(list.nx, 2u);
    EXPECT_EQ(list.ny, 2u);
    EXPECT_EQ(list.nz, 1u);
    EXPECT_EQ(list.edge.z, 0.0);
    // Two cells per axis: each once.
    EXPECT_EQ(sorted(list.candidate_cells(planar[0])), (std::vector<std::size_t>{0, 1, 2, 3}));
    CellList::AboveCache cache;
    // All three other atoms are returned although each is at least 13 Å away, because the list
    // returns cell neighbours and does not measure distances.
    EXPECT_TRUE(same(list.neighbors_above(planar[0], 0, cache), {1, 2, 3}));

    const std::vector<Vec3> single{{5, -3, 8}};
    // A single atom gives a single cell.
    const CellList one = CellList::build(single, PbcCell::none(), 6.0);
    EXPECT_EQ(one.nx * one.ny * one.nz, 1u);
    EXPECT_EQ(sorted(one.candidate_cells(single[0])), std::vector<std::size_t>{0});
}

TEST(CellList, CapsTheGridWithoutLosingPairs) {
    // Two clusters a million Angstrom apart would need some 40 million cells of 6 Angstrom.
    auto positions = random_positions(150, {Vec3{100, 0, 0}, Vec3{0, 100, 0}, Vec3{0, 0, 100}}, 0.0, 3);
    // Half of the atoms are moved 1e6 Å along x.
    for (std::size_t k = 0; k < 75; ++k) positions[k].x += 1e6;
    const CellList list = CellList::build(positions, PbcCell::none(), 6.0);
    EXPECT_LE(list.nx * list.ny * list.nz, CellList::kMaxCells);
    // Cells are widened rather than made narrower than the cutoff, so any pair within 6 Å still
    // falls in neighbouring cells.
    EXPECT_GE(list.edge.x, 6.0);
    const Pairs expected = brute_force_pairs(positions, PbcCell::none(), 6.0);
    // Both routes must still find exactly the brute-force pairs.
    for (const Pairs& found : cell_list_pairs(positions, PbcCell::none(), 6.0)) EXPECT_EQ(found, expected);
    // A zero, negative or NaN cutoff still makes a bounded grid.
    const PbcCell box = PbcCell::orthorhombic({1000, 1000, 1000});
    for (const double cutoff : {0.0, -1.0, std::nan("")}) {
        // In a 1000 Å box, a cutoff of 0 would otherwise ask for 1000 / 0 cells per axis.
        const CellList odd = CellList::build(positions, box, cutoff);
        EXPECT_LE(odd.nx * odd.ny * odd.nz, CellList::kMaxCells);
    }
}

}  // namespace
}  // namespace kuvo::ostrel
