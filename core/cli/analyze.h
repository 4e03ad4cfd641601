// kuvo-analyze: the RDF or the MSD of a GRO or LAMMPS trajectory, with progress on standard output
// and the result, when asked, in a two-column data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/cli/command.h"
#include "platform/result.h"

namespace kuvo::cli {

struct Rdf {
    std::string input;
    std::string query;
    double rmax = 10.0;
    std::size_t bins = 200;
    std::optional<std::string> output;
};

struct Msd {
    std::string input;
    std::string query;
    std::size_t max_lag = 0;  // 0: every lag
    double dt = 1.0;          // time per frame
    std::optional<std::string> output;
};

using AnalyzeCommand = std::variant<Rdf, Msd>;

// The parsed command line.
struct Cli {
    std::optional<std::uint64_t> threads;
    AnalyzeCommand command;
};

// Runs the whole command on `args` (the first item is the program name). Help, version and usage
// errors come back as an exit status (command.h). Errors: those of load_trajectory, of the
// selection and of the analysis, check_indices_below's (kind Value) when a selected index is not
// below the first frame's atom count (before computing), and the I/O error of the data file
// (after the "Finished in" line; no "Saved to" line then, and no file changed). The lines printed
// before an error stay printed. tests/python/test_analyze.py pins the messages.
Result<CommandOutcome> run_analyze(std::span<const std::string> args);

// A data file's text: `header`, then one "x y" line per entry of the shorter list, each value in
// fixed point with four decimals ("NaN", "inf", "-inf" for the others), lines ending in "\n".
std::string data_file_text(std::string_view header, std::span<const double> x, std::span<const double> y);

}  // namespace kuvo::cli
