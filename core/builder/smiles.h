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
// Start positions draw from this thread's random generator, so two calls differ by those draws.
//
// Errors (kind Parse): "Failed to parse SMILES '<text>': <reader error>" for a text that does not
// read, "Failed to build graph: <reader error>" for one that reads but forms no graph.
Result<Template> smiles_to_template(std::string_view text);

// "Failed to parse SMILES '<text>': <reader error>".
Error smiles_parse_error(std::string_view text, const smiles::ReadError& error);

}  // namespace kuvo
