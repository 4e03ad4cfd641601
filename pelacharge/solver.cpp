/*
 * Assigns Gasteiger-Marsili charges in three passes. First it counts each atom's degree from the
 * bond list. Then it fixes one table row per atom from its element and that degree. Finally it
 * runs `max_iter` sweeps in which every bond with parameters at both ends moves charge toward its
 * more electronegative end. Transfers within a sweep collect in `delta` and apply only after the
 * sweep, so each sweep reads the charges as they stood when it began. The weight `f` shrinks by
 * `damping` after every sweep.
 */
#include "pelacharge/pelacharge.h"

#include <algorithm>

#include "platform/bond_ends.h"

namespace kuvo::pelacharge {

namespace {

// Gasteiger and Marsili, Tetrahedron 36 (1980) 3219, Table 1.
struct TableRow {
    std::uint64_t atomic_number;
    Hybridization hybridization;
    // When set, the row's own hybridization is ignored and it matches every class of its element.
    // Hydrogen and the halogens have such rows.
    bool any_class;  // the row serves every hybridisation of its element
    GasteigerParams params;
};

// clang-format off
constexpr TableRow kTable[] = {
    {1, Hybridization::Other, true, {7.17, 6.24, -0.56}},
    {6, Hybridization::Sp3, false, {7.98, 9.18, 1.88}},
    {6, Hybridization::Sp2, false, {8.79, 9.32, 1.51}},
    {6, Hybridization::Sp, false, {10.39, 9.45, 0.73}},
    {7, Hybridization::Sp3, false, {11.54, 10.82, 1.36}},
    {7, Hybridization::Sp2, false, {12.87, 11.15, 0.85}},
    {7, Hybridization::Sp, false, {15.68, 11.70, -0.27}},
    {8, Hybridization::Sp3, false, {14.12, 12.92, 1.39}},
    {8, Hybridization::Sp2, false, {17.07, 13.79, 0.47}},
    {9, Hybridization::Other, true, {14.66, 13.85, 2.31}},
    {15, Hybridization::Other, true, {8.90, 8.12, 0.31}},
    {16, Hybridization::Sp3, false, {10.14, 9.13, 1.38}},
    {16, Hybridization::Sp2, false, {10.88, 9.47, 1.33}},
    {17, Hybridization::Other, true, {10.18, 9.38, 1.13}},
    {35, Hybridization::Other, true, {9.90, 8.29, 1.01}},
    {53, Hybridization::Other, true, {8.85, 7.17, 0.99}},
};
// clang-format on

double electronegativity(const GasteigerParams& p, double q) { return p.a + p.b * q + p.c * q * q; }

}  // namespace

std::optional<GasteigerParams> gasteiger_params(std::uint64_t atomic_number, Hybridization hybridization) {
    // The first matching row wins. An element with no row, such as atomic number 0, gives nullopt.
    // So does an element asked for a class it lacks, such as nitrogen or carbon never lacking one
    // but sulfur having no Sp row.
    for (const auto& row : kTable) {
        if (row.atomic_number == atomic_number && (row.any_class || row.hybridization == hybridization))
            return row.params;
    }
    return std::nullopt;
}

Hybridization hybridization(std::uint64_t atomic_number, std::uint64_t degree) {
    switch (atomic_number) {
        // Carbon with 4 or more bonds is Sp3, with 3 is Sp2, and with 2, 1 or 0 is Sp.
        case 6: return degree >= 4 ? Hybridization::Sp3 : degree == 3 ? Hybridization::Sp2 : Hybridization::Sp;
        case 7: return degree >= 3 ? Hybridization::Sp3 : degree == 2 ? Hybridization::Sp2 : Hybridization::Sp;
        case 8:
        case 16: return degree >= 2 ? Hybridization::Sp3 : Hybridization::Sp2;
        // Phosphorus's table row serves every class, so this value selects nothing.
        case 15: return Hybridization::Sp3;
        default: return Hybridization::Other;
    }
}

Result<std::vector<double>> compute_gasteiger_charges(const GasteigerConfig& config, std::span<const ChargeAtom> atoms,
                                                      std::span<const ChargeBond> bonds) {
    const std::size_t n = atoms.size();
    // The bond ends are checked before the degree loop, which indexes `degree` by them.
    if (auto ends = check_bond_indices(bonds, n); !ends) return ends.error();
    // A bond to itself counts once.
    std::vector<std::uint64_t> degree(n, 0);
    for (const auto& bond : bonds) {
        // A duplicated bond adds to the degree each time it appears.
        ++degree[bond.i];
        if (bond.j != bond.i) ++degree[bond.j];
    }

    std::vector<double> q(n);
    std::vector<std::optional<GasteigerParams>> params(n);
    for (std::size_t a = 0; a < n; ++a) {
        q[a] = atoms[a].formal_charge;
        // The class, and so the row, comes from the starting graph and stays fixed while charges
        // move.
        params[a] = gasteiger_params(atoms[a].atomic_number, hybridization(atoms[a].atomic_number, degree[a]));
    }

    std::vector<double> delta(n);
    double f = 1.0;
    for (std::uint64_t sweep = 0; sweep < config.max_iter; ++sweep) {
        // The transfers are zeroed each sweep, so the charges read below do not depend on bond
        // order within a sweep.
        std::fill(delta.begin(), delta.end(), 0.0);
        for (const auto& bond : bonds) {
            // A bond with an unparameterised end moves nothing, so such an atom keeps its formal
            // charge.
            if (!params[bond.i] || !params[bond.j]) continue;
            const auto& pi = *params[bond.i];
            const auto& pj = *params[bond.j];
            const double chi_i = electronegativity(pi, q[bond.i]);
            const double chi_j = electronegativity(pj, q[bond.j]);
            // The less electronegative end gives up charge, scaled by its own chi(+1) = a + b + c;
            // hydrogen too (the paper divides by 20.02 for hydrogen).
            if (chi_j > chi_i) {
                // As an example, with a difference of 2, f = 0.5 and a + b + c = 10 for the giving
                // end, t = 0.1. Atom i becomes 0.1 more positive and j 0.1 more negative.
                const double t = (chi_j - chi_i) * f / (pi.a + pi.b + pi.c);
                delta[bond.i] += t;
                delta[bond.j] -= t;
            } else if (chi_i > chi_j) {
                const double t = (chi_i - chi_j) * f / (pj.a + pj.b + pj.c);
                delta[bond.j] += t;
                delta[bond.i] -= t;
            }
        }
        // The sweep's collected transfers are applied at once.
        for (std::size_t a = 0; a < n; ++a) q[a] += delta[a];
        // With damping 0.5, sweeps use weights 1, 0.5, 0.25 and so on. A `max_iter` of 0 returns
        // the formal charges unchanged.
        f *= config.damping;
    }
    return q;
}

}  // namespace kuvo::pelacharge
