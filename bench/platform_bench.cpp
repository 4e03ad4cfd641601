// Throughput of the parsers every reader leans on, and of the element lookup every mass sum
// calls once per atom.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/builder/elements.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace {

std::vector<std::string> float_fields() {
    std::vector<std::string> fields;
    for (int k = 0; k < 4096; ++k) fields.push_back(std::to_string(k * 0.731 - 1200.0) + "1");
    return fields;
}

void BM_ParseF64(benchmark::State& state) {
    const auto fields = float_fields();
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kuvo::parse_f64(fields[k++ & 4095]));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseF64);

void BM_ParseU64(benchmark::State& state) {
    // Varied fields: a single literal lets the compiler fold the whole parse away.
    std::vector<std::string> fields;
    for (int k = 0; k < 4096; ++k) fields.push_back(std::to_string(k * 7919 + 100000));
    std::size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(kuvo::parse_int<std::uint64_t>(fields[k++ & 4095]));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseU64);

void BM_SplitWhitespace(benchmark::State& state) {
    const std::string line = "   12345 1 3 12.3456 -7.8910 0.1234 0 0 0";
    for (auto _ : state) benchmark::DoNotOptimize(kuvo::split_whitespace(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_SplitWhitespace);

void BM_AtomicMass(benchmark::State& state) {
    const char* symbols[] = {"C", "h", "O", "Cl", "Lr", "R"};
    std::size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(kuvo::atomic_mass(symbols[k++ % 6]));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_AtomicMass);

}  // namespace

BENCHMARK_MAIN();
