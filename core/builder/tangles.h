// Knots a start geometry can tie that no optimiser undoes: a bond threaded through a small ring,
// and an atom shut inside a cage of small rings (a bridgehead hydrogen pointing into its cage).
// Both keep atoms from passing where they must, so bonds end stretched or squeezed for good.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/builder/types.h"
#include "platform/vec3.h"

namespace kuvo {

// Rings of at most this many atoms are tested: nothing passes through them without breaking a
// bond. Larger rings are hosts (crown ethers, cryptands, calixarenes) that may hold or thread
// atoms, and their surfaces are too puckered for a fan to stand for them.
inline constexpr std::size_t kMaxTangleRing = 8;

// The small rings of a bond graph: for every two bonds at an atom that both lie on cycles, the
// smallest ring through them of at most kMaxTangleRing atoms, each ring once, in walking order.
// Together they close every face of a cage, which a smallest set of rings need not do (a cube has
// six faces and five rings in such a set). Bonds naming an atom outside `atom_count`, or one atom
// twice, are ignored.
std::vector<std::vector<std::size_t>> small_rings(std::size_t atom_count, std::span<const Bond> bonds);

struct Tangles {
    std::vector<std::size_t> pierced;  // bonds that cross a ring's surface, ascending
    std::vector<std::size_t> caged;    // atoms in no small ring that the rings' surfaces enclose, ascending

    std::size_t total() const { return pierced.size() + caged.size(); }
};

// Judges positions against the rings of small_rings. A ring's surface is the fan of triangles from
// its centroid to each ring bond. A bond sharing no atom with a ring pierces it when the segment
// meets the surface. An atom in no ring is caged when it lies within the box of a ring system of
// three rings or more (rings joined by shared atoms; fewer close nothing) and every ray from it
// meets one of that system's surfaces: the ray pointing away from the atom's first bonded
// neighbor, then 26 rays towards the faces, edges and corners of a cube, turned off the axes.
// Atoms or bonds with a non-finite coordinate are never tangled. Bounding boxes leave out the
// pairs that cannot meet, so the cost stays near linear in the atoms of a spread-out molecule.
Tangles find_tangles(std::span<const Vec3> positions, std::span<const Bond> bonds,
                     std::span<const std::vector<std::size_t>> rings);

// Mirrors through its one bonded neighbor each atom with exactly one bond that is caged or ends a
// pierced bond whose other end has more: a terminal atom shut in a cage, or reaching through a
// cage's far face, points into the cage from a cage atom, and its mirror image points out.
// Returns how many atoms moved.
std::size_t turn_out_ends(std::span<Vec3> positions, std::span<const Bond> bonds, const Tangles& tangles);

}  // namespace kuvo
