/*
 * Checks PbcCell minimum-image differences and wrapping for orthorhombic, triclinic and
 * non-periodic cells, including how an exact half-edge difference is treated. Random points then
 * show that the triclinic wrap lands in the unit fractional cell. They also show that wrap and
 * min_image move points only by whole lattice vectors.
 */
#include "ostrel/spatial/pbc_cell.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace kuvo::ostrel {
namespace {

const Mat3 kTilted{Vec3{12.0, 0.0, 0.0}, Vec3{7.5, 10.0, 0.0}, Vec3{-4.0, 6.0, 9.0}};

TEST(PbcCell, OrthorhombicMinimumImageShiftsOnceBeyondHalfTheEdge) {
    const PbcCell cell = PbcCell::orthorhombic({10, 10, 10});
    // At exactly half the edge nothing moves (5 stays 5). Past it one edge is subtracted (6 gives
    // -4), and only once: 26 gives 16, not 6.
    const struct { double d, expected; } cases[] = {{6, -4}, {-6, 4}, {5, 5}, {-5, -5}, {4.9, 4.9}, {26, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_DOUBLE_EQ(cell.min_image({c.d, 0, 0}, {0, 0, 0}).x, c.expected);
    }
}

TEST(PbcCell, TriclinicMinimumImageRoundsHalvesAwayFromZero) {
    const PbcCell cell = PbcCell::triclinic({Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 10}});
    // The same cube given as triclinic maps 5 to -5, unlike the orthorhombic case, because a
    // fractional 0.5 rounds away from zero.
    EXPECT_NEAR(cell.min_image({5, 0, 0}, {0, 0, 0}).x, -5.0, 1e-12);
    EXPECT_NEAR(cell.min_image({-5, 0, 0}, {0, 0, 0}).x, 5.0, 1e-12);
}

TEST(PbcCell, WrapFollowsTheRemainderRules) {
    const PbcCell box = PbcCell::orthorhombic({10, 10, 10});
    // Wrapped coordinates fall in [0, 10): -0.5 gives 9.5, 10 gives 0 and 25 gives 5.
    EXPECT_DOUBLE_EQ(box.wrap({-0.5, 10.0, 25.0}).x, 9.5);
    EXPECT_DOUBLE_EQ(box.wrap({-0.5, 10.0, 25.0}).y, 0.0);
    EXPECT_DOUBLE_EQ(box.wrap({-0.5, 10.0, 25.0}).z, 5.0);
    const Vec3 far{1e6, -3e5, 42.0};
    EXPECT_EQ(PbcCell::none().wrap(far), far);
    const Vec3 offset{1, 2, 3};
    EXPECT_EQ(PbcCell::none().min_image(far, offset), far - offset);
}

TEST(PbcCell, TriclinicInverseAndWrapAgreeWithTheLattice) {
    const PbcCell cell = PbcCell::triclinic(kTilted);
    for (std::size_t r = 0; r < 3; ++r) {
        // Each lattice row times inverse must give the matching unit row, so inverse is the
        // inverse of the row-vector cell matrix.
        const Vec3 row = cell.matrix[r] * cell.inverse;
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(row[c], r == c ? 1.0 : 0.0, 1e-14);
    }
    std::mt19937_64 engine(7);
    std::uniform_real_distribution<double> coordinate(-40.0, 40.0);
    for (int k = 0; k < 200; ++k) {
        const Vec3 p{coordinate(engine), coordinate(engine), coordinate(engine)};
        const Vec3 wrapped = cell.wrap(p);
        const Vec3 f = wrapped * cell.inverse;
        const Vec3 shift = (p - wrapped) * cell.inverse;
        for (std::size_t a = 0; a < 3; ++a) {
            EXPECT_GE(f[a], -1e-12);
            EXPECT_LE(f[a], 1.0 + 1e-12);
            EXPECT_NEAR(shift[a], std::round(shift[a]), 1e-9);  // moved by whole lattice vectors
        }
        // The minimum image is a lattice translate of the plain difference, no longer than it.
        const Vec3 q{coordinate(engine), coordinate(engine), coordinate(engine)};
        const Vec3 d = cell.min_image(p, q);
        const Vec3 lattice_shift = (p - q - d) * cell.inverse;
        for (std::size_t a = 0; a < 3; ++a) EXPECT_NEAR(lattice_shift[a], std::round(lattice_shift[a]), 1e-9);
        for (std::size_t a = 0; a < 3; ++a) EXPECT_LE(std::abs((d * cell.inverse)[a]), 0.5 + 1e-12);
    }
}

}  // namespace
}  // namespace kuvo::ostrel
