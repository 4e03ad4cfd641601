#include "ostrel/forcefield/planarity.h"

#include <cmath>

namespace kuvo::ostrel {

bool is_planar_center(std::string_view label) {
    return label == "C_2" || label == "C_R" || label == "N_2" || label == "N_R";
}

std::optional<TermResult> planarity_term(const Vec3& w0, const Vec3& w1, const Vec3& w2) {
    const Vec3 normal = cross(w1, w2);
    const double normal_sq = norm2(normal);
    if (normal_sq < 1e-9) return std::nullopt;
    const Vec3 e = normal / std::sqrt(normal_sq);
    const double t = dot(e, w0);
    TermResult out;
    out.energy = 20.0 * t * t;
    out.forces[0] = e * (40.0 * t);
    // Raising one neighbor raises the plane under the center by that neighbor's barycentric
    // weight at the center's foot on the plane (q1 - w0 + t e; the normal part drops out of the
    // cross products). The weights sum to one, so the four forces balance.
    const double weight_2 = dot(cross(-w0, w2), normal) / normal_sq;
    const double weight_3 = dot(cross(w1, -w0), normal) / normal_sq;
    out.forces[1] = out.forces[0] * -(1.0 - weight_2 - weight_3);
    out.forces[2] = out.forces[0] * -weight_2;
    out.forces[3] = out.forces[0] * -weight_3;
    return out;
}

}  // namespace kuvo::ostrel
