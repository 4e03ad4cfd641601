// MSD of every atom over every lag for random walks of 1,000 to 4,000 atoms and 500 to 2,000 frames,
// written here as LAMMPS dumps wrapped into their box. Two figures per file: the computation alone
// on loaded arrays, and loading plus computation. With KUVO_BENCH_MSD_DIR set the files are written
// there (once) and kept, so bench/compare_msd.py can time MDAnalysis on the same bytes; otherwise
// they go to a temporary folder that is removed afterwards.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/msd.h"
#include "core/trajectory.h"
#include "platform/io.h"

namespace {

namespace fs = std::filesystem;

struct Size {
    std::size_t atoms, frames;
};
constexpr Size kSizes[] = {{1000, 500}, {4000, 1000}, {1000, 2000}};
constexpr double kEdge = 30.0;

std::string dump_text(Size size) {
    std::mt19937_64 engine(size.atoms * 7919 + size.frames);
    std::uniform_real_distribution<double> start(0.0, kEdge);
    std::normal_distribution<double> step(0.0, 0.4);
    std::vector<double> walk(3 * size.atoms);
    for (double& x : walk) x = start(engine);
    std::string text;
    for (std::size_t f = 0; f < size.frames; ++f) {
        text += fmt::format(
            "ITEM: TIMESTEP\n{}\nITEM: NUMBER OF ATOMS\n{}\nITEM: BOX BOUNDS pp pp pp\n"
            "0 {}\n0 {}\n0 {}\nITEM: ATOMS id type x y z\n",
            f * 100, size.atoms, kEdge, kEdge, kEdge);
        for (std::size_t i = 0; i < size.atoms; ++i) {
            double wrapped[3];
            for (std::size_t c = 0; c < 3; ++c) {
                double& x = walk[3 * i + c];
                if (f > 0) x += step(engine);
                wrapped[c] = x - kEdge * std::floor(x / kEdge);
            }
            text += fmt::format("{} 1 {:.6f} {:.6f} {:.6f}\n", i + 1, wrapped[0], wrapped[1], wrapped[2]);
        }
    }
    return text;
}

class Files {
public:
    Files() {
        const char* keep = std::getenv("KUVO_BENCH_MSD_DIR");
        keep_ = keep != nullptr && *keep != '\0';
        dir_ = keep_ ? fs::path(keep) : fs::temp_directory_path() / ("kuvo_msd_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        for (const Size size : kSizes)
            if (!fs::exists(path(size)) && !kuvo::write_file_atomic(path(size), dump_text(size))) std::abort();
    }
    ~Files() {
        if (!keep_) fs::remove_all(dir_);
    }
    std::string path(Size size) const {
        return (dir_ / fmt::format("bench_msd_{}x{}.lammpstrj", size.atoms, size.frames)).string();
    }

private:
    fs::path dir_;
    bool keep_ = false;
};

const Files& files() {
    static const Files instance;
    return instance;
}

std::vector<std::size_t> every_atom(const kuvo::Trajectory& trajectory) {
    std::vector<std::size_t> selection(trajectory.positions.dim(1));
    std::iota(selection.begin(), selection.end(), std::size_t{0});
    return selection;
}

void kernel(benchmark::State& state, Size size) {
    const auto trajectory = kuvo::load_trajectory(files().path(size));
    if (!trajectory) return state.SkipWithError(trajectory.error().message().c_str());
    const auto selection = every_atom(*trajectory);
    for (auto _ : state) {
        auto msd = kuvo::calculate_msd(trajectory->positions, trajectory->cells, selection, 0, 1.0);
        benchmark::DoNotOptimize(msd);
    }
}

void load_and_compute(benchmark::State& state, Size size) {
    for (auto _ : state) {
        const auto trajectory = kuvo::load_trajectory(files().path(size));
        if (!trajectory) return state.SkipWithError(trajectory.error().message().c_str());
        auto msd = kuvo::calculate_msd(trajectory->positions, trajectory->cells, every_atom(*trajectory), 0, 1.0);
        benchmark::DoNotOptimize(msd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const Size size : kSizes) {
        const std::string tag = fmt::format("{}x{}", size.atoms, size.frames);
        benchmark::RegisterBenchmark(("BM_MsdKernel/" + tag).c_str(), kernel, size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_MsdLoadCompute/" + tag).c_str(), load_and_compute, size)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
