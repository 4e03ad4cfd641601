#include "vantgeo/forcefield.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/builder/system.h"
#include "vantgeo/occupied_cell_grid.h"

namespace kuvo::vantgeo {

namespace {

constexpr double kSpringConstant = 1.2;
constexpr double kAngleConstant = 0.2;
constexpr double kPlanarityConstant = 0.5;
// Not -1/3: the three neighbors together take back slightly less than the center's push.
constexpr double kPlanarityShare = -0.333;
constexpr double kDihedralConstant = 0.05;
constexpr double kRepulsionConstant = 0.8;
constexpr double kRepulsionRange = 1.2;  // Angstrom; also the grid's cell edge
constexpr std::size_t kGridFromAtoms = 100;

Vec3 unit_or_x(const Vec3& v) {
    const double length = norm(v);
    return length == 0.0 ? Vec3{1.0, 0.0, 0.0} : v / length;
}

// The terms see only bonds that optimize_geometry has checked; a bond outside the list here is a
// bug in the caller, not input to skip.
void require_bond_ends(std::span<const Bond> bonds, std::size_t n, const char* term) {
    if (auto ends = check_bond_indices(bonds, n); !ends) panic(std::string(term) + ": " + ends.error().message());
}

// Pushes a and b apart (k > 0) or together (k < 0) along their separation of length `length`.
void push_pair(std::span<Vec3> forces, std::span<const Vec3> positions, std::size_t a, std::size_t b, double k,
               double length) {
    const Vec3 u = (positions[a] - positions[b]) / length;
    forces[a] += k * u;
    forces[b] -= k * u;
}

// 1-2 and 1-3 neighbors feel no repulsion: their distances belong to the springs and angles.
bool is_bonded_or_1_3(const BondNeighbors& neighbors, std::size_t i, std::size_t j) {
    for (const auto& k : neighbors[i]) {
        if (k.atom == j) return true;
        for (const auto& l : neighbors[k.atom])
            if (l.atom == j) return true;
    }
    return false;
}

void repel(const BondNeighbors& neighbors, std::span<const Vec3> positions, std::span<Vec3> forces, std::size_t i,
           std::size_t j) {
    const double d2 = norm2(positions[i] - positions[j]);
    if (!(d2 > 1e-4 && d2 < kRepulsionRange * kRepulsionRange)) return;
    if (is_bonded_or_1_3(neighbors, i, j)) return;
    const double d = std::sqrt(d2);
    const double gap = kRepulsionRange - d;
    push_pair(forces, positions, i, j, kRepulsionConstant * gap * gap, d);
}

}  // namespace

double covalent_radius_pm(std::uint64_t atomic_number) {
    for (const auto& [z, radius] : COVALENT_RADII)
        if (z == atomic_number) return radius;
    return 150.0;
}

double bond_rest_length(std::uint64_t z_i, std::uint64_t z_j, double order) {
    const float o = order_f32(order);
    const double shortening = o >= 3.0f ? 0.82 : o >= 2.0f ? 0.88 : o >= 1.5f ? 0.92 : 1.0;
    return (covalent_radius_pm(z_i) + covalent_radius_pm(z_j)) / 100.0 * shortening;
}

BondNeighbors bond_neighbors(std::size_t n, std::span<const Bond> bonds) {
    require_bond_ends(bonds, n, "bond_neighbors");
    BondNeighbors lists(n);
    for (std::size_t b = 0; b < bonds.size(); ++b) {
        const auto& bond = bonds[b];
        lists[bond.i].push_back({bond.j, b});
        lists[bond.j].push_back({bond.i, b});
    }
    return lists;
}

void apply_bond_springs(std::span<const Bond> bonds, std::span<const std::uint64_t> atomic_numbers,
                        std::span<const Vec3> positions, std::span<Vec3> forces) {
    require_bond_ends(bonds, positions.size(), "apply_bond_springs");
    for (const auto& bond : bonds) {
        const double r = norm(positions[bond.i] - positions[bond.j]);
        if (!(r > 0.001)) continue;
        const double r0 = bond_rest_length(atomic_numbers[bond.i], atomic_numbers[bond.j], bond.order);
        push_pair(forces, positions, bond.i, bond.j, kSpringConstant * (r0 - r), r);
    }
}

void apply_angle_restraints(std::size_t n, const BondNeighbors& neighbors, std::span<const GeometryClass> classes,
                            std::span<const Vec3> positions, std::span<Vec3> forces) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto& list = neighbors[i];
        if (list.size() < 2) continue;
        const double cos_theta0 = std::cos(VSEPR_IDEAL_ANGLES[static_cast<std::size_t>(classes[i])]);
        for (std::size_t x = 0; x < list.size(); ++x) {
            for (std::size_t y = x + 1; y < list.size(); ++y) {
                const std::size_t a = list[x].atom;
                const std::size_t b = list[y].atom;
                const double l = norm(positions[a] - positions[b]);
                if (!(l > 0.001)) continue;
                const double r1 = norm(positions[a] - positions[i]);
                const double r2 = norm(positions[b] - positions[i]);
                // Law of cosines: the a-b distance the ideal angle gives at the current bond lengths.
                const double d0 = std::sqrt(std::max(r1 * r1 + r2 * r2 - 2.0 * r1 * r2 * cos_theta0, 0.0));
                push_pair(forces, positions, a, b, kAngleConstant * (d0 - l), l);
            }
        }
    }
}

