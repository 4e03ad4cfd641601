// Gasteiger-Marsili partial charges for the model records: 6 sweeps with damping 0.5, then a
// uniform shift so that the charges add up to the total formal charge.
#pragma once

#include "core/builder/system.h"
#include "core/builder/types.h"

namespace kuvo {

// Writes `charge` (e) of every atom; reads `element`, `formal_charge` and the bond ends. An element
// without parameters, or a bond naming a missing atom, moves no charge. An empty template is
// left unchanged.
void assign_partial_charges(Template& molecule);
void assign_partial_charges(System& system);

}  // namespace kuvo
