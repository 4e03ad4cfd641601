// kuvo-build: a YAML recipe becomes a packed periodic system, optionally relaxed and written as
// MOL2, with a summary and progress on standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/builder/relax.h"
#include "core/cli/command.h"
#include "platform/result.h"

namespace kuvo::cli {

// The parsed command line.
struct Args {
    std::string recipe;
    std::optional<std::string> output;
    bool relax = false;
    std::optional<std::uint64_t> threads;
};

// The relaxation of --relax: a quick pass that removes the worst contacts of placement.
// Everything but the quiet log is the default.
inline constexpr RelaxParams kBuildRelaxParams{.verbose = false};

// Runs the whole command on `args` (the first item is the program name). Help, version and usage
// errors come back as an exit status (command.h). Errors: those of load_recipe; kind Value for a
// polymer component without its chain parameters (after the summary lines of the components
// before it); the template errors (file, SMILES, attachment points), the build's and the
// relaxation's; kind Value for an output whose extension is not exactly "mol2" (before anything is
// printed or built); and the I/O error of the output file (the file is written through a temporary
// one, so an earlier file at the path stays whole). The lines printed before an error stay
// printed. tests/python/test_build.py pins the messages.
Result<CommandOutcome> run_build(std::span<const std::string> args);

}  // namespace kuvo::cli
