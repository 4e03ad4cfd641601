#include "ostrel/forcefield/energy.h"

#include "ostrel/forcefield/parallel/compute_parallel.h"
#include "ostrel/forcefield/sequential/compute_serial.h"
#include "platform/pool.h"

namespace kuvo::ostrel {
namespace {

// Below this, starting a pool and splitting the work cost more than they save.
constexpr std::size_t kParallelThreshold = 1000;
constexpr std::uint64_t kDefaultWorkers = 4;

}  // namespace

EvaluationPlan plan_evaluation(std::uint64_t num_threads, std::size_t n_atoms) {
    if (num_threads == 1) return {false, 1};
    if (num_threads == 0) {
        if (n_atoms < kParallelThreshold) return {false, 1};
        return {true, pool::env_thread_count().value_or(kDefaultWorkers)};
    }
    return {true, num_threads};
}

std::size_t plan_threads(const EvaluationPlan& plan) {
    return plan.parallel ? pool::effective_threads(plan.workers) : 1;
}

EnergyBreakdown compute_energy_forces(UffSystem& system, std::uint64_t num_threads, double cutoff) {
    return compute_energy_forces(system, num_threads, cutoff, BondGraph(system.atoms.size(), system.bonds));
}

EnergyBreakdown compute_energy_forces(UffSystem& system, std::uint64_t num_threads, double cutoff,
                                      const BondGraph& graph) {
    const EvaluationPlan plan = plan_evaluation(num_threads, system.atoms.size());
    if (!plan.parallel) return compute_serial(system, cutoff, graph);
    pool::LocalPool workers(plan.workers);
    return compute_parallel(system, cutoff, workers, graph);
}

}  // namespace kuvo::ostrel
