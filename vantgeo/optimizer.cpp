/*
 * Derives geometry classes for a fixed-length descent: start positions come from each atom's own
 * position plus a small per-index offset, and atoms left near the origin are spread onto a curve.
 * optimize_geometry checks the bonds and computes neighbors, classes and atomic numbers once. Each
 * step then clears the forces, lets the five force terms fill them from the same positions, and
 * moves every atom. The atoms themselves are written only after the last step.
 */
#include "vantgeo/optimizer.h"

#include <algorithm>
#include <cmath>

#include "core/builder/elements.h"
#include "core/builder/system.h"
#include "vantgeo/forcefield.h"
#include "vantgeo/vantgeo.h"
#include "vantgeo/vsepr.h"

namespace kuvo::vantgeo {

namespace {

// ((factor * k mod 100) / 100 - 0.5) / 100, with k reduced first so that the product cannot wrap.
double jitter(std::uint64_t factor, std::uint64_t k) {
    // residue lies in 0..99, so the offset lies in [-0.005, 0.0049]; factor 1337 with k = 1 gives
    // residue 37 and offset -0.0013.
    const auto residue = factor * (k % 100) % 100;
    return (static_cast<double>(residue) / 100.0 - 0.5) * 0.01;
}

}  // namespace

std::vector<Vec3> jittered_positions(std::span<const Atom> atoms, std::uint64_t start) {
    std::vector<Vec3> positions(atoms.size());
    for (std::size_t p = 0; p < atoms.size(); ++p) {
        const std::uint64_t k = start + p;
        positions[p] = atoms[p].pos + Vec3{jitter(1337, k), jitter(7331, k), jitter(9973, k)};
    }
    return positions;
}

std::vector<Vec3> start_positions(std::span<const Atom> atoms) {
    auto positions = jittered_positions(atoms, 0);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (norm2(positions[i]) < 0.001) {
            const double x = static_cast<double>(i);
            // Atom 0 lands at (1, 0, 1), atom 1 at (cos 1.1, sin 1.3, cos 1.7).
            positions[i] = {std::cos(1.1 * x), std::sin(1.3 * x), std::cos(1.7 * x)};
        }
    }
    return positions;
}

Result<void> optimize_geometry(const VseprConfig& config, std::span<Atom> atoms, std::span<const Bond> bonds) {
    const std::size_t n = atoms.size();
    // The bond check runs before the empty case, so with no atoms any bond fails; on failure the
    // atoms are left untouched.
    if (auto ends = check_bond_indices(bonds, n); !ends) return ends;
    if (n == 0) return {};
    const auto neighbors = bond_neighbors(n, bonds);
    auto positions = start_positions(atoms);
    // Classes depend only on elements and bonds, so they stay fixed while atoms move.
    const auto classes = geometry_classes(atoms, bonds, 0, n);
    std::vector<std::uint64_t> atomic_numbers(n);
    for (std::size_t i = 0; i < n; ++i) atomic_numbers[i] = atomic_number(atoms[i].element);

    std::vector<Vec3> forces(n);
    // With max_iter 0 the loop does not run, yet the jittered start positions are still written
    // back.
    const double iterations = static_cast<double>(config.max_iter);
    for (std::uint64_t t = 0; t < config.max_iter; ++t) {
        std::fill(forces.begin(), forces.end(), Vec3{});
        // Annealing: the step shrinks to e^-3 (5 %) of its start over the run.
        const double w = std::exp(-3.0 * static_cast<double>(t) / iterations) * config.step;
        apply_bond_springs(bonds, atomic_numbers, positions, forces);
        apply_angle_restraints(n, neighbors, classes, positions, forces);
        apply_trigonal_planarity(n, neighbors, classes, positions, forces);
        apply_dihedral_flattening(bonds, neighbors, classes, positions, forces);
        apply_short_range_repulsion(n, neighbors, positions, forces);
        for (std::size_t i = 0; i < n; ++i) positions[i] += w * forces[i];
    }
    for (std::size_t i = 0; i < n; ++i) atoms[i].pos = positions[i];
    return {};
}

}  // namespace kuvo::vantgeo
