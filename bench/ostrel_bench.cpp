// The relaxation engine on water-like periodic boxes (about 1 g/cm^3, 6 Angstrom cutoff).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "ostrel/ostrel.h"
#include "ostrel/spatial/cell_list.h"

namespace {

using kuvo::Vec3;
using namespace kuvo::ostrel;

// Waters on a cubic grid of sites 3.1 Angstrom apart, each turned at random: O-H 0.9572
// Angstrom, H-O-H 104.52 degrees, charges -0.834 and +0.417.
UffSystem water_box(std::size_t n_atoms) {
    const std::size_t n_waters = n_atoms / 3;
    const auto per_axis = static_cast<std::size_t>(std::ceil(std::cbrt(static_cast<double>(n_waters))));
    const double spacing = 3.1;
    const double edge = spacing * static_cast<double>(per_axis);
    std::mt19937_64 engine(42);
    std::normal_distribution<double> gauss;
    const double half_angle = 104.52 / 2 * 0.017453292519943295;
    std::vector<UffAtom> atoms;
    std::vector<UffBond> bonds;
    for (std::size_t w = 0; w < n_waters; ++w) {
        const Vec3 site{static_cast<double>(w % per_axis), static_cast<double>(w / per_axis % per_axis),
                        static_cast<double>(w / per_axis / per_axis)};
        const Vec3 o = site * spacing;
        Vec3 u{gauss(engine), gauss(engine), gauss(engine)};
        u = u / kuvo::norm(u);
        Vec3 v = kuvo::cross(u, Vec3{gauss(engine), gauss(engine), gauss(engine)});
        v = v / kuvo::norm(v);
        const std::size_t first = atoms.size();
        atoms.emplace_back(8, o);
        atoms.back().charge = -0.834;
        for (const double sign : {1.0, -1.0}) {
            atoms.emplace_back(1, o + (u * std::cos(half_angle) + v * (sign * std::sin(half_angle))) * 0.9572);
            atoms.back().charge = 0.417;
        }
        bonds.push_back({first, first + 1, 1.0f});
        bonds.push_back({first, first + 2, 1.0f});
    }
    const kuvo::Mat3 cell{Vec3{edge, 0, 0}, Vec3{0, edge, 0}, Vec3{0, 0, edge}};
    return UffSystem::create(PbcCell::triclinic(cell), std::move(atoms), std::move(bonds));
}

void BM_PairSearch(benchmark::State& state) {
    const UffSystem system = water_box(static_cast<std::size_t>(state.range(0)));
    std::vector<Vec3> positions;
    for (const UffAtom& atom : system.atoms) positions.push_back(atom.position);
    const double cutoff = 6.0;
    std::size_t pairs = 0;
    for (auto _ : state) {
        const CellList cells = CellList::build(positions, system.cell, cutoff);
        std::vector<std::size_t> candidates;
        pairs = 0;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            cells.neighbors_above(positions[i], i, candidates);
            for (const std::size_t j : candidates)
                if (kuvo::norm2(system.cell.min_image(positions[i], positions[j])) < cutoff * cutoff) ++pairs;
        }
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * positions.size()));
}
BENCHMARK(BM_PairSearch)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
