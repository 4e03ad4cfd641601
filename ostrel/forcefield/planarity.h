// The planarity restraint that keeps three-neighbor sp2 and resonant centers flat.
#pragma once

#include <optional>
#include <string_view>

#include "ostrel/forcefield/term_result.h"

namespace kuvo::ostrel {

// Whether an atom with this label and exactly three neighbors gets the planarity term.
bool is_planar_center(std::string_view label);

// Center c with neighbors q1, q2, q3, from w0 = p_q1 - p_c, w1 = p_q2 - p_q1 and
// w2 = p_q3 - p_q1 (minimum images). Energy 20 t^2, t being the center's distance from the
// neighbors' plane. Forces on c, q1, q2, q3, the exact negative gradient: the center is pushed
// along the plane normal and each neighbor takes the opposite push times its barycentric weight
// at the center's foot on the plane (a third each when the foot is the neighbors' centroid).
// Nothing when the neighbors are collinear.
std::optional<TermResult> planarity_term(const Vec3& w0, const Vec3& w1, const Vec3& w2);

}  // namespace kuvo::ostrel
