/*
 * Tests the radial distribution function code. rdf_uses_cell_list chooses between a cell-list path
 * and a direct all-pairs path, and rdf_frame_histogram_cells and rdf_frame_histogram_direct add
 * one frame's ordered pair counts into integer bins. Every kernel variant the processor supports
 * must reproduce a pair-by-pair reference formula bit for bit. Other tests check
 * rdf_frame_histogram on an RdfContext, the parallel sum_rdf_histograms over frames, and
 * calculate_rdf's bin centres and normalisation. They also cover repeated indices, ideal-gas
 * limits, degenerate input and refusals. Local helpers build cubic cells, stacked cell arrays,
 * seeded uniform positions and index ranges.
 */
#include "core/rdf.h"
#include "core/rdf_internal.h"
#include "core/rdf_kernel.h"
#include "core/rdf_kernel_internal.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "platform/numbers.h"

namespace kuvo {
namespace {

using Counts = std::vector<std::uint64_t>;

// Rows are cell vectors, so the edge sits on the diagonal.
Mat3 cube(double edge) { return Mat3{Vec3{edge, 0, 0}, Vec3{0, edge, 0}, Vec3{0, 0, edge}}; }

// Stacks the cells into frames x 3 x 3, with row r of frame f being cell vector r.
F64Array cells_of(const std::vector<Mat3>& cells) {
    F64Array out({cells.size(), 3, 3});
    for (std::size_t f = 0; f < cells.size(); ++f)
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c) out(f, r, c) = cells[f][r][c];
    return out;
}

// Uniform positions in [lo, hi) per axis, frames x atoms x 3.
F64Array random_positions(std::size_t frames, std::size_t atoms, double lo, double hi, unsigned seed) {
    // A fixed seed makes every run draw the same positions.
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    F64Array out({frames, atoms, 3});
    // Fills all frames x atoms x 3 values in storage order.
    for (double& x : out.flat()) x = u(engine);
    return out;
}

std::vector<std::size_t> range(std::size_t begin, std::size_t end) {
    std::vector<std::size_t> out(end - begin);
    std::iota(out.begin(), out.end(), begin);
    return out;
}

TEST(Rdf, PathChoice) {
    const auto off_diagonal = [](double e) {
        Mat3 c = cube(20);
        // Sets a small y component on the first vector and the opposite x component on the third,
        // so the cell is no longer strictly diagonal.
        c[0].y = e, c[2].x = -e;
        return c;
    };
    const struct {
        Mat3 cell;
        double r_max;
        bool cells;
    } cases[] = {
        {cube(20), 10, true},
        {cube(20), 20, true},
        {cube(20), 20.5, false},
        {off_diagonal(5e-7), 10, true},
        {off_diagonal(2e-6), 10, false},
        {Mat3{Vec3{30, 0, 0}, Vec3{0, 9, 0}, Vec3{0, 0, 30}}, 10, false},
        {cube(20), 0, false},
        {cube(20), -1, false},
        {cube(20), std::nan(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r_max);
        // The cases expect the cell list to be used while r_max does not exceed the thinnest edge
        // (20 in a 20 box) and the off-diagonal entries stay tiny (5e-7, but not 2e-6). The direct
        // path is expected when r_max exceeds the edge, when one axis is thin (9 against 10), and
        // when r_max is zero, negative or NaN.
        EXPECT_EQ(rdf_uses_cell_list(c.cell, c.r_max), c.cells);
    }
}

// The cell list must find exactly the pairs of the all-pairs path, with one, two and several cells
// per axis, and with atoms several box lengths outside the box.
TEST(Rdf, CellListAndDirectPathsAgree) {
    const struct {
        double edge;
        double r_max;
        double lo, hi;
    } cases[] = {
        {25, 10, 0, 25},   {15, 10, 0, 15},       {40, 9, 0, 40},
        {25, 10, -80, 95}, {31, 7.5, -0.5, 31.5}, {40, 0.9, 0, 40},  // a grid of 44^3 cells made coarser
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        const F64Array positions = random_positions(1, 3000, c.lo, c.hi, 7);
        const auto a = range(0, 2000), b = range(1000, 3000);  // overlapping groups
        const std::size_t n_bins = 50;
        Counts by_cells(n_bins, 0), direct(n_bins, 0);
        // Confirms that each case really takes the cell-list path, so the comparison tests that
        // path.
        ASSERT_TRUE(rdf_uses_cell_list(cube(c.edge), c.r_max));
        // The bin width is r_max / n_bins for both paths.
        rdf_frame_histogram_cells(by_cells, positions.data(), cube(c.edge), a, b, c.r_max, c.r_max / n_bins);
        rdf_frame_histogram_direct(direct, positions.data(), cube(c.edge), a, b, c.r_max, c.r_max / n_bins);
        EXPECT_EQ(by_cells, direct);
        // A non-zero total rules out both paths agreeing by counting nothing.
        EXPECT_GT(std::accumulate(direct.begin(), direct.end(), std::uint64_t{0}), 0u);
    }
}

// The direct path must bin every pair at its shortest image, which rounding the fractional
// difference misses in a skewed cell once r_max passes half the cell's thinnest width. The
// reference tries every image whose fractional coordinates could lie within r_max.
TEST(Rdf, DirectPathBinsTheShortestImage) {
    const double root_half = std::sqrt(0.5);
    const struct {
        Mat3 cell;
        double r_max;
    } cases[] = {
        {Mat3{Vec3{12, 0, 0}, Vec3{0, 12, 0}, Vec3{6, 6, 12 * root_half}}, 8.0},  // rhombic dodecahedron
        {Mat3{Vec3{12, 0, 0}, Vec3{0, 12, 0}, Vec3{6, 6, 12 * root_half}}, 4.0},  // below half the width
        {Mat3{Vec3{10, 0, 0}, Vec3{5, 9, 0}, Vec3{-4, 4, 11}}, 7.0},
        {Mat3{Vec3{9, 0, 0}, Vec3{31, 8, 0}, Vec3{-17, 22, 10}}, 6.0},  // far from a reduced basis
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r_max);
        const std::size_t atoms = 120, n_bins = 40;
        const double dr = c.r_max / n_bins;
        // Fractional coordinates in [0, 1) times the cell put every atom inside the skewed cell.
        const F64Array unit = random_positions(1, atoms, 0, 1, 17);
        F64Array positions({1, atoms, 3});
        for (std::size_t i = 0; i < atoms; ++i) {
            const Vec3 x = Vec3{unit(0, i, 0), unit(0, i, 1), unit(0, i, 2)} * c.cell;
            positions(0, i, 0) = x.x, positions(0, i, 1) = x.y, positions(0, i, 2) = x.z;
        }
        const Mat3 inv = inverse(c.cell);
        int reach[3];
        for (int k = 0; k < 3; ++k)
            reach[k] = 1 + static_cast<int>(c.r_max * norm(Vec3{inv[0][k], inv[1][k], inv[2][k]}));
        Counts expected(n_bins, 0);
        for (std::size_t i = 0; i < atoms; ++i)
            for (std::size_t j = 0; j < atoms; ++j) {
                if (i == j) continue;
                const Vec3 d{positions(0, j, 0) - positions(0, i, 0), positions(0, j, 1) - positions(0, i, 1),
                             positions(0, j, 2) - positions(0, i, 2)};
                // Starts from the unimaged distance, then takes the minimum over every image in
                // reach.
                double best = norm(d);
                for (int u = -reach[0]; u <= reach[0]; ++u)
                    for (int v = -reach[1]; v <= reach[1]; ++v)
                        for (int w = -reach[2]; w <= reach[2]; ++w)
                            best = std::min(best, norm(d + Vec3{double(u), double(v), double(w)} * c.cell));
                // Only distances strictly below r_max are binned, at floor(best / dr).
                if (best < c.r_max) ++expected[static_cast<std::size_t>(best / dr)];
            }
        Counts direct(n_bins, 0);
        const auto all = range(0, atoms);
        rdf_frame_histogram_direct(direct, positions.data(), c.cell, all, all, c.r_max, dr);
        EXPECT_EQ(direct, expected);
    }
}

// The formula as written, pair by pair: the reference every faster path must meet bit for bit.
Counts formula_histogram(const F64Array& positions, const Mat3& cell, bool cell_path, const std::vector<std::size_t>& a,
                         const std::vector<std::size_t>& b, double r_max, std::size_t n_bins) {
    // dr is computed here exactly as the fast paths' callers pass it, r_max / n_bins.
    const double dr = r_max / static_cast<double>(n_bins);
    const Mat3 inv = inverse(cell);
    Counts counts(n_bins, 0);
    for (const std::size_t i : a)
        for (const std::size_t j : b) {
            // Skips equal atom indices only, so a pair listed twice through repeats in a or b is
            // counted twice.
            if (i == j) continue;
            double distance = 0.0;
            if (cell_path) {
                double d[3], d2 = 0.0;
                for (std::size_t k = 0; k < 3; ++k) {
                    d[k] = positions(0, i, k) - positions(0, j, k);
                    // The cell path uses only the diagonal and rounds half away from zero. A
                    // difference of exactly half an edge is shifted by a full edge, which keeps
                    // its magnitude.
                    d[k] -= round_half_away(d[k] / cell[k][k]) * cell[k][k];
                }
                d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                // Written as a negated less-than so NaN distances are also rejected.
                if (!(d2 < r_max * r_max)) continue;
                distance = std::sqrt(d2);
            } else {
                const Vec3 d{positions(0, j, 0) - positions(0, i, 0), positions(0, j, 1) - positions(0, i, 1),
                             positions(0, j, 2) - positions(0, i, 2)};
                // The direct path rounds the fractional difference, then maps it back to Cartesian
                // coordinates for the norm.
                Vec3 s = d * inv;
                for (std::size_t k = 0; k < 3; ++k) s[k] -= round_half_away(s[k]);
                distance = norm(s * cell);
                if (!(distance < r_max)) continue;
            }
            // The saturating cast keeps a huge or non-finite quotient from converting out of
            // range, and the bound check drops any distance that rounds up into bin n_bins.
            const auto bin = saturating_cast<std::size_t>(std::floor(distance / dr));
            if (bin < n_bins) ++counts[bin];
        }
    return counts;
}

// Every variant of the pair kernel this processor runs, on every way a frame can be laid out:
// grids whose slots carry the image (coordinates inside the cell or spread over several cells),
// every pair rounded (r_max near half the cell), every pair by the formula (coordinates a million
// cells out), orthogonal and skewed cells, one list or two.
// Lattice points put pairs exactly half a cell apart (where the formula rounds away from zero),
// exactly on bin edges and on top of each other.
TEST(Rdf, EveryKernelVariantCountsWhatTheFormulaCounts) {
    // `lower` is lower triangular, while `general` has every entry set.
    const Mat3 lower{Vec3{21, 0, 0}, Vec3{4, 19, 0}, Vec3{-3, 5, 20}};
    const Mat3 general{Vec3{20, 1.5, -2}, Vec3{3, 19, 1}, Vec3{-2, 4, 21}};
    const struct {
        Mat3 cell;
        double r_max;
        std::size_t n_bins;
        double lo, hi;  // fractional coordinates, or lattice steps of 1/8 when `lattice`
        bool lattice;
    } cases[] = {
        {cube(20), 7.0, 70, 0, 1, false},
        {cube(20), 7.0, 70, -2, 3, false},
        {cube(20), 12.0, 60, 0, 1, false},
        {cube(20), 7.5, 30, 0, 1, true},
        {cube(20), 10.0, 4, -1, 2, true},
        {cube(20), 2.0, 100000, 0, 1, false},
        {lower, 6.0, 60, 0, 1, false},
        {lower, 6.0, 60, -3, 2, false},
        {general, 6.0, 60, 0, 1, false},
        {general, 6.0, 60, -1, 1, true},
        {lower, 8.5, 50, 0, 1, true},
        {Mat3{Vec3{40, 0, 0}, Vec3{0, 9, 0}, Vec3{0, 0, 30}}, 4.0, 40, 0, 1, false},
        {cube(20), 7.0, 70, 1e6, 1e6 + 1, false},  // beyond where the lanes are exact
    };
    std::vector<rdf_kernel::Variant> variants;
    // use_variant returns whether the processor runs a variant, so only supported ones are kept.
    // Calling it also leaves that variant selected.
    for (const auto v : {rdf_kernel::Variant::Portable, rdf_kernel::Variant::Avx2, rdf_kernel::Variant::Avx512})
        if (rdf_kernel::use_variant(v)) variants.push_back(v);
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(testing::Message() << "case " << n);
        const std::size_t atoms = 500;
        F64Array positions = random_positions(1, atoms, c.lo, c.hi, static_cast<unsigned>(n));
        for (std::size_t i = 0; i < atoms; ++i) {
            Vec3 s{positions(0, i, 0), positions(0, i, 1), positions(0, i, 2)};
            if (c.lattice)
                for (std::size_t k = 0; k < 3; ++k) s[k] = std::floor(s[k] * 8.0) / 8.0;
            const Vec3 x = s * c.cell;
            positions(0, i, 0) = x.x, positions(0, i, 1) = x.y, positions(0, i, 2) = x.z;
        }
        // Atom 5 appears three times and atom 17 twice, on top of the range 0 to 299.
        std::vector<std::size_t> repeated = range(0, 300);
        repeated.insert(repeated.end(), {5, 5, 17});
        // The same list twice, a list with repeats, disjoint halves, and overlapping ranges.
        const std::pair<std::vector<std::size_t>, std::vector<std::size_t>> groups[] = {
            {range(0, atoms), range(0, atoms)},
            {repeated, repeated},
            {range(0, 200), range(200, atoms)},
            {range(0, 350), range(150, 450)}};
        const double dr = c.r_max / static_cast<double>(c.n_bins);
        for (const auto& [a, b] : groups)
            for (const bool cell_path : {true, false}) {
                // The formula's cell path reads only the diagonal, so it is compared only where
                // the cell list would actually be chosen.
                if (cell_path && !rdf_uses_cell_list(c.cell, c.r_max)) continue;
                const Counts expected = formula_histogram(positions, c.cell, cell_path, a, b, c.r_max, c.n_bins);
                for (const auto variant : variants) {
                    // Selects the variant that the following histogram calls run.
                    rdf_kernel::use_variant(variant);
                    Counts fast(c.n_bins, 0);
                    if (cell_path)
                        rdf_frame_histogram_cells(fast, positions.data(), c.cell, a, b, c.r_max, dr);
                    else
                        rdf_frame_histogram_direct(fast, positions.data(), c.cell, a, b, c.r_max, dr);
                    EXPECT_EQ(fast, expected)
                        << (cell_path ? "cell list" : "direct") << ", variant " << static_cast<int>(variant);
                }
            }
    }
    // Tries AVX-512, then AVX2, stopping at the first one accepted, so later tests do not run on
    // whatever variant the loop left selected.
    for (const auto v : {rdf_kernel::Variant::Avx512, rdf_kernel::Variant::Avx2})
        if (rdf_kernel::use_variant(v)) break;
}

