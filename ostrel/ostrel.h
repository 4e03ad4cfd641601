// ostrel: the UFF relaxation engine. It types atoms, evaluates UFF energies and forces under
// periodic boundaries (serially or on a pool of its own) and relaxes structures with FIRE. It
// takes plain records of its own (UffAtom, UffBond, UffSystem) and knows nothing of kuvo's model.
//
// Units: Angstrom, degrees, kcal/mol, kcal/mol/Angstrom, elementary charges.
#pragma once

#include "ostrel/forcefield/bond_stretch.h"
#include "ostrel/forcefield/energy.h"
#include "ostrel/forcefield/parameters.h"
#include "ostrel/forcefield/types.h"
#include "ostrel/forcefield/typing.h"
#include "ostrel/optimizer/fire.h"
#include "ostrel/optimizer/relax_options.h"
#include "ostrel/spatial/pbc_cell.h"
