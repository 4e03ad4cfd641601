// The two template-construction steps every SMILES template and every placed component goes
// through: the VSEPR start geometry (1500 steps) and the Gasteiger-Marsili charges.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/builder/charges.h"
#include "platform/rng.h"
#include "samples/vsepr_molecules.h"
#include "vantgeo/vantgeo.h"

namespace {

// n-alkane with the SMILES pipeline's start positions: 333 carbons and 668 hydrogens.
kuvo::Template alkane(std::size_t carbons) {
    std::vector<const char*> heavy(carbons, "C");
    std::vector<kuvo::Bond> bonds;
    for (std::size_t k = 1; k < carbons; ++k) bonds.push_back({k - 1, k, 1.0});
    std::vector<int> hydrogens(carbons, 2);
    hydrogens.front() = hydrogens.back() = 3;
    kuvo::rng::ScopedSeed fixed(1);
    return kuvo::vantgeo::molecules::with_start_positions(heavy, bonds, hydrogens);
}

void BM_VseprChain1000Atoms(benchmark::State& state) {
    const auto start = alkane(333);
    for (auto _ : state) {
        auto t = start;
        benchmark::DoNotOptimize(kuvo::vantgeo::optimize_geometry({.max_iter = 1500, .step = 0.15}, t.atoms, t.bonds));
        benchmark::DoNotOptimize(t.atoms.data());
    }
    state.counters["atoms"] = static_cast<double>(start.atoms.size());
}
BENCHMARK(BM_VseprChain1000Atoms)->Unit(benchmark::kMillisecond);

// 10,000 ethanol molecules (CH3-CH2-OH): 90,000 atoms in one system.
kuvo::System ethanol_box() {
    kuvo::System system(kuvo::Mat3{kuvo::Vec3{100, 0, 0}, kuvo::Vec3{0, 100, 0}, kuvo::Vec3{0, 0, 100}});
    const char* elements[] = {"C", "C", "O", "H", "H", "H", "H", "H", "H"};
    const std::uint64_t bonds[][2] = {{0, 1}, {1, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 6}, {1, 7}, {2, 8}};
    for (std::uint64_t m = 0; m < 10000; ++m) {
        const std::uint64_t first = system.atoms.size();
        for (const char* e : elements) system.atoms.push_back(kuvo::Atom{.res_name = "ETH", .element = e});
        for (const auto& b : bonds) system.bonds.push_back({first + b[0], first + b[1], 1.0});
    }
    return system;
}

void BM_Charges90000Atoms(benchmark::State& state) {
    auto system = ethanol_box();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kuvo::assign_partial_charges(system));
        benchmark::DoNotOptimize(system.atoms.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * system.atoms.size()));
}
BENCHMARK(BM_Charges90000Atoms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
