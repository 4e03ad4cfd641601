#include "vantgeo/optimizer.h"
#include "vantgeo/vantgeo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/rng.h"
#include "samples/vsepr_molecules.h"

namespace kuvo::vantgeo {
namespace {

using molecules::angle_deg;

constexpr VseprConfig kConfig{.max_iter = 1500, .step = 0.15};

TEST(StartPositions, JitterAndOriginFallback) {
    // Atom 1 sits away from the origin and only gets its jitter: 1337 mod 100 = 37, 7331 mod 100
    // = 31, 9973 mod 100 = 73. Atoms 0 and 2 sit at the origin and go onto the fallback curve.
    const std::vector<Atom> atoms{Atom{.element = "C"}, Atom{.element = "C", .pos = {1, 2, 3}}, Atom{.element = "C"}};
    const auto jittered = jittered_positions(atoms, 0);
    EXPECT_NEAR(jittered[1].x, 1 - 0.0013, 1e-15);
    EXPECT_NEAR(jittered[1].y, 2 - 0.0019, 1e-15);
    EXPECT_NEAR(jittered[1].z, 3 + 0.0023, 1e-15);
    EXPECT_EQ(jittered[0], (Vec3{-0.005, -0.005, -0.005}));

    // max_iter 0 writes the start positions and nothing else.
    std::vector<Atom> written = atoms;
    ASSERT_TRUE(optimize_geometry({.max_iter = 0, .step = 0.15}, written, std::vector<Bond>{{0, 1, 1.0}}));
    EXPECT_EQ(written[0].pos, (Vec3{1, 0, 1}));
    EXPECT_EQ(written[1].pos, jittered[1]);
    EXPECT_EQ(written[2].pos, (Vec3{std::cos(2.2), std::sin(2.6), std::cos(3.4)}));

    // The offset depends on the atom number alone, and stays below 0.005 Angstrom per axis even
    // where start + position would overflow a naive product.
    const std::vector<Atom> one{Atom{.element = "C", .pos = {5, 5, 5}}};
    const auto last = jittered_positions(one, std::numeric_limits<std::uint64_t>::max())[0];  // k mod 100 = 15
    EXPECT_NEAR(last.x, 5.0005, 1e-12);
    EXPECT_NEAR(last.y, 5.0015, 1e-12);
    EXPECT_NEAR(last.z, 5.0045, 1e-12);
    for (std::uint64_t k = 0; k < 300; ++k) {
        const Vec3 offset = jittered_positions(one, k)[0] - one[0].pos;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            EXPECT_GE(offset[axis], -0.005 - 1e-15);
            EXPECT_LT(offset[axis], 0.005);
        }
    }
}

TEST(OptimizeGeometry, EmptyAndSingleAtoms) {
    std::vector<Atom> none;
    ASSERT_TRUE(optimize_geometry(kConfig, none, {}));
    EXPECT_TRUE(none.empty());

    // A lone atom feels no force: it keeps its jittered (or fallback) start.
    std::vector<Atom> lone{Atom{.element = "Ar", .pos = {3, 0, 0}}};
    const auto start = start_positions(lone);
    ASSERT_TRUE(optimize_geometry(kConfig, lone, {}));
    EXPECT_EQ(lone[0].pos, start[0]);
}

double max_out_of_plane(const Template& t) {
    // The ring's normal from the Newell sum over its six carbons; every atom's distance from the
    // plane through the ring center.
    Vec3 center;
    for (std::size_t k = 0; k < 6; ++k) center += t.atoms[k].pos / 6.0;
    Vec3 normal;
    for (std::size_t k = 0; k < 6; ++k) normal += cross(t.atoms[k].pos - center, t.atoms[(k + 1) % 6].pos - center);
    normal = normal / norm(normal);
    double worst = 0.0;
    for (const auto& atom : t.atoms) worst = std::max(worst, std::fabs(dot(atom.pos - center, normal)));
    return worst;
}

TEST(OptimizeGeometry, BenzeneBecomesAPlanarHexagon) {
    // A nearly planar start must stay planar (a dihedral term that favours trans alone lets it
    // pucker), and a rough one must flatten.
    for (const double noise : {0.01, 0.4}) {
        for (std::uint64_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(testing::Message() << "noise " << noise << ", seed " << seed);
            rng::ScopedSeed fixed(seed);
            auto t = molecules::benzene_near_hexagon(noise);
            ASSERT_TRUE(optimize_geometry(kConfig, t.atoms, t.bonds));
            EXPECT_LT(max_out_of_plane(t), 0.05);
            for (std::size_t k = 0; k < 6; ++k) {
                EXPECT_NEAR(angle_deg(t, (k + 5) % 6, k, (k + 1) % 6), 120.0, 3.0);
                EXPECT_NEAR(norm(t.atoms[k].pos - t.atoms[(k + 1) % 6].pos), 1.3984, 0.1);  // 2 x 0.76 x 0.92
            }
        }
    }
}

TEST(OptimizeGeometry, MethaneBecomesTetrahedral) {
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        rng::ScopedSeed fixed(seed);
        auto t = molecules::methane();
        ASSERT_TRUE(optimize_geometry(kConfig, t.atoms, t.bonds));
        for (std::size_t a = 1; a <= 4; ++a) {
            EXPECT_NEAR(norm(t.atoms[a].pos - t.atoms[0].pos), 1.07, 0.05);
            for (std::size_t b = a + 1; b <= 4; ++b) EXPECT_NEAR(angle_deg(t, a, 0, b), 109.4712, 3.0);
        }
    }
}

