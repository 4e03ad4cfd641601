// The state of one system assembly: the recipe, the templates by name, and the last system built
// from them.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "core/builder/recipe.h"
#include "core/builder/system.h"
#include "core/builder/types.h"
#include "platform/result.h"

namespace kuvo {

// Templates by component name, compared exactly (letter case counts).
using TemplateMap = std::unordered_map<std::string, Template>;

// Used by one thread at a time. Every operation that fails leaves the state as it was, except
// where build says otherwise.
struct BuilderModel {
    std::optional<Recipe> config;
    std::optional<System> system;  // the last successful build
    TemplateMap templates;

    // Replaces the configuration; the system and the templates stay.
    void set_recipe(Recipe recipe);

    // Stores `body` under `name`, replacing a template registered under it before.
    void register_template(const std::string& name, Template body);

    // Reads the file as UTF-8 text (its I/O error is returned unchanged; only a regular file of at
    // most whole_file_bytes_within_memory() bytes is read, see read_regular_text_file), then picks
    // the reader by the path's extension, exactly: "mol" and "sdf" the MOL reader (first record),
    // "mol2" the MOL2 reader (name and cell dropped); any other extension, or none, is refused
    // (kind Value). Readers' errors come back unchanged. The template is registered as read; nothing is registered on
    // failure.
    Result<void> load_template_file(const std::string& name, const std::string& path);

    // Packs the configured components into a new periodic system and stores it in `system`.
    //
    // The box is `cell_shape` when given; else, for a positive density, a cube whose edge gives
    // that density for the total mass of the components (written back as `cell_shape`, so a later
    // build keeps the box); else a 20 Angstrom cube. Each component's template is optimised on a
    // copy (VSEPR, charges, fixed relaxation), polymers grow one chain copied n_chains times, and
    // the copies are placed by place_instances. Prints "Optimizing template for {name}..." per
    // component and the placement lines on standard output.
    //
    // Errors, before anything changes: kind State without a recipe or a template for a component;
    // kind Value for a template bond naming a missing atom, components whose atoms would not fit in
    // memory, a polymer component without its chain parameters and a box that cannot hold the
    // molecules to place; chain growth's own errors. A template or chain parameters found missing
    // only after the density has sized the box leave the computed `cell_shape` written back. Once
    // placement starts nothing fails: clashes end in warnings, not errors. model_test.cpp and
    // assembly_test.cpp pin the messages.
    Result<void> build();
};

}  // namespace kuvo
