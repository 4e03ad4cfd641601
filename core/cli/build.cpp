/*
 * Implements kuvo-build: it parses the recipe path, an optional output path, --relax and a thread
 * count. It then loads the recipe, prints a summary, builds the system through BuilderModel,
 * relaxes it when asked, and writes it as MOL2. The output extension is checked right after
 * parsing, before any other work, and each later step returns its error at once.
 */
#include "core/cli/build.h"

#include <utility>

#include <fmt/format.h>

#include "core/builder/assembly.h"
#include "core/builder/model.h"
#include "core/builder/recipe.h"
#include "parsers/mol2.h"
#include "platform/format.h"
#include "platform/io.h"
#include "platform/path.h"

namespace kuvo::cli {
namespace {

constexpr const char* kBanner = "Halvoran Toolkit - Builder: packed periodic systems from YAML recipes";

void declare(CommandLine& command, Args& args) {
    CLI::App& app = command.app();
    app.add_option("-r,--recipe", args.recipe, "Path to the recipe YAML file")->required()->type_name("RECIPE");
    app.add_option_function<std::string>(
           "-o,--output", [&args](const std::string& path) { args.output = path; },
           "Output file path (e.g., system.mol2)")
        ->type_name("OUTPUT");
    // Without --relax the built system is written as it is.
    app.add_flag("--relax", args.relax, "Run quick relaxation after building")->default_str("false");
    add_threads_option(app, args.threads);
}

// The recipe summary, component by component; a polymer without chain settings stops it there.
Result<void> print_summary(const Recipe& recipe) {
    print_line("\nSystem Summary:");
    print_line(fmt::format("  Target Density: {} g/cm^3", F64{recipe.system.density}));
    if (const auto& shape = recipe.system.cell_shape)
        print_line(
            fmt::format("  Cell Shape: [{:.2}, {:.2}, {:.2}] A", F64{(*shape)[0]}, F64{(*shape)[1]}, F64{(*shape)[2]}));
    print_line("Components:");
    for (const ComponentConfig& component : recipe.components) {
        // Non-polymer components print their count, or 1 when the recipe gives none.
        if (component.role != ComponentRole::Polymer) {
            print_line(fmt::format("  - [{}] {}: count={}", display_name(component.role), component.name,
                                   component.count.value_or(1)));
            continue;
        }
        // The lines for earlier components are already printed when this error returns.
        if (!component.polymer_params)
            return Error(ErrorKind::Value,
                         fmt::format("Component '{}' is marked as 'polymer' but missing required 'polymer_params' "
                                     "key in YAML.",
                                     component.name));
        const PolymerParams& chain = *component.polymer_params;
        // Tacticity shows as isotactic when the recipe leaves it out.
        print_line(fmt::format("  - [Polymer] {}: degree={}, n_chains={}, tacticity={}", component.name, chain.degree,
                               chain.n_chains, display_name(chain.tacticity.value_or(Tacticity::Isotactic))));
    }
    print_line("");
    return {};
}

// Only MOL2 is written; a typo in the output path must not cost a build and a relaxation first.
Result<void> check_output_format(const std::string& output) {
    // An absent extension reads as "", which fails as well and leaves the format blank in the
    // message.
    const std::string_view ext = extension(output).value_or("");
    if (ext != "mol2") return Error(ErrorKind::Value, fmt::format("Unsupported output format: {}. Use .mol2", ext));
    return {};
}

Result<void> save(const System& system, const std::string& output) {
    if (auto ok = write_mol2_file(output, system, true); !ok) return ok;
    print_line(fmt::format("Saved to {}", output));
    return {};
}

Result<void> run(const Args& args, std::uint64_t workers) {
    print_line(kBanner);
    print_line("--- kuvo-build ---");
    print_line(fmt::format("Threads: {}", workers));
    print_line(fmt::format("Reading recipe from {}", args.recipe));
    auto recipe = load_recipe(args.recipe);
    if (!recipe) return recipe.error();
    if (auto ok = print_summary(*recipe); !ok) return ok;

    BuilderModel model;
    model.set_recipe(std::move(*recipe));
    // The recipe is handed to the model before templates are provided and the system is built;
    // once build() succeeds, the lines below dereference model.system.
    if (auto ok = provide_templates(model, args.recipe); !ok) return ok;

    print_line("\nBuilding system...");
    if (auto ok = model.build(); !ok) return ok;
    System& system = *model.system;
    print_line("System built successfully.");
    print_line(fmt::format("  Atoms: {}", system.atoms.size()));
    print_line(fmt::format("  Bonds: {}", system.bonds.size()));

    if (args.relax) {
        print_line("Relaxing system (Default parameters)...");
        // Positions stay wrapped into the cell, as the file then shows each atom inside the box.
        if (auto ok = relax(system, kBuildRelaxParams); !ok) return ok;
    }
    // Without -o the system is only summarized and never written.
    if (args.output) return save(system, *args.output);
    return {};
}

}  // namespace

Result<CommandOutcome> run_build(std::span<const std::string> args) {
    CommandLine command("kuvo-build", "Halvoran Toolkit - Builder", kBanner);
    Args parsed;
    declare(command, parsed);
    if (const auto status = command.parse(args)) return CommandOutcome{*status};
    // Checked before the workers are set up and the recipe is read, so a wrong extension fails
    // before any of that work.
    if (parsed.output)
        if (auto ok = check_output_format(*parsed.output); !ok) return ok.error();
    const std::uint64_t workers = set_up_workers(parsed.threads);
    if (auto done = run(parsed, workers); !done) return done.error();
    return CommandOutcome{};
}

}  // namespace kuvo::cli
