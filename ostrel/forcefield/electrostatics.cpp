#include "ostrel/forcefield/electrostatics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kuvo::ostrel {
namespace {

constexpr double kCoulomb = 332.0637;  // kcal/mol Angstrom per e^2
constexpr double kAlpha = 0.35;        // 1/Angstrom
constexpr double kAlphaSq = 0.1225;
constexpr double kTwoAlphaOverSqrtPi = 0.39493270848342943;

// The force magnitude of the damped potential at distance r, before shifting, given erfc(alpha r).
double damped_force(double r, double erfc_alpha_r) {
    return erfc_alpha_r / (r * r) + kTwoAlphaOverSqrtPi * std::exp(-kAlphaSq * r * r) / r;
}

// The potential and force at the cutoff, which shift every pair. Every caller passes one cutoff,
// so they are computed once per thread and cutoff rather than for each of the many pairs.
struct CutoffShift {
    double cutoff = std::numeric_limits<double>::quiet_NaN();
    double energy = 0.0;
    double force = 0.0;
};

const CutoffShift& cutoff_shift(double cutoff) {
    thread_local CutoffShift shift;
    if (!(shift.cutoff == cutoff)) {
        const double erfc_alpha_rc = erfc_approx(kAlpha * cutoff);
        shift = {cutoff, erfc_alpha_rc / cutoff, damped_force(cutoff, erfc_alpha_rc)};
    }
    return shift;
}

}  // namespace

double erfc_approx(double x) {
    const double z = std::abs(x);
    const double t = 1.0 / (1.0 + 0.5 * z);
    const double value =
        t * std::exp(
                -z * z - 1.26551223 +
                t * (1.00002368 +
                     t * (0.37409196 +
                          t * (0.09678418 +
                               t * (-0.18628806 +
                                    t * (0.27886807 + t * (-1.13520398 +
                                                           t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
    return x >= 0 ? value : 2.0 - value;
}

std::optional<TermResult> coulomb_dsf(const Vec3& d, double q_i, double q_j, double cutoff, double factor) {
    if (std::abs(q_i) < 1e-12 || std::abs(q_j) < 1e-12) return std::nullopt;
    const double r_sq = norm2(d);
    if (!(r_sq < cutoff * cutoff) || r_sq <= 1e-12) return std::nullopt;
    const double r = std::sqrt(r_sq);
    const double C = kCoulomb * q_i * q_j;
    const double erfc_alpha_r = erfc_approx(kAlpha * r);
    const CutoffShift& shift = cutoff_shift(cutoff);
    TermResult out;
    out.energy = factor * C * (erfc_alpha_r / r - shift.energy);
    const double f = std::clamp(factor * C * (damped_force(r, erfc_alpha_r) - shift.force), -1000.0, 1000.0);
    out.forces[0] = d * (f / r);
    out.forces[1] = -out.forces[0];
    return out;
}

}  // namespace kuvo::ostrel
