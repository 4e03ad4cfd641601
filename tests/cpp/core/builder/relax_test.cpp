/*
 * Relaxes structures with the UFF force field. to_uff_input and to_uff_system convert atoms and
 * bonds, relax works on a periodic System or a free Template, and relax_fixed uses its own
 * settings. The tests cover element and type mapping, input checks that leave atoms untouched,
 * wrapping into the cell, logged settings and abnormal-bond warnings, and refusal to copy back
 * non-finite positions. Log output is observed by installing a CapturingSubscriber for a scope.
 */
#include "core/builder/relax.h"
#include "core/builder/relax_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/cpp/log_capture.h"

namespace kuvo {
namespace {

// The formal charge is fixed at 1.0, apart from the partial charge, so conversion can be seen to
// pass the partial one.
Atom atom(const char* element, Vec3 pos, double charge = 0.0) {
    Atom a;
    a.element = element;
    a.pos = pos;
    a.charge = charge;
    a.formal_charge = 1.0f;
    return a;
}

TEST(ToUffInput, ConvertsSymbolsChargesAndOrders) {
    // "R" is no element and gets number 0 with label Unknown; lowercase "cl" still maps to 17.
    const std::vector<Atom> atoms{atom("R", {1, 2, 3}, 0.25), atom("cl", {0, 0, 0}), atom("C", {1, 0, 0}),
                                  atom("c", {2, 0, 0}), atom("c", {3, 0, 0})};
    const std::vector<Bond> bonds{{2, 3, 1.5}, {2, 4, 1.5}, {2, 1, 1.0}};
    const UffInput input = to_uff_input(atoms, bonds);
    EXPECT_EQ(input.atoms[0].element, 0u);
    EXPECT_EQ(input.atoms[0].charge, 0.25);  // the partial charge, not the formal one
    EXPECT_EQ(input.atoms[0].position, (Vec3{1, 2, 3}));
    EXPECT_EQ(input.atoms[0].label, "Unknown");
    EXPECT_EQ(input.atoms[1].element, 17u);
    EXPECT_EQ(input.bonds[0].order, 1.5f);
    // Bond ends keep their given order: (2, 1) stays unsorted.
    EXPECT_EQ(input.bonds[2].i, 2u);
    EXPECT_EQ(input.bonds[2].j, 1u);

    System system(Mat3{Vec3{20, 0, 0}, Vec3{0, 20, 0}, Vec3{0, 0, 20}});
    system.atoms = atoms;
    system.bonds = bonds;
    const ostrel::UffSystem uff = to_uff_system(system);
    // Even a cubic 20 Å cell is passed as Triclinic.
    EXPECT_EQ(uff.cell.kind, ostrel::CellKind::Triclinic);
    // The non-element atom gets the UFF label X_ and the Xe4+4 parameters.
    EXPECT_EQ(uff.atoms[0].label, "X_");
    EXPECT_EQ(uff.atoms[0].params->label, "Xe4+4");
    EXPECT_EQ(uff.atoms[2].label, "C_R");  // the aromatic bonds count
}

// Ethane-like chain of three carbons with hydrogens, spread across a cell's boundary.
System propane_in_a_box() {
    // The second cell vector is skewed, (1, 10, 0), and several atoms have negative x, so a
    // periodic relax must wrap them.
    System system(Mat3{Vec3{10, 0, 0}, Vec3{1, 10, 0}, Vec3{0, 0, 10}});
    system.atoms = {atom("C", {-0.5, 0.2, 0.1}, -0.1), atom("C", {1.1, 0.0, 0.0}, 0.05),
                    atom("C", {1.7, 1.4, 0.1}, 0.05),  atom("H", {-0.9, -0.8, 0.2}),
                    atom("H", {-0.9, 0.8, -0.7}),      atom("H", {-0.8, 0.6, 1.0})};
    system.bonds = {{0, 1, 1.0}, {1, 2, 1.0}, {0, 3, 1.0}, {0, 4, 1.0}, {0, 5, 1.0}};
    return system;
}

TEST(RelaxSystem, ReturnsPositionsWrappedAndLeavesEverythingElse) {
    System system = propane_in_a_box();
    const System before = system;
    log::CapturingSubscriber captured;
    const log::ScopedSubscriber scope(captured);
    // Runs 200 steps at threshold 0.5 on one thread; the empty capture shows the run logs nothing.
    ASSERT_TRUE(relax(system, RelaxParams{200, 0.5, 1, 6.0, 10, false}));
    EXPECT_TRUE(captured.events.empty());
    EXPECT_EQ(system.cell(), before.cell());
    EXPECT_EQ(system.bonds, before.bonds);
    bool moved = false;
    for (std::size_t a = 0; a < system.atoms.size(); ++a) {
        // Row vector times the inverse cell gives fractional coordinates, each in [0, 1] after
        // wrapping.
        const Vec3 f = system.atoms[a].pos * system.inv_cell();
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_GE(f[k], 0.0);
            EXPECT_LE(f[k], 1.0);
        }
        moved = moved || system.atoms[a].pos != before.atoms[a].pos;
        // Every field other than pos must be unchanged.
        Atom expected = before.atoms[a];
        expected.pos = system.atoms[a].pos;
        EXPECT_EQ(system.atoms[a], expected);
    }
    EXPECT_TRUE(moved);
}

TEST(RelaxSystem, RefusesASingularCellAndSkipsAnEmptySystem) {
    System flat = propane_in_a_box();
    // The second vector is parallel to the first, so the cell has zero volume.
    flat.set_cell(Mat3{Vec3{10, 0, 0}, Vec3{20, 0, 0}, Vec3{0, 0, 10}});
    const System before = flat;
    const auto result = relax(flat, RelaxParams{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Cell matrix is singular");
    EXPECT_EQ(flat.atoms, before.atoms);  // the singular inverse holds NaN, so compare the parts
    EXPECT_EQ(flat.cell(), before.cell());

    // Default params log a settings table (next test), yet an empty system returns success before
    // any output.
    System empty(Mat3{Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, 10}});
    log::CapturingSubscriber captured;
    const log::ScopedSubscriber scope(captured);
    EXPECT_TRUE(relax(empty, RelaxParams{}));
    EXPECT_TRUE(captured.events.empty());
}

TEST(Relax, RefusesACutoffThatIsNotFiniteAndPositiveOnBothRoads) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN and infinite cutoffs are each refused by both overloads, with the atoms
    // left as they were.
    for (const double cutoff : {0.0, -6.0, nan, inf}) {
        RelaxParams params;
        params.cutoff = cutoff;
        const std::string message = "Cutoff must be finite and positive";
        System system = propane_in_a_box();
        const std::vector<Atom> before = system.atoms;
        const auto on_system = relax(system, params);
        ASSERT_FALSE(on_system);
        EXPECT_EQ(on_system.error().kind(), ErrorKind::Value);
        EXPECT_EQ(on_system.error().message(), message);
        EXPECT_EQ(system.atoms, before);

        Template body{before, system.bonds};
        const auto on_template = relax(body, params);
        ASSERT_FALSE(on_template);
        EXPECT_EQ(on_template.error().message(), message);
        EXPECT_EQ(body.atoms, before);
    }
}

TEST(RelaxTemplate, DefaultsToAThousandStepsAtThresholdOne) {
    Template body{propane_in_a_box().atoms, propane_in_a_box().bonds};
    log::CapturingSubscriber captured;
    const log::ScopedSubscriber scope(captured);
    ASSERT_TRUE(relax(body, RelaxParams{}));
    // Rows 2 and 4 of the settings table show the defaults: cutoff 6.0, threshold 1.0 kcal/mol/Å,
    // and 1000 iterations.
    const auto messages = captured.messages();
    ASSERT_GT(messages.size(), 5u);
    EXPECT_EQ(messages[2], "Cutoff:    6.0        | Threshold: 1.0000     kcal/mol/Å");
    EXPECT_EQ(messages[4], "Max Iter:  1000       |                      ");
    // No periodicity: the molecule keeps its frame, so an atom outside any box stays outside.
    EXPECT_LT(body.atoms[3].pos.x, 0.0);
}

TEST(RelaxTemplate, FixedRelaxationBringsBondsToTheirNaturalLength) {
    Template h2{{atom("H", {0, 0, 0}), atom("H", {1.1, 0.2, 0})}, {{0, 1, 1.0}}};
    ASSERT_TRUE(relax_fixed(h2));
    // The H-H bond ends near 0.708 Å, within 0.01.
    EXPECT_NEAR(norm(h2.atoms[0].pos - h2.atoms[1].pos), 0.708, 0.01);
}

TEST(RelaxTemplate, FlattensAPuckeredAromaticRing) {
    // Benzene in a chair, alternate ring atoms 0.3 Angstrom above and below the mean plane.
    Template benzene;
    for (int k = 0; k < 6; ++k) {
        const double a = k * std::numbers::pi / 3, z = k % 2 == 0 ? 0.3 : -0.3;
        benzene.atoms.push_back(atom("c", {1.39 * std::cos(a), 1.39 * std::sin(a), z}));
        benzene.bonds.push_back({static_cast<std::uint64_t>(k), static_cast<std::uint64_t>((k + 1) % 6), 1.5});
    }
    for (int k = 0; k < 6; ++k) {
        // Scaling the whole position by 2.47 / 1.39 puts each H at radius 2.47, 1.08 beyond its
        // carbon, with z scaled too.
        benzene.atoms.push_back(atom("H", benzene.atoms[k].pos * (2.47 / 1.39)));
        benzene.bonds.push_back({static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(k + 6), 1.0});
    }
    ASSERT_TRUE(relax_fixed(benzene));
    const auto& p = benzene.atoms;
    // The plane passes through atoms 0, 2 and 4, which all start at z = +0.3. Atoms 1, 3 and 5
    // start 0.6 below and must reach it within 0.02.
    const Vec3 across = cross(p[2].pos - p[0].pos, p[4].pos - p[0].pos), normal = across / norm(across);
    for (int k = 1; k < 6; ++k) EXPECT_NEAR(dot(p[k].pos - p[0].pos, normal), 0.0, 0.02) << "ring atom " << k;
}

// A relaxation that ends with a bond torn apart says so even when asked to be quiet; the quiet
// relaxation of every built template does not.
TEST(Relax, WarnsOfAbnormalBondsWithoutVerbose) {
    System torn = propane_in_a_box();
    torn.atoms[2].pos = {4.6, 1.4, 0.1};  // C-C 3.8 Angstrom
    // Atoms are counted from 1, so "2-3" is atoms 1 and 2. After two steps, 3.6267 against an
    // equivalent 1.4630 gives 3.6267 / 1.4630 - 1 ≈ 147.9%.
    const std::vector<std::string> warnings{"!!! ABNORMAL BONDS DETECTED (1 total) !!!",
                                            "  Bond 2-3 : Length 3.6267 Å (Equiv: 1.4630 Å, Dev: 147.9%)"};
    const struct {
        RelaxParams params;
        bool warns;
    } cases[] = {{{.steps = 2, .num_threads = 1, .verbose = false}, true},
                 {{.steps = 2, .num_threads = 1, .verbose = false, .warn_abnormal_bonds = false}, false},
                 {kFixedRelaxParams, false}};
    for (const auto& c : cases) {
        System system = torn;
        Template body{torn.atoms, torn.bonds};
        log::CapturingSubscriber captured;
        const log::ScopedSubscriber scope(captured);
        RelaxParams params = c.params;
        // Steps are forced to 2 in every case, kFixedRelaxParams included, so only the warning
        // settings differ.
        params.steps = 2;
        ASSERT_TRUE(relax(system, params));
        ASSERT_TRUE(relax(body, params));
        std::vector<std::string> expected;
        // The System and Template roads each warn once, so the expected lines appear twice.
        if (c.warns)
            for (int road = 0; road < 2; ++road) expected.insert(expected.end(), warnings.begin(), warnings.end());
        EXPECT_EQ(captured.messages(), expected);
        for (const log::Event& event : captured.events) EXPECT_EQ(event.level, log::Level::Warn);
    }
}

TEST(RelaxTemplate, NeverCopiesNonFiniteCoordinatesBack) {
    Template body{{atom("C", {0, 0, 0}), atom("C", {1.6, 0, 0}), atom("O", {std::nan(""), 0, 0})},
                  {{0, 1, 1.0}, {1, 2, 1.0}}};
    const Template before = body;
    // With a NaN coordinate the whole result is discarded: the finite atoms keep their places too,
    // and the call still reports success.
    ASSERT_TRUE(relax(body, RelaxParams{.steps = 50, .threshold = 0.01, .num_threads = 1, .verbose = false}));
    EXPECT_EQ(body.atoms[0].pos, before.atoms[0].pos);
    EXPECT_EQ(body.atoms[1].pos, before.atoms[1].pos);
    EXPECT_TRUE(std::isnan(body.atoms[2].pos.x));
}

}  // namespace
}  // namespace kuvo
