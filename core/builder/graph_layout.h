// Start coordinates for a molecule from its bond graph alone, so that a geometry optimiser starts
// from a shape in which rings are open loops, substituents point away from the rings they hang
// from and fused or bridged ring systems are already spread out, rather than from a line that it
// must fold (which leaves bonds threaded through rings).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/builder/types.h"
#include "platform/vec3.h"

namespace kuvo {

// Positions (Angstrom) for the atoms of `offsets` (one per atom). Target distances come from the
// bond graph: atoms k bonds apart should be 1.25 k + 0.25 Angstrom apart (1.5 for a bond). Each
// connected part is first placed by classical multidimensional scaling of those distances (from
// at most 40 landmark atoms, so large parts cost little), with its widest spread along x; then
// every atom is moved by its offset, which parts atoms the graph cannot tell apart (the hydrogens
// of a methyl group, the oxygens of a nitro group); then the placement is refined towards the
// targets by stress majorization weighted by 1 / target^2, so that near neighbors count most.
// Parts with more than 250 atoms refine only pairs up to 6 bonds apart. The parts lie side by
// side along x, 3 Angstrom apart, in the order of their first atoms. Bonds naming an atom outside
// the list, or an atom itself, are ignored.
std::vector<Vec3> graph_layout(std::span<const Bond> bonds, std::span<const Vec3> offsets);

}  // namespace kuvo