TEST(Rdf, TwoAtomsCountEachOrderedPairOnce) {
    F64Array positions({1, 2, 3}, 0.0);
    // The atoms are 1 apart on x, which puts the pair in bin 1 when dr is 1.
    positions(0, 0, 0) = 3.0, positions(0, 1, 0) = 4.0;
    const F64Array cells = cells_of({cube(20)});
    const std::vector<std::size_t> both{0, 1};
    // The last argument is the bin width, 5.0 / 5 bins = 1.0.
    const RdfContext context{positions, cells, both, both, 5.0, 5, 1.0};
    // Both ordered pairs (0, 1) and (1, 0) are counted, so bin 1 holds 2.
    EXPECT_EQ(rdf_frame_histogram(context, 0), (Counts{0, 2, 0, 0, 0}));
    const auto result = calculate_rdf(positions, cells, both, both, 5.0, 5);
    ASSERT_TRUE(result);
    // r holds bin centres (l + 0.5) * dr.
    EXPECT_EQ(result->r, (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5}));
    // Two counts against 2 x 2 pairs in a shell between 1 and 2 of a 20^3 box.
    EXPECT_NEAR(result->g[1], 2.0 / ((8.0 - 1.0) * 4.1887902047863905 * (2.0 / 8000.0) * 2.0), 1e-12);
}

