/*
 * Implements the kuvo-analyze command: it declares an rdf and an msd subcommand with CLI11, runs
 * whichever was parsed, and prints progress lines as it goes. Each run reads the trajectory, turns
 * the query into atom indices, times the computation, and writes the two-column data file only
 * when an output path was given. An error from any step is returned at once, and the lines already
 * printed stay printed.
 */
#include "core/cli/analyze.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "core/msd.h"
#include "core/rdf.h"
#include "core/selection.h"
#include "core/trajectory.h"
#include "platform/format.h"
#include "platform/io.h"

namespace kuvo::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLongAbout =
    "Halvoran Toolkit - Analyzer: radial distribution functions and mean squared displacements of GROMACS .gro "
    "and LAMMPS dump trajectories";

// The positional input is required, and the blank type name keeps a type label out of its help
// line.
void add_input(CLI::App& app, std::string& input) {
    app.add_option("INPUT", input, "Input LAMMPS dump or GROMACS gro file")->required()->type_name("");
}

// Sets `output` only when the option is given, so without it `output` stays nullopt and save()
// writes nothing.
void add_output(CLI::App& app, std::optional<std::string>& output) {
    app.add_option_function<std::string>(
           "-o,--output", [&output](const std::string& path) { output = path; }, "Output file (.dat)")
        ->type_name("OUTPUT");
}

// Declares both subcommands on `command`, bound to `cli.threads`, `rdf` and `msd`; returns the
// rdf subcommand, whose parse decides which of the two ran.
CLI::App* declare(CommandLine& command, Cli& cli, Rdf& rdf, Msd& msd) {
    CLI::App& app = command.app();
    add_threads_option(app, cli.threads);
    // Exactly one subcommand must be given, so after a successful parse either rdf or msd ran.
    app.require_subcommand(1);

    CLI::App* rdf_app = app.add_subcommand("rdf", "Compute Radial Distribution Function (RDF)");
    add_input(*rdf_app, rdf.input);
    rdf_app
        ->add_option("-q,--query", rdf.query,
                     "Smart Query (e.g., \"type 1 with type 2\" or \"element O with element H\")")
        ->required()
        ->type_name("QUERY");
    // The help shows the struct's initial values as defaults, so changing the initializers in Rdf
    // or Msd changes the help text too.
    add_float_option(*rdf_app, "--rmax", rdf.rmax, "Maximum distance for RDF", "RMAX", format_shortest(rdf.rmax));
    add_unsigned_option(*rdf_app, "--bins", rdf.bins, "Number of bins", "BINS", std::to_string(rdf.bins));
    add_output(*rdf_app, rdf.output);

    CLI::App* msd_app = app.add_subcommand("msd", "Compute Mean Squared Displacement (MSD)");
    add_input(*msd_app, msd.input);
    msd_app->add_option("-q,--query", msd.query, "Smart Query (e.g., \"type 1\" or \"element C\")")
        ->required()
        ->type_name("QUERY");
    add_unsigned_option(*msd_app, "--max-lag", msd.max_lag, "Maximum lag steps (0 for all)", "MAX_LAG",
                        std::to_string(msd.max_lag));
    add_float_option(*msd_app, "--dt", msd.dt, "Time step in physical units (fs)", "DT", format_shortest(msd.dt));
    add_output(*msd_app, msd.output);
    return rdf_app;
}

Result<Trajectory> read(const std::string& input) {
    print_line(fmt::format("Reading trajectory: {}...", input));
    return load_trajectory(input);
}

// Runs `compute` between the "Computing" line and the "Finished in" line with its elapsed time.
template <class Compute>
auto compute_timed(std::string_view what, const Trajectory& trajectory, std::uint64_t workers, Compute&& compute) {
    // The frame count is the first dimension of the positions.
    print_line(fmt::format("Computing {} (Frames: {}, Threads: {})...", what, trajectory.positions.dim(0), workers));
    const auto start = Clock::now();
    auto result = compute();
    // A failed computation prints no "Finished in" line, and its error goes back unchanged.
    if (result) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
        print_line("Finished in " + format_duration(elapsed, 2));
    }
    return result;
}

