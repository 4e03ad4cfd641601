/*
 * Tests the conversion of SMILES text into a Template and the choice of polymer end atoms on such
 * a template. The helpers build and start wrap smiles_to_template and smiles_start_template; on
 * failure they record a test failure and return an empty Template, so a table loop reports every
 * bad case instead of stopping. The conversion tests check, per case, the heavy atoms, the
 * hydrogens added after them, charges, bond orders and bond layout, then its determinism under a
 * seed and its Parse errors. The polymer tests feed start templates to resolve_polymer_indices and
 * complete_polymer_indices and check both the resolved indices and the Value errors.
 */
#include "core/builder/smiles.h"
#include "core/builder/smiles_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/rng.h"

namespace kuvo {
namespace {

// An empty Template returned on failure keeps the caller's loop running; its size assertions then
// fail for any case that expects atoms.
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
    // Each case is checked on atom count, bond count, per-atom fields, charge balance and the
    // order of bonds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Template t = build(c.text);
        // The template holds the SMILES atoms first, then one new atom per added hydrogen and one
        // bond per hydrogen. For "C=O", 2 heavy + 2 hydrogens gives 4 atoms and 1 + 2 = 3 bonds.
        const std::size_t heavy = c.heavy.size();
        std::size_t hydrogens = 0;
        for (const int h : c.hydrogens) hydrogens += static_cast<std::size_t>(h);
        ASSERT_EQ(t.atoms.size(), heavy + hydrogens);
        ASSERT_EQ(t.bonds.size(), c.orders.size() + hydrogens);

        // Summing charge minus formal_charge near zero means the partial charges add up to the
        // formal charges. For "[NH4+]", the five atoms' charges must total +1.
        double total_charge = 0.0;
        for (std::size_t k = 0; k < t.atoms.size(); ++k) {
            const Atom& a = t.atoms[k];
            // Indices past the heavy atoms belong to added hydrogens, which always get element "H"
            // and formal charge 0.
            EXPECT_EQ(a.element, k < heavy ? c.heavy[k] : "H");
            EXPECT_EQ(a.atom_type, a.element);
            EXPECT_EQ(a.res_name, "MOL");
            EXPECT_EQ(a.id, k);
            EXPECT_EQ(a.formal_charge, k < heavy ? c.formal[k] : 0.0f);
            EXPECT_TRUE(std::isfinite(a.pos.x) && std::isfinite(a.pos.y) && std::isfinite(a.pos.z));
            total_charge += a.charge - a.formal_charge;
        }
        EXPECT_NEAR(total_charge, 0.0, 1e-9);

        // The first c.orders.size() bonds are the SMILES bonds, in the order listed in the case
        // table.
        for (std::size_t b = 0; b < c.orders.size(); ++b) EXPECT_EQ(t.bonds[b].order, c.orders[b]) << b;
        // The hydrogens follow, grouped by parent in parent order, each bonded to its parent.
        std::size_t next = heavy;
        for (std::size_t parent = 0; parent < heavy; ++parent) {
            for (int k = 0; k < c.hydrogens[parent]; ++k, ++next) {
                // Hydrogen bond slots start after the SMILES bonds. For "C=O", orders.size() is 1
                // and heavy is 2, so carbon's hydrogens 2 and 3 sit in bonds 1 and 2 as {0, 2} and
                // {0, 3}.
                const Bond& bond = t.bonds[c.orders.size() + next - heavy];
                EXPECT_EQ(bond, (Bond{parent, next, 1.0}));
            }
        }
        // Every bond is stored with its lower atom index first.
        for (const Bond& bond : t.bonds) EXPECT_LT(bond.i, bond.j);
    }
}

// Both builds run under seed 11, each in its own block. Equal templates show that the result
// depends on the seed and not on earlier draws.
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

// Text the parser rejects yields "Failed to parse SMILES" with the text quoted and a token or
// character position; for "C)C", position 1 is the ')'. Text that parses but gives a broken graph
// yields "Failed to build graph" with a ring-closure reason. Both kinds of failure carry
// ErrorKind::Parse.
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

// The same as build, but through smiles_start_template, which the polymer tests use.
Template start(const std::string& text) {
    auto t = smiles_start_template(text);
    if (!t) {
        ADD_FAILURE() << text << ": " << t.error().message();
        return {};
    }
    return *t;
}

