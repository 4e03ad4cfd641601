/*
 * Tests the mean squared displacement code. unwrap_selection turns positions folded into the cell
 * into continuous paths, one frame after another, and calculate_msd averages the squared
 * displacements for each lag over every time origin and selection entry. collect_msd_lags and
 * msd_at_lag compute single lag records from an MsdContext built on the unwrapped buffer. Each
 * test builds a synthetic trajectory with the local `trajectory` helper. The tests check lag
 * counts and times, steps across box faces, tilted cells, non-finite steps, repeated indices,
 * singular cells, and exact agreement with a plain loop sum under any TBB worker count.
 */
#include "core/msd.h"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/vec3.h"

namespace kuvo {
namespace {

// Positions of `frames` x `atoms` from path(t, i) and cubic cells of edge `edge(t)`.
template <class Path, class Edge>
std::pair<F64Array, F64Array> trajectory(std::size_t frames, std::size_t atoms, Path path, Edge edge) {
    // Shapes match what calculate_msd reads: positions are frames x atoms x 3 and cells are frames
    // x 3 x 3, with rows as cell vectors.
    F64Array positions({frames, atoms, 3}), cells({frames, 3, 3});
    for (std::size_t t = 0; t < frames; ++t) {
        for (std::size_t i = 0; i < atoms; ++i) {
            const Vec3 p = path(t, i);
            for (std::size_t c = 0; c < 3; ++c) positions(t, i, c) = p[c];
        }
        // The edge is asked for per frame, so a case can give the previous frame a different box
        // from the current one.
        for (std::size_t c = 0; c < 3; ++c) cells(t, c, c) = edge(t);
    }
    return {std::move(positions), std::move(cells)};
}

// A fixed cubic edge of 10 for the tests whose boxes do not change.
double box10(std::size_t) { return 10.0; }

TEST(Msd, LagCountAndTimes) {
    // The expected entry count is max_lag + 1, capped at the frame count, and max_lag 0 means
    // every lag. For example, 10 frames with max_lag 3 gives 4, and 10 frames with max_lag 50
    // gives 10.
    const struct {
        std::size_t frames, max_lag, entries;
    } cases[] = {{1, 0, 1}, {1, 5, 1}, {10, 3, 4}, {10, 0, 10}, {10, 9, 10}, {10, 50, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, max_lag " << c.max_lag);
        const auto [positions, cells] = trajectory(
            c.frames, 2,
            [](std::size_t t, std::size_t i) {
                // Atom i moves 0.1 * (i + 1) per frame along x. That is far below half a box, so
                // no step is unwrapped.
                return Vec3{0.1 * static_cast<double>(t * (i + 1)), 0.0, 0.0};
            },
            box10);
        const std::vector<std::size_t> selection{0, 1};
        const auto msd = calculate_msd(positions, cells, selection, c.max_lag, 2.5);
        ASSERT_TRUE(msd);
        ASSERT_EQ(msd->time.size(), c.entries);
        for (auto* list : {&msd->total, &msd->x, &msd->y, &msd->z}) EXPECT_EQ(list->size(), c.entries);
        // Times are the lag index times the timestep, so lag 3 with a step of 2.5 must be exactly
        // 7.5.
        for (std::size_t l = 0; l < c.entries; ++l) EXPECT_EQ(msd->time[l], 2.5 * static_cast<double>(l));
        // At lag 0 every displacement is zero.
        EXPECT_EQ(msd->total[0], 0.0);
        EXPECT_EQ(msd->x[0], 0.0);
    }
}

TEST(Msd, AtomCrossingTheBoxUnwrapsWithoutJumps) {
    const auto [positions, cells] = trajectory(
        60, 1,
        [](std::size_t t, std::size_t) {
            // The fmod folds the path back into [0, 10). From t = 9 (9.5) to t = 10 (0.0) the
            // stored step is -9.5, which is beyond half a box, so unwrapping adds 10.
            return Vec3{std::fmod(5.0 + 0.5 * static_cast<double>(t), 10.0), 1.0, 2.0};
        },
        box10);
    const std::vector<std::size_t> selection{0};
    const auto u = unwrap_selection(positions, cells, selection);
    ASSERT_TRUE(u);
    // With one atom, the x coordinate of frame t sits at 3 * t in the flat unwrapped buffer.
    for (std::size_t t = 0; t < 60; ++t) EXPECT_EQ((*u)[3 * t], 5.0 + 0.5 * static_cast<double>(t)) << t;
    const auto msd = calculate_msd(positions, cells, selection, 0, 1.0);
    ASSERT_TRUE(msd);
    for (std::size_t l = 0; l < 60; ++l) {
        // Every origin moves 0.5 * l over lag l, so the mean is 0.25 * l^2. For example, lag 4
        // gives 4.0.
        EXPECT_DOUBLE_EQ(msd->x[l], 0.25 * static_cast<double>(l * l)) << l;
        EXPECT_EQ(msd->y[l], 0.0);
        // y and z never change, so the total is the x term alone.
        EXPECT_EQ(msd->total[l], msd->x[l]);
    }
}

TEST(Msd, UnwrapsEachStepAgainstThePreviousFrameAndItsBox) {
    const struct {
        const char* what;
        double from, to, previous_edge, edge, expected;
    } cases[] = {
        {"exactly half a box stays", 2.0, 7.0, 10.0, 10.0, 7.0},
        {"exactly minus half a box stays", 7.0, 2.0, 10.0, 10.0, 2.0},
        {"just over half a box moves", 2.0, 7.25, 10.0, 10.0, -2.75},
        {"the previous frame's box decides", 1.0, 9.0, 10.0, 4.0, -1.0},
        {"a step of many boxes moves in one go", 0.0, 1e6 + 3.0, 10.0, 10.0, 3.0},
        {"a step of many boxes backwards", 0.0, -1e6 - 3.0, 10.0, 10.0, -3.0},
        {"one and a half boxes lands on the far half", 0.0, 15.0, 10.0, 10.0, 5.0},
        {"a mirrored axis keeps its lattice", 1.0, 9.0, -10.0, -10.0, -1.0},
    };
    // Each case checks that a step is reduced by the nearest whole multiple of the previous
    // frame's edge. A step of exactly +/- half a box stays as it is, and 15 in a box of 10 becomes
    // 5, not -5. In the box-change case the step is 8: the previous edge of 10 gives -1, while the
    // current edge of 4 would have given 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [positions, cells] = trajectory(
            2, 1,
            [&](std::size_t t, std::size_t) {
                return Vec3{t == 0 ? c.from : c.to, 0.0, 0.0};
            },
            [&](std::size_t t) { return t == 0 ? c.previous_edge : c.edge; });
        const std::vector<std::size_t> selection{0};
        const auto u = unwrap_selection(positions, cells, selection);
        ASSERT_TRUE(u);
        // Index 3 is x of frame 1.
        EXPECT_EQ((*u)[3], c.expected);
    }
}

TEST(Msd, NonFiniteStepsMoveNothingAndEnd) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // The step into frame 1 is infinite, NaN or the finite 1e308. For all four, the unwrapped
    // frame 1 must be finite exactly when the input is, and frame 2 must come back to the raw 1.0.
    for (const double x : {inf, -inf, nan, 1e308}) {
        const auto [positions, cells] = trajectory(
            3, 1,
            [&](std::size_t t, std::size_t) {
                return Vec3{t == 1 ? x : 1.0, 0.0, 0.0};
            },
            box10);
        const std::vector<std::size_t> selection{0};
        const auto u = unwrap_selection(positions, cells, selection);
        ASSERT_TRUE(u);
        EXPECT_EQ(std::isfinite((*u)[3]), std::isfinite(x));
        EXPECT_EQ((*u)[6], 1.0);
    }
}

