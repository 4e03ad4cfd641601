#include "core/builder/model.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/builder/clash_grid.h"
#include "core/builder/optimize_template.h"
#include "core/builder/placement.h"
#include "core/builder/polymer.h"
#include "parsers/mol.h"
#include "parsers/mol2.h"
#include "platform/io.h"
#include "platform/memory.h"
#include "platform/path.h"

namespace kuvo {
namespace {

constexpr double kDefaultEdge = 20.0;  // Angstrom, when neither box nor density is given

std::uint64_t copies_of(const ComponentConfig& component) { return component.count.value_or(1); }

std::optional<std::uint64_t> checked_product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// The bytes a build holds at once, refused past the memory bound: every placed atom and bond
// lives twice (in its instance and in the system), a grown chain once more, plus a grid point and
// a flag per instance.
class MemoryBudget {
public:
    bool add(std::optional<std::uint64_t> count, std::uint64_t element_bytes) {
        if (!count) return false;
        const auto bytes = bytes_within_memory(*count, element_bytes);
        if (!bytes || *bytes > limit_ - total_) return false;
        total_ += *bytes;
        return true;
    }

private:
    std::uint64_t limit_ = memory_bound_bytes();
    std::uint64_t total_ = 0;
};

std::optional<std::uint64_t> checked_sum(std::optional<std::uint64_t> a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (!a || __builtin_add_overflow(*a, b, &out)) return std::nullopt;
    return out;
}

bool budget_component(MemoryBudget& budget, const ComponentConfig& component, const Template& body) {
    const std::uint64_t atoms = body.atoms.size(), bonds = body.bonds.size();
    // An instance, and up to eight grid points with their flags: g^3 <= 8 n for n >= 1.
    constexpr std::uint64_t kInstanceBytes = sizeof(PlacementInstance) + 8 * (sizeof(std::uint64_t) + 1);
    if (component.role != ComponentRole::Polymer) {
        const std::uint64_t copies = copies_of(component);
        return budget.add(checked_product(copies, atoms), 2 * sizeof(Atom)) &&
               budget.add(checked_product(copies, bonds), 2 * sizeof(Bond)) && budget.add(copies, kInstanceBytes);
    }
    if (!component.polymer_params) return true;  // refused later, before anything grows
    const PolymerParams& chain = *component.polymer_params;
    // A chain has at most `degree` units of the monomer's atoms and bonds, plus a bond per join.
    // One chain grows even when none is placed; the placed copies live twice.
    const auto chains_held = checked_sum(checked_product(chain.n_chains, 2), 1);
    const auto chain_atoms = checked_product(chain.degree, atoms);
    const auto chain_bonds = checked_sum(checked_product(chain.degree, bonds), chain.degree);
    if (!chains_held || !chain_atoms || !chain_bonds) return false;
    return budget.add(checked_product(*chains_held, *chain_atoms), sizeof(Atom)) &&
           budget.add(checked_product(*chains_held, *chain_bonds), sizeof(Bond)) &&
           budget.add(chain.n_chains, kInstanceBytes);
}

// Checks every registered template taking part before any work: a bond naming a missing atom would
// reach the engines, and sizes beyond the memory bound would abort halfway. Components without
// a template are left to the step that looks them up, with its own message.
Result<void> check_components(const Recipe& recipe, const TemplateMap& templates) {
    MemoryBudget budget;
    for (const ComponentConfig& component : recipe.components) {
        const auto found = templates.find(component.name);
        if (found == templates.end()) continue;
        const Template& body = found->second;
        if (auto ok = check_bond_indices(body.bonds, body.atoms.size()); !ok)
            return Error(ErrorKind::Value, fmt::format("Template for {}: {}", component.name, ok.error().message()));
        if (!budget_component(budget, component, body))
            return Error(ErrorKind::Value,
                         fmt::format("Too many atoms for {}: the system would not fit in memory", component.name));
    }
    return {};
}

bool places_anything(const Recipe& recipe) {
    for (const ComponentConfig& component : recipe.components) {
        if (component.role != ComponentRole::Polymer && copies_of(component) > 0) return true;
        if (component.role == ComponentRole::Polymer && component.polymer_params &&
            component.polymer_params->n_chains > 0)
            return true;
    }
    return false;
}

struct Box {
    std::array<double, 3> edges{};
    bool from_density = false;
};

// The total mass of the components in g/mol, each looked up by name; polymers grow one chain from
// the template as registered.
Result<double> total_component_mass(const Recipe& recipe, const TemplateMap& templates) {
    double mass = 0.0;
    for (const ComponentConfig& component : recipe.components) {
        const auto found = templates.find(component.name);
        if (found == templates.end()) return Error(ErrorKind::State, "No template for " + component.name);
        if (component.role != ComponentRole::Polymer) {
            mass += static_cast<double>(copies_of(component)) * total_mass(found->second.atoms);
            continue;
        }
        if (!component.polymer_params) return Error(ErrorKind::Value, "No polymer params for " + component.name);
        auto chain = grow_polymer(found->second, *component.polymer_params);
        if (!chain) return chain.error();
        mass += static_cast<double>(component.polymer_params->n_chains) * total_mass(chain->atoms);
    }
    return mass;
}

Result<Box> box_edges(const Recipe& recipe, const TemplateMap& templates) {
    if (recipe.system.cell_shape) return Box{*recipe.system.cell_shape, false};
    const double density = recipe.system.density;
    if (!(density > 0.0)) return Box{{kDefaultEdge, kDefaultEdge, kDefaultEdge}, false};
    auto mass = total_component_mass(recipe, templates);
    if (!mass) return mass.error();
    const double edge = std::cbrt(*mass / (density * kAvogadroPer1e24));
    return Box{{edge, edge, edge}, true};
}

Mat3 diagonal_cell(const std::array<double, 3>& edges) {
    return {Vec3{edges[0], 0.0, 0.0}, Vec3{0.0, edges[1], 0.0}, Vec3{0.0, 0.0, edges[2]}};
}

// Wrapping, the minimum image and the grid need finite, positive edges and a finite inverse; a
// zero or NaN edge would put every atom at NaN or on one point.
Result<void> check_box(const std::array<double, 3>& edges) {
    auto refuse = [&](const char* why) {
        return Error(ErrorKind::Value, fmt::format("Cannot place molecules in a box of {} x {} x {} Angstrom: {}",
                                                   edges[0], edges[1], edges[2], why));
    };
    for (double edge : edges)
        if (!(std::isfinite(edge) && edge > 0.0)) return refuse("every edge must be finite and positive");
    for (const Vec3& row : inverse(diagonal_cell(edges)))
        if (!(std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z)))
            return refuse("its volume is out of range");
    return {};
}

Result<std::vector<PlacementInstance>> expand_components(const Recipe& recipe, const TemplateMap& templates) {
    std::vector<PlacementInstance> instances;
    for (std::size_t c = 0; c < recipe.components.size(); ++c) {
        const ComponentConfig& component = recipe.components[c];
        const auto found = templates.find(component.name);
        if (found == templates.end()) return Error(ErrorKind::State, "No template");
        print_line(fmt::format("Optimizing template for {}...", component.name));
        Template body = found->second;
        if (auto ok = optimize_template(body); !ok) return ok.error();
        std::uint64_t copies = copies_of(component);
        if (component.role == ComponentRole::Polymer) {
            if (!component.polymer_params) return Error(ErrorKind::Value, "No params");
            auto chain = build_polymer(body, *component.polymer_params);
            if (!chain) return chain.error();
            body = std::move(*chain);
            copies = component.polymer_params->n_chains;
        }
        for (std::uint64_t k = 0; k < copies; ++k) instances.push_back({body.atoms, body.bonds, component.name, c});
    }
    return instances;
}

std::uint64_t clash_atom_count(const std::vector<PlacementInstance>& instances) {
    std::uint64_t n = 0;
    for (const PlacementInstance& instance : instances)
        for (const Atom& atom : instance.atoms) n += is_clash_atom(atom) ? 1 : 0;
    return n;
}

Error unsupported_template_format(std::string_view ext) {
    return Error(ErrorKind::Value,
                 fmt::format("Unsupported template format: {}. Only .mol2 and .mol are supported.", ext));
}

}  // namespace

