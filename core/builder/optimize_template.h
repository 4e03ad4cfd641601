// The treatment every template gets before it is returned from SMILES or placed: VSEPR start
// geometry, Gasteiger-Marsili charges, then the quiet fixed relaxation without periodicity.
#pragma once

#include "core/builder/types.h"
#include "platform/result.h"

namespace kuvo {

// Writes `pos` and `charge` of every atom. VSEPR runs 1500 steps of size 0.15; then every atom
// with one bond that the VSEPR geometry leaves inside a cage of small rings, or threaded through
// one of them (find_tangles), is mirrored through its bonded neighbor (turn_out_ends); the
// relaxation is relax_fixed. A bond naming a position outside the atom list fails with the
// bond-end check's error (platform/bond_ends.h, kind Value) and changes nothing.
Result<void> optimize_template(Template& body);

}  // namespace kuvo
