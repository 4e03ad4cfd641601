// Gasteiger-Marsili partial charges for the model records: 6 sweeps with damping 0.5, then a
// uniform shift so that the charges add up to the total formal charge.
#pragma once

#include "core/builder/system.h"
#include "core/builder/types.h"
#include "platform/result.h"

namespace kuvo {

// Writes `charge` (e) of every atom; reads `element`, `formal_charge` and the bond ends. An element
// without parameters moves no charge. An empty template is left unchanged. A bond naming a
// position outside the atom list fails with the bond-end check's error (platform/bond_ends.h,
// kind Value) and changes nothing.
Result<void> assign_partial_charges(Template& molecule);
Result<void> assign_partial_charges(System& system);

}  // namespace kuvo
