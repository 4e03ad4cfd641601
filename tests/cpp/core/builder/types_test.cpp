#include "core/builder/types.h"
#include "core/builder/elements.h"
#include "core/builder/system.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kuvo {
namespace {

TEST(ElementLookup, UpperCasesWithoutTrimming) {
    const struct {
        const char* symbol;
        double mass;
        std::uint64_t number;
    } cases[] = {
        {"c", 12.011, 6},
        {"CL", 35.45, 17},
        {"Cl", 35.45, 17},
        {"cl", 35.45, 17},
        {" Cl", 0.0, 0},
        {"Rf", 0.0, 0},
        {"", 0.0, 0},
        {"R", 0.0, 0},
        {"X", 0.0, 0},
        {"Lr", 262.0, 103},
        {"h", 1.008, 1},
        {"Th", 232.04, 90},
        {"Pa", 231.04, 91},
        {"Cl\n", 0.0, 0},
        // Full Unicode mapping: the long s and the dotless i upper-case to ASCII letters.
        {"\u017f", 32.06, 16},
        {"\u0131", 126.9, 53},
        {"\u017fi", 28.085, 14},
        {"\u00df", 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(atomic_mass(c.symbol), c.mass);
        EXPECT_EQ(atomic_number(c.symbol), c.number);
    }
}

TEST(ElementTable, RowsAreInAtomicNumberOrderAndMatchThePeriodicSymbols) {
    const auto& rows = ElementTable::rows();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].atomic_number, k + 1);
        std::string upper(PERIODIC_SYMBOLS[k]);
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(rows[k].symbol, upper);
    }
    EXPECT_EQ(PERIODIC_SYMBOLS.back(), "Og");
}

TEST(Records, CopiesAreIndependent) {
    Template original;
    original.atoms.push_back(Atom{.res_name = "MOL", .element = "C", .id = 7});
    original.bonds.push_back(Bond{0, 0, 1.5});
    Template copy = original;
    copy.atoms[0].element = "N";
    copy.atoms[0].res_name += "X";
    copy.bonds[0].order = 2.0;
    EXPECT_EQ(original.atoms[0].element, "C");
    EXPECT_EQ(original.atoms[0].res_name, "MOL");
    EXPECT_EQ(original.atoms[0].id, 7u);
    EXPECT_EQ(original.bonds[0].order, 1.5);
    EXPECT_EQ(Atom{}.atom_type, "XX");
}

TEST(System, NewKeepsTheCellAndItsInverse) {
    const Mat3 cell{Vec3{10, 0, 0}, Vec3{2, 11, 0}, Vec3{1, 3, 12}};
    System system(cell);
    EXPECT_EQ(system.cell(), cell);
    EXPECT_TRUE(system.atoms.empty());
    // cell * inv_cell is the identity.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += cell[r][k] * system.inv_cell()[k][c];
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-15);
        }
    system.set_cell({Vec3{4, 0, 0}, Vec3{0, 5, 0}, Vec3{0, 0, 8}});
    EXPECT_DOUBLE_EQ(system.inv_cell()[1][1], 0.2);
    EXPECT_EQ(system.inv_cell()[2][2], 0.125);
}

}  // namespace
}  // namespace kuvo

namespace kuvo {
namespace {

TEST(System, SingularOrNonFiniteCellsAreRefused) {
    const Mat3 cases[] = {
        {Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0, 0, 0}},          {Vec3{10, 0, 0}, Vec3{20, 0, 0}, Vec3{0, 0, 10}},
        {Vec3{1e-4, 0, 0}, Vec3{0, 1e-4, 0}, Vec3{0, 0, 1e-4}}, {Vec3{NAN, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}},
        {Vec3{INFINITY, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}},
    };
    for (const Mat3& cell : cases) {
        const auto r = check_cell_invertible(cell);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "Cell matrix is singular");
    }
    EXPECT_TRUE(check_cell_invertible({Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 10}}));
}

}  // namespace
}  // namespace kuvo
