// The build command on 1,000 and 10,000 waters at 1.0 g/cm^3 from SMILES, with and without --relax
// (writing the MOL2 file each time), and how the relaxation of --relax splits between the energy
// evaluations and the rest (typing, force norms, convergence tests, FIRE updates). The command's
// lines go to /dev/null; the benchmark's own report stays on standard output.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/builder/charges.h"
#include "core/builder/model.h"
#include "core/builder/relax.h"
#include "core/builder/relax_internal.h"
#include "core/builder/smiles.h"
#include "core/cli/build.h"
#include "ostrel/ostrel.h"
#include "ostrel/spatial/pair_scale.h"

namespace {

using namespace kuvo;
using Clock = std::chrono::steady_clock;

// Sends file descriptor 1 to /dev/null while it lives.
class QuietStdout {
public:
    QuietStdout() : saved_(::dup(1)) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout() {
        ::dup2(saved_, 1);
        ::close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

std::filesystem::path work_folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("kuvo_build_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

std::string water_recipe(std::int64_t count) {
    const auto path = work_folder() / ("water_" + std::to_string(count) + ".yaml");
    std::ofstream(path) << "system:\n  density: 1.0\ncomponents:\n  - {name: WAT, role: molecule, input: {smiles: O}, "
                           "count: "
                        << count << "}\n";
    return path.string();
}

void BM_BuildCommand(benchmark::State& state) {
    const std::string recipe = water_recipe(state.range(0));
    std::vector<std::string> args{"kuvo-build", "-r", recipe, "-o", (work_folder() / "system.mol2").string()};
    if (state.range(1) != 0) args.push_back("--relax");
    for (auto _ : state) {
        const QuietStdout quiet;
        if (const auto done = cli::run_build(args); !done || done->exit_status) {
            state.SkipWithError("the build command failed");
            break;
        }
    }
}
BENCHMARK(BM_BuildCommand)->Args({1000, 0})->Args({10000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCommand)->Args({1000, 1})->Args({10000, 1})->Unit(benchmark::kSecond)->Iterations(1);

// The packed box the command relaxes, built as the command builds it.
System built_waters(std::int64_t count) {
    BuilderModel model;
    model.set_recipe(
        Recipe{.system = {.density = 1.0},
               .components = {{.name = "WAT", .input = {.smiles = "O"}, .count = static_cast<std::size_t>(count)}}});
    auto water = smiles_to_template("O");
    (void)assign_partial_charges(*water);
    model.register_template("WAT", *water);
    const QuietStdout quiet;
    (void)model.build();
    return *model.system;
}

// The timed loop relaxes the box as the command does. Afterwards one more run of the engine on the
// same start evaluates, at every step, the positions that step evaluated once more, timed alone (it
// writes the forces the step just computed, so the run goes on as it would). That run's own time
// outside those repeats is its loop, evaluations included, so the share of evaluation comes from
// one run, whatever the machine's load did between runs.
void BM_RelaxSplit(benchmark::State& state) {
    const System start = built_waters(state.range(0));
    double relax_seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        System system = start;
        state.ResumeTiming();
        const auto begin = Clock::now();
        if (!relax(system, cli::kBuildRelaxParams)) state.SkipWithError("relaxation failed");
        relax_seconds += std::chrono::duration<double>(Clock::now() - begin).count();
    }
    relax_seconds /= static_cast<double>(state.iterations());

    const RelaxParams& params = cli::kBuildRelaxParams;
    const auto typing_begin = Clock::now();
    ostrel::UffSystem uff = to_uff_system(start);
    const double typing_seconds = std::chrono::duration<double>(Clock::now() - typing_begin).count();
    const ostrel::BondGraph graph(uff.atoms.size(), uff.bonds);
    double evaluation_seconds = 0.0, loop_seconds = 0.0;
    std::uint64_t steps = 0;
    ostrel::RelaxOptions options{.max_steps = params.steps,
                                 .threshold = params.threshold,
                                 .num_threads = params.num_threads,
                                 .cutoff = params.cutoff,
                                 .history_size = params.history_size,
                                 .max_displacement = 0.2,  // the adapters' step limit
                                 .verbose = false};
    auto loop_resumed = Clock::now();
    options.progress = [&](std::uint64_t, double, double) {
        loop_seconds += std::chrono::duration<double>(Clock::now() - loop_resumed).count();
        const auto begin = Clock::now();
        ostrel::compute_energy_forces(uff, params.num_threads, params.cutoff, graph);
        evaluation_seconds += std::chrono::duration<double>(Clock::now() - begin).count();
        ++steps;
        loop_resumed = Clock::now();
    };
    ostrel::optimize(options, uff);
    loop_seconds += std::chrono::duration<double>(Clock::now() - loop_resumed).count();

    state.counters["atoms"] = static_cast<double>(start.atoms.size());
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["typing_s"] = typing_seconds;
    state.counters["loop_s"] = loop_seconds;
    state.counters["evaluation_s"] = evaluation_seconds;
    state.counters["evaluation_share"] = evaluation_seconds / loop_seconds;
}
BENCHMARK(BM_RelaxSplit)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
