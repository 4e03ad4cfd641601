// The placement loop on 10,000 waters at 1.0 g/cm^3 and 2,000 ethanol at 0.79 g/cm^3, with the
// clash grid and with the scan over every placed heavy atom: what the grid saves. Standard output
// (the placement lines) is best sent to /dev/null.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/builder/clash_grid.h"
#include "core/builder/placement.h"
#include "samples/placement_fixtures.h"

namespace {

using namespace kuvo;

void place(benchmark::State& state, const Template& body, double mass, double density, bool with_grid) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const double edge = std::cbrt(static_cast<double>(n) * mass / (density * 0.602214076));
    const auto instances = placement_fixtures::copies(body, "MOL", n);
    std::uint64_t fallbacks = 0;
    for (auto _ : state) {
        System system = placement_fixtures::empty_box(edge, edge, edge);
        ClashGrid grid(system.cell(), system.inv_cell(), n * 3);
        placement_fixtures::AllPairsScan scan(system);
        fallbacks =
            place_instances(system, instances, with_grid ? static_cast<ClashIndex&>(grid) : scan).value().fallbacks;
        benchmark::DoNotOptimize(system.atoms.data());
    }
    state.counters["fallbacks"] = static_cast<double>(fallbacks);
}

void BM_PlaceWaterGrid(benchmark::State& state) { place(state, placement_fixtures::water(), 18.015, 1.0, true); }
void BM_PlaceWaterAllPairs(benchmark::State& state) { place(state, placement_fixtures::water(), 18.015, 1.0, false); }
void BM_PlaceEthanolGrid(benchmark::State& state) { place(state, placement_fixtures::ethanol(), 46.069, 0.79, true); }
void BM_PlaceEthanolAllPairs(benchmark::State& state) {
    place(state, placement_fixtures::ethanol(), 46.069, 0.79, false);
}
BENCHMARK(BM_PlaceWaterGrid)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceWaterAllPairs)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceEthanolGrid)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceEthanolAllPairs)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
