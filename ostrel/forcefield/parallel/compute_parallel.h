// The evaluation on a worker pool.
#pragma once

#include "ostrel/forcefield/energy.h"
#include "platform/pool.h"

namespace kuvo::ostrel {

// Five jobs one after the other (bonds, angle centres, torsion bonds, planarity centres,
// non-bonded atoms), each split into chunks that depend only on the item count. Every chunk
// fills its own energy and force buffer; buffers are summed in chunk order. So the result does not
// depend on the number of workers, and differs from the serial path only in the order of
// floating-point additions. Workers read the system and write only their chunk's buffer.
EnergyBreakdown compute_parallel(UffSystem& system, double cutoff, pool::LocalPool& workers,
                                 const BondGraph& graph);

}  // namespace kuvo::ostrel
