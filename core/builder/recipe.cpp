#include "core/builder/recipe.h"

#include <fmt/format.h>

#include "core/builder/yaml_record.h"
#include "platform/io.h"

namespace kuvo {

std::string_view display_name(ComponentRole role) {
    switch (role) {
        case ComponentRole::Polymer: return "Polymer";
        case ComponentRole::Molecule: return "Molecule";
        case ComponentRole::Ion: return "Ion";
    }
    panic("unknown component role");
}

std::string_view display_name(Tacticity tacticity) {
    switch (tacticity) {
        case Tacticity::Isotactic: return "Isotactic";
        case Tacticity::Syndiotactic: return "Syndiotactic";
        case Tacticity::Atactic: return "Atactic";
    }
    panic("unknown tacticity");
}

namespace {

using yaml::field;
using yaml::FieldRow;
using yaml::Node;
using yaml::read_f64;
using yaml::read_optional;
using yaml::read_text;
using yaml::read_usize;
using yaml::read_word_of;

// A recipe is a few kilobytes; a file this large is a mistake, and reading it whole would cost
// memory for nothing.
constexpr std::size_t kMaxRecipeBytes = std::size_t{16} << 20;

constexpr yaml::Words<ComponentRole, 3> kRoleWords{{
    {"polymer", ComponentRole::Polymer},
    {"molecule", ComponentRole::Molecule},
    {"ion", ComponentRole::Ion},
}};
constexpr yaml::Words<Tacticity, 3> kTacticityWords{{
    {"isotactic", Tacticity::Isotactic},
    {"syndiotactic", Tacticity::Syndiotactic},
    {"atactic", Tacticity::Atactic},
}};

Result<std::array<double, 3>> read_cell_shape(const Node& node) {
    constexpr std::string_view kExpected = "a sequence of 3 numbers";
    if (node.kind != yaml::NodeKind::Sequence || !yaml::is_collection_tag(node))
        return yaml::invalid_type(node, kExpected);
    if (node.children.size() != 3)
        return yaml::parse_error(fmt::format("invalid length {}, expected {}", node.children.size(), kExpected), node);
    std::array<double, 3> edges{};
    for (std::size_t k = 0; k < 3; ++k) {
        auto edge = read_f64(node.children[k]);
        if (!edge) return edge.error();
        edges[k] = *edge;
    }
    return edges;
}

// Each record is its rows in declared order; the first missing required key is the one reported.
constexpr std::array<FieldRow<SystemConfig>, 3> kSystemRows{{
    {"density", true, field<&SystemConfig::density, read_f64>},
    {"cell_shape", false, field<&SystemConfig::cell_shape, read_optional<read_cell_shape>>},
    {"temperature", false, field<&SystemConfig::temperature, read_optional<read_f64>>},
}};
Result<SystemConfig> read_system(const Node& node) { return yaml::read_record(node, "SystemConfig", kSystemRows); }

constexpr std::array<FieldRow<InputSource>, 3> kInputRows{{
    {"smiles", false, field<&InputSource::smiles, read_optional<read_text>>},
    {"file", false, field<&InputSource::file, read_optional<read_text>>},
    {"format", false, field<&InputSource::format, read_optional<read_text>>},
}};
Result<InputSource> read_input(const Node& node) { return yaml::read_record(node, "InputSource", kInputRows); }

constexpr std::array<FieldRow<PolymerParams>, 7> kPolymerRows{{
    {"degree", true, field<&PolymerParams::degree, read_usize>},
    {"n_chains", true, field<&PolymerParams::n_chains, read_usize>},
    {"head_index", false, field<&PolymerParams::head_index, read_optional<read_usize>>},
    {"tail_index", false, field<&PolymerParams::tail_index, read_optional<read_usize>>},
    {"head_leaving_index", false, field<&PolymerParams::head_leaving_index, read_optional<read_usize>>},
    {"tail_leaving_index", false, field<&PolymerParams::tail_leaving_index, read_optional<read_usize>>},
    {"tacticity", false, field<&PolymerParams::tacticity, read_optional<read_word_of<kTacticityWords>>>},
}};
Result<PolymerParams> read_polymer(const Node& node) { return yaml::read_record(node, "PolymerParams", kPolymerRows); }

constexpr std::array<FieldRow<ComponentConfig>, 5> kComponentRows{{
    {"name", true, field<&ComponentConfig::name, read_text>},
    {"role", true, field<&ComponentConfig::role, read_word_of<kRoleWords>>},
    {"input", true, field<&ComponentConfig::input, read_input>},
    {"count", false, field<&ComponentConfig::count, read_optional<read_usize>>},
    {"polymer_params", false, field<&ComponentConfig::polymer_params, read_optional<read_polymer>>},
}};
Result<ComponentConfig> read_component(const Node& node) {
    return yaml::read_record(node, "ComponentConfig", kComponentRows);
}

constexpr std::array<FieldRow<Recipe>, 2> kRecipeRows{{
    {"system", true, field<&Recipe::system, read_system>},
    {"components", true, field<&Recipe::components, yaml::read_list<read_component>>},
}};
Result<Recipe> read_recipe(const Node& root) { return yaml::read_record(root, "Recipe", kRecipeRows); }

}  // namespace

Result<Recipe> parse_recipe(std::string_view text) {
    auto document = yaml::read_document(text);
    if (!document) return document.error();
    if (*document) return read_recipe(**document);
    // A text without a document reads like an empty one: an empty value at its start.
    Node empty;
    empty.mark = yaml::Mark{1, 1};
    return read_recipe(empty);
}

Result<Recipe> load_recipe(const std::string& path) {
    auto text = read_text_file(path, kMaxRecipeBytes);
    if (!text) return Error(ErrorKind::Io, "Failed to read recipe file: " + path, text.error());
    auto recipe = parse_recipe(*text);
    if (!recipe)
        return Error(ErrorKind::Parse,
                     "Failed to parse YAML in recipe: " + path +
                         "\nPlease check if all required fields (system, components, role, input) are present.",
                     recipe.error());
    return recipe;
}

std::optional<Tacticity> tacticity_from_word(std::string_view word) {
    for (const auto& [text, tacticity] : kTacticityWords)
        if (text == word) return tacticity;
    return std::nullopt;
}

}  // namespace kuvo
