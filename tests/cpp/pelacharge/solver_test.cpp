#include "pelacharge/pelacharge.h"

#include <gtest/gtest.h>

#include <vector>

namespace kuvo::pelacharge {
namespace {

constexpr GasteigerConfig kOneSweep{.max_iter = 1, .damping = 0.5};
constexpr GasteigerConfig kSixSweeps{.max_iter = 6, .damping = 0.5};

// H: a + b + c = 7.17 + 6.24 - 0.56 = 12.85, the divisor whenever hydrogen is the giving end.
constexpr double kHydrogenChiPlus1 = 12.85;

TEST(GasteigerCharges, FirstSweepMatchesHandValues) {
    // HCl: chi(H) = 7.17, chi(Cl) = 10.18, so H gives (10.18 - 7.17) / 12.85.
    const std::vector<ChargeAtom> hcl{{1, 0.0}, {17, 0.0}};
    const auto q = *compute_gasteiger_charges(kOneSweep, hcl, std::vector<ChargeBond>{{0, 1}});
    EXPECT_DOUBLE_EQ(q[0], 3.01 / kHydrogenChiPlus1);
    EXPECT_DOUBLE_EQ(q[1], -3.01 / kHydrogenChiPlus1);

    // A bond listed twice transfers twice: both use the charges from the start of the sweep.
    const auto twice = *compute_gasteiger_charges(kOneSweep, hcl, std::vector<ChargeBond>{{0, 1}, {1, 0}});
    EXPECT_DOUBLE_EQ(twice[0], 2 * 3.01 / kHydrogenChiPlus1);

    // The hybridisation counts listed bonds only, a bond to itself once: CH3 with a bond from the
    // carbon to itself is Sp3 (chi 7.98), plain CH3 is Sp2 (chi 8.79).
    const std::vector<ChargeAtom> ch3{{6, 0.0}, {1, 0.0}, {1, 0.0}, {1, 0.0}};
    const std::vector<ChargeBond> three{{0, 1}, {0, 2}, {0, 3}};
    std::vector<ChargeBond> looped = three;
    looped.push_back({0, 0});
    EXPECT_DOUBLE_EQ((*compute_gasteiger_charges(kOneSweep, ch3, looped))[1], (7.98 - 7.17) / kHydrogenChiPlus1);
    EXPECT_DOUBLE_EQ((*compute_gasteiger_charges(kOneSweep, ch3, three))[1], (8.79 - 7.17) / kHydrogenChiPlus1);
}

TEST(GasteigerCharges, SixDampedSweepsMatchReferenceValues) {
    // Reference values from an independent double-precision evaluation of the six sweeps.
    const auto hcl = *compute_gasteiger_charges(kSixSweeps, std::vector<ChargeAtom>{{1, 0.0}, {17, 0.0}},
                                                std::vector<ChargeBond>{{0, 1}});
    EXPECT_NEAR(hcl[0], 0.21353944335337433, 1e-15);
    EXPECT_NEAR(hcl[1], -0.21353944335337433, 1e-15);

    // Methane: four equal positive hydrogens, the carbon the negative sum.
    const std::vector<ChargeAtom> ch4{{6, 0.0}, {1, 0.0}, {1, 0.0}, {1, 0.0}, {1, 0.0}};
    const auto q = *compute_gasteiger_charges(kSixSweeps, ch4, std::vector<ChargeBond>{{0, 1}, {0, 2}, {0, 3}, {0, 4}});
    for (std::size_t h = 1; h <= 4; ++h) EXPECT_NEAR(q[h], 0.01890082364667265, 1e-15);
    EXPECT_NEAR(q[0], -4 * q[1], 1e-15);
}

TEST(GasteigerCharges, AtomsThatMoveNothingKeepTheirFormalCharge) {
    const struct {
        const char* what;
        std::vector<ChargeAtom> atoms;
        std::vector<ChargeBond> bonds;
        GasteigerConfig config;
    } cases[] = {
        {"no bonds", {{6, 1.0}, {8, -1.0}}, {}, kSixSweeps},
        {"no sweeps", {{1, 0.0}, {17, 0.0}}, {{0, 1}}, {.max_iter = 0, .damping = 0.5}},
        {"H-H", {{1, 0.0}, {1, 0.0}}, {{0, 1}}, kSixSweeps},
        {"sodium has no parameters", {{11, 1.0}, {17, -1.0}}, {{0, 1}}, kSixSweeps},
        {"unknown element", {{0, 0.0}, {9, 0.0}}, {{0, 1}}, kSixSweeps},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto q = *compute_gasteiger_charges(c.config, c.atoms, c.bonds);
        ASSERT_EQ(q.size(), c.atoms.size());
        for (std::size_t a = 0; a < q.size(); ++a) EXPECT_EQ(q[a], c.atoms[a].formal_charge);
    }
}

TEST(GasteigerCharges, RefusesABondNamingAMissingAtom) {
    const auto q = compute_gasteiger_charges(kSixSweeps, std::vector<ChargeAtom>{{1, 0.0}, {9, 0.0}},
                                             std::vector<ChargeBond>{{0, 1}, {5, 1}});
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().kind(), ErrorKind::Value);
    EXPECT_EQ(q.error().message(), "Bond atom index out of range: bond 1 (5, 1) with 2 atoms");
}

TEST(GasteigerCharges, HybridisationFollowsTheDegreeAndSelectsTheTableRow) {
    const struct {
        std::uint64_t z, degree;
        Hybridization expected;
    } cases[] = {
        {6, 4, Hybridization::Sp3},    {6, 5, Hybridization::Sp3},    {6, 3, Hybridization::Sp2},
        {6, 2, Hybridization::Sp},     {6, 0, Hybridization::Sp},     {7, 3, Hybridization::Sp3},
        {7, 2, Hybridization::Sp2},    {7, 1, Hybridization::Sp},     {8, 2, Hybridization::Sp3},
        {8, 1, Hybridization::Sp2},    {16, 2, Hybridization::Sp3},   {16, 0, Hybridization::Sp2},
        {15, 0, Hybridization::Sp3},   {15, 5, Hybridization::Sp3},   {1, 1, Hybridization::Other},
        {17, 1, Hybridization::Other}, {11, 0, Hybridization::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.z << " with " << c.degree << " bonds");
        EXPECT_EQ(hybridization(c.z, c.degree), c.expected);
    }
    // Carbonyl oxygen, hydroxyl oxygen, nitrile nitrogen; rows marked "any" serve every class.
    EXPECT_EQ(gasteiger_params(8, hybridization(8, 1)), (GasteigerParams{17.07, 13.79, 0.47}));
    EXPECT_EQ(gasteiger_params(8, hybridization(8, 2)), (GasteigerParams{14.12, 12.92, 1.39}));
    EXPECT_EQ(gasteiger_params(7, hybridization(7, 1)), (GasteigerParams{15.68, 11.70, -0.27}));
    EXPECT_EQ(gasteiger_params(9, Hybridization::Sp), (GasteigerParams{14.66, 13.85, 2.31}));
    EXPECT_FALSE(gasteiger_params(8, Hybridization::Sp));
    EXPECT_TRUE(gasteiger_params(15, Hybridization::Other));
    EXPECT_FALSE(gasteiger_params(11, Hybridization::Other));
    EXPECT_FALSE(gasteiger_params(0, Hybridization::Sp3));
}

}  // namespace
}  // namespace kuvo::pelacharge
