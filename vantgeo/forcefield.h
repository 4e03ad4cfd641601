// The five force terms of the VSEPR optimiser and the covalent radii behind the bond springs.
// Each term adds its contribution into `forces` (one Vec3 per atom); positions are in Angstrom.
// These are restoring pushes for a start geometry, not derivatives of an energy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/builder/types.h"
#include "platform/vec3.h"
#include "vantgeo/vsepr.h"

namespace kuvo::vantgeo {

// Covalent radii in picometres by atomic number; every other atomic number, 0 included, has 150.
inline constexpr std::array<std::pair<std::uint64_t, double>, 17> COVALENT_RADII = {{
    {1, 31.0},
    {2, 28.0},
    {3, 128.0},
    {4, 96.0},
    {5, 84.0},
    {6, 76.0},
    {7, 71.0},
    {8, 66.0},
    {9, 57.0},
    {14, 111.0},
    {15, 107.0},
    {16, 105.0},
    {17, 102.0},
    {35, 120.0},
    {50, 140.0},
    {53, 139.0},
    {82, 146.0},
}};

double covalent_radius_pm(std::uint64_t atomic_number);

// Spring rest length in Angstrom: the sum of the covalent radii, shortened for multiple bonds.
double bond_rest_length(std::uint64_t z_i, std::uint64_t z_j, double order);

struct Neighbor {
    std::size_t atom = 0;
    std::size_t bond = 0;  // position in the bond list
};

// One list per atom. Bond (i, j) appends (j, bond) to i's list, then (i, bond) to j's, in bond-list
// order; a bond listed twice adds twice. The terms below take bonds whose ends are all below the
// atom count, as optimize_geometry checks, and panic on any other.
using BondNeighbors = std::vector<std::vector<Neighbor>>;
BondNeighbors bond_neighbors(std::size_t n, std::span<const Bond> bonds);

// Bonds pull or push their ends towards the rest length. `atomic_numbers` has one entry per atom.
void apply_bond_springs(std::span<const Bond> bonds, std::span<const std::uint64_t> atomic_numbers,
                        std::span<const Vec3> positions, std::span<Vec3> forces);

// For every pair of neighbors of a center, drives their distance towards the one the center's
// ideal angle gives at the current bond lengths. The center itself is not pushed.
void apply_angle_restraints(std::size_t n, const BondNeighbors& neighbors, std::span<const GeometryClass> classes,
                            std::span<const Vec3> positions, std::span<Vec3> forces);

// Pushes a trigonal center with exactly three neighbors into their plane.
void apply_trigonal_planarity(std::size_t n, const BondNeighbors& neighbors, std::span<const GeometryClass> classes,
                              std::span<const Vec3> positions, std::span<Vec3> forces);

// Flattens the dihedrals around bonds of order 1.5 or more whose two atoms are both trigonal,
// each towards the nearer of cis (0 degrees) and trans (180 degrees).
void apply_dihedral_flattening(std::span<const Bond> bonds, const BondNeighbors& neighbors,
                               std::span<const GeometryClass> classes, std::span<const Vec3> positions,
                               std::span<Vec3> forces);

// Pushes apart pairs closer than 1.2 Angstrom that are neither bonded (1-2) nor share a neighbor
// (1-3). Below 100 atoms every pair is tested; from 100 atoms only pairs from a 1.2 Angstrom grid.
void apply_short_range_repulsion(std::size_t n, const BondNeighbors& neighbors, std::span<const Vec3> positions,
                                 std::span<Vec3> forces);
// The two enumerations alone; they give the same forces up to the order of summation.
void apply_short_range_repulsion_all_pairs(std::size_t n, const BondNeighbors& neighbors,
                                           std::span<const Vec3> positions, std::span<Vec3> forces);
void apply_short_range_repulsion_grid(std::size_t n, const BondNeighbors& neighbors, std::span<const Vec3> positions,
                                      std::span<Vec3> forces);

}  // namespace kuvo::vantgeo