TEST(Rdf, RepeatedIndicesCountAsOftenAsListed) {
    const F64Array positions = random_positions(3, 50, 0, 12, 3);
    const F64Array cells = cells_of({cube(12), cube(12), cube(12)});
    const auto b = range(0, 50);
    const std::vector<std::size_t> once{4, 9}, twice{4, 9, 4, 9};
    const auto r1 = calculate_rdf(positions, cells, once, b, 6.0, 12);
    const auto r2 = calculate_rdf(positions, cells, twice, b, 6.0, 12);
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(r1->g, r2->g);  // twice the counts over twice n_A
    const RdfContext context{positions, cells, twice, b, 6.0, 12, 0.5};
    const RdfContext single{positions, cells, once, b, 6.0, 12, 0.5};
    // Frame 1 of the list {4, 9} doubled must equal frame 1 of {4, 9, 4, 9}.
    Counts doubled = rdf_frame_histogram(single, 1);
    for (auto& n : doubled) n *= 2;
    EXPECT_EQ(rdf_frame_histogram(context, 1), doubled);
}

// Uncorrelated points: g tends to 1 for disjoint groups and to (n-1)/n for one group of n, in an
// orthorhombic and in a tilted cell (direct path).
TEST(Rdf, UncorrelatedPointsGiveTheIdealGas) {
    const std::size_t frames = 20, atoms = 400;
    const Mat3 tilted{Vec3{18, 0, 0}, Vec3{5, 17, 0}, Vec3{-3, 4, 19}};
    for (const Mat3& cell : {cube(18), tilted}) {
        F64Array positions = random_positions(frames, atoms, 0, 1, 11);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t i = 0; i < atoms; ++i) {
                const Vec3 s{positions(f, i, 0), positions(f, i, 1), positions(f, i, 2)};
                const Vec3 x = s * cell;
                positions(f, i, 0) = x.x, positions(f, i, 1) = x.y, positions(f, i, 2) = x.z;
            }
        const F64Array cells = cells_of(std::vector<Mat3>(frames, cell));
        const auto all = range(0, atoms);
        const auto disjoint = calculate_rdf(positions, cells, range(0, 200), range(200, 400), 8.0, 8);
        const auto same = calculate_rdf(positions, cells, all, all, 8.0, 8);
        ASSERT_TRUE(disjoint && same);
        for (std::size_t i = 2; i < 8; ++i) {
            EXPECT_NEAR(disjoint->g[i], 1.0, 0.05) << i;
            // A single group excludes self pairs, so g is (n - 1) / n = 0.9975. Bins 0 and 1 cover
            // the smallest shells and hold the fewest pairs, so they are not checked.
            EXPECT_NEAR(same->g[i], (atoms - 1.0) / atoms, 0.05) << i;
        }
    }
}

