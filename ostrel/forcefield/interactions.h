// The per-item bodies of an energy evaluation: one bond, one angle centre, one torsion bond, one
// planarity centre, one atom's non-bonded pairs. The serial path runs them in order; the parallel
// path runs them in tasks, each adding into its thread's scratch forces. Sharing them keeps both
// paths computing the same terms in the same way.
#pragma once

#include <cstddef>
#include <span>

#include "ostrel/forcefield/types.h"
#include "ostrel/spatial/cell_list.h"
#include "ostrel/spatial/pair_scale.h"

namespace kuvo::ostrel {

// What every body reads: the system, its bond graph and the scaled pairs of that graph.
struct EvaluationInput {
    const UffSystem& system;
    const NeighborLists& neighbors;
    const NearPairs& near;
};

// Each adds its forces into `forces` (one entry per atom) and returns its energy.
double bond_interaction(const EvaluationInput& in, std::size_t bond, std::span<Vec3> forces);
double angle_interactions(const EvaluationInput& in, std::size_t centre, std::span<Vec3> forces);
double torsion_interactions(const EvaluationInput& in, std::size_t bond, std::span<Vec3> forces);
double planarity_interaction(const EvaluationInput& in, std::size_t centre, std::span<Vec3> forces);

struct NonbondedEnergy {
    double vdw = 0.0;
    double electrostatic = 0.0;
};

// Pairs (i, j > i) from the cell list's candidates around atom i, in ascending j. Directly
// bonded pairs are skipped; 1-3 and 1-4 pairs get scaled van der Waals and full electrostatics
// at half strength. `candidates` is scratch space, cheapest when i ascends from call to call.
NonbondedEnergy nonbonded_interactions(const EvaluationInput& in, const CellList& cells,
                                       std::span<const Vec3> positions, std::size_t i, double cutoff,
                                       std::span<Vec3> forces, CellList::AboveCache& candidates);
// The same pairs taken grid cell by grid cell, `candidate_cells` being those around atom i
// (CellList::candidate_cells): no merging, and the caller learns which cells were touched.
NonbondedEnergy nonbonded_interactions(const EvaluationInput& in, const CellList& cells,
                                       std::span<const Vec3> positions, std::size_t i, double cutoff,
                                       std::span<Vec3> forces, const CellList::CellSet& candidate_cells);

}  // namespace kuvo::ostrel
