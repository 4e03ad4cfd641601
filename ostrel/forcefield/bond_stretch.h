// The harmonic UFF bond stretch.
#pragma once

#include <optional>

#include "ostrel/forcefield/parameters.h"
#include "ostrel/forcefield/term_result.h"

namespace kuvo::ostrel {

// Natural bond length in Angstrom: radii sum plus the bond-order correction (orders up to 1 get
// none) minus the electronegativity correction. UFF paper, equations 2 to 4.
double bond_rest_length(const UffParams& i, const UffParams& j, float order);

// Force constant 664.12 Z1_i Z1_j / r0^3 in kcal/mol/Angstrom^2 (UFF paper, equation 6).
double bond_force_constant(const UffParams& i, const UffParams& j, double rest_length);

// Energy 0.5 k (r - r0)^2 for d = p_i - p_j (minimum image); forces on i and j. The force's
// magnitude is clamped to 1000, the energy is not. Nothing when a row is missing or r < 1e-6.
std::optional<TermResult> bond_stretch(const UffParams* i, const UffParams* j, float order, const Vec3& d);

}  // namespace kuvo::ostrel
