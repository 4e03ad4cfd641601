// VSEPR start geometry: gives a template plausible 3D coordinates from its connectivity alone, by
// damped, annealed steepest descent over bond springs, VSEPR angle restraints, planarity of
// trigonal centers, flattening of dihedrals around double and aromatic bonds, and a short-range
// repulsion. No energy, no convergence test, no random numbers: the same atoms and bonds always
// give the same positions.
#pragma once

#include <cstdint>
#include <span>

#include "core/builder/types.h"
#include "platform/result.h"

namespace kuvo::vantgeo {

struct VseprConfig {
    std::uint64_t max_iter = 1500;  // number of steps
    double step = 0.15;             // each step moves an atom by step x annealing factor x its push
};

// Reads `element` and `pos` of the atoms and `i`, `j`, `order` of the bonds; writes only `pos`
// (Angstrom). A bond naming a position outside the atom list fails with the bond-end check's
// error (platform/bond_ends.h, kind Value) and changes nothing. No atoms (and no bonds): nothing happens.
Result<void> optimize_geometry(const VseprConfig& config, std::span<Atom> atoms, std::span<const Bond> bonds);

}  // namespace kuvo::vantgeo
