// A whole trajectory file in memory, in the layout the analyses take.
#pragma once

#include <string>
#include <vector>

#include "core/builder/types.h"
#include "platform/array.h"
#include "platform/result.h"

namespace kuvo {

struct Trajectory {
    F64Array positions;           // frames x atoms x 3, Cartesian, Angstrom (the dump's own units for LAMMPS)
    F64Array cells;               // frames x 3 x 3, rows are lattice vectors
    std::vector<AtomInfo> atoms;  // the first frame's topology
};

// Reads a .gro file (the suffix in any letter case) or, for every other name, a LAMMPS text dump.
// Every frame must hold at least as many atoms as the first; larger frames give their first atoms.
// Errors: the readers' own, "No frames found in GRO file", "No frames found in LAMMPS dump", and
// "Frame {} has {} atoms, fewer than the {} of the first frame" (frames counted from 0). A .gro
// frame that cannot be read ends the trajectory at the frame before it.
Result<Trajectory> load_trajectory(const std::string& path);

}  // namespace kuvo
