// The placement entries of kuvo_probe.abi3.so: a box built from a recipe on the build command's
// template road with the optimised templates it placed, and the rotations placement draws.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/builder/charges.h"
#include "core/builder/model.h"
#include "core/builder/optimize_template.h"
#include "core/builder/placement.h"
#include "core/builder/smiles.h"
#include "python/errors.h"
#include "python/module.h"
#include "python/system.h"
#include "tests/tools/kuvo_probe.h"

namespace kuvo::python::probe {
namespace {

// Each component's template: its MOL, SDF or MOL2 file relative to the recipe's folder, else its
// SMILES with charges and, for a polymer, its attachment points completed as the build command
// completes them.
Result<void> register_templates(BuilderModel& model, const std::filesystem::path& base) {
    for (ComponentConfig& component : model.config->components) {
        if (component.input.file) {
            const auto path = (base / *component.input.file).string();
            if (auto ok = model.load_template_file(component.name, path); !ok) return ok;
        } else if (component.input.smiles) {
            auto body = smiles_to_template(*component.input.smiles);
            if (!body) return body.error();
            if (auto ok = assign_partial_charges(*body); !ok) return ok;
            if (component.role == ComponentRole::Polymer && component.polymer_params)
                if (auto ok = complete_polymer_indices(*body, *component.polymer_params); !ok) return ok.error();
            model.register_template(component.name, std::move(*body));
        }
    }
    return {};
}

// (system, seconds of the build alone, per component the positions of its template optimised as the
// build optimises it, None for a polymer). The build's own lines go to standard output.
std::tuple<Ref, double, std::vector<std::optional<std::vector<Vec3>>>> place_recipe(std::filesystem::path recipe) {
    auto loaded = value_or_raise(load_recipe(recipe.string()));
    BuilderModel model;
    model.set_recipe(std::move(loaded));
    value_or_raise(register_templates(model, recipe.parent_path()));
    const auto start = std::chrono::steady_clock::now();
    value_or_raise(model.build());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    std::vector<std::optional<std::vector<Vec3>>> templates;
    for (const ComponentConfig& component : model.config->components) {
        auto& positions = templates.emplace_back();
        if (component.role == ComponentRole::Polymer) continue;
        Template body = model.templates.at(component.name);
        value_or_raise(optimize_template(body));
        positions.emplace();
        for (const Atom& atom : body.atoms) positions->push_back(atom.pos);
    }
    const System& built = *model.system;
    return {new_system_object(system_value(built.atoms, built.bonds, built.cell())), took.count(), templates};
}

// N draws of random_quaternion, normalised as placement normalises them, each with the posed
// positions of three fixed atoms at target (50, 50, 50) in a 100 Angstrom cube:
// (q0, q1, q2, q3, x1, y1, z1, x2, y2, z2, x3, y3, z3).
std::vector<std::vector<double>> placement_rotations(std::uint64_t n) {
    PlacementInstance instance;
    for (const Vec3 pos : {Vec3{1.0, 0.0, 0.0}, Vec3{-0.3, 2.0, 0.5}, Vec3{0.7, -1.1, -2.2}})
        instance.atoms.push_back(Atom{.element = "C", .pos = pos});
    std::vector<std::vector<double>> rows;
    for (std::uint64_t k = 0; k < n; ++k) {
        const auto q = random_quaternion();
        const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        System box(Mat3{Vec3{100, 0, 0}, Vec3{0, 100, 0}, Vec3{0, 0, 100}});
        std::uint64_t counter = 0;
        const PlacementPose pose{.molecule_number = 1,
                                 .rotation = {q[1] / length, q[2] / length, q[3] / length, q[0] / length},
                                 .target = {50.0, 50.0, 50.0}};
        add_placed_molecule(box, instance, pose, counter);
        auto& row = rows.emplace_back(q.begin(), q.end());
        for (const Atom& atom : box.atoms) row.insert(row.end(), {atom.pos.x, atom.pos.y, atom.pos.z});
    }
    return rows;
}

}  // namespace

void add_placement_entries(PyObject* module) {
    add_plain(module, function<&place_recipe>("place_recipe", "(recipe)"));
    add_plain(module, function<&placement_rotations>("placement_rotations", "(n)"));
}

}  // namespace kuvo::python::probe
