// The whole SMILES pipeline (layout, VSEPR, charges, UFF relaxation) on the drug-like molecules, and
// on the cages, of tests/python/data/molecules.smi, one pass over all of them per iteration, on one
// thread; and the knot check alone (ring finding and find_tangles) on the finished templates, whose
// time beside the pipeline's is what the check costs each call. bench/compare_smiles_embedding.py
// runs the drug-like pass beside RDKit on the same molecules.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/builder/smiles.h"
#include "core/builder/tangles.h"
#include "platform/rng.h"
#include "platform/text.h"

namespace {

std::vector<std::string> molecules_of_kind(std::string_view kind) {
    std::ifstream in(KUVO_MOLECULES);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        const auto fields = kuvo::split_whitespace(line);
        if (fields.size() == 3 && fields[2] == kind) out.emplace_back(fields[0]);
    }
    return out;
}

void BM_SmilesToTemplate(benchmark::State& state, std::string_view kind) {
    const auto molecules = molecules_of_kind(kind);
    if (molecules.empty()) {
        state.SkipWithError("no molecules of the kind in " KUVO_MOLECULES);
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
BENCHMARK_CAPTURE(BM_SmilesToTemplate, DrugLike, "drug")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmilesToTemplate, Cages, "cage")->Unit(benchmark::kMillisecond);

void BM_KnotCheck(benchmark::State& state, std::string_view kind) {
    std::vector<kuvo::Template> templates;
    {
        kuvo::rng::ScopedSeed seed(1);
        for (const auto& smiles : molecules_of_kind(kind)) {
            auto t = kuvo::smiles_to_template(smiles);
            if (!t) {
                state.SkipWithError(t.error().message().c_str());
                return;
            }
            templates.push_back(std::move(*t));
        }
    }
    std::size_t found = 0;
    for (auto _ : state) {
        for (const auto& t : templates) {
            std::vector<kuvo::Vec3> positions;
            for (const auto& atom : t.atoms) positions.push_back(atom.pos);
            const auto rings = kuvo::small_rings(t.atoms.size(), t.bonds);
            found += kuvo::find_tangles(positions, t.bonds, rings).total();
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["molecules"] = static_cast<double>(templates.size());
}
BENCHMARK_CAPTURE(BM_KnotCheck, DrugLike, "drug")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KnotCheck, Cages, "cage")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
