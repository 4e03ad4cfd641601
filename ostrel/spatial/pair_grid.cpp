#include "ostrel/spatial/pair_grid.h"

#include <algorithm>
#include <cmath>

#include "platform/numbers.h"

namespace kuvo::ostrel {
namespace {

constexpr std::size_t kMinPerAxis = 4;
constexpr std::size_t kMaxPerAxis = std::size_t{1} << 20;

// An axis-aligned box takes its edges as they are: the inverse's rounding can put a face distance
// just below the edge and lose a grid cell.
Vec3 faces(const PbcCell& cell) {
    const Mat3& m = cell.matrix;
    if (m[0][1] == 0 && m[0][2] == 0 && m[1][0] == 0 && m[1][2] == 0 && m[2][0] == 0 && m[2][1] == 0)
        return {std::abs(m[0][0]), std::abs(m[1][1]), std::abs(m[2][2])};
    return face_distances(cell.inverse);
}

std::array<std::size_t, 3> grid_counts(const PbcCell& cell, double cutoff) {
    const Vec3 face = faces(cell);
    std::array<std::size_t, 3> counts{};
    for (std::size_t k = 0; k < 3; ++k)
        counts[k] = std::min(saturating_cast<std::size_t>(std::floor(face[k] / (0.5 * cutoff))), kMaxPerAxis);
    // Wider cells still hold every pair within two cells; each count is at most 2^20, so the
    // product cannot overflow, and halving never takes a count that large below four.
    while (counts[0] * counts[1] * counts[2] > PairGrid::kMaxCells) {
        auto largest = std::max_element(counts.begin(), counts.end());
        *largest = (*largest + 1) / 2;
    }
    return counts;
}

// Fraction of the way through the cell along one lattice direction, in [0, 1).
double fold_fraction(double f) {
    const double wrapped = f - std::floor(f);
    return wrapped >= 1.0 ? 0.0 : wrapped;
}

}  // namespace

bool PairGrid::serves(const PbcCell& cell, double cutoff) {
    if (cell.kind == CellKind::None || !(cutoff > 0) || !std::isfinite(cutoff)) return false;
    const auto counts = grid_counts(cell, cutoff);
    return counts[0] >= kMinPerAxis && counts[1] >= kMinPerAxis && counts[2] >= kMinPerAxis;
}

PairGrid PairGrid::build(std::span<const Vec3> positions, const PbcCell& cell, double cutoff) {
    PairGrid grid;
    grid.counts = grid_counts(cell, cutoff);
    grid.lattice_ = cell.matrix;
    const std::size_t n = positions.size();
    const std::size_t n_cells = grid.counts[0] * grid.counts[1] * grid.counts[2];
    std::vector<std::size_t> cell_of(n);
    std::vector<Vec3> wrapped(n);
    grid.start.assign(n_cells + 1, 0);
    for (std::size_t a = 0; a < n; ++a) {
        Vec3 f = positions[a] * cell.inverse;
        std::array<std::size_t, 3> c{};
        for (std::size_t k = 0; k < 3; ++k) {
            f[k] = fold_fraction(f[k]);
            const auto count = grid.counts[k];
            c[k] = std::min(saturating_cast<std::size_t>(f[k] * static_cast<double>(count)), count - 1);
        }
        wrapped[a] = f * cell.matrix;
        cell_of[a] = grid.cell_index(c[0], c[1], c[2]);
        ++grid.start[cell_of[a] + 1];
    }
    for (std::size_t k = 0; k < n_cells; ++k) grid.start[k + 1] += grid.start[k];
    grid.atom.resize(n);
    grid.position.resize(n);
    std::vector<std::size_t> cursor(grid.start.begin(), grid.start.end() - 1);
    for (std::size_t a = 0; a < n; ++a) {
        const std::size_t s = cursor[cell_of[a]]++;
        grid.atom[s] = a;
        grid.position[s] = wrapped[a];
    }
    return grid;
}

std::size_t PairGrid::runs(std::size_t x, std::size_t y, std::size_t z, std::array<Run, 38>& out) const {
    const auto nx = static_cast<long long>(counts[0]), ny = static_cast<long long>(counts[1]),
               nz = static_cast<long long>(counts[2]);
    std::size_t n_runs = 0;
    // The cells (x + dx, y + dy, z + lo .. z + hi), folded: contiguous slots between the folds.
    auto add_row = [&](long long dx, long long dy, long long lo, long long hi) {
        const long long fx = static_cast<long long>(x) + dx, fy = static_cast<long long>(y) + dy;
        const long long image_x = fx >= nx ? 1 : 0, image_y = fy < 0 ? -1 : fy >= ny ? 1 : 0;
        const auto row_x = static_cast<std::size_t>(fx - image_x * nx),
                   row_y = static_cast<std::size_t>(fy - image_y * ny);
        const Vec3 row_shift = lattice_[0] * static_cast<double>(image_x) + lattice_[1] * static_cast<double>(image_y);
        for (long long image_z = -1; image_z <= 1; ++image_z) {
            // The part of z + lo .. z + hi that folds by image_z.
            const long long from = std::max(static_cast<long long>(z) + lo, image_z * nz);
            const long long to = std::min(static_cast<long long>(z) + hi, image_z * nz + nz - 1);
            if (from > to) continue;
            Run& run = out[n_runs++];
            run.first = start[cell_index(row_x, row_y, static_cast<std::size_t>(from - image_z * nz))];
            run.last = start[cell_index(row_x, row_y, static_cast<std::size_t>(to - image_z * nz)) + 1];
            run.shift = row_shift + lattice_[2] * static_cast<double>(image_z);
            run.self = dx == 0 && dy == 0 && image_z == 0;
        }
    };
    // Half of the 5 x 5 x 5 neighborhood: the own cell and the two above it in z, then every row
    // ahead in y, then every row ahead in x.
    add_row(0, 0, 0, 2);
    for (long long dy = 1; dy <= 2; ++dy) add_row(0, dy, -2, 2);
    for (long long dx = 1; dx <= 2; ++dx)
        for (long long dy = -2; dy <= 2; ++dy) add_row(dx, dy, -2, 2);
    return n_runs;
}

}  // namespace kuvo::ostrel