void apply_trigonal_planarity(std::size_t n, const BondNeighbors& neighbors, std::span<const GeometryClass> classes,
                              std::span<const Vec3> positions, std::span<Vec3> forces) {
    for (std::size_t i = 0; i < n; ++i) {
        if (classes[i] != GeometryClass::Trigonal || neighbors[i].size() != 3) continue;
        const std::size_t a = neighbors[i][0].atom;
        const std::size_t b = neighbors[i][1].atom;
        const std::size_t c = neighbors[i][2].atom;
        const Vec3 normal = unit_or_x(cross(positions[b] - positions[a], positions[c] - positions[a]));
        const double t = -kPlanarityConstant * dot(positions[i] - positions[a], normal);
        forces[i] += t * normal;
        const Vec3 share = kPlanarityShare * t * normal;
        forces[a] += share;
        forces[b] += share;
        forces[c] += share;
    }
}

void apply_dihedral_flattening(std::span<const Bond> bonds, const BondNeighbors& neighbors,
                               std::span<const GeometryClass> classes, std::span<const Vec3> positions,
                               std::span<Vec3> forces) {
    require_bond_ends(bonds, positions.size(), "apply_dihedral_flattening");
    for (const auto& bond : bonds) {
        const std::size_t b = bond.i;
        const std::size_t c = bond.j;
        if (order_f32(bond.order) < 1.5f) continue;
        if (classes[b] != GeometryClass::Trigonal || classes[c] != GeometryClass::Trigonal) continue;
        for (const auto& na : neighbors[b]) {
            const std::size_t a = na.atom;
            if (a == c) continue;
            for (const auto& nd : neighbors[c]) {
                const std::size_t d = nd.atom;
                if (d == b) continue;
                Vec3 m1 = cross(positions[b] - positions[a], positions[c] - positions[b]);
                Vec3 m2 = cross(positions[c] - positions[b], positions[d] - positions[c]);
                const double m1_sq = norm2(m1);
                const double m2_sq = norm2(m2);
                if (m1_sq < 1e-6 || m2_sq < 1e-6) continue;
                m1 = m1 / std::sqrt(m1_sq);
                m2 = m2 / std::sqrt(m2_sq);
                // s = sin(phi) and m1 . m2 = cos(phi) for the dihedral a-b-c-d (phi = 0 is cis). A
                // push of 0.05 sin(phi) alone turns every dihedral towards trans and makes cis
                // unstable. Around a bond between two planar three-neighbor centers the pushes of
                // its cis and trans dihedrals then cancel exactly, whatever the twist, so the term
                // never flattens anything; once a center bends they no longer cancel, and the cis
                // dihedrals inside a ring grow until even a nearly planar aromatic ring puckers.
                // Scaling the push by -cos(phi) keeps it near trans, reverses it near cis and passes
                // through zero at 90 degrees: both planar arrangements attract, as in a two-fold
                // torsion, and the four dihedrals around a bond reinforce instead of cancelling.
                const double s = dot(cross(m1, m2), unit_or_x(positions[c] - positions[b]));
                const double g = -kDihedralConstant * s * dot(m1, m2);
                forces[a] -= g * m1;
                forces[b] += g * m1;
                forces[c] -= g * m2;
                forces[d] += g * m2;
            }
        }
    }
}

void apply_short_range_repulsion_all_pairs(std::size_t n, const BondNeighbors& neighbors,
                                           std::span<const Vec3> positions, std::span<Vec3> forces) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) repel(neighbors, positions, forces, i, j);
}

void apply_short_range_repulsion_grid(std::size_t n, const BondNeighbors& neighbors, std::span<const Vec3> positions,
                                      std::span<Vec3> forces) {
    const OccupiedCellGrid grid(positions.first(n), kRepulsionRange);
    grid.for_each_pair([&](std::size_t i, std::size_t j) { repel(neighbors, positions, forces, i, j); });
}

void apply_short_range_repulsion(std::size_t n, const BondNeighbors& neighbors, std::span<const Vec3> positions,
                                 std::span<Vec3> forces) {
    if (n < kGridFromAtoms)
        apply_short_range_repulsion_all_pairs(n, neighbors, positions, forces);
    else
        apply_short_range_repulsion_grid(n, neighbors, positions, forces);
}

}  // namespace kuvo::vantgeo