// Integer counts: the parallel sum over frames and shares of A must equal the serial sum exactly.
TEST(Rdf, ParallelSumEqualsSerialSum) {
    const std::size_t frames = 7;
    const F64Array positions = random_positions(frames, 3000, -5, 35, 5);
    std::vector<Mat3> cell_list;
    for (std::size_t f = 0; f < frames; ++f)
        cell_list.push_back(f % 2 ? cube(30) : Mat3{Vec3{30, 0, 0}, Vec3{2, 30, 0}, Vec3{0, 0, 30}});
    const F64Array cells = cells_of(cell_list);
    const auto a = range(0, 3000), b = range(1000, 2000);
    const RdfContext context{positions, cells, a, b, 9.0, 90, 0.1};
    Counts serial(90, 0);
    for (std::size_t f = 0; f < frames; ++f) {
        // Frame f starts at f * atoms * 3 in the flat position array.
        const double* p = positions.data() + f * 3000 * 3;
        // The serial reference picks the same path per frame as rdf_uses_cell_list is expected to,
        // and accumulates into one histogram.
        if (f % 2)
            rdf_frame_histogram_cells(serial, p, cell_list[f], a, b, 9.0, 0.1);
        else
            rdf_frame_histogram_direct(serial, p, cell_list[f], a, b, 9.0, 0.1);
    }
    EXPECT_EQ(sum_rdf_histograms(context), serial);
}

