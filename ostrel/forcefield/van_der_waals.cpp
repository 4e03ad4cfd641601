#include "ostrel/forcefield/van_der_waals.h"

#include <algorithm>
#include <cmath>

namespace kuvo::ostrel {

std::optional<TermResult> vdw_pair(const Vec3& d, const UffParams* i, const UffParams* j, double cutoff_sq,
                                   double scale) {
    const double r_sq = norm2(d);
    if (!(r_sq < cutoff_sq) || r_sq <= 1e-12) return std::nullopt;
    if (i == nullptr || j == nullptr) return std::nullopt;
    const double x = std::sqrt(i->x1 * j->x1);
    const double D = std::sqrt(i->D1 * j->D1) * scale;
    const double r = std::sqrt(r_sq);
    const double r_eff = std::isnan(r) ? 0.1 * x : std::max(r, 0.1 * x);

    const double ratio_sq = (x / r_eff) * (x / r_eff);
    const double s = ratio_sq * ratio_sq * ratio_sq;
    const double e_lj = D * (s * s - 2 * s);
    const double f_lj = 12 * D * (s * s - s) / r_eff;

    const double rc = std::sqrt(cutoff_sq);
    const double r_on = 0.9 * rc;
    double S = 1.0, dS = 0.0;
    if (r_eff > r_on) {
        const double m = (r_eff - r_on) / (rc - r_on);
        const double m2 = m * m, m3 = m2 * m, m4 = m3 * m, m5 = m4 * m;
        S = 1 - 10 * m3 + 15 * m4 - 6 * m5;
        dS = (60 * m3 - 30 * m2 - 30 * m4) / (rc - r_on);
    }
    double f = f_lj * S - dS * e_lj;
    f = f > 0 ? std::min(f, 10000.0) : std::max(f, -500.0);

    TermResult out;
    out.energy = e_lj * S;
    out.forces[0] = d * (f / r);
    out.forces[1] = -out.forces[0];
    return out;
}

}  // namespace kuvo::ostrel
