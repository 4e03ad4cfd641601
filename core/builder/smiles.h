// SMILES text to a 3D template: the only way kuvo makes molecules from scratch.
#pragma once

#include <string_view>

#include "core/builder/types.h"
#include "platform/result.h"
#include "platform/smiles_reader.h"

namespace kuvo {

// Reads the text (unchanged, not trimmed) and builds a template with explicit hydrogens, 3D
// coordinates (Angstrom) and Gasteiger-Marsili charges: the SMILES atoms in text order, then the
// added hydrogens grouped by parent in parent order; the SMILES bonds, then one bond per hydrogen.
// Every atom has res_name "MOL", atom_type equal to its element, id equal to its position. A star
// becomes the attachment dummy "R". Bracket hydrogen counts above 4 and charges beyond +-4 read as
// none, and bracket atoms without a count are filled up like organic-subset ones.
//
// Start positions draw from this thread's random generator, so two calls differ by those draws and
// by what the geometry optimisations make of them.
//
// Errors (kind Parse): "Failed to parse SMILES '<text>': <reader error>" for a text that does not
// read, "Failed to build graph: <reader error>" for one that reads but forms no graph.
Result<Template> smiles_to_template(std::string_view text);

// The template before any geometry optimisation: atoms, bonds and hydrogens as above, charges 0,
// positions from graph_layout of the bonds. The draws part what the graph cannot tell apart: SMILES
// atom i is offset by (0, y, z) with y, then z, drawn from [-0.3, 0.3); after all SMILES atoms, the
// k-th hydrogen of each parent (parents in order) by (0, 1.1, 0), (0, -1.1, 0), (0, 0, 1.1) or
// (0, 0, -1.1) for k mod 4 = 0..3, plus a draw from [-0.1, 0.1) on x, y and z.
Result<Template> smiles_start_template(std::string_view text);

// "Failed to parse SMILES '<text>': <reader error>".
Error smiles_parse_error(std::string_view text, const smiles::ReadError& error);

}  // namespace kuvo
