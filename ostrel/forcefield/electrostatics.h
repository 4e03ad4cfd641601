// Damped shifted-force electrostatics (Wolf summation with the Fennell-Gezelter shift).
#pragma once

#include <optional>

#include "ostrel/forcefield/pair_terms.h"
#include "ostrel/forcefield/term_result.h"

namespace kuvo::ostrel {

// Charges in e, d = p_i - p_j (minimum image), cutoff in Angstrom. Energy
// factor x kCoulomb q_i q_j (erfc(alpha r)/r - erfc(alpha rc)/rc) with alpha = 0.35/Angstrom;
// the force is the damped shifted force, zero at the cutoff, clamped to 1000. The energy lacks the
// force-shift's linear term. Forces on i and j. Nothing for a charge below kChargeFloor in
// magnitude, at or beyond the cutoff, or for r^2 <= kMinPairDistanceSq.
std::optional<TermResult> coulomb_dsf(const Vec3& d, double q_i, double q_j, double cutoff, double factor);

}  // namespace kuvo::ostrel
