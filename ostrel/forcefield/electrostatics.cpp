#include "ostrel/forcefield/electrostatics.h"

#include <cmath>
#include <limits>

#include "ostrel/forcefield/pair_terms.h"

namespace kuvo::ostrel {
namespace {

// Every caller passes one cutoff, so its shift is computed once per thread and cutoff rather
// than for each of the many pairs.
const DsfShift& cutoff_shift(double cutoff) {
    thread_local double shift_cutoff = std::numeric_limits<double>::quiet_NaN();
    thread_local DsfShift shift;
    if (!(shift_cutoff == cutoff)) {
        shift = DsfShift::at(cutoff);
        shift_cutoff = cutoff;
    }
    return shift;
}

}  // namespace

std::optional<TermResult> coulomb_dsf(const Vec3& d, double q_i, double q_j, double cutoff, double factor) {
    if (std::abs(q_i) < kChargeFloor || std::abs(q_j) < kChargeFloor) return std::nullopt;
    const double r_sq = norm2(d);
    if (!(r_sq < cutoff * cutoff) || r_sq <= kMinPairDistanceSq) return std::nullopt;
    const double r = std::sqrt(r_sq);
    const RadialTerm term = damped_shifted(r, factor * (kCoulomb * q_i * q_j), cutoff_shift(cutoff));
    return pair_term(d, r, term);
}

}  // namespace kuvo::ostrel
