// The stages of smiles_to_template that its tests drive alone, for the builder's files and tests.
#pragma once

#include <string_view>

#include "core/builder/types.h"
#include "platform/result.h"

namespace kuvo {

// The template before any geometry optimisation: atoms, bonds and hydrogens as smiles_to_template orders
// them, charges 0, positions from graph_layout of the bonds. The draws part what the graph cannot tell apart: SMILES
// atom i is offset by (0, y, z) with y, then z, drawn from [-0.3, 0.3); after all SMILES atoms, the
// k-th hydrogen of each parent (parents in order) by (0, 1.1, 0), (0, -1.1, 0), (0, 0, 1.1) or
// (0, 0, -1.1) for k mod 4 = 0..3, plus a draw from [-0.1, 0.1) on x, y and z. When the layout
// threads a bond through a small ring or shuts an atom in a cage, even after turn_out_ends has
// mirrored the terminal atoms caught so, all the offsets are drawn again in the same order, up to 8
// layouts in all, and the least tangled one is kept (the first of equals).
Result<Template> smiles_start_template(std::string_view text);

}  // namespace kuvo
