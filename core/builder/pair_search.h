// Records layer (kuvo_records): the bottom of the model; it includes platform and nothing else.
// The pair loops under the distance matrix and the neighbor list: positions side by side, the
// squared lengths of their minimum images in a loop that vectorizes, and the fractional grid that
// narrows the neighbor search to adjacent grid cells.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/builder/types.h"
#include "platform/vec3.h"

namespace kuvo {

// Squared lengths of p - q over runs of points q, each difference reduced by minimum_image when
// `mic` is set: the same operations in the same order, so the same bits as norm2(minimum_image(p
// - q, cell, inv_cell)) and norm2(p - q) (up to the sign of a zero, which no square sees). The
// cell must be invertible when `mic` is set.
class PairSquares {
public:
    // `largest_coordinate`: the largest magnitude of any finite coordinate the points will have.
    // Below a bound set by it the rounding runs in plain arithmetic, which vectorizes; beyond it
    // (or when it is not finite) each component goes through round_half_away.
    PairSquares(const Mat3& cell, const Mat3& inv_cell, bool mic, double largest_coordinate);

    // out[k] = |image of p - (x[k], y[k], z[k])|^2 for k < n; out may not overlap the inputs.
    void operator()(const Vec3& p, const double* x, const double* y, const double* z, std::size_t n, double* out) const;

    enum class Rule { Plain, Diagonal, Rounded, Scalar };
    Rule rule() const { return rule_; }

private:
    Rule rule_ = Rule::Plain;
    Mat3 cell_{};
    Mat3 inv_cell_{};
};

// The largest magnitude of any coordinate of an atom whose coordinates are all finite; 0 for none.
double largest_finite_coordinate(std::span<const Atom> atoms);

// The atoms gridded by fractional coordinates, as many grid cells along each lattice vector as
// whole cutoffs fit between the cell's opposite faces (with a margin for rounding). Any two atoms
// that have an image closer than the cutoff, and so every pair whose minimum_image is shorter
// than it, lie in the same or adjacent grid cells however tilted the cell. Counts are capped at
// the atom count (at least 27 cells): fewer, larger cells hold the same pairs. Atoms with a
// non-finite coordinate, whose images are NaN, are left out.
class CellGrid {
public:
    static constexpr std::size_t kNoCell = std::numeric_limits<std::size_t>::max();

    // `inv_cell` of an invertible cell; `cutoff` positive (infinity gives one grid cell).
    CellGrid(std::span<const Atom> atoms, const Mat3& inv_cell, double cutoff);

    // The distinct grid cells at offsets -1, 0 and +1 along each axis, folded across the faces.
    struct CellSet {
        std::array<std::size_t, 27> cells{};
        std::size_t size = 0;
        const std::size_t* begin() const { return cells.data(); }
        const std::size_t* end() const { return cells.data() + size; }
    };
    CellSet around(std::size_t cell) const;

    // The grid cell of an atom, or kNoCell for one left out.
    std::size_t cell_of(std::size_t atom) const { return cell_of_[atom]; }
    // Grid cell c's atoms are slots [first(c), first(c + 1)) of the side-by-side arrays, in
    // ascending atom index.
    std::size_t first(std::size_t cell) const { return start_[cell]; }
    const double* x() const { return x_.data(); }
    const double* y() const { return y_.data(); }
    const double* z() const { return z_.data(); }
    const std::uint64_t* atom() const { return atom_.data(); }

    const std::array<std::size_t, 3>& counts() const { return counts_; }

private:
    std::array<std::size_t, 3> counts_{1, 1, 1};
    std::vector<std::size_t> cell_of_;
    std::vector<std::size_t> start_;
    std::vector<double> x_, y_, z_;
    std::vector<std::uint64_t> atom_;
};

}  // namespace kuvo
