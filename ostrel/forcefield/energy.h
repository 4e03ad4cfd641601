// One evaluation of every energy term of a system at its current positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrel/forcefield/types.h"
#include "ostrel/spatial/pair_scale.h"

namespace kuvo::ostrel {

// How an evaluation runs: serially on the calling thread, or on a pool made for it alone.
struct EvaluationPlan {
    bool parallel = false;
    std::uint64_t workers = 1;  // requested pool size; 0 lets the pool choose (hardware threads)
};

// num_threads 1: serial. 0: serial below 1000 atoms; from 1000 atoms on, RULVA_NUM_THREADS read
// now (optional "+" then digits fitting 64 bits; anything else, or absent, gives 4). Any other
// count: that many workers.
EvaluationPlan plan_evaluation(std::uint64_t num_threads, std::size_t n_atoms);

// The number of threads an evaluation with this plan actually uses (pools are clamped to
// 4 x hardware concurrency).
std::size_t plan_threads(const EvaluationPlan& plan);

// Overwrites every atom's force (kcal/mol/Angstrom) and returns the energies. `cutoff` is the
// non-bonded cutoff in Angstrom. A system with a None cell needs at least one atom.
EnergyBreakdown compute_energy_forces(UffSystem& system, std::uint64_t num_threads, double cutoff);
// The same with the bond graph of the system's bonds built beforehand, as a relaxation does once
// for all its evaluations.
EnergyBreakdown compute_energy_forces(UffSystem& system, std::uint64_t num_threads, double cutoff,
                                      const BondGraph& graph);

}  // namespace kuvo::ostrel
