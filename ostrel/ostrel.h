// ostrel: the UFF relaxation engine. It types atoms and provides the UFF energy terms and the
// neighbour search under periodic boundaries. It takes plain records of its own (UffAtom, UffBond,
// UffSystem) and knows nothing of kuvo's model.
//
// Units: Angstrom, degrees, kcal/mol, kcal/mol/Angstrom, elementary charges.
#pragma once

#include "ostrel/forcefield/bond_stretch.h"
#include "ostrel/forcefield/parameters.h"
#include "ostrel/forcefield/typing.h"
#include "ostrel/spatial/pbc_cell.h"
