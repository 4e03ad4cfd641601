#include "core/builder/assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "samples/placement_fixtures.h"

namespace kuvo {
namespace {

using placement_fixtures::water;

ComponentConfig from_smiles(const std::string& name, const std::string& smiles, std::size_t count) {
    return ComponentConfig{.name = name, .role = ComponentRole::Molecule, .input = {.smiles = smiles}, .count = count};
}

ComponentConfig polymer(const std::string& name, const std::string& smiles, PolymerParams params) {
    return ComponentConfig{
        .name = name, .role = ComponentRole::Polymer, .input = {.smiles = smiles}, .polymer_params = params};
}

BuilderModel model_of(std::vector<ComponentConfig> components, double density = 0.5) {
    BuilderModel model;
    model.set_recipe(Recipe{.system = {.density = density}, .components = std::move(components)});
    return model;
}

Result<void> build_quietly(BuilderModel& model) {
    testing::internal::CaptureStdout();
    Result<void> result = prepare_and_build(model);
    testing::internal::GetCapturedStdout();
    return result;
}

// With the dummy first, resolved atom positions differ from the heavy-atom counts the resolver
// reads: storing them back would make the second build read position 3 as the fourth heavy atom
// of three.
TEST(PrepareAndBuild, ResolvesPolymerIndicesAfreshForEveryBuild) {
    const PolymerParams given{.degree = 3, .n_chains = 2};
    BuilderModel model = model_of({polymer("P", "*CCC", given)});
    ASSERT_TRUE(build_quietly(model));
    const std::size_t first_atoms = model.system->atoms.size();
    ASSERT_TRUE(model.config->system.cell_shape);
    const auto box = *model.config->system.cell_shape;
    EXPECT_EQ(model.config->components.front().polymer_params, given);

    const auto second = build_quietly(model);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(model.system->atoms.size(), first_atoms);
    EXPECT_EQ(*model.config->system.cell_shape, box);
    EXPECT_EQ(model.config->components.front().polymer_params, given);
}

// A leaving index outside the monomer drops nothing, so a kept one shows in the chain's size.
TEST(PrepareAndBuild, KeepsGivenLeavingIndicesAndFillsTheOthers) {
    BuilderModel resolved = model_of({polymer("P", "CCC", {.degree = 4, .n_chains = 1})});
    BuilderModel given = model_of({polymer("P", "CCC", {.degree = 4, .n_chains = 1, .head_leaving_index = 100})});
    ASSERT_TRUE(build_quietly(resolved));
    ASSERT_TRUE(build_quietly(given));
    EXPECT_EQ(resolved.system->atoms.size(), 4 * 11u - 2 * 3);
    EXPECT_EQ(given.system->atoms.size(), resolved.system->atoms.size() + 3);
}

TEST(PrepareAndBuild, MakesTemplatesOnlyForComponentsWithoutOne) {
    BuilderModel model = model_of({from_smiles("W", "CCO", 4), from_smiles("E", "CCO", 2)});
    model.register_template("W", water());
    ASSERT_TRUE(build_quietly(model));
    EXPECT_EQ(model.templates.at("W"), water());
    EXPECT_EQ(model.templates.at("E").atoms.size(), 9u);
    EXPECT_EQ(model.system->atoms.size(), 4 * 3 + 2 * 9u);
}

TEST(PrepareAndBuild, NamesTheStepThatFailed) {
    const struct {
        const char* what;
        std::vector<ComponentConfig> components;
        bool configured;
        std::string message;
    } cases[] = {
        {"no configuration", {}, false, "Build failed: No recipe"},
        {"bad SMILES", {from_smiles("W", "O", 1), from_smiles("X", "C1CC", 1)}, true, "Failed to parse SMILES for X: "},
        {"no heavy atom",
         {polymer("P", "[H][H]", {.degree = 2, .n_chains = 1})},
         true,
         "Failed to resolve polymer indices for P: No heavy atoms found in template"},
        {"no template", {ComponentConfig{.name = "M", .count = 1}}, true, "Build failed: No template for M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuilderModel model = c.configured ? model_of(c.components) : BuilderModel{};
        const auto result = build_quietly(model);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message().substr(0, c.message.size()), c.message);
        EXPECT_FALSE(model.system);
    }
}

TEST(PrepareAndBuild, KeepsTemplatesMadeBeforeAFailure) {
    BuilderModel model = model_of({from_smiles("W", "O", 1), polymer("P", "[H][H]", {.degree = 2, .n_chains = 1})});
    ASSERT_FALSE(build_quietly(model));
    EXPECT_TRUE(model.templates.contains("W"));
    EXPECT_TRUE(model.templates.contains("P"));
}

}  // namespace
}  // namespace kuvo
