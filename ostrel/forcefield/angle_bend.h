// The UFF angle bend.
#pragma once

#include <optional>

#include "ostrel/forcefield/parameters.h"
#include "ostrel/forcefield/term_result.h"

namespace kuvo::ostrel {

// Angle a-b-c with center b, from the arms e_a = p_a - p_b and e_c = p_c - p_b (minimum image).
// Forces on a, b and c; a and c clamped to 2000 per component, b balancing them. Nothing when a
// row is missing or an arm is shorter than 1e-6.
//
// The force constant takes the arm lengths as plain radius sums (no bond-order or
// electronegativity correction). Linear centers (theta0 = 180) use K (1 + cos t); all others the
// three-term Fourier form that is zero at theta0 (UFF paper, equations 10 to 13).
std::optional<TermResult> angle_bend(const UffParams* a, const UffParams* b, const UffParams* c, const Vec3& e_a,
                                     const Vec3& e_c);

}  // namespace kuvo::ostrel
