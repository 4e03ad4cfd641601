#include "ostrel/forcefield/sequential/compute_serial.h"

#include "ostrel/forcefield/parallel/compute_parallel.h"

namespace kuvo::ostrel {

EnergyBreakdown compute_serial(UffSystem& system, double cutoff, const BondGraph& graph) {
    return evaluate(system, cutoff, graph, nullptr);
}

}  // namespace kuvo::ostrel
