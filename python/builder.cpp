#include "python/builder.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/builder/assembly.h"
#include "core/builder/recipe.h"
#include "core/builder/relax.h"
#include "core/builder/system.h"
#include "python/molecule.h"
#include "python/rdkit_reader.h"
#include "python/relax_arguments.h"

namespace kuvo::python {
namespace {

constexpr const char* kNotBuilt = "System not built yet";

// Every error a build or a recipe load reports is a RuntimeError, whatever its kind.
constexpr ErrorReport kAsRuntimeError{
    .io = Exc::RuntimeError, .parse = Exc::RuntimeError, .value = Exc::RuntimeError, .state = Exc::RuntimeError};

// The configuration the setters and adders work on, made empty (density 0, no box, no
// components) when there is none.
Recipe& configuration(BuilderModel& model) {
    if (!model.config) model.config.emplace();
    return *model.config;
}

void set_box_size(BuilderModel& model, const std::vector<double>& values) {
    if (values.size() != 3) raise(Exc::ValueError, "Box size must be a list of 3 floats");
    configuration(model).system.cell_shape = std::array<double, 3>{values[0], values[1], values[2]};
}

SystemValue system_value_of(const System& system) { return system_value(system.atoms, system.bonds, system.cell()); }

BuilderModel make(std::optional<std::vector<double>> box_size, std::optional<double> density) {
    BuilderModel model;
    if (box_size) set_box_size(model, *box_size);
    if (density) configuration(model).system.density = *density;
    return model;
}

void add_molecule(Exclusive<BuilderModel> self, Shared<Molecule> molecule, std::uint64_t count) {
    self->register_template(molecule->name, molecule->body);
    configuration(*self).components.push_back(
        ComponentConfig{.name = molecule->name, .role = ComponentRole::Molecule, .count = count});
}

void load_recipe_file(Exclusive<BuilderModel> self, std::filesystem::path path) {
    load_recipe_into(*self, path.string());
}

void set_density(Exclusive<BuilderModel> self, double density) { configuration(*self).system.density = density; }

void set_cell(Exclusive<BuilderModel> self, std::vector<double> box_size) { set_box_size(*self, box_size); }

void add_molecule_smiles(Exclusive<BuilderModel> self, std::string name, std::uint64_t count,
                         std::optional<std::string> smiles) {
    configuration(*self).components.push_back(ComponentConfig{.name = std::move(name),
                                                              .role = ComponentRole::Molecule,
                                                              .input = {.smiles = std::move(smiles)},
                                                              .count = count});
}

void add_polymer(Exclusive<BuilderModel> self, std::string name, std::uint64_t count, std::uint64_t degree,
                 std::optional<std::string> smiles, std::optional<std::uint64_t> head,
                 std::optional<std::uint64_t> tail, std::optional<std::uint64_t> h_leaving,
                 std::optional<std::uint64_t> t_leaving, std::optional<std::string> tacticity) {
    // Only the three lower-case words name a tacticity; any other text is no tacticity (read as
    // isotactic), not an error.
    const std::optional<Tacticity> chosen = tacticity ? tacticity_from_word(*tacticity) : std::nullopt;
    configuration(*self).components.push_back(ComponentConfig{.name = std::move(name),
                                                              .role = ComponentRole::Polymer,
                                                              .input = {.smiles = std::move(smiles)},
                                                              .polymer_params = PolymerParams{
                                                                  .degree = degree,
                                                                  .n_chains = count,
                                                                  .head_index = head,
                                                                  .tail_index = tail,
                                                                  .head_leaving_index = h_leaving,
                                                                  .tail_leaving_index = t_leaving,
                                                                  .tacticity = chosen,
                                                              }});
}

// RDKit's methods run while the builder is held exclusively; the reader refuses a bond naming an
// atom beyond the positions.
void add_rdkit_mol(Exclusive<BuilderModel> self, std::string name, PyObject* mol) {
    Template body = rdkit_to_atoms(mol, name);
    self->register_template(name, std::move(body));
}

// Bonds are checked here, where the caller can tell which call was wrong, rather than deep in a
// later build.
void add_template(Exclusive<BuilderModel> self, std::string name, ArrayView positions,
                  std::vector<std::string> elements,
                  std::vector<std::tuple<std::uint64_t, std::uint64_t, double>> bonds) {
    const std::size_t rows = positions.rows();
    if (rows > 0 && positions.cols() < 3)
        raise(Exc::ValueError, fmt::format("Positions must have 3 columns, got {}", positions.cols()));
    if (elements.size() < rows)
        raise(Exc::ValueError, fmt::format("Got {} element symbols for {} positions", elements.size(), rows));
    Template body;
    body.bonds.reserve(bonds.size());
    for (const auto& [i, j, order] : bonds) body.bonds.push_back(Bond{.i = i, .j = j, .order = order});
    value_or_raise(check_bond_indices(body.bonds, rows));
    body.atoms.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r)
        body.atoms.push_back(Atom{.res_name = name,
                                  .element = std::move(elements[r]),
                                  .id = r,
                                  .pos = Vec3{positions(r, 0), positions(r, 1), positions(r, 2)}});
    self->register_template(name, std::move(body));
}

SystemValue build(Exclusive<BuilderModel> self) { return build_into(*self); }

SystemValue get_system(Shared<BuilderModel> self) {
    if (!self->system) raise(Exc::RuntimeError, kNotBuilt);
    return system_value_of(*self->system);
}

// The relaxation's outcome is not reported; with `verbose` its report goes to the log.
void relax_system(Exclusive<BuilderModel> self, std::optional<std::uint64_t> steps, std::optional<double> threshold,
                  bool verbose, std::uint64_t num_threads, double cutoff, std::uint64_t history_size) {
    const RelaxParams params = relax_params(steps, threshold, verbose, num_threads, cutoff, history_size);
    if (!self->system) raise(Exc::RuntimeError, kNotBuilt);
    value_or_raise(relax(*self->system, params));
    // The engine hands positions back wrapped into the cell; molecules are made whole again.
    value_or_raise(self->system->unwrap());
}

}  // namespace

void load_recipe_into(BuilderModel& model, const std::string& path) {
    auto recipe = load_recipe(path);
    if (!recipe) raise(Exc::RuntimeError, "Failed to load recipe: " + recipe.error().message());
    model.set_recipe(std::move(*recipe));
}

SystemValue build_into(BuilderModel& model) {
    value_or_raise(prepare_and_build(model), kAsRuntimeError);
    return system_value_of(*model.system);
}

ClassData PyClass<BuilderModel>::definition() {
    return ClassSpec<BuilderModel>()
        .constructor<&make>("(box_size=None, density=None)")
        .method<&add_molecule>("add_molecule", "($self, molecule, count)")
        .method<&load_recipe_file>("load_recipe", "($self, path)")
        .method<&set_density>("set_density", "($self, density)")
        .method<&set_cell>("set_cell", "($self, box_size)")
        .method<&add_molecule_smiles>("add_molecule_smiles", "($self, name, count, smiles=None)")
        .method<&add_polymer>("add_polymer",
                              "($self, name, count, degree, smiles=None, head=None, tail=None, h_leaving=None, "
                              "t_leaving=None, tacticity=None)")
        .method<&add_rdkit_mol>("add_rdkit_mol", "($self, name, mol)")
        .method<&add_template>("add_template", "($self, name, positions, elements, bonds)")
        .method<&build>("build", "($self)")
        .method<&get_system>("get_system", "($self)")
        .method<&relax_system>("relax", kRelaxSignature);
}

}  // namespace kuvo::python
