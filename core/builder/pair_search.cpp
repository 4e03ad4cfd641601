// Records layer (kuvo_records): the bottom of the model; it includes platform and nothing else.
#include "core/builder/pair_search.h"

#include <algorithm>
#include <cmath>

#include "platform/numbers.h"

namespace kuvo {
namespace {

constexpr std::size_t kMaxPerAxis = std::size_t{1} << 20;

bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool is_diagonal(const Mat3& m) {
    return m[0].y == 0 && m[0].z == 0 && m[1].x == 0 && m[1].z == 0 && m[2].x == 0 && m[2].y == 0;
}

// One loop per rule, so that each vectorizes without a branch inside. The operations follow
// minimum_image and norm2 one for one (operator*(Vec3, Mat3) is x m0 + y m1 + z m2), which is what
// makes the bits agree; a diagonal cell only drops the terms that multiply an exact zero.
template <PairSquares::Rule R>
void squares(const Vec3& p, const double* __restrict__ x, const double* __restrict__ y, const double* __restrict__ z,
             std::size_t n, double* __restrict__ out, const Mat3& c, const Mat3& inv) {
    using Rule = PairSquares::Rule;
    const double px = p.x, py = p.y, pz = p.z;
    const double i00 = inv[0].x, i01 = inv[0].y, i02 = inv[0].z, i10 = inv[1].x, i11 = inv[1].y, i12 = inv[1].z,
                 i20 = inv[2].x, i21 = inv[2].y, i22 = inv[2].z;
    const double c00 = c[0].x, c01 = c[0].y, c02 = c[0].z, c10 = c[1].x, c11 = c[1].y, c12 = c[1].z, c20 = c[2].x,
                 c21 = c[2].y, c22 = c[2].z;
    for (std::size_t k = 0; k < n; ++k) {
        const double dx = px - x[k], dy = py - y[k], dz = pz - z[k];
        if constexpr (R == Rule::Plain) {
            out[k] = dx * dx + dy * dy + dz * dz;
        } else if constexpr (R == Rule::Diagonal) {
            double fx = dx * i00, fy = dy * i11, fz = dz * i22;
            fx -= round_half_away_vectorizable(fx);
            fy -= round_half_away_vectorizable(fy);
            fz -= round_half_away_vectorizable(fz);
            const double ex = fx * c00, ey = fy * c11, ez = fz * c22;
            out[k] = ex * ex + ey * ey + ez * ez;
        } else {
            double fx = dx * i00 + dy * i10 + dz * i20;
            double fy = dx * i01 + dy * i11 + dz * i21;
            double fz = dx * i02 + dy * i12 + dz * i22;
            if constexpr (R == Rule::Rounded) {
                fx -= round_half_away_vectorizable(fx);
                fy -= round_half_away_vectorizable(fy);
                fz -= round_half_away_vectorizable(fz);
            } else {
                fx -= round_half_away(fx);
                fy -= round_half_away(fy);
                fz -= round_half_away(fz);
            }
            const double ex = fx * c00 + fy * c10 + fz * c20;
            const double ey = fx * c01 + fy * c11 + fz * c21;
            const double ez = fx * c02 + fy * c12 + fz * c22;
            out[k] = ex * ex + ey * ey + ez * ez;
        }
    }
}

}  // namespace

PairSquares::PairSquares(const Mat3& cell, const Mat3& inv_cell, bool mic, double largest_coordinate)
    : cell_(cell), inv_cell_(inv_cell) {
    if (!mic) return;
    // A fractional difference is at most twice the largest coordinate times the largest column sum
    // of the inverse; below kVectorRoundLimit the arithmetic rounding is exact. A pair with a
    // non-finite coordinate comes out NaN on either path.
    double column = 0.0;
    for (std::size_t k = 0; k < 3; ++k)
        column = std::max(column, std::abs(inv_cell[0][k]) + std::abs(inv_cell[1][k]) + std::abs(inv_cell[2][k]));
    if (!(2.0 * largest_coordinate * column < kVectorRoundLimit))
        rule_ = Rule::Scalar;
    else
        rule_ = is_diagonal(cell) ? Rule::Diagonal : Rule::Rounded;
}

void PairSquares::operator()(const Vec3& p, const double* x, const double* y, const double* z, std::size_t n,
                             double* out) const {
    switch (rule_) {
        case Rule::Plain: return squares<Rule::Plain>(p, x, y, z, n, out, cell_, inv_cell_);
        case Rule::Diagonal: return squares<Rule::Diagonal>(p, x, y, z, n, out, cell_, inv_cell_);
        case Rule::Rounded: return squares<Rule::Rounded>(p, x, y, z, n, out, cell_, inv_cell_);
        case Rule::Scalar: return squares<Rule::Scalar>(p, x, y, z, n, out, cell_, inv_cell_);
    }
}

double largest_finite_coordinate(std::span<const Atom> atoms) {
    double largest = 0.0;
    for (const Atom& atom : atoms)
        if (finite(atom.pos))
            largest = std::max({largest, std::abs(atom.pos.x), std::abs(atom.pos.y), std::abs(atom.pos.z)});
    return largest;
}

CellGrid::CellGrid(std::span<const Atom> atoms, const Mat3& inv_cell, double cutoff) {
    const std::size_t n = atoms.size();
    // |f_k| <= sum_r |pos_r inv[r][k]| bounds a fractional coordinate and so its rounding error.
    Vec3 reach;
    std::size_t gridded = 0;
    for (const Atom& atom : atoms) {
        if (!finite(atom.pos)) continue;
        ++gridded;
        for (std::size_t k = 0; k < 3; ++k)
            reach[k] =
                std::max(reach[k], std::abs(atom.pos.x * inv_cell[0][k]) + std::abs(atom.pos.y * inv_cell[1][k]) +
                                       std::abs(atom.pos.z * inv_cell[2][k]));
    }
    const Vec3 faces = face_distances(inv_cell);
    for (std::size_t k = 0; k < 3; ++k) {
        // The fraction of the cell one grid slab must span: the cutoff across the faces, widened by
        // a relative margin for the rounding of distances and an absolute one for that of the
        // fractional coordinates (which grows with their size).
        const double slab =
            cutoff / faces[k] * (1.0 + 1e-6) + 1e-9 + 64.0 * std::numeric_limits<double>::epsilon() * reach[k];
        counts_[k] = std::clamp<std::size_t>(saturating_cast<std::size_t>(std::floor(1.0 / slab)), 1, kMaxPerAxis);
    }
    // Each count is at most 2^20, so the product cannot overflow.
    const std::size_t limit = std::max<std::size_t>(27, gridded);
    while (counts_[0] * counts_[1] * counts_[2] > limit) {
        std::size_t& largest = *std::max_element(counts_.begin(), counts_.end());
        largest = (largest + 1) / 2;
    }
    const std::size_t n_cells = counts_[0] * counts_[1] * counts_[2];

    cell_of_.assign(n, kNoCell);
    start_.assign(n_cells + 1, 0);
    for (std::size_t a = 0; a < n; ++a) {
        if (!finite(atoms[a].pos)) continue;
        const Vec3 f = atoms[a].pos * inv_cell;
        std::size_t index = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            double folded = f[k] - std::floor(f[k]);
            if (!(folded < 1.0)) folded = 0.0;  // a hair below 0 can fold onto 1
            const auto slot =
                std::min(saturating_cast<std::size_t>(folded * static_cast<double>(counts_[k])), counts_[k] - 1);
            index = index * counts_[k] + slot;
        }
        cell_of_[a] = index;
        ++start_[index + 1];
    }
    for (std::size_t c = 0; c < n_cells; ++c) start_[c + 1] += start_[c];
    // A counting sort, stable, so that each grid cell keeps its atoms in index order.
    std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
    x_.resize(gridded), y_.resize(gridded), z_.resize(gridded), atom_.resize(gridded);
    for (std::size_t a = 0; a < n; ++a) {
        if (cell_of_[a] == kNoCell) continue;
        const std::size_t slot = fill[cell_of_[a]]++;
        x_[slot] = atoms[a].pos.x, y_[slot] = atoms[a].pos.y, z_[slot] = atoms[a].pos.z;
        atom_[slot] = a;
    }
}

CellGrid::CellSet CellGrid::around(std::size_t cell) const {
    const std::size_t at[3] = {cell / (counts_[1] * counts_[2]), cell / counts_[2] % counts_[1], cell % counts_[2]};
    // With one or two cells along an axis the offsets fold onto the same cell: keep each once.
    std::size_t axis[3][3];
    std::size_t n_axis[3] = {};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t step = 0; step < 3; ++step) {
            const std::size_t c = (at[k] + counts_[k] - 1 + step) % counts_[k];
            if (std::find(axis[k], axis[k] + n_axis[k], c) == axis[k] + n_axis[k]) axis[k][n_axis[k]++] = c;
        }
    CellSet set;
    for (std::size_t a = 0; a < n_axis[0]; ++a)
        for (std::size_t b = 0; b < n_axis[1]; ++b)
            for (std::size_t c = 0; c < n_axis[2]; ++c)
                set.cells[set.size++] = (axis[0][a] * counts_[1] + axis[1][b]) * counts_[2] + axis[2][c];
    return set;
}

}  // namespace kuvo