TEST(Msd, TiltedCellUnwrapsAlongTheCellVectors) {
    // An atom drifting across every face of a tilted cell, its stored position folded back into the
    // cell each frame: unwrapping along the cell vectors recovers the straight path.
    const Mat3 cell{Vec3{10.0, 0.0, 0.0}, Vec3{4.0, 10.0, 0.0}, Vec3{-3.0, 2.5, 10.0}};
    // Cartesian rows times the inverse give fractional coordinates. Flooring them folds the atom
    // into the cell, and multiplying by the cell maps it back.
    const Mat3 inv = inverse(cell);
    const Vec3 start{1.0, 2.0, 3.0}, step{0.7, 1.1, -0.9};
    const std::size_t frames = 80;
    F64Array positions({frames, 1, 3}), cells({frames, 3, 3});
    for (std::size_t t = 0; t < frames; ++t) {
        Vec3 f = (start + step * static_cast<double>(t)) * inv;
        f = {f.x - std::floor(f.x), f.y - std::floor(f.y), f.z - std::floor(f.z)};
        const Vec3 folded = f * cell;
        for (std::size_t c = 0; c < 3; ++c) {
            positions(t, 0, c) = folded[c];
            // Each row r of the stored cell is one cell vector, matching the row-vector products
            // above.
            for (std::size_t r = 0; r < 3; ++r) cells(t, r, c) = cell[r][c];
        }
    }
    const std::vector<std::size_t> selection{0};
    const auto u = unwrap_selection(positions, cells, selection);
    ASSERT_TRUE(u);
    for (std::size_t t = 0; t < frames; ++t) {
        const Vec3 expected = start + step * static_cast<double>(t);
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR((*u)[3 * t + c], expected[c], 1e-9) << t;
    }
    const auto msd = calculate_msd(positions, cells, selection, 0, 1.0);
    ASSERT_TRUE(msd);
    for (std::size_t l = 0; l < frames; ++l)
        EXPECT_NEAR(msd->total[l], norm2(step) * static_cast<double>(l * l), 1e-7) << l;
}

