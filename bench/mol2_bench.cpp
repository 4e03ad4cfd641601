// Writing and reading back a MOL2 system of 100,000 atoms and as many bonds.
#include <benchmark/benchmark.h>

#include <string>

#include "parsers/mol2.h"
#include "platform/rng.h"

namespace {

kuvo::System chain_system(std::size_t n) {
    kuvo::System system(kuvo::Mat3{kuvo::Vec3{100, 0, 0}, kuvo::Vec3{0, 100, 0}, kuvo::Vec3{0, 0, 100}});
    const kuvo::rng::ScopedSeed seed(5);
    const char* types[] = {"C.3", "C.ar", "O.2", "N.am", "H"};
    for (std::size_t k = 0; k < n; ++k) {
        const std::string type = types[k % 5];
        system.atoms.push_back(
            kuvo::Atom{.res_name = "poly",
                       .element = type.substr(0, type.find('.')),
                       .atom_type = type,
                       .id = k,
                       .res_id = k / 20 + 1,
                       .pos = {kuvo::rng::uniform(0, 100), kuvo::rng::uniform(0, 100), kuvo::rng::uniform(0, 100)},
                       .charge = kuvo::rng::uniform(-0.5, 0.5)});
        if (k > 0) system.bonds.push_back({k - 1, k, k % 3 == 0 ? 1.5 : 1.0});
    }
    return system;
}

void BM_Mol2Write(benchmark::State& state) {
    const kuvo::System system = chain_system(100000);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = *kuvo::write_mol2(system, true);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Mol2Write)->Unit(benchmark::kMillisecond);

void BM_Mol2Read(benchmark::State& state) {
    const std::string text = *kuvo::write_mol2(chain_system(100000), true);
    for (auto _ : state) benchmark::DoNotOptimize(kuvo::parse_mol2_system(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Mol2Read)->Unit(benchmark::kMillisecond);

void BM_Mol2WriteAndRead(benchmark::State& state) {
    const kuvo::System system = chain_system(100000);
    for (auto _ : state) benchmark::DoNotOptimize(kuvo::parse_mol2_system(*kuvo::write_mol2(system, true)));
}
BENCHMARK(BM_Mol2WriteAndRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
