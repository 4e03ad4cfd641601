#include "core/builder/charges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kuvo {
namespace {

Atom atom(const char* element, float formal_charge = 0.0f) {
    return Atom{.res_name = "MOL", .element = element, .formal_charge = formal_charge};
}

// A long charged chain: -CH2-NH3(+)-...-COO(-)- units plus sodium ions, whose transfers do not
// cancel exactly in floating point.
Template charged_chain(std::size_t units) {
    Template t;
    auto add = [&](const char* element, float formal) {
        t.atoms.push_back(atom(element, formal));
        return t.atoms.size() - 1;
    };
    std::size_t previous = 0;
    for (std::size_t u = 0; u < units; ++u) {
        const auto c = add("C", 0.0f);
        const auto n = add("N", 1.0f);
        const auto o = add("O", -1.0f);
        const auto o2 = add("O", 0.0f);
        t.bonds.push_back({c, n, 1.0});
        t.bonds.push_back({c, o, 1.0});
        t.bonds.push_back({c, o2, 2.0});
        for (int h = 0; h < 3; ++h) t.bonds.push_back({n, add("H", 0.0f), 1.0});
        if (u > 0) t.bonds.push_back({previous, c, 1.0});
        previous = c;
        if (u % 3 == 0) add("Na", 1.0f);
    }
    return t;
}

TEST(AssignPartialCharges, SumEqualsTheTotalFormalCharge) {
    auto t = charged_chain(200);
    double formal = 0.0;
    for (const auto& a : t.atoms) formal += a.formal_charge;
    ASSERT_GT(formal, 10.0);
    ASSERT_TRUE(assign_partial_charges(t));
    double total = 0.0;
    for (const auto& a : t.atoms) total += a.charge;
    EXPECT_NEAR(total, formal, 1e-12);
    // Sodium has no parameters: it keeps +1 up to the (tiny) uniform shift.
    EXPECT_NEAR(t.atoms[7].charge, 1.0, 1e-12);
    EXPECT_EQ(t.atoms[7].element, "Na");
}

TEST(AssignPartialCharges, TemplateAndSystemAgreeAndOnlyChargesChange) {
    Template t;
    for (const char* e : {"c", "Cl", "H", "H", "H"}) t.atoms.push_back(atom(e));
    t.bonds = {{0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}, {0, 4, 1.0}};
    System s(Mat3{Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 10}});
    s.atoms = t.atoms;
    s.bonds = t.bonds;
    const Template before = t;

    ASSERT_TRUE(assign_partial_charges(t));
    ASSERT_TRUE(assign_partial_charges(s));
    EXPECT_EQ(s.atoms, t.atoms);
    // Lower-case "c" is carbon: chloromethane's chlorine is negative, its hydrogens positive.
    EXPECT_LT(t.atoms[1].charge, -0.1);
    EXPECT_GT(t.atoms[2].charge, 0.0);
    for (std::size_t a = 0; a < t.atoms.size(); ++a) {
        Atom expected = before.atoms[a];
        expected.charge = t.atoms[a].charge;
        EXPECT_EQ(t.atoms[a], expected);
    }
    EXPECT_EQ(t.bonds, before.bonds);
}

TEST(AssignPartialCharges, WithoutBondsChargesAreTheFormalCharges) {
    Template ions;
    ions.atoms = {atom("Na", 1.0f), atom("Cl", -1.0f), atom("R", 0.0f)};
    ASSERT_TRUE(assign_partial_charges(ions));
    EXPECT_EQ(ions.atoms[0].charge, 1.0);
    EXPECT_EQ(ions.atoms[1].charge, -1.0);
    EXPECT_EQ(ions.atoms[2].charge, 0.0);

    Template empty;
    ASSERT_TRUE(assign_partial_charges(empty));
    EXPECT_EQ(empty, Template{});
    System none(Mat3{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}});
    ASSERT_TRUE(assign_partial_charges(none));
    EXPECT_TRUE(none.atoms.empty());
}

}  // namespace
}  // namespace kuvo