TEST(Msd, RepeatedIndicesCountAsOftenAsListed) {
    // Atom 0 moves 1 Angstrom per frame along x, atom 1 stands still.
    const auto [positions, cells] = trajectory(
        6, 2,
        [](std::size_t t, std::size_t i) {
            return Vec3{i == 0 ? static_cast<double>(t) : 0.0, 0.0, 0.0};
        },
        [](std::size_t) { return 100.0; });
    const struct {
        std::vector<std::size_t> selection;
        double lag1;
    } cases[] = {{{0}, 1.0}, {{0, 1}, 0.5}, {{0, 0, 1}, 2.0 / 3.0}, {{1, 0, 0}, 2.0 / 3.0}, {{}, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.size());
        const auto msd = calculate_msd(positions, cells, c.selection, 0, 0.5);
        ASSERT_TRUE(msd);
        ASSERT_EQ(msd->x.size(), 6u);
        EXPECT_NEAR(msd->x[1], c.lag1, 1e-15);
        // Atom 0 moves 3 per lag-3 step, so lag 3 is 9 times lag 1.
        EXPECT_NEAR(msd->x[3], 9.0 * c.lag1, 1e-14);
        EXPECT_EQ(msd->time[3], 1.5);
    }
}

TEST(Msd, Errors) {
    const auto [positions, cells] = trajectory(
        3, 2,
        [](std::size_t t, std::size_t) {
            return Vec3{static_cast<double>(t), 0.0, 0.0};
        },
        box10);
    const std::vector<std::size_t> selection{1};
    // Zero frames is an error for MSD; rdf_test expects a valid zero result in the same situation.
    EXPECT_EQ(calculate_msd(F64Array({0, 2, 3}), F64Array({0, 3, 3}), selection, 0, 1.0).error().message(),
              "Trajectory has no frames");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::size_t frame;
        double edge;
        bool fails;
    } cases[] = {{0, 0.0, true}, {1, 1e-12, true}, {0, nan, true}, {1, -10.0, false}, {2, 0.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frame " << c.frame << " edge " << c.edge);
        F64Array broken = cells;
        broken(c.frame, 1, 1) = c.edge;
        const auto msd = calculate_msd(positions, broken, selection, 0, 1.0);
        if (c.fails) {
            EXPECT_EQ(msd.error().message(), "Cell matrix is singular");
            EXPECT_EQ(msd.error().kind(), ErrorKind::Value);
        } else {
            EXPECT_TRUE(msd);
        }
    }
}

TEST(Msd, MatchesThePlainSumsOnAnyWorkerCount) {
    std::mt19937_64 engine(7);
    std::uniform_real_distribution<double> uniform(0.0, 12.0);
    const std::size_t frames = 45, atoms = 300;
    const auto [positions, cells] = trajectory(
        frames, atoms,
        [&](std::size_t, std::size_t) {
            // Every atom lands uniformly in [0, 12) each frame, so many steps exceed half the box
            // and get unwrapped.
            return Vec3{uniform(engine), uniform(engine), uniform(engine)};
        },
        [](std::size_t) { return 12.0; });
    std::vector<std::size_t> selection;
    for (std::size_t i = 0; i < atoms; i += 2) selection.push_back(i);
    // Atom 4 is listed twice, so the reference must count that entry twice.
    selection.push_back(4);

    const auto u = unwrap_selection(positions, cells, selection);
    ASSERT_TRUE(u);
    const std::size_t n = selection.size();
    MsdResult expected;
    for (std::size_t l = 0; l < frames; ++l) {
        double s[3] = {0.0, 0.0, 0.0};
        for (std::size_t i = 0; l > 0 && i + l < frames; ++i)
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t c = 0; c < 3; ++c) {
                    // The unwrapped buffer is frame-major with 3 * n values per frame, addressed
                    // by selection entry k rather than atom index.
                    const double d = (*u)[(i + l) * 3 * n + 3 * k + c] - (*u)[i * 3 * n + 3 * k + c];
                    s[c] += d * d;
                }
        // Each lag l has n * (frames - l) origin-entry pairs. Lag 0 gets weight 0, so its sums are
        // never divided.
        const double w = l == 0 ? 0.0 : 1.0 / static_cast<double>(n * (frames - l));
        expected.time.push_back(static_cast<double>(l) * 0.25);
        expected.x.push_back(s[0] * w);
        expected.y.push_back(s[1] * w);
        expected.z.push_back(s[2] * w);
        // The total adds the already weighted x, y and z terms in that order, because the
        // comparison below is exact.
        expected.total.push_back(s[0] * w + s[1] * w + s[2] * w);
    }

    const auto many = calculate_msd(positions, cells, selection, 0, 0.25);
    ASSERT_TRUE(many);
    // Exact equality means the parallel result must round exactly like this serial loop.
    EXPECT_EQ(*many, expected);
    // For the rest of the scope TBB may use only one thread, and the single-threaded run must give
    // the same bits.
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    const auto single = calculate_msd(positions, cells, selection, 0, 0.25);
    ASSERT_TRUE(single);
    EXPECT_EQ(*single, expected);

    const MsdContext context{*u, frames, n, 0.25};
    std::vector<MsdRecord> some(7);
    // collect_msd_lags fills the seven records for lags 3 to 9, and each must equal the separately
    // computed msd_at_lag.
    collect_msd_lags(context, 3, some);
    for (std::size_t p = 0; p < some.size(); ++p) EXPECT_EQ(some[p], msd_at_lag(context, 3 + p));
}

}  // namespace
}  // namespace kuvo