TEST(OptimizeGeometry, SameInputGivesIdenticalPositions) {
    rng::ScopedSeed fixed(3);
    auto first = molecules::benzene();
    auto second = first;
    ASSERT_TRUE(optimize_geometry(kConfig, first.atoms, first.bonds));
    ASSERT_TRUE(optimize_geometry(kConfig, second.atoms, second.bonds));
    EXPECT_EQ(first, second);
}

// A 150-atom input: a zig-zag chain of 149 carbons and one more atom.
Template chain_with_stray(Vec3 stray, bool bonded) {
    Template t;
    for (std::size_t k = 0; k < 149; ++k) {
        t.atoms.push_back(Atom{.element = "C", .pos = {1.3 * static_cast<double>(k), k % 2 ? 0.8 : 0.0, 0.0}});
        if (k > 0) t.bonds.push_back({k - 1, k, 1.0});
    }
    t.atoms.push_back(Atom{.element = "O", .pos = stray});
    if (bonded) t.bonds.push_back({148, 149, 1.0});
    return t;
}

TEST(OptimizeGeometry, FarOrNonFiniteAtomDoesNotBlowUpTheGrid) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        Vec3 stray;
        bool bonded;
        bool chain_keeps_its_bonds;
    } cases[] = {
        {{1e6, 0, 0}, false, true},
        {{nan, 0, 0}, false, true},
        {{0, 0, inf}, false, true},
        // A NaN end atom moves nothing: every term it enters fails its length guard.
        {{nan, 0, 0}, true, true},
        // A far atom bonded to the chain drags it along; 1500 damped steps do not bring it back.
        {{1e6, 0, 0}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.bonded ? "bonded " : "unbonded ") << c.stray.x << " " << c.stray.z);
        auto t = chain_with_stray(c.stray, c.bonded);
        // The grid is rebuilt every step; a few hundred steps show whether any of them blows up.
        ASSERT_TRUE(optimize_geometry({.max_iter = 300, .step = 0.15}, t.atoms, t.bonds));
        for (std::size_t k = 0; k < 149; ++k) {
            ASSERT_TRUE(std::isfinite(t.atoms[k].pos.x + t.atoms[k].pos.y + t.atoms[k].pos.z)) << "atom " << k;
        }
        if (c.chain_keeps_its_bonds) {
            for (std::size_t k = 1; k < 149; ++k)
                EXPECT_NEAR(norm(t.atoms[k].pos - t.atoms[k - 1].pos), 1.52, 0.1) << "bond " << k;
        }
    }
}

}  // namespace
}  // namespace kuvo::vantgeo
