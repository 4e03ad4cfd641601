#include "core/builder/smiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/rng.h"

namespace kuvo {
namespace {

Template build(const std::string& text) {
    auto t = smiles_to_template(text);
    if (!t) {
        ADD_FAILURE() << text << ": " << t.error().message();
        return {};
    }
    return *t;
}

TEST(SmilesToTemplate, ElementsHydrogensChargesAndBondOrders) {
    const struct {
        const char* text;
        std::vector<const char*> heavy;  // elements of the SMILES atoms
        std::vector<int> hydrogens;      // added per SMILES atom
        std::vector<float> formal;       // per SMILES atom
        std::vector<double> orders;      // of the SMILES bonds, in the template's order
    } cases[] = {
        {"C", {"C"}, {4}, {0}, {}},
        {"c1ccccc1",
         {"C", "C", "C", "C", "C", "C"},
         {1, 1, 1, 1, 1, 1},
         {0, 0, 0, 0, 0, 0},
         {1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {"C=O", {"C", "O"}, {2, 0}, {0, 0}, {2.0}},
        {"[NH4+]", {"N"}, {4}, {1}, {}},
        {"[N+](C)(C)(C)C", {"N", "C", "C", "C", "C"}, {0, 3, 3, 3, 3}, {1, 0, 0, 0, 0}, {1, 1, 1, 1}},
        {"[O-]C", {"O", "C"}, {0, 3}, {-1, 0}, {1}},
        // Bracket atoms without a usable hydrogen count are filled up like organic ones.
        {"[C]", {"C"}, {4}, {0}, {}},
        {"[CH0]", {"C"}, {4}, {0}, {}},
        {"[PH5]", {"P"}, {3}, {0}, {}},
        {"[Fe+3]", {"Fe"}, {0}, {3}, {}},
        {"[Fe+5]", {"Fe"}, {0}, {0}, {}},
        {"*CC*", {"R", "C", "C", "R"}, {0, 2, 2, 0}, {0, 0, 0, 0}, {1, 1, 1}},
        {"[*H2]C", {"R", "C"}, {0, 3}, {0, 0}, {1}},
        {"[Na+].[Cl-]", {"Na", "Cl"}, {0, 0}, {1, -1}, {}},
        {"Cl", {"Cl"}, {1}, {0}, {}},
        {"Br[H]", {"Br", "H"}, {0, 0}, {0, 0}, {1}},
        // Elided bonds are aromatic only between two aromatic atoms; "$", "/" and "\" are single.
        {"c1ccccc1C",
         {"C", "C", "C", "C", "C", "C", "C"},
         {1, 1, 1, 1, 1, 0, 3},
         {0, 0, 0, 0, 0, 0, 0},
         {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.0}},
        {"C$C", {"C", "C"}, {3, 3}, {0, 0}, {1.0}},
        {"F/C=C\\F", {"F", "C", "C", "F"}, {0, 1, 1, 0}, {0, 0, 0, 0}, {1, 2, 1}},
        {"C:C", {"C", "C"}, {3, 3}, {0, 0}, {1.5}},  // 4 - 1.5 rounds half away from zero
        {"C#N", {"C", "N"}, {1, 0}, {0, 0}, {3.0}},
        {"[se]1cccc1", {"Se", "C", "C", "C", "C"}, {0, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1.5, 1.5, 1.5, 1.5, 1.5}},
        {"c1cc[nH]c1", {"C", "C", "C", "N", "C"}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1.5, 1.5, 1.5, 1.5, 1.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Template t = build(c.text);
        const std::size_t heavy = c.heavy.size();
        std::size_t hydrogens = 0;
        for (const int h : c.hydrogens) hydrogens += static_cast<std::size_t>(h);
        ASSERT_EQ(t.atoms.size(), heavy + hydrogens);
        ASSERT_EQ(t.bonds.size(), c.orders.size() + hydrogens);

        double total_charge = 0.0;
        for (std::size_t k = 0; k < t.atoms.size(); ++k) {
            const Atom& a = t.atoms[k];
            EXPECT_EQ(a.element, k < heavy ? c.heavy[k] : "H");
            EXPECT_EQ(a.atom_type, a.element);
            EXPECT_EQ(a.res_name, "MOL");
            EXPECT_EQ(a.id, k);
            EXPECT_EQ(a.formal_charge, k < heavy ? c.formal[k] : 0.0f);
            EXPECT_TRUE(std::isfinite(a.pos.x) && std::isfinite(a.pos.y) && std::isfinite(a.pos.z));
            total_charge += a.charge - a.formal_charge;
        }
        EXPECT_NEAR(total_charge, 0.0, 1e-9);

        for (std::size_t b = 0; b < c.orders.size(); ++b) EXPECT_EQ(t.bonds[b].order, c.orders[b]) << b;
        // The hydrogens follow, grouped by parent in parent order, each bonded to its parent.
        std::size_t next = heavy;
        for (std::size_t parent = 0; parent < heavy; ++parent) {
            for (int k = 0; k < c.hydrogens[parent]; ++k, ++next) {
                const Bond& bond = t.bonds[c.orders.size() + next - heavy];
                EXPECT_EQ(bond, (Bond{parent, next, 1.0}));
            }
        }
        for (const Bond& bond : t.bonds) EXPECT_LT(bond.i, bond.j);
    }
}

TEST(SmilesToTemplate, OneSeedGivesOneTemplate) {
    Template first, second;
    {
        rng::ScopedSeed seed(11);
        first = build("CC(=O)Nc1ccc(O)cc1");
    }
    {
        rng::ScopedSeed seed(11);
        second = build("CC(=O)Nc1ccc(O)cc1");
    }
    EXPECT_EQ(first, second);
}

TEST(SmilesToTemplate, ReportsUnreadableTextAndBrokenGraphs) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Failed to parse SMILES '': EndOfLine"},
        {"C)C", "Failed to parse SMILES 'C)C': Character(1)"},
        {" C", "Failed to parse SMILES ' C': Character(0)"},
        {"C\xc3\xa9"
         "C",
         "Failed to parse SMILES 'C\xc3\xa9"
         "C': Character(1)"},
        {"C1CC", "Failed to build graph: Rnum(1)"},
        {"C11", "Failed to build graph: Join(0, 0)"},
        {"C1C1", "Failed to build graph: Join(0, 1)"},
        {"C=1CC-1", "Failed to build graph: Join(0, 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = smiles_to_template(c.text);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().message(), c.message);
        EXPECT_EQ(t.error().kind(), ErrorKind::Parse);
    }
}

}  // namespace
}  // namespace kuvo
