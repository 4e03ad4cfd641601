// The records of a recipe (one system to build: the target density, optionally the box, and the
// components with the source of each template and the number of copies) and the loading of recipe
// files. The records are plain values; the build decides what their values mean, so loading
// accepts a non-positive density, an empty component list or a polymer without chain settings.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kuvo {

// Every consumer asks only whether a component is a polymer; molecules and ions behave alike.
// Recipe words: "polymer", "molecule", "ion".
enum class ComponentRole { Polymer, Molecule, Ion };

// Recipe words: "isotactic", "syndiotactic", "atactic".
enum class Tacticity { Isotactic, Syndiotactic, Atactic };

// "Polymer", "Molecule", "Ion" and "Isotactic", "Syndiotactic", "Atactic": what summaries print.
std::string_view display_name(ComponentRole role);
std::string_view display_name(Tacticity tacticity);

// The tacticity a recipe word names, compared exactly ("Isotactic" names none).
std::optional<Tacticity> tacticity_from_word(std::string_view word);

// A chain request. The four indices are 0-based atom positions in the monomer template; chain
// growth applies its own defaults to absent ones. An absent tacticity reads as isotactic.
struct PolymerParams {
    std::size_t degree = 0;  // monomer units per chain
    std::size_t n_chains = 0;
    std::optional<std::size_t> head_index;
    std::optional<std::size_t> tail_index;
    std::optional<std::size_t> head_leaving_index;  // removed at the head when units join
    std::optional<std::size_t> tail_leaving_index;  // removed at the tail when units join
    std::optional<Tacticity> tacticity;

    bool operator==(const PolymerParams&) const = default;
};

// Where a component's template comes from. When both are given, `file` wins over `smiles`.
struct InputSource {
    std::optional<std::string> smiles;
    std::optional<std::string> file;    // MOL, SDF or MOL2, relative to the recipe file's folder
    std::optional<std::string> format;  // kept; the file's extension decides its format

    bool operator==(const InputSource&) const = default;
};

struct ComponentConfig {
    std::string name;  // the template's key and the residue name of every atom placed for it
    ComponentRole role = ComponentRole::Molecule;
    InputSource input;
    std::optional<std::size_t> count;  // copies of a molecule or ion; absent reads as 1; polymers use n_chains
    std::optional<PolymerParams> polymer_params;  // read for polymers only

    bool operator==(const ComponentConfig&) const = default;
};

struct SystemConfig {
    double density = 0.0;  // g/cm^3
    // Edges a, b, c of an orthogonal box in Angstrom. When present it fixes the box; when absent,
    // placement sizes a cube from the density and writes its edges here.
    std::optional<std::array<double, 3>> cell_shape;
    std::optional<double> temperature;  // kept; nothing reads it

    bool operator==(const SystemConfig&) const = default;
};

struct Recipe {
    SystemConfig system;
    std::vector<ComponentConfig> components;  // a component's position here is its index in placement

    bool operator==(const Recipe&) const = default;
};

// Reads a recipe text: one YAML document whose root mapping holds the Recipe fields. Keys match
// field names exactly; keys naming no field are skipped with their values; a key given twice, a
// missing required field, an unknown enumeration word or a value of the wrong type fails with a
// parse error (ErrorKind::Parse) whose message says which and where ("missing field `system` at
// line 1 column 1"). Plain scalars are typed by the YAML 1.2 core schema; a null or empty value
// makes an optional field none, and an empty value stands for an empty record or an empty
// component list. Role and tacticity are their lower-case words, or a local tag naming the word
// over empty content ("!polymer"). Aliases are expanded; nesting, size and alias expansion are
// bounded. Nothing beyond types is checked: the build judges the values.
Result<Recipe> parse_recipe(std::string_view text);

// Reads the file at `path` (UTF-8, at most 16 MiB) and parses it. Errors: kind Io when the file
// does not read, kind Parse when its text does not parse, each naming the path and holding the
// underlying error as its cause; recipe_test.cpp pins the messages.
Result<Recipe> load_recipe(const std::string& path);

}  // namespace kuvo