// The expected PolymerIndices read as {head leaving, head, tail, tail leaving}. For "CC" (C0 C1,
// hydrogens 2 3 4 on C0, 5 6 7 on C1), head C0 and tail C1 each give up their first hydrogen,
// which gives {2, 0, 1, 5}. When dummies are present, the given counts 5 and 7 are ignored.
TEST(ResolvePolymerIndices, DummyPathThenHeavyAtomPath) {
    const std::optional<std::size_t> none;
    Template hydrogen_first{{Atom{.element = "H"}, Atom{.element = "C"}}, {{0, 1, 1.0}}};
    const struct {
        const char* what;
        Template monomer;
        std::optional<std::size_t> head, tail;
        PolymerIndices expected;
    } cases[] = {
        {"dummies win over the given counts", start("*CC*"), 5, 7, {0, 1, 2, 3}},
        {"no dummies: first hydrogen of each end", start("CC"), none, none, {2, 0, 1, 5}},
        // One carbon as both ends gives up two hydrogens, so three units make propane.
        {"head is tail: two different hydrogens", start("C"), none, none, {1, 0, 0, 2}},
        {"head is tail with one hydrogen", hydrogen_first, none, none, {0, 1, 1, none}},
        {"one dummy", start("*CC"), none, none, {3, 1, 2, 5}},
        {"dummies bonded only to hydrogens", start("[H]*.*[H].CC"), none, none, {6, 4, 5, 9}},
        {"a dummy's partner may be a dummy", start("**"), none, none, {0, 1, 0, 1}},
        // H0 O1 C2: counts are over heavy atoms, and the hydrogen before them still leaves.
        {"head counts heavy atoms", start("[H]OC"), 1, none, {3, 2, 2, 4}},
        {"hydrogen listed first", start("[H]OC"), 0, none, {0, 1, 2, 3}},
        {"no hydrogen on either end", start("O=C=O"), none, none, {none, 0, 2, none}},
    };
    // An end that has no hydrogen to give up resolves its leaving index to nullopt instead of
    // failing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = resolve_polymer_indices(c.monomer, c.head, c.tail);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, c.expected);
    }
}

// Head and tail counts are checked against the number of heavy atoms, which excludes hydrogens and
// dummies; bond indices are checked against the number of atoms. All these failures are
// ErrorKind::Value.
TEST(ResolvePolymerIndices, RefusesMissingOrOutOfRangeAtoms) {
    const struct {
        const char* what;
        Template monomer;
        std::optional<std::size_t> head, tail;
        const char* message;
    } cases[] = {
        {"head count past the heavy atoms", start("CC"), 2, std::nullopt,
         "Head/Tail index out of bounds. Found 2 heavy atoms."},
        {"tail count past the heavy atoms", start("[H]OC"), std::nullopt, 2,
         "Head/Tail index out of bounds. Found 2 heavy atoms."},
        {"only hydrogens", start("[H][H]"), std::nullopt, std::nullopt, "No heavy atoms found in template"},
        {"only dummies and hydrogens", start("[H]*.*[H]"), std::nullopt, std::nullopt,
         "No heavy atoms found in template"},
        {"empty template", Template{}, std::nullopt, std::nullopt, "No heavy atoms found in template"},
        {"bond to a missing atom", Template{{Atom{.element = "R"}, Atom{.element = "R"}}, {{0, 5, 1.0}}}, std::nullopt,
         std::nullopt, "Bond atom index out of range: bond 0 (0, 5) with 2 atoms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = resolve_polymer_indices(c.monomer, c.head, c.tail);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_EQ(r.error().kind(), ErrorKind::Value);
    }
}

TEST(CompletePolymerIndices, FillsAbsentIndicesWithLeavingAtomsOfTheEndsUsed) {
    // [H]CC: H0 C1 C2, then hydrogens 3 4 on C1 and 5 6 7 on C2. A given head or tail is a
    // position, which the resolver reads as a heavy-atom count: 1 names C1 here, C2 there.
    const struct {
        // given is the request before the call; completed is what the request must hold
        // afterwards; resolved is the return value, nullopt when both ends were given.
        const char* what;
        const char* smiles;
        PolymerParams given;
        PolymerParams completed;
        std::optional<PolymerIndices> resolved;
    } cases[] = {
        {"nothing given",
         "CC",
         {},
         {.head_index = 0, .tail_index = 1, .head_leaving_index = 2, .tail_leaving_index = 5},
         PolymerIndices{2, 0, 1, 5}},
        {"given head differs from the resolved one",
         "[H]CC",
         {.head_index = 1},
         {.head_index = 1, .tail_index = 2, .head_leaving_index = 0, .tail_leaving_index = 6},
         PolymerIndices{5, 2, 2, 6}},
        {"given tail is the head: another hydrogen",
         "[H]CC",
         {.tail_index = 1},
         {.head_index = 1, .tail_index = 1, .head_leaving_index = 0, .tail_leaving_index = 3},
         PolymerIndices{0, 1, 2, 5}},
        {"given leaving atoms stay",
         "CC",
         {.head_leaving_index = 3, .tail_leaving_index = 99},
         {.head_index = 0, .tail_index = 1, .head_leaving_index = 3, .tail_leaving_index = 99},
         PolymerIndices{2, 0, 1, 5}},
        {"both ends given: nothing resolved",
         "CC",
         {.head_index = 1, .tail_index = 0},
         {.head_index = 1, .tail_index = 0},
         std::nullopt},
    };
    // The call fills in the request itself, so it works on a copy of the case's given parameters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PolymerParams request = c.given;
        // In the second case, the resolver reads head 1 as heavy atom C2 and returns {5, 2, 2, 6}.
        // The request keeps head 1 (atom C1), takes C1's own hydrogen 0 as head leaving, and takes
        // tail 2 with leaving 6 from the resolver.
        const auto r = complete_polymer_indices(start(c.smiles), request);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, c.resolved);
        EXPECT_EQ(request, c.completed);
    }

    // A failed completion must leave the request exactly as it was given.
    PolymerParams request{.head_index = 5};
    const auto r = complete_polymer_indices(start("CC"), request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Head/Tail index out of bounds. Found 2 heavy atoms.");
    EXPECT_EQ(request, (PolymerParams{.head_index = 5}));
}

}  // namespace
}  // namespace kuvo