TEST(Rdf, DegenerateInputs) {
    const F64Array none({0, 4, 3}, 0.0);
    // Zero frames gives bin centres for dr = 2.0 / 4 and zero g, not an error.
    const auto no_frames = calculate_rdf(none, F64Array({0, 3, 3}, 0.0), range(0, 4), range(0, 4), 2.0, 4);
    ASSERT_TRUE(no_frames);
    EXPECT_EQ(no_frames->r, (std::vector<double>{0.25, 0.75, 1.25, 1.75}));
    EXPECT_EQ(no_frames->g, std::vector<double>(4, 0.0));

    const F64Array positions = random_positions(2, 20, 0, 10, 1);
    const F64Array cells = cells_of({cube(10), cube(10)});
    // Zero bins gives empty r and g, and r_max 0 gives three zero bins.
    const auto no_bins = calculate_rdf(positions, cells, range(0, 20), range(0, 20), 5.0, 0);
    ASSERT_TRUE(no_bins);
    EXPECT_TRUE(no_bins->r.empty() && no_bins->g.empty());
    const auto no_range = calculate_rdf(positions, cells, range(0, 20), range(0, 20), 0.0, 3);
    ASSERT_TRUE(no_range);
    EXPECT_EQ(no_range->g, std::vector<double>(3, 0.0));
}

TEST(Rdf, RefusesSingularCellsAndHugeHistograms) {
    const F64Array positions = random_positions(2, 20, 0, 10, 1);
    const Mat3 flat{Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 0}};
    // Only the second frame is flat, and the whole call is still refused.
    const auto singular = calculate_rdf(positions, cells_of({cube(10), flat}), range(0, 20), range(0, 20), 5.0, 10);
    ASSERT_FALSE(singular);
    EXPECT_EQ(singular.error().message(), "Cell matrix is singular");
    const auto huge =
        calculate_rdf(positions, cells_of({cube(10), cube(10)}), range(0, 20), range(0, 20), 5.0, kMaxRdfBins + 1);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message(), "Too many RDF bins: 4194305 (at most 4194304)");
}

}  // namespace
}  // namespace kuvo
