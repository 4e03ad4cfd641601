// The six energy terms: published values, clamps, degenerate cases, and forces against a central
// finite difference of the energy for the terms whose force is its gradient.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <tuple>
#include <vector>

#include "ostrel/forcefield/angle_bend.h"
#include "ostrel/forcefield/bond_stretch.h"
#include "ostrel/forcefield/electrostatics.h"
#include "ostrel/forcefield/planarity.h"
#include "ostrel/forcefield/torsion.h"
#include "ostrel/forcefield/van_der_waals.h"

namespace kuvo::ostrel {
namespace {

const UffParams* row(const char* label) { return find_uff_row(label); }

// A term as a function of its atoms' positions.
using Term = std::function<std::optional<TermResult>(const std::vector<Vec3>&)>;

// Every force equals minus the central finite difference of the energy.
void expect_forces_are_the_gradient(const Term& term, std::vector<Vec3> positions, double tolerance) {
    const auto result = term(positions);
    ASSERT_TRUE(result);
    const double h = 1e-6;
    for (std::size_t a = 0; a < positions.size(); ++a)
        for (std::size_t k = 0; k < 3; ++k) {
            auto plus = positions, minus = positions;
            plus[a][k] += h;
            minus[a][k] -= h;
            const double derivative = (term(plus)->energy - term(minus)->energy) / (2 * h);
            EXPECT_NEAR(result->forces[a][k], -derivative, tolerance) << "atom " << a << " axis " << k;
        }
}

Vec3 sum(const TermResult& r) { return r.forces[0] + r.forces[1] + r.forces[2] + r.forces[3]; }

constexpr double kRad = std::numbers::pi / 180.0;

TEST(BondStretch, RestLengthsAndForceConstantsMatchThePublishedForms) {
    EXPECT_NEAR(bond_rest_length(*row("C_3"), *row("C_3"), 1.0f), 1.514, 1e-12);
    EXPECT_NEAR(bond_force_constant(*row("C_3"), *row("C_3"), 1.514), 664.12 * 1.912 * 1.912 / std::pow(1.514, 3),
                1e-9);
    EXPECT_NEAR(bond_force_constant(*row("C_3"), *row("C_3"), 1.514), 699.59, 0.01);
    EXPECT_NEAR(bond_rest_length(*row("C_3"), *row("H_"), 1.0f), 1.1094, 1e-4);
    EXPECT_NEAR(bond_rest_length(*row("C_R"), *row("C_R"), 1.5f), 1.3793, 1e-4);
    EXPECT_EQ(bond_rest_length(*row("C_3"), *row("C_3"), 0.5f), 1.514);  // no correction below order 1
}

TEST(BondStretch, ClampsTheForceButNotTheEnergy) {
    const double r0 = 1.514, k = bond_force_constant(*row("C_3"), *row("C_3"), r0);
    const auto far = bond_stretch(row("C_3"), row("C_3"), 1.0f, {r0 + 5.0, 0, 0});
    ASSERT_TRUE(far);
    EXPECT_NEAR(far->energy, 0.5 * k * 25.0, 1e-9);
    EXPECT_DOUBLE_EQ(far->forces[0].x, -1000.0);
    EXPECT_DOUBLE_EQ(far->forces[1].x, 1000.0);
    EXPECT_FALSE(bond_stretch(row("C_3"), row("C_3"), 1.0f, {1e-7, 0, 0}));
    EXPECT_FALSE(bond_stretch(row("C_3"), nullptr, 1.0f, {1.5, 0, 0}));
    expect_forces_are_the_gradient(
        [](const std::vector<Vec3>& p) { return bond_stretch(row("C_3"), row("O_3"), 1.0f, p[0] - p[1]); },
        {{0.1, 0.2, -0.1}, {1.2, 0.9, 0.4}}, 1e-5);
}

TEST(AngleBend, ForcesAreTheGradientAlsoForUnequalArms) {
    const struct {
        const char *a, *b, *c;
        std::vector<Vec3> positions;  // a, center b, c
    } cases[] = {
        {"H_", "C_3", "H_", {{1.1, 0, 0}, {0, 0, 0}, {-0.3, 1.4, 0.2}}},
        {"C_3", "O_3", "H_", {{1.4, 0.1, 0}, {0, 0, 0}, {-0.2, 0.9, 0.3}}},
        {"C_R", "C_R", "C_R", {{1.4, 0, 0}, {0, 0, 0}, {-0.5, 1.3, -0.1}}},
        {"C_3", "C_1", "N_1", {{1.4, 0.2, 0}, {0, 0, 0}, {-1.1, 0.3, 0.1}}},  // linear center
        // Nearly and exactly straight bends of a tetrahedral center (179.9, 179.999 and 180
        // degrees) and of a linear one: the force fades with the sine, no 1/sin blows it up.
        {"C_3", "C_3", "H_", {{1.5, 0, 0}, {0, 0, 0}, {-1.1, 1.1 * std::tan(0.1 * kRad), 0}}},
        {"C_3", "C_3", "H_", {{1.5, 0, 0}, {0, 0, 0}, {-1.1, 0, 1.1 * std::tan(0.001 * kRad)}}},
        {"C_3", "C_3", "C_3", {{1.5, 0, 0}, {0, 0, 0}, {-1.5, 0, 0}}},
        {"C_3", "C_1", "C_3", {{1.5, 0, 0}, {0, 0, 0}, {-1.5, 1.5 * std::tan(0.1 * kRad), 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b);
        const Term term = [&c](const std::vector<Vec3>& p) {
            return angle_bend(row(c.a), row(c.b), row(c.c), p[0] - p[1], p[2] - p[1]);
        };
        expect_forces_are_the_gradient(term, c.positions, 1e-5);
        EXPECT_NEAR(norm(sum(*term(c.positions))), 0.0, 1e-9);
    }
}

TEST(AngleBend, IsZeroAtTheNaturalAngleAndForStraightLinearCenters) {
    const double t0 = row("C_3")->theta0 * std::numbers::pi / 180.0;
    const auto natural = angle_bend(row("H_"), row("C_3"), row("H_"), {1, 0, 0}, {std::cos(t0), std::sin(t0), 0});
    ASSERT_TRUE(natural);
    EXPECT_NEAR(natural->energy, 0.0, 1e-12);
    for (const char* center : {"C_1", "N_1", "H_"}) {
        const auto straight = angle_bend(row("C_3"), row(center), row("C_3"), {1.2, 0, 0}, {-1.5, 0, 0});
        ASSERT_TRUE(straight);
        EXPECT_NEAR(straight->energy, 0.0, 1e-12) << center;
    }
    EXPECT_FALSE(angle_bend(row("H_"), row("C_3"), row("H_"), {0, 0, 0}, {1, 0, 0}));
    EXPECT_FALSE(angle_bend(row("H_"), row("Unknown"), row("H_"), {1, 0, 0}, {0, 1, 0}));
}

TEST(AngleBend, ClampsEndForcesPerComponentAndBalancesTheCenter) {
    // Arms of a thousandth of an Angstrom make the unclamped end forces some 10^5 kcal/mol/Angstrom.
    const auto term = angle_bend(row("H_"), row("C_3"), row("H_"), {1e-3, 0, 0}, {2e-4, 1e-3, 3e-4});
    ASSERT_TRUE(term);
    for (const std::size_t atom : {0u, 2u})
        for (std::size_t k = 0; k < 3; ++k) EXPECT_LE(std::abs(term->forces[atom][k]), 2000.0);
    EXPECT_DOUBLE_EQ(term->forces[0].y, -2000.0);
    EXPECT_DOUBLE_EQ(term->forces[2].x, -2000.0);
    EXPECT_EQ(term->forces[1], -(term->forces[0] + term->forces[2]));
}

// Positions a, b, c, d with dihedral angle phi about the b-c axis.
std::vector<Vec3> dihedral(double phi_deg) {
    const double phi = phi_deg * std::numbers::pi / 180.0;
    return {{1.0, 1.0, 0.0}, {0, 0, 0}, {0, 0, 1.5}, Vec3{std::cos(phi), std::sin(phi), 0} + Vec3{0, 0, 1.5}};
}

std::optional<TermResult> torsion_at(const std::vector<Vec3>& p, const char* b, const char* c, float order,
                                     std::size_t torsion_count = 1) {
    return torsion_term(p[1] - p[0], p[2] - p[1], p[3] - p[2], row(b), row(c), order, torsion_count);
}

TEST(Torsion, SpThreeBarrierAndZeroThroughSpTwoAtoms) {
    // dihedral(45) puts d in the direction of a: eclipsed.
    const auto eclipsed = torsion_at(dihedral(45), "C_3", "C_3", 1.0f);
    const auto anti = torsion_at(dihedral(225), "C_3", "C_3", 1.0f);
    ASSERT_TRUE(eclipsed && anti);
    EXPECT_NEAR(eclipsed->energy, 2.119, 1e-9);
    EXPECT_NEAR(anti->energy, 0.0, 1e-9);
    // Ethane's nine torsions share the barrier, so that all of them eclipsed add up to one.
    EXPECT_NEAR(torsion_at(dihedral(45), "C_3", "C_3", 1.0f, 9)->energy, 2.119 / 9, 1e-12);
    EXPECT_FALSE(torsion_at(dihedral(45), "C_3", "C_3", 1.0f, 0));
    for (const char* sp2 : {"C_R", "C_2"}) EXPECT_EQ(torsion_at(dihedral(45), "C_3", sp2, 1.0f)->energy, 0.0);
    // A double central bond: periodicity 2 and a barrier 5.18 times larger (maximum at 90 degrees).
    const auto perpendicular = torsion_at(dihedral(135), "C_3", "C_3", 2.0f);
    EXPECT_NEAR(perpendicular->energy, 2.119 * 5.18, 1e-9);
    EXPECT_NEAR(torsion_at(dihedral(45), "C_3", "C_3", 2.0f)->energy, 0.0, 1e-9);
    // Collinear a-b-c.
    EXPECT_FALSE(torsion_term({0, 0, 1}, {0, 0, 1}, {1, 0, 0}, row("C_3"), row("C_3"), 1.0f, 1));
}

TEST(Torsion, DoubleAndAromaticBondsBetweenSpTwoAtomsKeepThemPlanar) {
    // 5 sqrt(U_b U_c) (1 + 4.18 ln order), U 2.0 up to oxygen and 1.25 for sulfur; periodicity 2,
    // so cis and trans are both minima and the perpendicular twist is the maximum. The four
    // torsions about an ethylene or a ring bond share it.
    struct Case {
        const char *b, *c;
        float order;
        double barrier;
    };
    const double aromatic = 1 + 4.18 * std::log(1.5), ethylenic = 1 + 4.18 * std::log(2.0);
    for (const Case& k : {Case{"C_2", "C_2", 2.0f, 10 * ethylenic}, Case{"C_R", "C_R", 1.5f, 10 * aromatic},
                          Case{"N_2", "C_R", 2.0f, 10 * ethylenic}, Case{"O_R", "B_2", 1.5f, 10 * aromatic},
                          Case{"C_R", "S_R", 1.5f, 5 * std::sqrt(2.5) * aromatic}, Case{"C_R", "C_R", 1.0f, 0.0},
                          Case{"C_R", "C_3", 2.0f, 0.0}}) {
        SCOPED_TRACE(testing::Message() << k.b << "-" << k.c << " order " << k.order);
        EXPECT_NEAR(torsion_at(dihedral(135), k.b, k.c, k.order)->energy, k.barrier, 1e-9);
        EXPECT_NEAR(torsion_at(dihedral(105), k.b, k.c, k.order)->energy, k.barrier * 0.75, 1e-9);
        EXPECT_NEAR(torsion_at(dihedral(45), k.b, k.c, k.order)->energy, 0.0, 1e-9);
        EXPECT_NEAR(torsion_at(dihedral(225), k.b, k.c, k.order)->energy, 0.0, 1e-9);
        EXPECT_NEAR(torsion_at(dihedral(135), k.b, k.c, k.order, 4)->energy, k.barrier / 4, 1e-9);
    }
}

TEST(Torsion, ForcesSumToZeroAndAreTheGradient) {
    for (const double phi : {20.0, 75.0, 140.0, 200.0, 300.0}) {
        for (const auto& [b, c, order] : {std::tuple{"C_3", "N_3", 1.0f}, std::tuple{"C_3", "N_3", 2.0f},
                                          std::tuple{"C_R", "N_R", 1.5f}, std::tuple{"S_2", "C_2", 2.0f}}) {
            SCOPED_TRACE(testing::Message() << "phi " << phi << " " << b << "-" << c << " order " << order);
            auto positions = dihedral(phi);
            positions[0] += Vec3{0.1, -0.2, 0.3};  // break the symmetry of the test geometry
            const Term term = [&](const std::vector<Vec3>& p) { return torsion_at(p, b, c, order, 6); };
            expect_forces_are_the_gradient(term, positions, 1e-5);
            EXPECT_NEAR(norm(sum(*term(positions))), 0.0, 1e-9);
        }
    }
}

// a-b-c-d with bond angles theta_b (a-b-c) and theta_c (b-c-d) and dihedral phi, in degrees.
std::vector<Vec3> bent_dihedral(double theta_b, double theta_c, double phi) {
    const Vec3 b{0, 0, 0}, c{0, 0, 1.5};
    const Vec3 a = b + Vec3{std::sin(theta_b * kRad), 0, std::cos(theta_b * kRad)} * 1.1;
    const Vec3 d = c + Vec3{std::sin(theta_c * kRad) * std::cos(phi * kRad),
                            std::sin(theta_c * kRad) * std::sin(phi * kRad), -std::cos(theta_c * kRad)} *
                           1.2;
    return {a, b, c, d};
}

TEST(Torsion, CountsTheTorsionsAboutABond) {
    using List = std::vector<std::size_t>;
    // Ethane's C0-C1 with three hydrogens each; cyclopropane's C0-C1, whose common neighbor C2
    // closes no torsion with itself; a bond to a terminal atom.
    EXPECT_EQ(torsions_about_bond(0, 1, List{1, 2, 3, 4}, List{0, 5, 6, 7}), 9u);
    EXPECT_EQ(torsions_about_bond(0, 1, List{1, 2, 3, 4}, List{0, 2, 5, 6}), 8u);
    EXPECT_EQ(torsions_about_bond(0, 1, List{1, 2, 3, 4}, List{0}), 0u);
}

// Near a straight bond angle the dihedral's forces grow as 1/sin of the angle; up to there they
// stay the gradient, and an angle of exactly 180 degrees gives nothing.
TEST(Torsion, ForcesAreTheGradientAsABondAngleStraightens) {
    const double V = 2.119;
    for (const double theta : {110.0, 150.0, 170.0, 179.0, 179.9}) {
        for (const bool at_b : {true, false}) {
            SCOPED_TRACE(testing::Message() << "angle " << theta << (at_b ? " at b" : " at c"));
            const auto positions = at_b ? bent_dihedral(theta, 110.0, 20.0) : bent_dihedral(110.0, theta, 20.0);
            const Term term = [](const std::vector<Vec3>& p) { return torsion_at(p, "C_3", "C_3", 1.0f); };
            const TermResult result = *term(positions);
            // Tolerance relative to the largest force, which grows towards the line.
            double largest = 0.0;
            for (const Vec3& f : result.forces) largest = std::max(largest, norm(f));
            expect_forces_are_the_gradient(term, positions, 1e-5 * std::max(1.0, largest));
            EXPECT_NEAR(norm(sum(result)), 0.0, 1e-9 * std::max(1.0, largest));
            EXPECT_NEAR(result.energy, V / 2 * (1 + std::cos(60.0 * kRad)), 1e-9);
        }
    }
    EXPECT_FALSE(torsion_at(bent_dihedral(180.0, 110.0, 20.0), "C_3", "C_3", 1.0f));
}

TEST(Planarity, PushesTheCenterTowardsItsNeighborsPlane) {
    const Vec3 center{0, 0, 0.1}, q1{1.4, 0, 0}, q2{-0.7, 1.2, 0}, q3{-0.7, -1.2, 0};
    const auto bent = planarity_term(q1 - center, q2 - q1, q3 - q1);
    ASSERT_TRUE(bent);
    EXPECT_NEAR(bent->energy, 0.2, 1e-12);
    EXPECT_NEAR(bent->forces[0].z, -4.0, 1e-12);  // towards the plane
    // Above the neighbors' centroid each neighbor takes a third of the push back.
    for (std::size_t k = 1; k < 4; ++k) EXPECT_NEAR(bent->forces[k].z, 4.0 / 3.0, 1e-12);
    EXPECT_NEAR(norm(sum(*bent)), 0.0, 1e-12);
    const Vec3 flat{0, 0, 0};
    EXPECT_NEAR(planarity_term(q1 - flat, q2 - q1, q3 - q1)->energy, 0.0, 1e-15);
    EXPECT_FALSE(planarity_term(q1, {1, 0, 0}, {2, 0, 0}));
    EXPECT_TRUE(is_planar_center("N_R"));
    EXPECT_FALSE(is_planar_center("C_3"));
}

TEST(Planarity, ForcesAreTheGradientAlsoOffTheNeighborsCentroid) {
    const Term term = [](const std::vector<Vec3>& p) { return planarity_term(p[1] - p[0], p[2] - p[1], p[3] - p[1]); };
    // Center, then its neighbors: above a skewed triangle, and beside one whose plane is tilted.
    for (const std::vector<Vec3>& positions :
         {std::vector<Vec3>{{0.2, -0.1, 0.3}, {1.4, 0, 0}, {-0.6, 1.3, 0.1}, {-0.9, -1.1, -0.2}},
          std::vector<Vec3>{{1.1, 0.4, -0.5}, {1.3, 0.2, 0.4}, {-0.7, 1.2, 0}, {-0.5, -1.3, 0.3}}}) {
        expect_forces_are_the_gradient(term, positions, 1e-5);
        EXPECT_NEAR(norm(sum(*term(positions))), 0.0, 1e-9);
    }
}

TEST(VanDerWaals, WellDepthAtTheContactDistanceAndSwitchedOffAtTheCutoff) {
    const double x = std::sqrt(3.851 * 3.5), D = std::sqrt(0.105 * 0.06);
    const auto at_contact = vdw_pair({x, 0, 0}, row("C_3"), row("O_3"), 36.0, 1.0);
    ASSERT_TRUE(at_contact);
    EXPECT_NEAR(at_contact->energy, -D, 1e-12);
    EXPECT_NEAR(vdw_pair({x, 0, 0}, row("C_3"), row("O_3"), 36.0, 0.5)->energy, -0.5 * D, 1e-12);
    EXPECT_NEAR(vdw_pair({5.9999999, 0, 0}, row("C_3"), row("O_3"), 36.0, 1.0)->energy, 0.0, 1e-12);
    EXPECT_FALSE(vdw_pair({6.0, 0, 0}, row("C_3"), row("O_3"), 36.0, 1.0));
    EXPECT_FALSE(vdw_pair({0, 0, 0}, row("C_3"), row("O_3"), 36.0, 1.0));
    EXPECT_FALSE(vdw_pair({3, 0, 0}, row("C_3"), row("Unknown"), 36.0, 1.0));
    // Below 0.1 x the pair is evaluated at 0.1 x; the repulsive force is clamped.
    const auto close = vdw_pair({0.1 * x * 0.5, 0, 0}, row("C_3"), row("O_3"), 36.0, 1.0);
    const auto at_floor = vdw_pair({0.1 * x, 0, 0}, row("C_3"), row("O_3"), 36.0, 1.0);
    EXPECT_EQ(close->energy, at_floor->energy);
    EXPECT_DOUBLE_EQ(close->forces[0].x, 10000.0);
    // The attraction is clamped much harder: the dummy's deep well pulls with some 33000 at 0.45.
    const auto deep_well = vdw_pair({0.45, 0, 0}, row("Du"), row("Du"), 36.0, 1.0);
    ASSERT_TRUE(deep_well);
    EXPECT_DOUBLE_EQ(deep_well->forces[0].x, -500.0);
    EXPECT_DOUBLE_EQ(deep_well->forces[1].x, 500.0);
    // Inside and across the switching zone the force is the gradient of the energy.
    for (const double r : {3.3, 4.2, 5.5, 5.8}) {
        SCOPED_TRACE(r);
        expect_forces_are_the_gradient(
            [](const std::vector<Vec3>& p) { return vdw_pair(p[0] - p[1], row("C_3"), row("O_3"), 36.0, 1.0); },
            {{r * 0.6, r * 0.8, 0}, {0, 0, 0}}, 1e-6);
    }
}

TEST(Electrostatics, HalfTheDampedShiftedPairEnergy) {
    EXPECT_FALSE(coulomb_dsf({3, 0, 0}, 0.0, 1.0, 6.0, 0.5));
    EXPECT_FALSE(coulomb_dsf({3, 0, 0}, 1.0, 1.0, 2.9, 0.5));
    const double alpha = 0.35, r = 3.0, rc = 6.0;
    const double expected = 0.5 * 332.0637 * -1.0 * (std::erfc(alpha * r) / r - std::erfc(alpha * rc) / rc);
    const auto pair = coulomb_dsf({0, r, 0}, 1.0, -1.0, rc, 0.5);
    ASSERT_TRUE(pair);
    EXPECT_NEAR(pair->energy, expected, 1e-6 * std::abs(expected));
    EXPECT_LT(pair->forces[0].y, 0.0);  // opposite charges attract
    EXPECT_EQ(pair->forces[1], -pair->forces[0]);
    EXPECT_DOUBLE_EQ(coulomb_dsf({0, 0.01, 0}, 5.0, 5.0, rc, 0.5)->forces[0].y, 1000.0);
    for (const double x : {-1.5, -0.2, 0.0, 0.4, 1.1, 2.5, 4.0})
        EXPECT_NEAR(erfc_approx(x), std::erfc(x), 1.2e-7 * std::erfc(x)) << x;
}

TEST(Electrostatics, ForceIsTheEnergyGradientShiftedToVanishAtTheCutoff) {
    const double rc = 6.0, h = 1e-6;
    const auto radial_force = [rc](double r) { return coulomb_dsf({r, 0, 0}, 0.8, -0.6, rc, 0.5)->forces[0].x; };
    const auto slope = [rc, h](double r) {
        return (coulomb_dsf({r + h, 0, 0}, 0.8, -0.6, rc, 0.5)->energy -
                coulomb_dsf({r - h, 0, 0}, 0.8, -0.6, rc, 0.5)->energy) /
               (2 * h);
    };
    EXPECT_NEAR(radial_force(rc - 1e-9), 0.0, 1e-8);
    // F(r) = -E'(r) + E'(rc), up to the erfc fit's error: the energy uses the fit, the force the
    // exact derivative of erfc.
    const double shift = slope(rc - 2 * h);
    for (const double r : {1.5, 2.8, 4.0, 5.5}) {
        SCOPED_TRACE(r);
        EXPECT_NEAR(radial_force(r), -slope(r) + shift, 1e-6 * (1 + std::abs(radial_force(r))));
    }
}

}  // namespace
}  // namespace kuvo::ostrel
