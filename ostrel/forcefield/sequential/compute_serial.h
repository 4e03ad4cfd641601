// The evaluation on the calling thread.
#pragma once

#include "ostrel/forcefield/energy.h"

namespace kuvo::ostrel {

// Bonds, angles, torsions, planarity, then non-bonded pairs, each in index order.
EnergyBreakdown compute_serial(UffSystem& system, double cutoff, const BondGraph& graph);

}  // namespace kuvo::ostrel
