// The UFF van der Waals pair: Lennard-Jones 12-6 with a smooth switch before the cutoff.
#pragma once

#include <optional>

#include "ostrel/forcefield/parameters.h"
#include "ostrel/forcefield/term_result.h"

namespace kuvo::ostrel {

// For d = p_i - p_j (minimum image): x = sqrt(x1_i x1_j), D = sqrt(D1_i D1_j) x scale, energy
// D ((x/r)^12 - 2 (x/r)^6) switched off by a quintic between kSwitchOnFraction x rc and rc.
// Distances below 0.1 x are evaluated at 0.1 x. The radial force is clamped to +10000 (repulsive)
// and -500 (attractive). Forces on i and j. Nothing at or beyond the cutoff, for
// r^2 <= kMinPairDistanceSq, or when a row is missing.
std::optional<TermResult> vdw_pair(const Vec3& d, const UffParams* i, const UffParams* j, double cutoff_sq,
                                   double scale);

}  // namespace kuvo::ostrel
