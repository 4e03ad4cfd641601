// Records layer (kuvo_records): the bottom of the model; it includes platform and nothing else.
// The periodic system: atoms, bonds and a cell whose inverse is kept in step with it, and the cell
// geometry on top of it (wrapping, minimum image, stacking, unwrapping, distances, neighbor
// lists, angles, dihedrals, mass sums).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/builder/types.h"
#include "platform/array.h"
#include "platform/bond_ends.h"  // check_bond_indices, the one bond-end check
#include "platform/result.h"
#include "platform/vec3.h"

namespace kuvo {

// One neighbor-list item: atom positions i < j and their minimum-image distance in Angstrom.
struct NeighborPair {
    std::uint64_t i = 0;
    std::uint64_t j = 0;
    double distance = 0.0;

    bool operator==(const NeighborPair&) const = default;
};

// cell() holds one lattice vector per row (a, b, c) in Angstrom; positions are row vectors, so
// fractional = pos * inv_cell() and pos = fractional * cell(). The cell is private so that no
// caller can change it without the inverse following.
//
// Operations that need the inverse (wrap, unwrap, the minimum-image variants, the neighbor list)
// first check the cell with check_cell_invertible and fail as it does, changing nothing. Every
// error of this file is kind Value; tests/cpp/core/builder/system_test.cpp pins the messages.
class System {
public:
    // Stores the cell unchanged and computes its inverse (adjugate times the reciprocal of the
    // determinant, expanded along the third row). A singular cell gives non-finite inverse
    // entries; operations that need the inverse check check_cell_invertible() first.
    explicit System(const Mat3& cell);

    const Mat3& cell() const { return cell_; }
    const Mat3& inv_cell() const { return inv_cell_; }
    void set_cell(const Mat3& cell);

    // Moves every atom into the cell: each fractional coordinate becomes its remainder modulo 1,
    // made non-negative. A coordinate a hair below 0 can land on exactly 1 (x = -1e-17 in a
    // 10 Angstrom cube goes to 10.0). Bonds and the cell are untouched.
    Result<void> wrap();

    // Appends `other`'s atoms (ids offset by this system's atom count, pos[axis] shifted by
    // cell()[axis][axis]) and bonds (offset likewise), then grows only cell()[axis][axis] by
    // other's diagonal element. Tilts of either cell are ignored. Refuses axis > 2.
    Result<void> stack(const System& other, std::uint64_t axis);

    // Makes bonded molecules whole: a depth-first walk from each unvisited atom (in index order)
    // places every newly reached neighbor at the minimum image of its offset from the atom it was
    // reached from. Each atom moves at most once; walk starts and unbonded atoms stay put. A bond
    // naming an atom outside the list is an error and nothing moves.
    Result<void> unwrap();

    // n x n distances, row-major, 0 on the diagonal; minimum-image distances when `mic` is set.
    // Without `mic` a singular cell is no error. Refused when its 8 n^2 bytes exceed the memory
    // bound (platform/memory.h).
    Result<F64Array> get_all_distances(bool mic) const;
    // The same values written into `out`, which must hold n x n of them (anything else panics): for
    // a caller that owns the buffer, such as an array handed to Python, so nothing is copied.
    Result<void> get_all_distances_into(bool mic, std::span<double> out) const;

    // Every pair i < j whose squared minimum-image distance is strictly below cutoff^2, ordered
    // by i, then j. A negative cutoff acts like its absolute value; 0 or NaN lists nothing. An
    // atom with a non-finite coordinate is NaN apart from every other and never listed. Refused
    // as soon as more than `max_pairs` pairs are found;
    // without `max_pairs`, as many as fit a third of the memory bound (the search's shares and
    // the joined list are held at once).
    Result<std::vector<NeighborPair>> get_neighbor_list(double cutoff) const;
    Result<std::vector<NeighborPair>> get_neighbor_list(double cutoff, std::uint64_t max_pairs) const;

    std::vector<Atom> atoms;
    std::vector<Bond> bonds;

    bool operator==(const System&) const = default;

private:
    Mat3 cell_;
    Mat3 inv_cell_;
};

// Every operation that needs the inverse cell calls this first and changes nothing on failure: it
// fails (kind Value) when the determinant is not finite or its magnitude is below 1e-9.
Result<void> check_cell_invertible(const Mat3& cell);

// The displacement d reduced to its minimum image: its fractional components lose their nearest
// integer, rounded half away from zero (0.5 -> 1, -0.5 -> -1), so a displacement of exactly half
// a cell comes out as minus half a cell. For a cell whose true shortest image is longer than half the
// narrowest plane spacing, this is an image, not always the shortest one. The cell must be
// invertible.
Vec3 minimum_image(const Vec3& d, const Mat3& cell, const Mat3& inv_cell);

// The position moved into the cell as System::wrap moves every atom. The cell must be invertible.
Vec3 wrap_position(const Vec3& pos, const Mat3& cell, const Mat3& inv_cell);

using AngleIndices = std::array<std::uint64_t, 3>;
using DihedralIndices = std::array<std::uint64_t, 4>;

// The angle at j between j->i and j->k in degrees, in [0, 180]; NaN when two of the atoms
// coincide. An index at or above the atom count is an error.
Result<double> bond_angle(const System& system, bool mic, const AngleIndices& ijk);

// The dihedral of i-j-k-l in degrees, in (-180, 180]: atan2 of (b1 x b2) x b2/|b2| against
// b2 x b3, which is the negative of the IUPAC sign (cis 0, trans 180, (1,0,0) (0,0,0) (0,0,1)
// (0,1,1) gives -90). NaN when the middle bond has length 0.
Result<double> dihedral_angle(const System& system, bool mic, const DihedralIndices& ijkl);

// One result per tuple, in tuple order, computed in parallel. Every index is checked before any
// work starts.
Result<std::vector<double>> bond_angles(const System& system, bool mic, std::span<const AngleIndices> tuples);
Result<std::vector<double>> dihedral_angles(const System& system, bool mic, std::span<const DihedralIndices> tuples);

// Sums over atoms with m = atomic_mass(element) (0 for symbols missing from the table), g/mol and
// g/mol * Angstrom. Computed in parallel with pool::parallel_reduce, so the result does not depend
// on the thread count.
struct MassSums {
    Vec3 weighted;  // (sum m x, sum m y, sum m z)
    double mass = 0.0;
};
MassSums mass_weighted_sums(std::span<const Atom> atoms);
double total_mass(std::span<const Atom> atoms);
// (0, 0, 0) when the total mass is not positive (no atoms, or only unknown symbols).
Vec3 center_of_mass(std::span<const Atom> atoms);

// Avogadro's number in units of 10^24: g/mol per cubic Angstrom over this is g/cm^3, and a
// density in g/cm^3 times this is g/mol per cubic Angstrom.
inline constexpr double kAvogadroPer1e24 = 0.602214076;

// |det(cell)| in cubic Angstrom, positive for a left-handed cell too.
double cell_volume(const Mat3& cell);
// total_mass / (cell_volume x kAvogadroPer1e24) in g/cm^3. 0 when the volume is below 1e-9, so a flat cell is no error.
double density(std::span<const Atom> atoms, const Mat3& cell);

}  // namespace kuvo
