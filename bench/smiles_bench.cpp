// The whole SMILES pipeline (layout, VSEPR, charges, UFF relaxation) on the drug-like molecules of
// tests/python/data/molecules.smi, one pass over all of them per iteration, on one thread.
// bench/compare_smiles_embedding.py runs it beside RDKit on the same molecules.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/builder/smiles.h"
#include "platform/rng.h"
#include "platform/text.h"

namespace {

std::vector<std::string> drug_like() {
    std::ifstream in(KUVO_MOLECULES);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        const auto fields = kuvo::split_whitespace(line);
        if (fields.size() == 3 && fields[2] == "drug") out.emplace_back(fields[0]);
    }
    return out;
}

void BM_SmilesToTemplateDrugLike(benchmark::State& state) {
    const auto molecules = drug_like();
    if (molecules.empty()) {
        state.SkipWithError("no drug-like molecules in " KUVO_MOLECULES);
        return;
    }
    kuvo::rng::ScopedSeed seed(1);
    std::size_t atoms = 0;
    for (auto _ : state) {
        for (const auto& smiles : molecules) {
            auto t = kuvo::smiles_to_template(smiles);
            if (!t) {
                state.SkipWithError(t.error().message().c_str());
                return;
            }
            atoms += t->atoms.size();
            benchmark::DoNotOptimize(t->atoms.data());
        }
    }
    state.counters["molecules"] = static_cast<double>(molecules.size());
    state.counters["atoms"] = benchmark::Counter(static_cast<double>(atoms), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SmilesToTemplateDrugLike)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
