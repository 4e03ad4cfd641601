/*
 * Evaluates one van der Waals pair: the geometric means of both atoms' x1 and D1 feed lj_switched,
 * whose switch starts at kSwitchOnFraction of the cutoff, and pair_term turns the radial term into
 * the two force vectors.
 */
#include "ostrel/forcefield/van_der_waals.h"

#include <cmath>

#include "ostrel/forcefield/pair_terms.h"

namespace kuvo::ostrel {

std::optional<TermResult> vdw_pair(const Vec3& d, const UffParams* i, const UffParams* j, double cutoff_sq,
                                   double scale) {
    const double r_sq = norm2(d);
    // Written as !(r_sq < cutoff_sq) so that a NaN distance is rejected too, since every
    // comparison with NaN is false.
    if (!(r_sq < cutoff_sq) || r_sq <= kMinPairDistanceSq) return std::nullopt;
    if (i == nullptr || j == nullptr) return std::nullopt;
    const double rc = std::sqrt(cutoff_sq);
    const double r = std::sqrt(r_sq);
    const RadialTerm lj =
        lj_switched(r, std::sqrt(i->x1 * j->x1), std::sqrt(i->D1 * j->D1) * scale, rc, kSwitchOnFraction * rc);
    return pair_term(d, r, lj);
}

}  // namespace kuvo::ostrel
