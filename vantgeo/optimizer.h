// Start positions of the VSEPR optimiser. optimize_geometry itself is declared in vantgeo.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/builder/types.h"
#include "platform/vec3.h"

namespace kuvo::vantgeo {

// Each atom's position plus a fixed offset below 0.005 Angstrom per axis that depends only on its
// number k = start + position in the list, so that coincident atoms come apart deterministically.
std::vector<Vec3> jittered_positions(std::span<const Atom> atoms, std::uint64_t start);

// jittered_positions(atoms, 0), then every atom still within about 0.03 Angstrom of the origin is
// spread onto a fixed curve: atom i goes to (cos 1.1i, sin 1.3i, cos 1.7i).
std::vector<Vec3> start_positions(std::span<const Atom> atoms);

}  // namespace kuvo::vantgeo
