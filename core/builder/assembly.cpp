#include "core/builder/assembly.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/builder/charges.h"
#include "core/builder/smiles.h"
#include "platform/io.h"

namespace kuvo {
namespace {

Error embed(const std::string& prefix, const Error& inner) { return Error(inner.kind(), prefix + inner.message()); }

Result<void> make_smiles_templates(BuilderModel& model) {
    if (!model.config) return {};
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const ComponentConfig& component : model.config->components)
        if (!model.templates.contains(component.name) && component.input.smiles)
            wanted.emplace_back(component.name, *component.input.smiles);
    for (const auto& [name, smiles] : wanted) {
        auto body = smiles_to_template(smiles);
        if (!body) return embed("Failed to parse SMILES for " + name + ": ", body.error());
        model.register_template(name, std::move(*body));
    }
    return {};
}

Result<void> resolve_polymers(Recipe& recipe, const TemplateMap& templates) {
    for (ComponentConfig& component : recipe.components) {
        if (component.role != ComponentRole::Polymer || !component.input.smiles || !component.polymer_params) continue;
        const auto found = templates.find(component.name);
        if (found == templates.end()) continue;
        PolymerParams& params = *component.polymer_params;
        auto resolved = resolve_polymer_indices(found->second, params.head_index, params.tail_index);
        if (!resolved) return embed("Failed to resolve polymer indices for " + component.name + ": ", resolved.error());
        params.head_index = resolved->head;
        params.tail_index = resolved->tail;
        if (!params.head_leaving_index) params.head_leaving_index = resolved->h_leaving;
        if (!params.tail_leaving_index) params.tail_leaving_index = resolved->t_leaving;
    }
    return {};
}

std::string optional_index(std::optional<std::size_t> index) {
    return index ? fmt::format("Some({})", *index) : std::string("None");
}

Result<void> template_from_smiles(BuilderModel& model, ComponentConfig& component, const std::string& smiles) {
    print_line(fmt::format("Generating template from SMILES for {}: {}", component.name, smiles));
    auto body = smiles_to_template(smiles);
    if (!body) return body.error();
    if (auto ok = assign_partial_charges(*body); !ok) return ok;
    if (component.role == ComponentRole::Polymer && component.polymer_params) {
        const auto resolved = complete_polymer_indices(*body, *component.polymer_params);
        if (!resolved) return resolved.error();
        if (const auto& r = *resolved)
            print_line(fmt::format("  Resolved polymer indices for {}: head={}, tail={}, h_leaving={}, t_leaving={}",
                                   component.name, r->head, r->tail, optional_index(r->h_leaving),
                                   optional_index(r->t_leaving)));
    }
    model.register_template(component.name, std::move(*body));
    return {};
}

}  // namespace

Result<void> prepare_and_build(BuilderModel& model) {
    if (auto ok = make_smiles_templates(model); !ok) return ok;
    Result<void> built = {};
    if (!model.config) {
        built = model.build();
    } else {
        Recipe used = *model.config;
        if (auto ok = resolve_polymers(used, model.templates); !ok) return ok;
        // Puts the caller's configuration back however the build ends, with the box it wrote.
        struct Restore {
            Recipe& config;
            Recipe stored;
            ~Restore() {
                stored.system.cell_shape = config.system.cell_shape;
                config = std::move(stored);
            }
        } restore{*model.config, std::exchange(*model.config, std::move(used))};
        built = model.build();
    }
    if (!built) return embed("Build failed: ", built.error());
    return {};
}

Result<void> provide_templates(BuilderModel& model, const std::string& recipe_path) {
    const std::filesystem::path base = std::filesystem::path(recipe_path).parent_path();
    for (ComponentConfig& component : model.config->components) {
        if (const auto& file = component.input.file) {
            const std::string path = (base / *file).string();
            print_line(fmt::format("Loading template for {}: {}", component.name, path));
            if (auto ok = model.load_template_file(component.name, path); !ok) return ok;
        } else if (const auto& smiles = component.input.smiles) {
            if (auto ok = template_from_smiles(model, component, *smiles); !ok) return ok;
        }
    }
    return {};
}

}  // namespace kuvo
