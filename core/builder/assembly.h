// The two roads from a recipe to a packed system, side by side: the one a script drives step by
// step (the Python Builder and build_system) and the template step of the build command.
//
// Where they differ, they do so on purpose:
// - The command takes a component's file (relative to the recipe's folder) over its SMILES; the
//   Builder only makes templates from SMILES, for names the script registered nothing under.
// - The command charges a SMILES template as it makes it; the Builder's get their charges only
//   where the build optimises every template (as the command's do again there).
// - The command resolves a polymer only when its head or tail is absent and fills in only the
//   absent indices, into its recipe, which it builds once; the Builder resolves every polymer made
//   from SMILES (given head and tail read as heavy-atom ordinals) into a copy, so a second build
//   grows the same chain.
// - The command says what it does line by line and passes errors on as they are; the Builder is
//   quiet and prefixes its errors with the step that failed.
#pragma once

#include <string>

#include "core/builder/model.h"
#include "platform/result.h"

namespace kuvo {

// Builds the model's configuration into `model.system`, in this order:
//
// 1. Every component whose name has no registered template and whose input gives SMILES gets a
//    template from smiles_to_template, registered under its name. All components are looked at
//    before any template is made, so a name given twice is made twice and keeps the last.
// 2. Polymer components with SMILES, polymer_params and a registered template get their
//    attachment points from resolve_polymer_indices, which reads given head and tail indices as
//    heavy-atom ordinals: head and tail become the resolved atom positions, absent leaving
//    indices the resolved ones.
// 3. BuilderModel::build.
//
// The resolved indices go into a copy of the configuration made for this build only: the stored
// indices keep the values the caller gave, so a second build resolves them the same way and grows
// the same chain. The box the build sizes from the density is written back into the stored
// configuration, on failure too, so a later build keeps it. Templates made in step 1 stay
// registered when a later step fails. Without a configuration, step 3 fails.
//
// An error keeps the kind of the step's own error, its message prefixed with the step and the
// component it failed on (tests/cpp/core/builder/assembly_test.cpp, tests/python/test_builder.py).
Result<void> prepare_and_build(BuilderModel& model);

// The build command's template step (the model holds a recipe): every component's template from
// its file when given, else from its SMILES, charged; a polymer missing its head or tail gets the
// absent indices of its chain request completed (complete_polymer_indices). A component with
// neither file nor SMILES is left to the build's "No template" error. Prints a line per template
// and the resolver's answer, which is what it proposed, not necessarily what the request ends up
// with where the recipe gave an index. Errors are the steps' own, unchanged
// (tests/python/test_build.py).
Result<void> provide_templates(BuilderModel& model, const std::string& recipe_path);

}  // namespace kuvo
