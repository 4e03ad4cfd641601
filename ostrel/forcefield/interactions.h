// The per-item bodies of an energy evaluation: one bond, one angle center, one torsion bond, one
// planarity center, one atom's non-bonded pairs from the cell list. The evaluation runs them in
// fixed tasks, each adding into its thread's scratch forces, on a pool or on the calling thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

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
double angle_interactions(const EvaluationInput& in, std::size_t center, std::span<Vec3> forces);
double torsion_interactions(const EvaluationInput& in, std::size_t bond, std::span<Vec3> forces);
double planarity_interaction(const EvaluationInput& in, std::size_t center, std::span<Vec3> forces);

struct NonbondedEnergy {
    double vdw = 0.0;
    double electrostatic = 0.0;
};

// What the non-bonded terms read of each atom, copied in the cell list's order (entry k is atom
// cells.by_cell()[k]), so that the atoms of a grid cell lie side by side.
struct AtomsByCell {
    std::vector<Vec3> position;
    std::vector<const UffParams*> params;
    std::vector<double> charge;

    static AtomsByCell copy(const UffSystem& system, const CellList& cells);
};

// The same pairs for the atom at entry `k` of `by_cell`, taken grid cell by grid cell from
// `candidate_cells` (those around it): no merging, and the caller learns which cells were
// reached. `forces` is indexed like `by_cell`.
NonbondedEnergy nonbonded_interactions(const EvaluationInput& in, const CellList& cells, const AtomsByCell& by_cell,
                                       std::size_t k, double cutoff, std::span<Vec3> forces,
                                       const CellList::CellSet& candidate_cells);

}  // namespace kuvo::ostrel
