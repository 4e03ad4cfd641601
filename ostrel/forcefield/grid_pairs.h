// The non-bonded pairs of large periodic systems, taken from a PairGrid: each grid cell's atoms
// against the runs of atoms around it, with the mixed van der Waals parameters looked up per pair
// of parameter rows rather than mixed per pair of atoms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ostrel/forcefield/interactions.h"
#include "ostrel/forcefield/pair_terms.h"
#include "ostrel/spatial/pair_grid.h"

namespace kuvo::ostrel {

// What the pair loop reads of each atom, in the grid's slot order, and what it reads once per
// evaluation.
struct GridAtoms {
    // x = sqrt(x1_i x1_j) and D = sqrt(D1_i D1_j) of two rows; no van der Waals term without both.
    struct Mixed {
        double x = 0.0, D = 0.0;
        bool present = false;
    };

    std::vector<std::uint32_t> kind;  // per slot: index of its parameter row among the rows present
    std::vector<double> charge;       // per slot
    std::vector<std::size_t> part;    // per slot: NearPairs::part of its atom
    std::size_t n_kinds = 0;
    std::vector<Mixed> mixed;  // n_kinds x n_kinds
    double cutoff = 0.0, cutoff_sq = 0.0, rc = 0.0, r_on = 0.0;
    DsfShift shift;

    static GridAtoms copy(const UffSystem& system, const NearPairs& near, const PairGrid& grid, double cutoff);
};

// A pair within the cutoff, by the slot of its second atom; d points from it to the first.
struct GridCandidate {
    Vec3 d;
    double r_sq = 0.0;
    std::size_t slot = 0;
};

// Every pair met from grid cell (x, y, z), added into `forces` (indexed by slot). `candidates` is
// scratch space, kept between calls so that a pass allocates only while it grows.
NonbondedEnergy grid_cell_pairs(const EvaluationInput& in, const PairGrid& grid, const GridAtoms& atoms, std::size_t x,
                                std::size_t y, std::size_t z, std::span<Vec3> forces,
                                std::vector<GridCandidate>& candidates);

}  // namespace kuvo::ostrel
