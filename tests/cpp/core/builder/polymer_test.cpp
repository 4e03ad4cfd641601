/*
 * Grows monomer Templates, mostly parsed from SMILES, into chains with grow_polymer, and in the
 * last test charges and relaxes them with build_polymer. The tests pin down several behaviours:
 * which leaving atoms each unit keeps, how atoms are numbered and copied unit by unit, the order
 * of bonds in the output, and where isotactic, syndiotactic and atactic units are placed. They
 * also check the errors for bad input. Atactic tests reseed the shared generator with
 * rng::ScopedSeed so the coins the test draws match the ones the builder draws. The helpers record
 * a failure and return an empty Template instead of aborting, so one bad case still lets the
 * others run.
 */
#include "core/builder/polymer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/builder/smiles.h"
#include "core/builder/smiles_internal.h"
#include "platform/rng.h"

namespace kuvo {
namespace {

// Parses a SMILES monomer. On failure it records the text with the error and returns an empty
// Template, so the case goes on and fails on its own checks.
Template start(const std::string& text) {
    auto t = smiles_start_template(text);
    if (!t) {
        ADD_FAILURE() << text << ": " << t.error().message();
        return {};
    }
    return *t;
}

// Same pattern for growth: a refused request is recorded and yields an empty chain.
Template grow(const Template& monomer, const PolymerParams& request) {
    auto chain = grow_polymer(monomer, request);
    if (!chain) {
        ADD_FAILURE() << chain.error().message();
        return {};
    }
    return *chain;
}

// Counts atoms per element symbol, so comparing maps checks a chain's formula whatever order its
// atoms come in.
std::map<std::string, int> formula(const Template& t) {
    std::map<std::string, int> out;
    for (const Atom& a : t.atoms) ++out[a.element];
    return out;
}

// Each bond adds one to both of its ends. Indices are used unchecked here; the first test checks
// their range separately.
std::vector<int> bonds_per_atom(const Template& t) {
    std::vector<int> out(t.atoms.size(), 0);
    for (const Bond& b : t.bonds) ++out[b.i], ++out[b.j];
    return out;
}

bool finite(const Template& t) {
    for (const Atom& a : t.atoms)
        if (!std::isfinite(a.pos.x) || !std::isfinite(a.pos.y) || !std::isfinite(a.pos.z)) return false;
    return true;
}

// Flips the component of r along the normal, mirroring it in the plane through the origin. The
// monomers below put their head at the origin, so the head lies in this plane.
Vec3 reflect(const Vec3& r, const Vec3& unit_normal) { return r - 2.0 * dot(r, unit_normal) * unit_normal; }

void expect_near(const Vec3& a, const Vec3& b, double tolerance = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// First units keep their head leaving atom, last units keep their tail leaving atom, and middle
// units lose both. For *CC* at degree 3 that leaves 7, 6 and 7 of 8 atoms, the 20 atoms and 19
// bonds of hexane. Without drops, CC at degree 2 has 7 + 7 bonds plus one link, which gives 15.
TEST(GrowPolymer, KeepsAndDropsLeavingAtomsAndCapsTheEnds) {
    const struct {
        const char* what;
        const char* smiles;
        PolymerParams request;
        std::map<std::string, int> formula;
        std::size_t bonds;
        std::vector<std::uint64_t> atoms_per_unit;
    } cases[] = {
        // R0 C1 C2 R3, hydrogens 4-7: the first dummy caps unit 0, the last caps unit 2.
        {"hexane from *CC*",
         "*CC*",
         {.degree = 3, .head_index = 1, .tail_index = 2, .head_leaving_index = 0, .tail_leaving_index = 3},
         {{"C", 6}, {"H", 14}},
         19,
         {7, 6, 7}},
        {"butane from CC",
         "CC",
         {.degree = 2, .head_index = 0, .tail_index = 1, .head_leaving_index = 2, .tail_leaving_index = 5},
         {{"C", 4}, {"H", 10}},
         13,
         {7, 7}},
        {"one unit keeps both dummies as hydrogens",
         "*CC*",
         {.degree = 1, .head_index = 1, .tail_index = 2, .head_leaving_index = 0, .tail_leaving_index = 3},
         {{"C", 2}, {"H", 6}},
         7,
         {8}},
        {"degree 0 makes nothing", "*CC*", {.degree = 0, .head_index = 1, .tail_index = 2}, {}, 0, {}},
        {"leaving atoms outside the monomer drop nothing",
         "CC",
         {.degree = 2, .head_index = 0, .tail_index = 1, .head_leaving_index = 8, .tail_leaving_index = 99},
         {{"C", 4}, {"H", 12}},
         15,
         {8, 8}},
        // Dummies that leave nowhere are dropped everywhere: what stays is the bare backbone.
        {"dummies that are not leaving atoms",
         "*CC*",
         {.degree = 2, .head_index = 1, .tail_index = 2},
         {{"C", 4}, {"H", 8}},
         11,
         {6, 6}},
        // A head that is its own leaving atom is gone from unit 1: no bond joins the units.
        {"dropped head gets no link",
         "CC",
         {.degree = 2, .head_index = 0, .tail_index = 1, .head_leaving_index = 0, .tail_leaving_index = 5},
         {{"C", 3}, {"H", 11}},
         9,
         {7, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Template monomer = start(c.smiles);
        const Template chain = grow(monomer, c.request);
        EXPECT_EQ(formula(chain), c.formula);
        EXPECT_EQ(chain.bonds.size(), c.bonds);
        std::vector<std::uint64_t> per_unit;
        for (std::size_t k = 0; k < chain.atoms.size(); ++k) {
            const Atom& a = chain.atoms[k];
            // Ids are renumbered to the atom's place in the chain, whatever the monomer held.
            EXPECT_EQ(a.id, k);
            // res_id counts units from 1, so per_unit is widened to res_id entries before counting
            // into slot res_id - 1.
            if (per_unit.size() < a.res_id) per_unit.resize(a.res_id);
            ++per_unit[a.res_id - 1];
            // The builder copies atom_type and res_name from the monomer (see the field-copy
            // test), so these values come from the SMILES-built template.
            EXPECT_EQ(a.atom_type, a.element);
            EXPECT_EQ(a.res_name, "MOL");
        }
        EXPECT_EQ(per_unit, c.atoms_per_unit);
        // After leaving atoms are removed, every bond end must still point inside the shorter
        // chain.
        for (const Bond& b : chain.bonds) {
            EXPECT_LT(b.i, chain.atoms.size());
            EXPECT_LT(b.j, chain.atoms.size());
        }
    }
}

TEST(GrowPolymer, ResolvedMonomersGiveSaturatedAlkanes) {
    // Every carbon ends with four bonds and every hydrogen with one, also when one carbon is both
    // head and tail.
    const struct {
        const char* smiles;
        std::size_t degree;
        std::map<std::string, int> formula;
    } cases[] = {
        {"*CC*", 3, {{"C", 6}, {"H", 14}}},
        {"C", 3, {{"C", 3}, {"H", 8}}},
        {"CC", 2, {{"C", 4}, {"H", 10}}},
        {"*CC(C)*", 5, {{"C", 15}, {"H", 32}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.smiles);
        const Template monomer = start(c.smiles);
        for (const auto tacticity : {Tacticity::Isotactic, Tacticity::Syndiotactic, Tacticity::Atactic}) {
            PolymerParams request{.degree = c.degree, .tacticity = tacticity};
            // The request names only degree and tacticity, so this call must fill in the head,
            // tail and leaving indices before growing. For "C" one carbon is both head and tail,
            // and degree 3 gives propane, C3H8.
            ASSERT_TRUE(complete_polymer_indices(monomer, request));
            const Template chain = grow(monomer, request);
            EXPECT_EQ(formula(chain), c.formula);
            const auto counts = bonds_per_atom(chain);
            for (std::size_t k = 0; k < chain.atoms.size(); ++k)
                EXPECT_EQ(counts[k], chain.atoms[k].element == "C" ? 4 : 1) << k;
            EXPECT_TRUE(finite(chain));
        }
    }
}

TEST(GrowPolymer, CopiesAtomFieldsAndOrdersBondsUnitByUnit) {
    Template monomer{{Atom{.res_name = "PE",
                           .element = "C",
                           .atom_type = "C_3",
                           .id = 40,
                           .res_id = 9,
                           .pos = {0, 0, 0},
                           .charge = -0.2,
                           .component_id = 3,
                           .formal_charge = -1.0f},
                      Atom{.res_name = "PE",
                           .element = "N",
                           .atom_type = "N_3",
                           .id = 41,
                           .pos = {1.5, 0, 0},
                           .charge = 0.2,
                           .component_id = 3,
                           .formal_charge = 1.0f}},
                     {{0, 1, 2.0}}};
    // There are no dummies and no leaving indices, so both atoms stay in every unit: 3 units of 2
    // atoms.
    const Template chain = grow(monomer, {.degree = 3, .head_index = 0, .tail_index = 1});
    ASSERT_EQ(chain.atoms.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        // Every field is copied except id, res_id and pos. Each unit sits 3.04 (bond 1.5 plus link
        // 1.54) further along x. For example, atom 5 is the N of unit 2: id 5, res_id 3, x = 1.5 +
        // 2 * 3.04 = 7.58.
        Atom expected = monomer.atoms[k % 2];
        expected.id = k;
        expected.res_id = k / 2 + 1;
        expected.pos = expected.pos + Vec3{3.04 * static_cast<double>(k / 2), 0, 0};
        SCOPED_TRACE(k);
        expect_near(chain.atoms[k].pos, expected.pos);
        Atom got = chain.atoms[k];
        // Positions were already compared within a tolerance, so got takes the expected position
        // before the exact field-by-field equality.
        got.pos = expected.pos;
        EXPECT_EQ(got, expected);
    }
    // Bonds come unit by unit. Each unit adds its own bonds with their order copied (2.0), then
    // the order-1.0 link from the previous tail to its head; unit 1 adds (2,3) and then (1,2).
    const std::vector<Bond> bonds{{0, 1, 2.0}, {2, 3, 2.0}, {1, 2, 1.0}, {4, 5, 2.0}, {3, 4, 1.0}};
    EXPECT_EQ(chain.bonds, bonds);
}

// Head C0 on the origin, tail C1 on x; a side atom on each end, off the axis. The side point is
// their mean, (0.75, 0.45, 0.45), so the mirror normal is (0, 1, 1) / sqrt 2.
Template bent_monomer() {
    return {{Atom{.element = "C", .pos = {0, 0, 0}}, Atom{.element = "C", .pos = {1.5, 0, 0}},
             Atom{.element = "C", .pos = {1.5, 1.2, 0}}, Atom{.element = "O", .pos = {0, -0.3, 0.9}}},
            {{0, 1, 1.0}, {1, 2, 1.0}, {0, 3, 1.0}}};
}

TEST(GrowPolymer, IsotacticUnitsAreTranslatedCopiesOneLinkApart) {
    const Template monomer = bent_monomer();
    // No tacticity is given, so the default places every unit as a plain translated copy.
    const Template chain = grow(monomer, {.degree = 5, .head_index = 0, .tail_index = 1});
    // The step is the head-to-tail length 1.5 plus one 1.54 C-C link, along x where head and tail
    // lie.
    const Vec3 step{1.5 + 1.54, 0, 0};
    ASSERT_EQ(chain.atoms.size(), 20u);
    // Atom k is atom k % 4 of unit k / 4, shifted by that many steps.
    for (std::size_t k = 0; k < chain.atoms.size(); ++k)
        expect_near(chain.atoms[k].pos, monomer.atoms[k % 4].pos + static_cast<double>(k / 4) * step);
    // The tail of one unit and the head of the next are a C-C bond apart, along the axis.
    for (std::size_t unit = 0; unit + 1 < 5; ++unit)
        EXPECT_NEAR(norm(chain.atoms[4 * unit + 4].pos - chain.atoms[4 * unit + 1].pos), 1.54, 1e-12);
}

TEST(GrowPolymer, SyndiotacticMirrorsOddUnitsAtacticFollowsTheCoins) {
    const Template monomer = bent_monomer();
    const Vec3 normal = Vec3{0, 1, 1} / std::sqrt(2.0);
    const Vec3 step{1.5 + 1.54, 0, 0};
    constexpr std::size_t kDegree = 16;

    // Draws, with the seed the builder will get, one coin per unit, so coins[unit] predicts
    // whether atactic unit `unit` is mirrored.
    std::vector<bool> coins(kDegree);
    {
        rng::ScopedSeed seed(5);
        for (std::size_t unit = 0; unit < kDegree; ++unit) coins[unit] = rng::coin();
    }
    // Seed 5 must give both outcomes, or the atactic check would never test mirrored and plain
    // units together.
    ASSERT_NE(std::count(coins.begin(), coins.end(), true), 0);
    ASSERT_NE(std::count(coins.begin(), coins.end(), false), 0);

    for (const auto tacticity : {Tacticity::Syndiotactic, Tacticity::Atactic}) {
        SCOPED_TRACE(display_name(tacticity));
        // Reseeding before each grow replays the same coins for the atactic build. The
        // syndiotactic expectation depends only on unit parity.
        rng::ScopedSeed seed(5);
        const Template chain =
            grow(monomer, {.degree = kDegree, .head_index = 0, .tail_index = 1, .tacticity = tacticity});
        ASSERT_EQ(chain.atoms.size(), 4 * kDegree);
        for (std::size_t k = 0; k < chain.atoms.size(); ++k) {
            const std::size_t unit = k / 4;
            // Syndiotactic mirrors odd units; atactic mirrors any unit whose coin came up true,
            // unit 0 included.
            const bool mirrored = tacticity == Tacticity::Syndiotactic ? unit % 2 == 1 : coins[unit];
            const Vec3 r = monomer.atoms[k % 4].pos;
            SCOPED_TRACE(k);
            // Each unit is mirrored about the plane through the head and then shifted. The normal
            // has no x part, so mirrored units shift by the same step.
            expect_near(chain.atoms[k].pos, (mirrored ? reflect(r, normal) : r) + static_cast<double>(unit) * step);
        }
    }
}

TEST(GrowPolymer, ShortAxisStepsOneLinkAlongX) {
    // Head and tail one atom: no length to extend, so units step 1.54 along x plus d's y and z.
    const Template methane = start("C");
    // Methane has five atoms, so atom k belongs to unit k / 5.
    const Template chain = grow(methane, {.degree = 3, .head_index = 0, .tail_index = 0});
    for (std::size_t k = 0; k < chain.atoms.size(); ++k)
        expect_near(chain.atoms[k].pos, methane.atoms[k % 5].pos + Vec3{1.54 * static_cast<double>(k / 5), 0, 0});

    // Head and tail here are only about 0.071 apart (the square root of 0.0009 + 0.0016 + 0.0025),
    // so they step like a single atom. The x part of their offset becomes 1.54 and y and z stay,
    // putting unit 1's head at (1.54, 0.04, 0.05).
    const Template close{{Atom{.element = "C", .pos = {0, 0, 0}}, Atom{.element = "C", .pos = {0.03, 0.04, 0.05}}}, {}};
    const Template pair = grow(close, {.degree = 2, .head_index = 0, .tail_index = 1});
    expect_near(pair.atoms[2].pos, Vec3{1.54, 0.04, 0.05});
}

TEST(GrowPolymer, BackboneOnlyMonomerMirrorsAwayFromTheUnitXSidePoint) {
    // Every atom is on the head-to-tail path, so the side point is head + (1, 0, 0); the axis runs
    // along y, so the mirror normal is x and the bent middle atom flips its x in odd units.
    const Template chain_monomer{{Atom{.element = "C", .pos = {0, 0, 0}}, Atom{.element = "C", .pos = {0.4, 1.5, 0}},
                                  Atom{.element = "C", .pos = {0, 3, 0}}},
                                 {{0, 1, 1.0}, {1, 2, 1.0}}};
    const Template chain =
        grow(chain_monomer, {.degree = 3, .head_index = 0, .tail_index = 2, .tacticity = Tacticity::Syndiotactic});
    // Atoms 1, 4 and 7 are the bent middle atom of units 0, 1 and 2; only the odd unit 1 has x
    // flipped.
    EXPECT_NEAR(chain.atoms[1].pos.x, 0.4, 1e-12);
    EXPECT_NEAR(chain.atoms[4].pos.x, -0.4, 1e-12);
    EXPECT_NEAR(chain.atoms[7].pos.x, 0.4, 1e-12);
}

TEST(GrowPolymer, DegenerateMirrorFramesStillReflect) {
    // A reflection keeps every distance inside a unit; a frame with a NaN or a zero normal does not.
    const Template methane = start("C");
    // The cases are: head equal to tail; head and tail 0.05 apart; a two-atom monomer whose
    // default side point (1, 0, 0) lies on its axis; and a side H at (-1.5, -0.2, 0), exactly
    // opposite the tail through the head, which puts the side point on the axis line.
    const struct {
        const char* what;
        Template monomer;
        std::size_t head, tail;
    } cases[] = {
        {"head is tail", methane, 0, 0},
        {"head and tail closer than 0.1",
         {{Atom{.element = "C", .pos = {0, 0, 0}}, Atom{.element = "C", .pos = {0.05, 0, 0}},
           Atom{.element = "H", .pos = {0.3, 1, 0.2}}},
          {{0, 2, 1.0}}},
         0,
         1},
        {"side point on the axis (default side point along the x axis)",
         {{Atom{.element = "C", .pos = {0, 0, 0}}, Atom{.element = "C", .pos = {1.5, 0, 0}}}, {{0, 1, 1.0}}},
         0,
         1},
        {"side atoms on the axis line",
         {{Atom{.element = "C", .pos = {0, 0, 0}}, Atom{.element = "C", .pos = {1.5, 0.2, 0}},
           Atom{.element = "H", .pos = {-1.5, -0.2, 0}}},
          {{0, 1, 1.0}, {0, 2, 1.0}}},
         0,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.monomer.atoms.size();
        for (const auto tacticity : {Tacticity::Syndiotactic, Tacticity::Atactic}) {
            const Template chain =
                grow(c.monomer, {.degree = 4, .head_index = c.head, .tail_index = c.tail, .tacticity = tacticity});
            ASSERT_EQ(chain.atoms.size(), 4 * n);
            ASSERT_TRUE(finite(chain));
            // Unit `unit` holds atoms unit * n to unit * n + n - 1, in monomer order, so every
            // pair there is compared with the same pair in the monomer.
            for (std::size_t unit = 0; unit < 4; ++unit)
                for (std::size_t a = 0; a < n; ++a) {
                    // The head lies in the mirror plane, so it only moves by the step.
                    for (std::size_t b = a + 1; b < n; ++b)
                        EXPECT_NEAR(norm(chain.atoms[unit * n + a].pos - chain.atoms[unit * n + b].pos),
                                    norm(c.monomer.atoms[a].pos - c.monomer.atoms[b].pos), 1e-12);
                }
            // In syndiotactic chains units 1 and 3 are mirrored and 0 and 2 are not. The head's
            // shift from 0 to 1 therefore matches that from 2 to 3 only if mirroring leaves the
            // head where it was.
            expect_near(chain.atoms[n + c.head].pos - chain.atoms[c.head].pos,
                        chain.atoms[3 * n + c.head].pos - chain.atoms[2 * n + c.head].pos);
        }
    }
    // The syndiotactic mirror is a true reflection, not the identity: methane's odd units are the
    // mirror images of its even ones.
    const Template chain =
        grow(methane, {.degree = 2, .head_index = 0, .tail_index = 0, .tacticity = Tacticity::Syndiotactic});
    // Atoms 1 to 4 are the hydrogens. At least one in unit 1 must lie more than 1e-3 from its
    // unit-0 copy shifted 1.54 along x.
    bool moved = false;
    for (std::size_t a = 1; a < 5; ++a)
        moved |= norm(chain.atoms[5 + a].pos - chain.atoms[a].pos - Vec3{1.54, 0, 0}) > 1e-3;
    EXPECT_TRUE(moved);
}

TEST(GrowPolymer, RefusesBadIndicesBondsAndChainsBeyondMemory) {
    const Template pair{{Atom{.element = "C"}, Atom{.element = "C", .pos = {1.5, 0, 0}}}, {{0, 1, 1.0}}};
    const Template broken{{Atom{.element = "C"}, Atom{.element = "C", .pos = {1.5, 0, 0}}}, {{0, 1, 1.0}, {1, 2, 1.0}}};
    const struct {
        const char* what;
        Template monomer;
        PolymerParams request;
        const char* message;
    } cases[] = {
        {"head past the atoms", pair, {.degree = 2, .head_index = 2}, "Head index 2 is outside the monomer's 2 atoms"},
        {"tail past the atoms", pair, {.degree = 2, .tail_index = 7}, "Tail index 7 is outside the monomer's 2 atoms"},
        {"empty monomer", Template{}, {.degree = 2}, "Head index 0 is outside the monomer's 0 atoms"},
        {"bond to a missing atom", broken, {.degree = 2}, "Bond atom index out of range: bond 1 (1, 2) with 2 atoms"},
        {"degree times atoms overflows",
         pair,
         {.degree = SIZE_MAX},
         "Polymer chain too large: 18446744073709551615 units of 2 atoms need more memory than the machine has"},
        {"degree beyond memory",
         pair,
         {.degree = std::size_t{1} << 44},
         "Polymer chain too large: 17592186044416 units of 2 atoms need more memory than the machine has"},
    };
    // Both entry points must refuse with the same Value error. The empty monomer names the head,
    // so the head index (defaulting to 0) is checked first. A degree whose product with the atom
    // count overflows, and one whose product of 2^45 fits, both get the size message with the
    // degree written out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool full : {false, true}) {
            const auto chain = full ? build_polymer(c.monomer, c.request) : grow_polymer(c.monomer, c.request);
            ASSERT_FALSE(chain);
            EXPECT_EQ(chain.error().message(), c.message);
            EXPECT_EQ(chain.error().kind(), ErrorKind::Value);
        }
    }
}

TEST(BuildPolymer, ChargesAndRelaxesTheGrownChain) {
    const Template monomer = start("*CC(C)*");
    PolymerParams request{.degree = 4, .tacticity = Tacticity::Syndiotactic};
    ASSERT_TRUE(complete_polymer_indices(monomer, request));
    // Both runs use seed 3, so any random draws match and the built chain can be compared atom by
    // atom with the plainly grown one.
    Template grown, built;
    {
        rng::ScopedSeed seed(3);
        grown = grow(monomer, request);
    }
    {
        rng::ScopedSeed seed(3);
        auto r = build_polymer(monomer, request);
        ASSERT_TRUE(r) << r.error().message();
        built = *r;
    }
    ASSERT_EQ(built.atoms.size(), grown.atoms.size());
    EXPECT_EQ(built.bonds, grown.bonds);
    double total = 0.0;
    bool moved = false;
    // Building keeps topology, elements and units; only charges and positions may differ.
    for (std::size_t k = 0; k < built.atoms.size(); ++k) {
        EXPECT_EQ(built.atoms[k].element, grown.atoms[k].element);
        EXPECT_EQ(built.atoms[k].res_id, grown.atoms[k].res_id);
        total += built.atoms[k].charge;
        moved |= norm(built.atoms[k].pos - grown.atoms[k].pos) > 0.01;
    }
    // Charges must sum to zero without all being zero, and at least one atom must have moved more
    // than 0.01.
    EXPECT_NEAR(total, 0.0, 1e-9);
    EXPECT_NE(built.atoms[0].charge, 0.0);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(finite(built));
    // No bond torn apart: 1.3 times the UFF C-C length. The straight backbone the chain starts from
    // leaves some strain (the Python tests hold each bond to its own UFF length).
    for (const Bond& b : built.bonds) EXPECT_LT(norm(built.atoms[b.i].pos - built.atoms[b.j].pos), 1.3 * 1.514);

    // A degree-0 build succeeds and yields an empty Template.
    auto empty = build_polymer(monomer, {.degree = 0});
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_EQ(*empty, Template{});
}

}  // namespace
}  // namespace kuvo
