// SMILES text to a 3D template: the only way kuvo makes molecules from scratch.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/builder/recipe.h"
#include "core/builder/types.h"
#include "platform/result.h"

namespace kuvo {

// Reads the text (unchanged, not trimmed) and builds a template with explicit hydrogens, 3D
// coordinates (Angstrom) and Gasteiger-Marsili charges: the SMILES atoms in text order, then the
// added hydrogens grouped by parent in parent order; the SMILES bonds, then one bond per hydrogen.
// Every atom has res_name "MOL", atom_type equal to its element, id equal to its position. A star
// becomes the attachment dummy "R". Bracket hydrogen counts above 4 and charges beyond +-4 read as
// none, and bracket atoms without a count are filled up like organic-subset ones.
//
// Start positions draw from this thread's random generator, so two calls differ by those draws and
// by what the geometry optimisations make of them. The result never has a bond threaded through a
// ring of up to 8 atoms or an atom shut inside a cage of such rings (find_tangles) unless every
// try knotted it: a terminal atom that the VSEPR geometry leaves in a cage or threaded through a
// small ring is mirrored through its neighbor before the relaxation, and a result that is still
// tangled is built again from a new start, at most 3 times in all, keeping the least tangled.
//
// Errors: kind Parse, with the reader's own error, for a text that does not read and for one that
// reads but forms no graph; tests/cpp/core/builder/smiles_test.cpp pins the messages.
Result<Template> smiles_to_template(std::string_view text);

// Where the units of a chain join, as positions in the monomer's atom list: the tail of one unit
// bonds to the head of the next, and the leaving atoms that sat where that bond forms are dropped.
struct PolymerIndices {
    std::optional<std::size_t> h_leaving;
    std::size_t head = 0;
    std::size_t tail = 0;
    std::optional<std::size_t> t_leaving;

    bool operator==(const PolymerIndices&) const = default;
};

// Proposes the join of a monomer. With two dummies and a bond, the first two dummies are the
// leaving atoms and the first non-hydrogen bonded to each (bonds in list order) is the head or the
// tail; `head` and `tail` are not used. Otherwise `head` and `tail` count heavy atoms (default:
// the first and the last), and each leaving atom is the first hydrogen bonded to its end; when
// head and tail are one atom, the tail's leaving atom is another of its hydrogens, or none.
// Atoms are named by their position in the list, whatever their `id` says.
//
// Errors, all kind Value: neither path applies (no heavy atom), a count not below the number of
// heavy atoms, and a bond naming a position outside the atom list; smiles_test.cpp pins the texts.
Result<PolymerIndices> resolve_polymer_indices(const Template& monomer, std::optional<std::size_t> head,
                                               std::optional<std::size_t> tail);

// Completes a chain request as the build command and Molecule.from_polymer do. When its head or
// tail index is absent, asks resolve_polymer_indices (passing the given one on as a heavy-atom
// count) and sets each absent index from the answer. A leaving atom filled in belongs to the head
// or tail the request ends up with: where a given index differs from the resolved one, it is the
// first hydrogen bonded to the given atom, never the resolved atom's. Returns the resolver's
// answer, or nothing when both head and tail were given (then nothing is resolved or filled).
Result<std::optional<PolymerIndices>> complete_polymer_indices(const Template& monomer, PolymerParams& request);

}  // namespace kuvo
