// Ctrl-C in the middle of building: every long step stops with the interrupted error and leaves
// what it was given as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builder/clash_grid.h"
#include "core/builder/model.h"
#include "core/builder/polymer.h"
#include "core/builder/relax.h"
#include "samples/placement_fixtures.h"
#include "tests/cpp/interrupt_after.h"

namespace kuvo {
namespace {

using placement_fixtures::copies;
using placement_fixtures::empty_box;
using placement_fixtures::water;
using testing_support::InterruptAfter;

void expect_interrupted(const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::Interrupted);
    EXPECT_EQ(error.message(), "Interrupted");
}

TEST(Interrupt, StopsARelaxationAndKeepsThePositionsFromBefore) {
    System box = empty_box(12, 12, 12);
    for (const PlacementInstance& copy : copies(water(), "W", 8))
        for (const Atom& atom : copy.atoms) box.atoms.push_back(atom);  // eight waters on one spot
    const std::vector<Atom> before = box.atoms;
    Template body{box.atoms, {}};
    const RelaxParams params{.steps = 1000, .threshold = 1e-9, .num_threads = 1, .verbose = false};
    {
        const InterruptAfter ctrl_c(5);
        const auto on_system = relax(box, params);
        ASSERT_FALSE(on_system);
        expect_interrupted(on_system.error());
        EXPECT_EQ(box.atoms, before);
        // One question before the loop and one per evaluated step: the relaxation stopped at once.
        EXPECT_EQ(InterruptAfter::polls(), 6u);
    }
    const InterruptAfter ctrl_c(0);
    const auto on_template = relax(body, params);
    ASSERT_FALSE(on_template);
    expect_interrupted(on_template.error());
    EXPECT_EQ(body.atoms, before);
}

TEST(Interrupt, StopsChainGrowthBetweenUnits) {
    const Template monomer = water();
    PolymerParams params{.degree = 1000, .n_chains = 1, .head_index = 0, .tail_index = 0};
    const InterruptAfter ctrl_c(10);
    const auto chain = grow_polymer(monomer, params);
    ASSERT_FALSE(chain);
    expect_interrupted(chain.error());
    EXPECT_EQ(InterruptAfter::polls(), 11u);
}

TEST(Interrupt, StopsPlacementBetweenMoleculesAndTheBuildKeepsTheLastSystem) {
    System box = empty_box(30, 30, 30);
    ClashGrid grid(box.cell(), box.inv_cell(), 100);
    testing::internal::CaptureStdout();
    {
        const InterruptAfter ctrl_c(20);
        const auto placed = place_instances(box, copies(water(), "W", 100), grid);
        ASSERT_FALSE(placed);
        expect_interrupted(placed.error());
    }
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_GT(box.atoms.size(), 0u);
    EXPECT_LT(box.atoms.size(), 300u);
    EXPECT_EQ(said.find("Finished placement"), std::string::npos);  // nothing more is printed

    BuilderModel model;
    model.register_template("W", water());
    model.set_recipe(Recipe{.system = {.density = 0.0, .cell_shape = std::array{20.0, 20.0, 20.0}},
                            .components = {ComponentConfig{.name = "W", .role = ComponentRole::Molecule, .count = 4}}});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(model.build());
    const std::vector<Atom> first = model.system->atoms;
    model.config->components[0].count = 50;
    {
        const InterruptAfter ctrl_c(40);
        const auto built = model.build();
        ASSERT_FALSE(built);
        expect_interrupted(built.error());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(model.system->atoms, first);
}

}  // namespace
}  // namespace kuvo
