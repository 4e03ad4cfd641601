/*
 * Checks how UffSystem::create types atoms from their element and the orders of their bonds. It
 * also checks that create resolves each atom's parameter row, refuses bonds to missing atoms, and
 * that element_symbol maps atomic numbers. Most cases build one centre atom bonded to hydrogens,
 * so the centre's label depends only on its element and its bond orders.
 */
#include "ostrel/forcefield/typing.h"

#include <gtest/gtest.h>

#include "platform/result.h"

#include <string>
#include <vector>

namespace kuvo::ostrel {
namespace {

// Atom 0 of the given element bonded to hydrogens 1, 2, ... with the given orders.
std::string type_of_center(std::uint64_t element, const std::vector<float>& orders) {
    std::vector<UffAtom> atoms{UffAtom(element, {})};
    std::vector<UffBond> bonds;
    for (const float order : orders) {
        // The bond is pushed before the hydrogen is added, so atoms.size() is the index the new
        // hydrogen is about to take.
        bonds.push_back({0, atoms.size(), order});
        atoms.emplace_back(1, Vec3{});
    }
    // Only atom 0's label is returned. The hydrogens' labels are not checked here.
    return UffSystem::create(PbcCell::none(), std::move(atoms), std::move(bonds)).atoms[0].label;
}

// The cases pin the boundary for a partial order: with two single bonds, carbon orders 1.45 and
// 1.91 still give "C_R", while 1.39 gives "C_2".
TEST(AssignTypes, FollowsTheRulesInOrder) {
    const struct {
        std::uint64_t element;
        std::vector<float> orders;
        const char* label;
    } cases[] = {
        {6, {2.0f, 1.0f, 1.0f}, "C_R"},
        {6, {1.0f, 1.0f, 1.0f}, "C_2"},
        {6, {1.0f}, "C_3"},
        {6, {}, "C_3"},
        {6, {1.0f, 3.0f}, "C_1"},
        {6, {1, 1, 1, 1}, "C_3"},
        {6, {1.45f, 1.0f, 1.0f}, "C_R"},
        {6, {1.91f, 1.0f, 1.0f}, "C_R"},
        {6, {1.39f, 1.0f, 1.0f}, "C_2"},
        {7, {2.0f, 1.0f, 1.0f}, "N_3"},
        {7, {1.5f, 1.5f, 1.0f}, "N_R"},
        {7, {}, "N_3"},
        {7, {3.0f}, "N_1"},
        {7, {1.5f, 1.5f}, "N_2"},
        {7, {1, 1, 1, 1}, "N_3"},
        {8, {2.0f}, "O_2"},
        {8, {2.0f, 1.0f}, "O_3"},
        {8, {1.5f, 1.5f}, "O_R"},
        {8, {1.0f, 1.0f}, "O_3"},
        {15, {1, 1, 1, 1}, "P_3+5"},
        {15, {2.0f, 2.0f, 1.0f}, "P_3+5"},
        {15, {1.0f, 1.0f, 1.0f}, "P_3+3"},
        {16, {1.0f, 1.0f}, "S_3+2"},
        {16, {1.0f, 1.0f, 1.0f}, "S_3+4"},
        {16, {1, 1, 1, 1}, "S_3+4"},
        {16, {2, 2, 1, 1}, "S_3+6"},
        {16, {2.0f}, "S_2"},
        {16, {1.5f, 1.5f}, "S_R"},
        {16, {1, 1, 1, 1, 1}, "S_3+6"},
        {1, {1.0f}, "H_"},
        {9, {1.0f}, "F_"},
        {17, {1.0f}, "Cl"},
        {35, {1.0f}, "Br"},
        {53, {1.0f}, "I_"},
        {5, {1, 1, 1}, "B_"},
        {26, {}, "Fe_"},
        {2, {}, "He_"},
        {0, {}, "X_"},
        {104, {}, "X_"},
        {103, {}, "Lr_"},
    };
    // The trace names the element and its bond count, because several cases share an element.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "element " << c.element << " with " << c.orders.size() << " bonds");
        EXPECT_EQ(type_of_center(c.element, c.orders), c.label);
    }
}

TEST(AssignTypes, CountsABondOfAnAtomToItselfAtBothEnds) {
    // One self-bond and one real bond: three list entries, so a double self-bond makes "C_R".
    const struct {
        float self_order;
        const char* label;
    } cases[] = {{2.0f, "C_R"}, {1.0f, "C_2"}};
    for (const auto& c : cases) {
        const UffSystem system = UffSystem::create(PbcCell::none(), {UffAtom(6, {}), UffAtom(1, {1, 0, 0})},
                                                   {UffBond{0, 0, c.self_order}, UffBond{0, 1, 1.0f}});
        EXPECT_EQ(system.atoms[0].label, c.label);
    }
}

// Element 0 gets the "Xe4+4" row, matching the "X_" fallback in the lookup tests. Element 103
// keeps a label but gets a null params pointer.
TEST(AssignTypes, ResolvesEachAtomsTableRowOnce) {
    const struct {
        std::uint64_t element;
        const char* row;  // nullptr: none
    } cases[] = {{53, "I_"}, {5, "B_3"}, {26, "Fe3+2"}, {2, "He4+4"}, {0, "Xe4+4"}, {103, nullptr}, {6, "C_3"}};
    for (const auto& c : cases) {
        const UffSystem system = UffSystem::create(PbcCell::none(), {UffAtom(c.element, {})}, {});
        const UffParams* params = system.atoms[0].params;
        // A null row is mapped to "none" on both sides, so that no std::string is built from
        // nullptr.
        EXPECT_EQ(params == nullptr ? "none" : std::string(params->label), c.row == nullptr ? "none" : c.row);
    }
}

TEST(AssignTypes, RefusesBondsOutsideTheAtomList) {
    // Bond end 1 does not exist in a one-atom list, and create must throw Panic rather than index
    // past the end.
    EXPECT_THROW(UffSystem::create(PbcCell::none(), {UffAtom(6, {})}, {UffBond{0, 1, 1.0f}}), Panic);
}

TEST(ElementSymbol, CoversHydrogenToLawrencium) {
    // Numbers 0 and 104 both give "X", so "X" covers anything outside 1 to 103.
    EXPECT_EQ(element_symbol(0), "X");
    EXPECT_EQ(element_symbol(1), "H");
    EXPECT_EQ(element_symbol(26), "Fe");
    EXPECT_EQ(element_symbol(102), "No");
    EXPECT_EQ(element_symbol(103), "Lr");
    EXPECT_EQ(element_symbol(104), "X");
}

}  // namespace
}  // namespace kuvo::ostrel
