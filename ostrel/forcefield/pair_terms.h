// The radial parts of the two non-bonded terms, inline so that the pair loops of an evaluation
// and the per-pair term functions share one formula and one rounding.
#pragma once

#include <algorithm>
#include <cmath>

#include "ostrel/forcefield/term_result.h"

namespace kuvo::ostrel {

// An energy (kcal/mol) and the radial force (kcal/mol/Angstrom, positive pushes the pair apart).
struct RadialTerm {
    double energy = 0.0;
    double force = 0.0;
};

// A pair's term from its radial part: the force acts along d (first atom minus second) at
// distance r, on the first atom and opposite on the second.
inline TermResult pair_term(const Vec3& d, double r, const RadialTerm& radial) {
    TermResult out;
    out.energy = radial.energy;
    out.forces[0] = d * (radial.force / r);
    out.forces[1] = -out.forces[0];
    return out;
}

// Pairs closer than this squared distance (Angstrom^2) sit on one another and have no direction
// to push along; they get no non-bonded term.
inline constexpr double kMinPairDistanceSq = 1e-12;

// Charges (e) smaller than this in magnitude count as none, and their pairs get no electrostatic
// term.
inline constexpr double kChargeFloor = 1e-12;

// The van der Waals switch starts at this fraction of the cutoff.
inline constexpr double kSwitchOnFraction = 0.9;

// Lennard-Jones 12-6 at distance r with mixed distance x and depth D (scale applied), switched
// off by a quintic between r_on and rc. Distances below 0.1 x are evaluated at 0.1 x; the force
// is clamped to +10000 (repulsive) and -500 (attractive).
inline RadialTerm lj_switched(double r, double x, double D, double rc, double r_on) {
    const double r_eff = std::max(r, 0.1 * x);
    const double ratio_sq = (x / r_eff) * (x / r_eff);
    const double s = ratio_sq * ratio_sq * ratio_sq;
    const double e_lj = D * (s * s - 2 * s);
    const double f_lj = 12 * D * (s * s - s) / r_eff;
    double S = 1.0, dS = 0.0;
    if (r_eff > r_on) {
        const double m = (r_eff - r_on) / (rc - r_on);
        const double m2 = m * m, m3 = m2 * m, m4 = m3 * m, m5 = m4 * m;
        S = 1 - 10 * m3 + 15 * m4 - 6 * m5;
        dS = (60 * m3 - 30 * m2 - 30 * m4) / (rc - r_on);
    }
    const double f = f_lj * S - dS * e_lj;
    return {e_lj * S, f > 0 ? std::min(f, 10000.0) : std::max(f, -500.0)};
}

// erfc(x) by the Chebyshev fit erfcc of Numerical Recipes (2nd ed., section 6.2), relative error
// below 1.2e-7 everywhere. Its polynomial sits inside the exponent, so the Gaussian of the force
// cannot share this exp without changing the result beyond rounding.
inline double erfc_approx(double x) {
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

inline constexpr double kCoulomb = 332.0637;  // kcal/mol Angstrom per e^2
inline constexpr double kDsfAlpha = 0.35;     // 1/Angstrom
inline constexpr double kDsfAlphaSq = 0.1225;
inline constexpr double kTwoAlphaOverSqrtPi = 0.39493270848342943;

// Every evaluation halves the damped shifted pair energy and force.
inline constexpr double kElectrostaticFactor = 0.5;

// The force magnitude of the damped potential at distance r, before shifting, given erfc(alpha r).
inline double damped_force(double r, double erfc_alpha_r) {
    return erfc_alpha_r / (r * r) + kTwoAlphaOverSqrtPi * std::exp(-kDsfAlphaSq * r * r) / r;
}

// The damped potential and force at the cutoff, which shift every pair.
struct DsfShift {
    double energy = 0.0;
    double force = 0.0;

    static DsfShift at(double cutoff) {
        const double erfc_alpha_rc = erfc_approx(kDsfAlpha * cutoff);
        return {erfc_alpha_rc / cutoff, damped_force(cutoff, erfc_alpha_rc)};
    }
};

// The damped shifted pair at distance r for the prefactor f x kCoulomb q_i q_j; the force is
// clamped to 1000 in magnitude.
inline RadialTerm damped_shifted(double r, double prefactor, const DsfShift& shift) {
    const double erfc_alpha_r = erfc_approx(kDsfAlpha * r);
    return {prefactor * (erfc_alpha_r / r - shift.energy),
            std::clamp(prefactor * (damped_force(r, erfc_alpha_r) - shift.force), -1000.0, 1000.0)};
}

}  // namespace kuvo::ostrel
