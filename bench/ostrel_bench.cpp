// The relaxation engine on water-like periodic boxes (about 1 g/cm^3, 6 Angstrom cutoff).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ostrel/ostrel.h"
#include "ostrel/spatial/cell_list.h"
#include "platform/pool.h"
#include "samples/water_box.h"

namespace {

using kuvo::Vec3;
using namespace kuvo::ostrel;

// Waters on a cubic grid of sites 3.1 Angstrom apart, each turned at random.
UffSystem water_box(std::size_t n_atoms) {
    const std::size_t n_waters = n_atoms / 3;
    const auto per_axis = static_cast<std::size_t>(std::ceil(std::cbrt(static_cast<double>(n_waters))));
    const double edge = 3.1 * static_cast<double>(per_axis);
    return kuvo::testing_support::water_box(n_waters, per_axis, {Vec3{edge, 0, 0}, Vec3{0, edge, 0}, Vec3{0, 0, edge}},
                                            0.0, 42);
}

void BM_PairSearch(benchmark::State& state) {
    const UffSystem system = water_box(static_cast<std::size_t>(state.range(0)));
    std::vector<Vec3> positions;
    for (const UffAtom& atom : system.atoms) positions.push_back(atom.position);
    const double cutoff = 6.0;
    std::size_t pairs = 0;
    for (auto _ : state) {
        const CellList cells = CellList::build(positions, system.cell, cutoff);
        CellList::AboveCache candidates;
        pairs = 0;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            for (const std::size_t j : cells.neighbors_above(positions[i], i, candidates))
                if (kuvo::norm2(system.cell.min_image(positions[i], positions[j])) < cutoff * cutoff) ++pairs;
        }
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * positions.size()));
}
BENCHMARK(BM_PairSearch)->Arg(30000)->Unit(benchmark::kMillisecond);

// The same waters numbered in random order, molecule by molecule, as a placement builds them:
// neighbors in space are anywhere in the atom list.
UffSystem shuffled_water_box(std::size_t n_atoms) {
    const UffSystem grid = water_box(n_atoms);
    std::vector<std::size_t> order(grid.atoms.size() / 3);
    for (std::size_t w = 0; w < order.size(); ++w) order[w] = w;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
    std::vector<UffAtom> atoms;
    std::vector<UffBond> bonds;
    for (const std::size_t w : order) {
        const std::size_t first = atoms.size();
        for (std::size_t k = 0; k < 3; ++k) atoms.push_back(grid.atoms[3 * w + k]);
        bonds.push_back({first, first + 1, 1.0f});
        bonds.push_back({first, first + 2, 1.0f});
    }
    return UffSystem::create(grid.cell, std::move(atoms), std::move(bonds));
}

// One energy-and-force evaluation, pool creation included. Arguments: atoms, worker count (1:
// the serial path), waters numbered in grid order (0) or shuffled (1). Parallel efficiency at p
// workers is the time at 1 over p times the time at p.
void BM_EnergyForces(benchmark::State& state) {
    const auto n_atoms = static_cast<std::size_t>(state.range(0));
    UffSystem system = state.range(2) == 0 ? water_box(n_atoms) : shuffled_water_box(n_atoms);
    const auto threads = static_cast<std::uint64_t>(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(compute_energy_forces(system, threads, 6.0));
    state.counters["threads"] = static_cast<double>(plan_threads(plan_evaluation(threads, system.atoms.size())));
}
BENCHMARK(BM_EnergyForces)->ArgsProduct({{10000, 30000}, {1, 2, 4, 8}, {0, 1}})->Unit(benchmark::kMillisecond);

// Nonadecanol (C19H39OH, 60 atoms) from a zig-zag start with jitter, relaxed as a template is:
// 500 steps at most, threshold 0.1, cutoff 6, history 10.
UffSystem nonadecanol() {
    std::mt19937_64 engine(3);
    std::uniform_real_distribution<double> jitter(-0.15, 0.15);
    auto near = [&](const Vec3& p) { return p + Vec3{jitter(engine), jitter(engine), jitter(engine)}; };
    std::vector<UffAtom> atoms;
    std::vector<UffBond> bonds;
    const std::size_t n_carbons = 19;
    // Carbon k at index 3k, its two hydrogens at 3k + 1 and 3k + 2.
    for (std::size_t k = 0; k < n_carbons; ++k) {
        const Vec3 c{1.27 * static_cast<double>(k), k % 2 == 0 ? 0.0 : 0.85, 0};
        const double out = k % 2 == 0 ? -0.6 : 0.6;
        atoms.emplace_back(6, near(c));
        atoms.emplace_back(1, near(c + Vec3{0, out, 0.9}));
        atoms.emplace_back(1, near(c + Vec3{0, out, -0.9}));
        bonds.push_back({3 * k, 3 * k + 1, 1.0f});
        bonds.push_back({3 * k, 3 * k + 2, 1.0f});
        if (k > 0) bonds.push_back({3 * (k - 1), 3 * k, 1.0f});
    }
    const Vec3 last = atoms[3 * (n_carbons - 1)].position;
    atoms.emplace_back(1, near(atoms[0].position + Vec3{-1.0, 0.3, 0}));
    bonds.push_back({0, atoms.size() - 1, 1.0f});
    atoms.emplace_back(8, near(last + Vec3{1.3, 0.6, 0}));
    bonds.push_back({3 * (n_carbons - 1), atoms.size() - 1, 1.0f});
    atoms.emplace_back(1, near(last + Vec3{2.2, 0.3, 0}));
    bonds.push_back({atoms.size() - 2, atoms.size() - 1, 1.0f});
    return UffSystem::create(PbcCell::none(), std::move(atoms), std::move(bonds));
}

void BM_RelaxTemplate60(benchmark::State& state) {
    const UffSystem start = nonadecanol();
    RelaxOptions options;
    options.max_steps = 500;
    options.threshold = 0.1;
    options.num_threads = 0;
    options.cutoff = 6.0;
    options.history_size = 10;
    options.max_displacement = 0.2;
    for (auto _ : state) {
        UffSystem system = start;
        optimize(options, system);
        benchmark::DoNotOptimize(system.atoms.data());
    }
    state.counters["atoms"] = static_cast<double>(start.atoms.size());
}
BENCHMARK(BM_RelaxTemplate60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
