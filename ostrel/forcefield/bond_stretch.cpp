#include "ostrel/forcefield/bond_stretch.h"

#include <algorithm>
#include <cmath>

namespace kuvo::ostrel {

double bond_rest_length(const UffParams& i, const UffParams& j, float order) {
    const double radii = i.r1 + j.r1;
    const double log_order = std::log(static_cast<double>(order));
    const double r_bo = log_order > 0 ? -0.1332 * radii * log_order : 0.0;
    const double chi = std::sqrt(i.Xi) - std::sqrt(j.Xi);
    const double r_en = i.r1 * j.r1 * chi * chi / (i.Xi * i.r1 + j.Xi * j.r1);
    return radii + r_bo - r_en;
}

double bond_force_constant(const UffParams& i, const UffParams& j, double rest_length) {
    return 664.12 * i.Z1 * j.Z1 / (rest_length * rest_length * rest_length);
}

std::optional<TermResult> bond_stretch(const UffParams* i, const UffParams* j, float order, const Vec3& d) {
    const double r = norm(d);
    if (r < 1e-6 || i == nullptr || j == nullptr) return std::nullopt;
    const double r0 = bond_rest_length(*i, *j, order);
    const double k = bond_force_constant(*i, *j, r0);
    const double stretch = r - r0;
    const double f = std::clamp(-k * stretch, -1000.0, 1000.0);
    TermResult out;
    out.energy = 0.5 * k * stretch * stretch;
    out.forces[0] = d * (f / r);
    out.forces[1] = -out.forces[0];
    return out;
}

}  // namespace kuvo::ostrel
