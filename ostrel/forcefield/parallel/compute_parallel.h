// The evaluation, on a worker pool or on the calling thread.
#pragma once

#include "ostrel/forcefield/energy.h"
#include "platform/pool.h"

namespace kuvo::ostrel {

// One pass over tasks that depend only on the system, never on the number of workers: chunks of
// bonds (stretch, torsions), chunks of atoms (angles, planarity) and boxes of grid cells (the
// non-bonded pairs of their atoms). Each task keeps the forces it produced on the atoms it
// reached (an index window for a chunk, the touched grid cells for a box), not one entry per atom
// of the system; a second pass adds them up per atom, chunks first, then boxes, each in task
// order. So the result is the same to the last bit for any number of workers. Workers read the
// system and write only their task's buffers and their own scratch. Without a pool the same
// tasks run on the calling thread, in task order.
EnergyBreakdown evaluate(UffSystem& system, double cutoff, const BondGraph& graph, pool::LocalPool* workers);

EnergyBreakdown compute_parallel(UffSystem& system, double cutoff, pool::LocalPool& workers, const BondGraph& graph);

}  // namespace kuvo::ostrel