void BuilderModel::set_recipe(Recipe recipe) { config = std::move(recipe); }

void BuilderModel::register_template(const std::string& name, Template body) {
    templates.insert_or_assign(name, std::move(body));
}

Result<void> BuilderModel::load_template_file(const std::string& name, const std::string& path) {
    auto text = read_regular_text_file(path, whole_file_bytes_within_memory());
    if (!text) return text.error();
    const std::string_view ext = extension(path).value_or("");
    Result<Template> body = ext == "mol" || ext == "sdf" ? parse_mol(*text)
                            : ext == "mol2"              ? parse_mol2_template(*text)
                                                         : Result<Template>(unsupported_template_format(ext));
    if (!body) return body.error();
    register_template(name, std::move(*body));
    return {};
}

Result<void> BuilderModel::build() {
    if (!config) return Error(ErrorKind::State, "No recipe");
    Recipe& recipe = *config;
    if (auto ok = check_components(recipe, templates); !ok) return ok;
    auto box = box_edges(recipe, templates);
    if (!box) return box.error();
    if (places_anything(recipe))
        if (auto ok = check_box(box->edges); !ok) return ok;
    if (box->from_density) recipe.system.cell_shape = box->edges;

    auto instances = expand_components(recipe, templates);
    if (!instances) return instances.error();

    // Packed aside, so that a build stopped half way leaves the builder's last system as it was.
    System packed(diagonal_cell(box->edges));
    ClashGrid grid(packed.cell(), packed.inv_cell(), clash_atom_count(*instances));
    if (auto placed = place_instances(packed, *instances, grid); !placed) return placed.error();
    system = std::move(packed);
    return {};
}

}  // namespace kuvo
