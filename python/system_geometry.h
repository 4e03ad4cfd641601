// The measuring methods of System: distances, angles, dihedrals, neighbor lists, volume, mass,
// density and center of mass. None changes the object; each borrows it for reading and works on
// a model System built from the stored cell. Lengths in Angstrom, angles in degrees, masses in
// g/mol, volumes in cubic Angstrom, densities in g/cm^3.
#pragma once

#include <vector>

#include "core/builder/system.h"
#include "platform/vec3.h"
#include "python/system.h"

namespace kuvo::python {

// The n x n distance matrix as a new array, written in place. ValueError with `mic` and a singular
// cell, and when it cannot fit the memory bound (platform/memory.h). Those errors are System's
// (core/builder/system.h); tests/python/test_system_geometry.py pins every message of this file.
Ref get_all_distances(Shared<SystemValue> self, bool mic);

// Of the stored positions, masses from the element table; (0, 0, 0) without mass.
Vec3 get_center_of_mass(Shared<SystemValue> self);

// One value per tuple, in tuple order. Every index is checked first: ValueError naming
// the first one at or above the atom count.
std::vector<double> get_angles(Shared<SystemValue> self, std::vector<AngleIndices> indices, bool mic);
std::vector<double> get_dihedrals(Shared<SystemValue> self, std::vector<DihedralIndices> indices, bool mic);

// (i, j, distance) tuples of every pair closer than |cutoff| by minimum image, ordered by i, then
// j. A cutoff that is not finite is a ValueError, and so is a list that would not fit the
// memory bound.
Ref get_neighbor_list(Shared<SystemValue> self, double cutoff);

double get_volume(Shared<SystemValue> self);
double get_total_mass(Shared<SystemValue> self);
// 0.0 for a cell of (nearly) no volume.
double get_density(Shared<SystemValue> self);

}  // namespace kuvo::python
