/*
 * Tests BuilderModel from template registration through a full build. Templates are stored under
 * case-sensitive names, and a later registration replaces an earlier one. load_template_file reads
 * the file, then picks a reader by its exact extension. build takes the box from cell_shape, else
 * from the total mass and the density, else a 20 Angstrom default, and writes a density-sized box
 * back into cell_shape. On any failure it keeps the previous system. The helpers compare recipes
 * bit by bit and capture what build prints.
 */
#include "core/builder/model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/builder/polymer.h"
#include "core/builder/smiles.h"
#include "parsers/mol.h"
#include "parsers/mol2.h"
#include "samples/placement_fixtures.h"
#include "tests/cpp/temp_dir.h"

namespace kuvo {
namespace {

using placement_fixtures::ethanol;
using placement_fixtures::water;
using testing_support::TempDir;

// Used for a NaN density and a NaN edge, which only same_recipe can match against themselves.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An unset count still places one copy, as the 18-atom build below shows.
ComponentConfig molecule(const std::string& name, std::optional<std::size_t> count) {
    return ComponentConfig{.name = name, .role = ComponentRole::Molecule, .count = count};
}

ComponentConfig polymer(const std::string& name, std::optional<PolymerParams> params) {
    return ComponentConfig{.name = name, .role = ComponentRole::Polymer, .polymer_params = params};
}

Recipe recipe(double density, std::optional<std::array<double, 3>> cell_shape,
              std::vector<ComponentConfig> components) {
    return Recipe{.system = {.density = density, .cell_shape = cell_shape}, .components = std::move(components)};
}

// Recipes equal field by field, a NaN equal to itself.
bool same_recipe(const std::optional<Recipe>& a, const std::optional<Recipe>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    // Density and edges are compared as bit patterns, so a NaN edge such as {10, nan, 10} matches
    // itself, which == on doubles never does.
    auto bits = [](const Recipe& r) {
        std::array<std::uint64_t, 4> out{std::bit_cast<std::uint64_t>(r.system.density)};
        // Without a cell_shape the three edge slots stay zero, so has_value is compared separately
        // below to tell an absent shape from {0, 0, 0}.
        for (std::size_t k = 0; k < 3 && r.system.cell_shape; ++k)
            out[k + 1] = std::bit_cast<std::uint64_t>((*r.system.cell_shape)[k]);
        return out;
    };
    return bits(*a) == bits(*b) && a->system.cell_shape.has_value() == b->system.cell_shape.has_value() &&
           a->components == b->components;
}

struct Attempt {
    Result<void> result;
    std::string output;
};

// Capturing around build lets a test check both the result and every line printed, including that
// a failure printed nothing.
Attempt build_captured(BuilderModel& model) {
    testing::internal::CaptureStdout();
    Result<void> result = model.build();
    return {std::move(result), testing::internal::GetCapturedStdout()};
}

TEST(BuilderModel, RegisteringUnderANameReplacesTheTemplate) {
    BuilderModel model;
    model.register_template("W", water());
    // Lower-case "w" is a different key, so two templates remain after the third call.
    model.register_template("w", ethanol());
    model.register_template("W", ethanol());
    EXPECT_EQ(model.templates.size(), 2u);
    EXPECT_EQ(model.templates.at("W"), ethanol());
}

TEST(LoadTemplateFile, ChoosesTheReaderByTheExactExtension) {
    TempDir dir;
    const Template body = water();
    const std::string mol = *write_mol("water", body);
    // The MOL2 writer takes a System, so the water is wrapped in a 9 Angstrom box just to be
    // written.
    System cell_holder(Mat3{Vec3{9, 0, 0}, Vec3{0, 9, 0}, Vec3{0, 0, 9}});
    cell_holder.atoms = body.atoms;
    cell_holder.bonds = body.bonds;
    const std::string mol2 = *write_mol2(cell_holder, true);
    Template carbon;
    carbon.atoms = {Atom{.element = "C"}};
    // The SDF holds water and then a carbon. The load below expects water's three atoms, so only
    // the first record becomes the template.
    const std::string sdf = mol + "$$$$\n" + *write_mol("carbon", carbon) + "$$$$\n";

    const struct {
        const char* file;
        std::string text;
        const char* error;  // nullptr: loads
    } cases[] = {
        {"water.mol", mol, nullptr},
        {"water.sdf", sdf, nullptr},
        {"water.mol2", mol2, nullptr},
        {"water.MOL", mol, "Unsupported template format: MOL. Only .mol2 and .mol are supported."},
        {"water.MOL2", mol2, "Unsupported template format: MOL2. Only .mol2 and .mol are supported."},
        {"water", mol, "Unsupported template format: . Only .mol2 and .mol are supported."},
        {"water.xyz", mol, "Unsupported template format: xyz. Only .mol2 and .mol are supported."},
        {"short.mol", "short\n", "Unexpected EOF in MOL counts line"},
        // A cut file is refused, not registered as a smaller molecule.
        {"cut.mol2", mol2.substr(0, mol2.find("@<TRIPOS>BOND")),
         "MOL2 BOND section holds 0 bonds, MOLECULE record 1 declares 2"},
        {"empty.mol2", "", "MOL2 text holds no MOLECULE record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        BuilderModel model;
        // Every case uses the same name "W" in a fresh model, so an empty registry after a failure
        // means nothing was registered.
        const std::string path = dir.write(c.file, c.text);
        const auto loaded = model.load_template_file("W", path);
        if (c.error != nullptr) {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error().message(), c.error);
            EXPECT_TRUE(model.templates.empty());
            continue;
        }
        ASSERT_TRUE(loaded) << loaded.error().message();
        const Template& read = model.templates.at("W");
        ASSERT_EQ(read.atoms.size(), 3u);
        EXPECT_EQ(read.bonds.size(), 2u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(read.atoms[k].element, body.atoms[k].element);
            // Positions go through a text round trip, so they are compared to 1e-4, not exactly.
            EXPECT_NEAR(read.atoms[k].pos.y, body.atoms[k].pos.y, 1e-4);
        }
    }
}

TEST(LoadTemplateFile, ReadsTheFileBeforeLookingAtTheExtension) {
    BuilderModel model;
    // A missing file with an unsupported extension still reports the Io error, so the file is read
    // before the extension is checked.
    const auto loaded = model.load_template_file("W", "/nonexistent/kuvo/water.xyz");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind(), ErrorKind::Io);
    EXPECT_EQ(loaded.error().message(), "No such file or directory (os error 2)");
    EXPECT_TRUE(model.templates.empty());
}

TEST(Build, TakesTheBoxFromTheShapeTheDensityOrTheDefault) {
    // For 100 waters: 100 × 18.015 = 1801.5, divided by 0.602214076 is about 2991.5, and its cube
    // root is about 14.41 Angstrom per edge.
    const auto water_edge = std::cbrt(100 * 18.015 / 0.602214076);
    const struct {
        const char* what;
        Recipe recipe;
        std::array<double, 3> edges;
        std::optional<std::array<double, 3>> cell_shape_after;
    } cases[] = {
        {"shape wins over density",
         recipe(5.0, std::array{11.0, 12.0, 13.0}, {molecule("W", 3)}),
         {11.0, 12.0, 13.0},
         std::array{11.0, 12.0, 13.0}},
        {"density",
         recipe(1.0, std::nullopt, {molecule("W", 100)}),
         {water_edge, water_edge, water_edge},
         std::array{water_edge, water_edge, water_edge}},
        {"zero density", recipe(0.0, std::nullopt, {molecule("W", 2)}), {20.0, 20.0, 20.0}, std::nullopt},
        {"negative density", recipe(-1.0, std::nullopt, {molecule("W", 2)}), {20.0, 20.0, 20.0}, std::nullopt},
        {"NaN density", recipe(kNaN, std::nullopt, {molecule("W", std::nullopt)}), {20.0, 20.0, 20.0}, std::nullopt},
        {"nothing to place", recipe(1.0, std::nullopt, {}), {0.0, 0.0, 0.0}, std::array{0.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuilderModel model;
        model.register_template("W", water());
        model.set_recipe(c.recipe);
        const Attempt attempt = build_captured(model);
        ASSERT_TRUE(attempt.result) << attempt.result.error().message();
        ASSERT_TRUE(model.system);
        // Only the diagonal is checked: each case gives a rectangular box.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(model.system->cell()[k][k], c.edges[k], 1e-9);
        EXPECT_EQ(model.config->system.cell_shape.has_value(), c.cell_shape_after.has_value());
        if (c.cell_shape_after) {
            for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR((*model.config->system.cell_shape)[k], c.edges[k], 1e-9);
        }
    }
    EXPECT_NEAR(water_edge, 14.41, 0.005);
}

TEST(Build, AnEmptyRecipeAtADensityGivesAnEmptyZeroCell) {
    BuilderModel model;
    model.set_recipe(recipe(1.0, std::nullopt, {}));
    const Attempt attempt = build_captured(model);
    ASSERT_TRUE(attempt.result);
    EXPECT_TRUE(model.system->atoms.empty());
    // A zero mass at density 1 gives edges of zero, and this succeeds because there is nothing to
    // place.
    EXPECT_EQ(model.system->cell(), Mat3{});
    EXPECT_EQ(attempt.output, "Starting molecule placement...\nFinished placement (Total 0 atoms).\n");
}

TEST(Build, ASecondBuildKeepsTheBoxSizedFromTheDensity) {
    BuilderModel model;
    model.register_template("W", water());
    model.set_recipe(recipe(1.0, std::nullopt, {molecule("W", 20)}));
    ASSERT_TRUE(build_captured(model).result);
    const Mat3 first = model.system->cell();
    // The first build wrote its computed edges into cell_shape, and a given shape wins over the
    // density, so halving the density changes nothing.
    model.config->system.density = 0.5;  // no longer looked at: the box is in cell_shape now
    ASSERT_TRUE(build_captured(model).result);
    EXPECT_EQ(model.system->cell(), first);
    EXPECT_EQ(model.templates.at("W"), water()) << "the build optimises copies";
}

// Each failure and the state it leaves: the previous system stays, and the configuration changes
// only where a box computed from the density was written before the failing step.
TEST(Build, FailuresLeaveTheStateAsDescribed) {
    // Element "Xx" is given no mass here, so a density-sized box comes out 0 × 0 × 0 and is
    // refused.
    Template massless = water();
    for (Atom& atom : massless.atoms) atom.element = "Xx";
    Template bad_bond = water();
    // Water has two bonds, so this one is bond 2, and atom 7 is beyond its three atoms.
    bad_bond.bonds.push_back({0, 7, 1.0});
    const std::array<double, 3> box{10.0, 10.0, 10.0};
    // 2^60 atoms per chain with no chains, and 2 units in 2^60 chains, must both be refused as too
    // large before any memory is taken.
    const PolymerParams huge_degree{.degree = std::size_t{1} << 60, .n_chains = 0};
    const PolymerParams huge_chains{.degree = 2, .n_chains = std::size_t{1} << 60};
    const std::string unplaceable = "Cannot place molecules in a box of ";
    const std::string finite_positive = " Angstrom: every edge must be finite and positive";

    const struct {
        const char* what;
        std::optional<Recipe> recipe;
        std::string message;
        ErrorKind kind;
        bool optimized = false;  // the failing step comes after the template of its component was optimised
    } cases[] = {
        {"no recipe", std::nullopt, "No recipe", ErrorKind::State},
        {"no template at a density", recipe(1.0, std::nullopt, {molecule("W", 1), molecule("X", 1)}),
         "No template for X", ErrorKind::State},
        {"no polymer params at a density", recipe(1.0, std::nullopt, {polymer("W", std::nullopt)}),
         "No polymer params for W", ErrorKind::Value},
        {"no template in a given box", recipe(1.0, box, {molecule("X", 1)}), "No template", ErrorKind::State},
        {"no polymer params in a given box", recipe(1.0, box, {polymer("W", std::nullopt)}), "No params",
         ErrorKind::Value, true},
        {"bond to a missing atom", recipe(1.0, box, {molecule("B", 1)}),
         "Template for B: Bond atom index out of range: bond 2 (0, 7) with 3 atoms", ErrorKind::Value},
        {"zero mass", recipe(1.0, std::nullopt, {molecule("M", 2)}), unplaceable + "0 x 0 x 0" + finite_positive,
         ErrorKind::Value},
        {"infinite density", recipe(INFINITY, std::nullopt, {molecule("W", 2)}),
         unplaceable + "0 x 0 x 0" + finite_positive, ErrorKind::Value},
        {"zero edge", recipe(0.0, std::array{0.0, 10.0, 10.0}, {molecule("W", 1)}),
         unplaceable + "0 x 10 x 10" + finite_positive, ErrorKind::Value},
        {"NaN edge", recipe(0.0, std::array{10.0, kNaN, 10.0}, {molecule("W", 1)}),
         unplaceable + "10 x nan x 10" + finite_positive, ErrorKind::Value},
        {"volume beyond doubles", recipe(0.0, std::array{1e200, 1e200, 1e200}, {molecule("W", 1)}),
         unplaceable + "1e+200 x 1e+200 x 1e+200 Angstrom: its volume is out of range", ErrorKind::Value},
        {"count beyond memory", recipe(1.0, std::nullopt, {molecule("W", std::size_t{1} << 62)}),
         "Too many atoms for W: the system would not fit in memory", ErrorKind::Value},
        {"degree beyond memory", recipe(1.0, box, {polymer("W", huge_degree)}),
         "Too many atoms for W: the system would not fit in memory", ErrorKind::Value},
        {"chains beyond memory", recipe(1.0, box, {polymer("W", huge_chains)}),
         "Too many atoms for W: the system would not fit in memory", ErrorKind::Value},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuilderModel model;
        model.register_template("W", water());
        model.register_template("M", massless);
        model.register_template("B", bad_bond);
        if (c.recipe) model.set_recipe(*c.recipe);
        // A 7 Angstrom box with one neon atom stands in as the last good system, and every failing
        // case must leave it equal.
        System previous(Mat3{Vec3{7, 0, 0}, Vec3{0, 7, 0}, Vec3{0, 0, 7}});
        previous.atoms.push_back(Atom{.element = "Ne"});
        model.system = previous;
        const Attempt attempt = build_captured(model);
        ASSERT_FALSE(attempt.result);
        EXPECT_EQ(attempt.result.error().message(), c.message);
        EXPECT_EQ(attempt.result.error().kind(), c.kind);
        // In every case listed here the configuration is left exactly as set, including the NaN
        // edge.
        EXPECT_TRUE(same_recipe(model.config, c.recipe)) << "nothing written back";
        EXPECT_EQ(model.system, previous);
        EXPECT_EQ(attempt.output, c.optimized ? "Optimizing template for W...\n" : "");
    }
}

TEST(Build, BuildsWhatHasNothingToPlaceInAnyBox) {
    BuilderModel model;
    model.register_template("W", water());
    // A 0 × 0 × 0 box is accepted when the count is zero, while the same zero edge with one
    // molecule fails above.
    model.set_recipe(recipe(1.0, std::array{0.0, 0.0, 0.0}, {molecule("W", 0)}));
    const Attempt attempt = build_captured(model);
    ASSERT_TRUE(attempt.result) << attempt.result.error().message();
    EXPECT_EQ(attempt.output,
              "Optimizing template for W...\nStarting molecule placement...\nFinished placement (Total 0 atoms).\n");
    EXPECT_TRUE(model.system->atoms.empty());
}

// Numbering runs across components; components sharing a name share its template and each prints
// its own line; a component with no copies is still optimised.
TEST(Build, PlacesEveryComponentInOrder) {
    BuilderModel model;
    model.register_template("W", water());
    model.register_template("E", ethanol());
    model.set_recipe(recipe(0.0, std::array{25.0, 25.0, 25.0},
                            {molecule("W", 2), molecule("E", 0), molecule("E", std::nullopt), molecule("W", 1)}));
    const Attempt attempt = build_captured(model);
    ASSERT_TRUE(attempt.result) << attempt.result.error().message();
    EXPECT_EQ(attempt.output,
              "Optimizing template for W...\nOptimizing template for E...\nOptimizing template for E...\n"
              "Optimizing template for W...\nStarting molecule placement...\nFinished placement (Total 18 atoms).\n");
    const System& system = *model.system;
    ASSERT_EQ(system.atoms.size(), 18u);
    // Three waters at 2 bonds each plus ethanol's 8 make 14.
    EXPECT_EQ(system.bonds.size(), 14u);
    const struct {
        std::size_t atom;
        std::uint64_t res_id, component_id;
        const char* res_name;
    } expected[] = {{0, 1, 0, "W"}, {3, 2, 0, "W"}, {6, 3, 2, "E"}, {14, 3, 2, "E"}, {15, 4, 3, "W"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.atom);
        EXPECT_EQ(system.atoms[e.atom].id, e.atom);
        EXPECT_EQ(system.atoms[e.atom].res_id, e.res_id);
        EXPECT_EQ(system.atoms[e.atom].component_id, e.component_id);
        EXPECT_EQ(system.atoms[e.atom].res_name, e.res_name);
    }
    // The second water's first bond is shifted by its first atom id, 3.
    EXPECT_EQ(system.bonds[2], (Bond{3, 4, 1.0}));
    // Four water bonds and eight ethanol bonds come first, so bond 12 is the last water's first
    // bond, shifted to atom 15.
    EXPECT_EQ(system.bonds[12], (Bond{15, 16, 1.0}));
    for (const Atom& atom : system.atoms) EXPECT_NE(atom.charge, 0.0) << "charges come from the optimised template";
}

// Uses EXPECT, not ASSERT, because ASSERT macros only return from void functions.
// complete_polymer_indices fills in the params passed by reference.
Template polyethylene_monomer(PolymerParams& params) {
    auto monomer = smiles_to_template("*CC*");
    EXPECT_TRUE(monomer);
    EXPECT_TRUE(complete_polymer_indices(*monomer, params));
    return *monomer;
}

// One chain per polymer component, grown for the mass and again for placement, and n_chains rigid
// copies of it: polyethylene of 5 units is C10H22, whatever its shape.
TEST(Build, PlacesCopiesOfOneChainPerPolymerComponent) {
    PolymerParams params{.degree = 5, .n_chains = 3};
    const Template monomer = polyethylene_monomer(params);
    BuilderModel model;
    model.register_template("PE", monomer);
    model.register_template("W", water());
    // No shape is given, so the box edge comes from the chains' and waters' mass at density 0.5.
    model.set_recipe(recipe(0.5, std::nullopt, {polymer("PE", params), molecule("W", 10)}));
    const Attempt attempt = build_captured(model);
    ASSERT_TRUE(attempt.result) << attempt.result.error().message();

    // 3 × 142.286 + 10 × 18.015 = 607.008, and the cube root of 607.008 / 0.301107038 is about
    // 12.63 Angstrom.
    const double mass = 3 * (10 * 12.011 + 22 * 1.008) + 10 * (15.999 + 2 * 1.008);
    const double edge = std::cbrt(mass / (0.5 * 0.602214076));
    EXPECT_NEAR(model.system->cell()[0][0], edge, 1e-9);
    const System& system = *model.system;
    // Three C10H22 chains of 32 atoms each, then ten waters of 3 atoms each.
    ASSERT_EQ(system.atoms.size(), 3 * 32 + 30u);
    // Templates are optimised in recipe order, PE before W, and all before placement starts.
    EXPECT_TRUE(attempt.output.starts_with("Optimizing template for PE...\nOptimizing template for W...\nStarting"));

    // Rigid copies: every bond of every chain as long as the same bond of the first chain.
    const std::size_t chain_bonds = system.bonds.size() - 20;
    ASSERT_EQ(chain_bonds % 3, 0u);
    const std::size_t per_chain = chain_bonds / 3;
    auto length = [&](const Bond& b) {
        return norm(minimum_image(system.atoms[b.j].pos - system.atoms[b.i].pos, system.cell(), system.inv_cell()));
    };
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t k = 0; k < 32; ++k) {
            // Each whole chain is one residue, numbered 1 to 3, all in component 0.
            EXPECT_EQ(system.atoms[32 * c + k].res_id, c + 1);
            EXPECT_EQ(system.atoms[32 * c + k].component_id, 0u);
        }
        for (std::size_t b = 0; b < per_chain; ++b)
            EXPECT_NEAR(length(system.bonds[per_chain * c + b]), length(system.bonds[b]), 1e-9);
    }
    // The first water follows the 96 chain atoms as residue 4 of component 1.
    EXPECT_EQ(system.atoms[96].res_id, 4u);
    EXPECT_EQ(system.atoms[96].component_id, 1u);
}

// Chain growth's error ends the build unchanged: while sizing the box, before anything is written
// back; in a given box, after the template was optimised, leaving the previous system.
TEST(Build, PassesOnTheErrorOfChainGrowth) {
    PolymerParams params{.degree = 3, .n_chains = 2};
    const Template monomer = polyethylene_monomer(params);
    // No monomer has a 99th atom, so growth fails, and its own message is what build must pass on.
    params.head_index = 99;
    const std::string expected = grow_polymer(monomer, params).error().message();
    // One pass without a shape, failing while the box is sized, and one in a given 30 Angstrom
    // box, failing after optimisation.
    for (const auto& box : {std::optional<std::array<double, 3>>{}, std::optional{std::array{30.0, 30.0, 30.0}}}) {
        SCOPED_TRACE(box.has_value());
        BuilderModel model;
        model.register_template("PE", monomer);
        const Recipe given = recipe(1.0, box, {polymer("PE", params)});
        model.set_recipe(given);
        const Attempt attempt = build_captured(model);
        ASSERT_FALSE(attempt.result);
        EXPECT_EQ(attempt.result.error().message(), expected);
        EXPECT_EQ(model.config, given);
        // No earlier build ran, so the system stays empty.
        EXPECT_FALSE(model.system);
        EXPECT_EQ(attempt.output, box ? "Optimizing template for PE...\n" : "");
    }
}

}  // namespace
}  // namespace kuvo
