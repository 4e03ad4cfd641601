// The conversions from the model records to the relaxation engine's input, for the builder's
// files, its tests and the benchmarks that time the engine on a converted system. Everything else
// relaxes through relax.h and never sees the engine's types.
#pragma once

#include <vector>

#include "core/builder/system.h"
#include "core/builder/types.h"
#include "ostrel/ostrel.h"

namespace kuvo {

// Atomic number from the element table by the upper-cased symbol (0 when unknown, as for the
// attachment dummy "R"), position, and the partial charge; the formal charge is not used.
ostrel::UffAtom to_uff_atom(const Atom& atom);

struct UffInput {
    std::vector<ostrel::UffAtom> atoms;
    std::vector<ostrel::UffBond> bonds;  // indices unchanged, order narrowed to 32 bits
};
UffInput to_uff_input(const std::vector<Atom>& atoms, const std::vector<Bond>& bonds);

// The system's atoms and bonds, typed, in a periodic cell built from its cell rows. The bonds must
// name atoms in the list (relax checks them first); the engine panics on any other.
ostrel::UffSystem to_uff_system(const System& system);

}  // namespace kuvo