// Writes the data file when an output path was given, then says so.
Result<void> save(const std::optional<std::string>& output, std::string_view header, std::span<const double> x,
                  std::span<const double> y) {
    // With no path, nothing is written and nothing is printed.
    if (!output) return {};
    // The whole text is built before writing, and "Saved to" follows only a successful write.
    if (auto written = write_file_atomic(*output, data_file_text(header, x, y)); !written) return written.error();
    print_line(fmt::format("Saved to {}", *output));
    return {};
}

Result<void> run(const Rdf& rdf, std::uint64_t workers) {
    const auto trajectory = read(rdf.input);
    if (!trajectory) return trajectory.error();
    // The callback prints both group sizes and returns the second dimension of the positions,
    // against which the selected indices are checked before any computing.
    const auto pair =
        select_pair_within(trajectory->atoms, rdf.query, [&](const SelectionPair& chosen) -> Result<std::size_t> {
            print_line(fmt::format("Selected Group A: {} atoms, Group B: {} atoms", chosen.group_a.size(),
                                   chosen.group_b.size()));
            return trajectory->positions.dim(1);
        });
    if (!pair) return pair.error();

    const auto result = compute_timed("RDF", *trajectory, workers, [&] {
        return calculate_rdf(trajectory->positions, trajectory->cells, pair->group_a, pair->group_b, rdf.rmax,
                             rdf.bins);
    });
    if (!result) return result.error();
    return save(rdf.output, "# r(A) g(r)\n", result->r, result->g);
}

Result<void> run(const Msd& msd, std::uint64_t workers) {
    const auto trajectory = read(msd.input);
    if (!trajectory) return trajectory.error();
    const auto selection = select_atoms_within(trajectory->atoms, msd.query,
                                               [&](std::span<const std::size_t> chosen) -> Result<std::size_t> {
                                                   print_line(fmt::format("Selected: {} atoms", chosen.size()));
                                                   return trajectory->positions.dim(1);
                                               });
    if (!selection) return selection.error();

    const auto result = compute_timed("MSD", *trajectory, workers, [&] {
        return calculate_msd(trajectory->positions, trajectory->cells, *selection, msd.max_lag, msd.dt);
    });
    if (!result) return result.error();
    // The header names femtoseconds whatever unit --dt was given in.
    return save(msd.output, "# time(fs) msd(A^2)\n", result->time, result->total);
}

}  // namespace

Result<CommandOutcome> run_analyze(std::span<const std::string> args) {
    CommandLine command("kuvo-analyze", "Halvoran Toolkit - Analyzer", kLongAbout);
    Cli cli;
    Rdf rdf;
    Msd msd;
    const CLI::App* rdf_app = declare(command, cli, rdf, msd);
    // A status means help, version or a usage error; it is returned for the caller to exit with,
    // and nothing runs.
    if (const auto status = command.parse(args)) return CommandOutcome{*status};
    // Only the rdf subcommand is tested, since with exactly one required, any other parse means
    // msd.
    cli.command = rdf_app->parsed() ? AnalyzeCommand(std::move(rdf)) : AnalyzeCommand(std::move(msd));

    const std::uint64_t workers = set_up_workers(cli.threads);
    // Overload resolution on the type held by the variant picks run(const Rdf&) or run(const
    // Msd&).
    const auto done = std::visit([workers](const auto& chosen) { return run(chosen, workers); }, cli.command);
    if (!done) return done.error();
    return CommandOutcome{};
}

std::string data_file_text(std::string_view header, std::span<const double> x, std::span<const double> y) {
    fmt::memory_buffer out;
    out.append(header.data(), header.data() + header.size());
    // Entries of the longer list past the shorter one's end are dropped.
    const std::size_t lines = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < lines; ++i)
        fmt::format_to(std::back_inserter(out), "{:.4} {:.4}\n", F64{x[i]}, F64{y[i]});
    return fmt::to_string(out);
}

}  // namespace kuvo::cli
