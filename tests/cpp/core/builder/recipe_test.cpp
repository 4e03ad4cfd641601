/*
 * Checks the recipe reader. parse_recipe turns YAML text into a Recipe of system settings and
 * components, and load_recipe reads a file and then parses it. The tests fix what parsing accepts
 * loosely and leaves for the build to judge: unknown keys, nulls, tags, aliases and number bases.
 * They also fix the exact wording and 1-based line and column of the first parse fault. Parse
 * failures carry ErrorKind::Parse. Load failures carry Io or Parse, with the underlying error as
 * their only cause.
 */
#include "core/builder/recipe.h"

#include "tests/cpp/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kuvo {
namespace {

// Records the text and message when parsing fails and returns an empty Recipe, so the caller's
// comparisons fail instead of reading a missing value.
Recipe parsed(const std::string& text) {
    auto recipe = parse_recipe(text);
    if (!recipe) ADD_FAILURE() << text << "\n-> " << recipe.error().message();
    return recipe ? *recipe : Recipe{};
}

TEST(RecipeRecords, DisplayNamesAreCapitalisedWords) {
    EXPECT_EQ(display_name(ComponentRole::Polymer), "Polymer");
    EXPECT_EQ(display_name(ComponentRole::Molecule), "Molecule");
    EXPECT_EQ(display_name(ComponentRole::Ion), "Ion");
    EXPECT_EQ(display_name(Tacticity::Isotactic), "Isotactic");
    EXPECT_EQ(display_name(Tacticity::Syndiotactic), "Syndiotactic");
    EXPECT_EQ(display_name(Tacticity::Atactic), "Atactic");
}

TEST(ParseRecipe, ReadsEveryField) {
    const Recipe recipe = parsed(R"(
system:
  density: 0.85
  cell_shape: [40, 40.5, 4.1e1]
  temperature: 300
components:
  - name: PE
    role: polymer
    input: {smiles: "*CC*", file: pe.mol2, format: mol2}
    polymer_params:
      degree: 20
      n_chains: 0x4
      head_index: 0
      tail_index: 3
      head_leaving_index: 1
      tail_leaving_index: 0o7
      tacticity: syndiotactic
  - name: water
    role: molecule
    input:
      smiles: O
    count: 500
)");
    Recipe expected;
    // 4.1e1 reads as 41.0, and integer values such as density 300 become doubles.
    expected.system = {0.85, std::array{40.0, 40.5, 41.0}, 300.0};
    // Fields in order: degree, n_chains, head, tail, head leaving, tail leaving, tacticity. 0x4
    // and 0o7 show hex and octal integers are read as 4 and 7.
    PolymerParams chain{20, 4, 0, 3, 1, 7, Tacticity::Syndiotactic};
    // Component fields in order: name, role, input (smiles, file, format), count, polymer_params.
    expected.components = {
        {"PE", ComponentRole::Polymer, {"*CC*", "pe.mol2", "mol2"}, std::nullopt, chain},
        {"water", ComponentRole::Molecule, {"O", std::nullopt, std::nullopt}, 500, std::nullopt},
    };
    EXPECT_EQ(recipe, expected);
}

TEST(ParseRecipe, AcceptsWhatOnlyTheBuildJudges) {
    const std::string system = "system: {density: 1}\n";
    // A null components value and an empty list both give no components.
    EXPECT_TRUE(parsed(system + "components:\n").components.empty());
    EXPECT_TRUE(parsed(system + "components: []\n").components.empty());

    const Recipe loose = parsed(R"(
description: {any: [thing, {at: all}]}
system: {density: -1, cell_shape: , temperature: null, pressure: 1}
components:
  - {name: a, role: !polymer , input: , count: ~, polymer_params: }
  - {name: b, role: !polymer ~, input: {smiles: C}, author: [x], count: 0}
  - {name: c, role: ion, input: {smiles: '[Na+]'}, polymer_params: {degree: 2, n_chains: 1, tacticity: }}
  - {name: 17, role: "molecule", input: {file: 1e3}}
)");
    // Negative density is kept, and unknown keys such as description, pressure and author are
    // ignored. Empty or ~ values count as absent.
    EXPECT_EQ(loose.system, (SystemConfig{-1.0, std::nullopt, std::nullopt}));
    ASSERT_EQ(loose.components.size(), 4u);
    // An empty input gives a default InputSource, and a bare !polymer tag with no content selects
    // the Polymer role.
    EXPECT_EQ(loose.components[0], (ComponentConfig{"a", ComponentRole::Polymer, {}, std::nullopt, std::nullopt}));
    EXPECT_EQ(loose.components[1].role, ComponentRole::Polymer);
    EXPECT_EQ(loose.components[1].count, 0u);
    EXPECT_EQ(loose.components[2].role, ComponentRole::Ion);
    // An empty tacticity counts as absent, so only degree 2 and n_chains 1 differ from defaults.
    EXPECT_EQ(loose.components[2].polymer_params, (PolymerParams{2, 1}));
    // Texts keep their source form whatever type the core schema would give them.
    EXPECT_EQ(loose.components[3].name, "17");
    EXPECT_EQ(loose.components[3].input.file, "1e3");
}

TEST(ParseRecipe, ExpandsAliases) {
    const Recipe recipe = parsed(R"(
system: {density: 1}
components:
  - &pe {name: PE, role: polymer, input: {smiles: "*CC*"}, polymer_params: &chain {degree: 5, n_chains: 2}}
  - *pe
  - {name: PP, role: polymer, input: {smiles: "*CC(C)*"}, polymer_params: *chain}
)");
    ASSERT_EQ(recipe.components.size(), 3u);
    // The anchor &pe repeats the whole first component, and *chain reuses its params inside a
    // different component.
    EXPECT_EQ(recipe.components[1], recipe.components[0]);
    EXPECT_EQ(recipe.components[2].polymer_params, (PolymerParams{5, 2}));
}

TEST(ParseRecipe, ReportsTheFirstFaultWithItsPlace) {
    const std::string system = "system: {density: 1}\n";
    const std::string component = system + "components:\n  - {name: a, role: molecule, input: , ";
    // Only the first fault in document order is reported: "{name: a, role: Polymer}" also lacks
    // input, but the bad role comes first. A missing field points at the start of the mapping that
    // lacks it; other faults point at the offending value. With the component prefix, the params
    // mapping starts at column 56: 39 prefix characters plus 16 for "polymer_params: ".
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "missing field `system` at line 1 column 1"},
        {"components: []\n", "missing field `system` at line 1 column 1"},
        {"system:\ncomponents:\n", "missing field `density` at line 1 column 8"},
        {"system: {density: 1}\n", "missing field `components` at line 1 column 1"},
        {system + "components: [{}]\n", "missing field `name` at line 2 column 14"},
        {system + "components: [{input: , name: a}]\n", "missing field `role` at line 2 column 14"},
        {system + "components: [{role: ion, name: a}]\n", "missing field `input` at line 2 column 14"},
        {component + "polymer_params: {n_chains: 1}}\n", "missing field `degree` at line 3 column 56"},
        {component + "polymer_params: {degree: 1}}\n", "missing field `n_chains` at line 3 column 56"},
        {system + "components: [{name: a, role: Polymer}]\n",
         "unknown variant `Polymer`, expected one of `polymer`, `molecule`, `ion` at line 2 column 30"},
        {system + "components: [{name: a, role: !Polymer }]\n",
         "unknown variant `Polymer`, expected one of `polymer`, `molecule`, `ion` at line 2 column 30"},
        {component + "polymer_params: {degree: 1, n_chains: 1, tacticity: random}}\n",
         "unknown variant `random`, expected one of `isotactic`, `syndiotactic`, `atactic` at line 3 column 92"},
        {system + "components: [{name: a, role: !polymer x}]\n",
         "invalid value: `x`, expected no content after the tag `!polymer` at line 2 column 30"},
        {system + "components: [{name: a, role: ~}]\n",
         "invalid type: null, expected variant identifier at line 2 column 30"},
        {system + "components: [{name: a, role: [ion]}]\n",
         "invalid type: sequence, expected variant identifier at line 2 column 30"},
        {"system: {density: dense}\n", "invalid type: string `dense`, expected a number at line 1 column 19"},
        {"system: {density: '1.0'}\n", "invalid type: string `1.0`, expected a number at line 1 column 19"},
        {"system: {density: !!str 1}\n", "invalid type: string `1`, expected a number at line 1 column 19"},
        {"system: {density: !unit 1}\n", "invalid type: tagged value `!unit`, expected a number at line 1 column 19"},
        {"system: {density: 1" + std::string(400, '0') + "}\n",
         "invalid value: integer `100000000000000000000000000000000000000000000000000000000000...`, expected a "
         "number within the range of a 64-bit float at line 1 column 19"},
        {"system: {density: 1, cell_shape: [1, 2]}\n",
         "invalid length 2, expected a sequence of 3 numbers at line 1 column 34"},
        {"system: {density: 1, cell_shape: 5}\n",
         "invalid type: integer `5`, expected a sequence of 3 numbers at line 1 column 34"},
        {"system: {density: 1, cell_shape: [1, 2, x]}\n",
         "invalid type: string `x`, expected a number at line 1 column 41"},
        {component + "count: -1}\n",
         "invalid value: integer `-1`, expected a non-negative integer at line 3 column 47"},
        {component + "count: 1.0}\n",
         "invalid type: floating point `1.0`, expected a non-negative integer at line 3 column 47"},
        {component + "count: true}\n",
         "invalid type: boolean `true`, expected a non-negative integer at line 3 column 47"},
        {component + "count: 18446744073709551616}\n",
         "invalid value: integer `18446744073709551616`, expected an integer of at most 18446744073709551615 at "
         "line 3 column 47"},
        {system + "components: [{name: ~}]\n", "invalid type: null, expected a string at line 2 column 21"},
        {system + "components: {a: 1}\n", "invalid type: map, expected a sequence at line 2 column 13"},
        {system + "components: ~\n", "invalid type: null, expected a sequence at line 2 column 13"},
        {"system: ~\n", "invalid type: null, expected struct SystemConfig at line 1 column 9"},
        {"system: {density: 1}\ncomponents: [x]\n",
         "invalid type: string `x`, expected struct ComponentConfig at "
         "line 2 column 14"},
        {component + "polymer_params: 3}\n",
         "invalid type: integer `3`, expected struct PolymerParams at line 3 column 56"},
        {system + "components: [{name: a, input: 1}]\n",
         "invalid type: integer `1`, expected struct InputSource at "
         "line 2 column 31"},
        {"- 1\n", "invalid type: sequence, expected struct Recipe at line 1 column 1"},
        {"? [a]\n: 1\n", "invalid type: sequence, expected field identifier at line 1 column 3"},
        {"system: {density: 1, density: 2}\n", "duplicate field `density` at line 1 column 22"},
        {"note: 1\nnote: 2\n", "duplicate field `note` at line 2 column 1"},
        {"system: {density: 1}\n\"system\": {density: 2}\n", "duplicate field `system` at line 2 column 1"},
        {system + "components: []\n---\n", "expected a single document, found a second one at line 3 column 1"},
    };
    // Duplicate keys are refused even for ignored keys like note, and a quoted "system" is the
    // same key as a plain one. 18446744073709551616 is 2^64, one past the largest 64-bit unsigned.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_recipe(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), ErrorKind::Parse);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(LoadRecipe, WrapsReadAndParseFailuresAroundTheirCause) {
    const testing_support::TempDir dir;
    const std::string laughs = dir.write("laughs.yaml", R"(system: {density: 1}
a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]
b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a]
c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b]
d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c]
e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d]
f: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e]
g: &g [*f, *f, *f, *f, *f, *f, *f, *f, *f]
h: &h [*g, *g, *g, *g, *g, *g, *g, *g, *g]
i: &i [*h, *h, *h, *h, *h, *h, *h, *h, *h]
components: *i
)");
    const std::string huge = dir.path("huge.yaml");
    // A valid recipe ending in a comment marker is padded to 16 << 20 = 16777216 bytes plus one,
    // so it is refused by size before any parsing.
    std::filesystem::resize_file(dir.write("huge.yaml", "system: {density: 1}\ncomponents: []\n#"),
                                 (std::size_t{16} << 20) + 1);
    const std::string read = "Failed to read recipe file: ";
    const std::string parse = "Failed to parse YAML in recipe: ";
    // Parse failures get the path and this hint; read failures carry the path alone.
    const std::string hint = "\nPlease check if all required fields (system, components, role, input) are present.";
    const struct {
        std::string path;
        std::string message;
        ErrorKind kind;
        const char* cause;
    } cases[] = {
        {dir.path("missing.yaml"), read + dir.path("missing.yaml"), ErrorKind::Io,
         "No such file or directory (os error 2)"},
        {dir.path(""), read + dir.path(""), ErrorKind::Io, "Is a directory (os error 21)"},
        {dir.write("latin1.yaml", "system: {density: 1}\ncomponents: [{name: \xE9}]\n"), read + dir.path("latin1.yaml"),
         ErrorKind::Io, "stream did not contain valid UTF-8"},
        {huge, read + huge, ErrorKind::Io, "file is larger than 16777216 bytes"},
        {dir.write("empty.yaml", ""), parse + dir.path("empty.yaml") + hint, ErrorKind::Parse,
         "missing field `system` at line 1 column 1"},
        {laughs, parse + laughs + hint, ErrorKind::Parse,
         "aliases expand to more than 65536 nodes at line 6 column 36"},
    };
    // dir.path("") names the temp directory itself, and a lone \xE9 byte is not valid UTF-8. Each
    // error wraps exactly one cause, which has none of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = load_recipe(c.path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), c.kind);
        EXPECT_EQ(r.error().message(), c.message);
        ASSERT_NE(r.error().cause(), nullptr);
        EXPECT_EQ(r.error().cause()->message(), c.cause);
        EXPECT_EQ(r.error().cause()->cause(), nullptr);
    }

    // A leading UTF-8 byte-order mark is skipped, and a null components value still loads.
    const auto loaded = load_recipe(dir.write("ok.yaml", "\xEF\xBB\xBFsystem: {density: 1.5}\ncomponents:\n"));
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->system.density, 1.5);
}

}  // namespace
}  // namespace kuvo
