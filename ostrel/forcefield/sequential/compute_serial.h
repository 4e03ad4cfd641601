// The evaluation on the calling thread.
#pragma once

#include "ostrel/forcefield/energy.h"

namespace kuvo::ostrel {

// The parallel path's tasks, run one after the other on the calling thread: one path for every
// worker count, so a serial evaluation gives the same bits as any pool.
EnergyBreakdown compute_serial(UffSystem& system, double cutoff, const BondGraph& graph);

}  // namespace kuvo::ostrel
