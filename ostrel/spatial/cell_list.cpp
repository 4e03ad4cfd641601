#include "ostrel/spatial/cell_list.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "platform/numbers.h"

namespace kuvo::ostrel {
namespace {

constexpr std::size_t kMaxPerAxis = std::size_t{1} << 20;

std::size_t grid_count(double extent, double cutoff) {
    const std::size_t count = saturating_cast<std::size_t>(std::floor(extent / cutoff));
    return std::clamp<std::size_t>(count, 1, kMaxPerAxis);
}

// Halves the largest count until the grid fits kMaxCells. Each count is at most 2^20, so the
// product of three cannot overflow 64 bits.
void cap_grid(std::array<std::size_t, 3>& counts) {
    while (counts[0] * counts[1] * counts[2] > CellList::kMaxCells) {
        auto largest = std::max_element(counts.begin(), counts.end());
        *largest = (*largest + 1) / 2;
    }
}

// Fraction of the way through the cell along one lattice direction, in [0, 1).
double fold_fraction(double f) {
    const double wrapped = f - std::floor(f);
    return wrapped >= 1.0 ? 0.0 : wrapped;
}

// The distance between the two faces of the cell spanned by the lattice vectors other than k:
// the reciprocal length of column k of the inverse. An axis-aligned box takes its edge as it is,
// since the inverse's rounding can put 1 / |column| just below the edge and lose a grid cell
// (a 42 Angstrom box at a 6 Angstrom cutoff would get 6 cells instead of 7).
double face_distance(const Mat3& matrix, const Mat3& inverse, std::size_t k) {
    bool axis_aligned = true;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            if (r != c && matrix[r][c] != 0.0) axis_aligned = false;
    if (axis_aligned) return std::abs(matrix[k][k]);
    return 1.0 / norm(Vec3{inverse[0][k], inverse[1][k], inverse[2][k]});
}

// A grid cell's members at or after some index: ascending atom indices.
struct Run {
    const std::size_t* first = nullptr;
    const std::size_t* last = nullptr;
};

// Merges two ascending runs into `to`; returns the end of what it wrote. The selection is
// written without a branch on the comparison, whose outcome is close to random here.
std::size_t* merge_two(Run a, Run b, std::size_t* to) {
    while (a.first != a.last && b.first != b.last) {
        const std::size_t x = *a.first, y = *b.first;
        const bool take_b = y < x;
        *to++ = take_b ? y : x;
        b.first += take_b;
        a.first += !take_b;
    }
    to = std::copy(a.first, a.last, to);
    return std::copy(b.first, b.last, to);
}

// Merges up to 27 disjoint ascending runs (`total` indices in all) into `out`, ascending.
// Pairs of runs are merged level by level, alternating between the two halves of `out`, which
// the caller keeps between calls so that a loop over all atoms allocates only while it grows.
void merge_runs(std::span<Run> runs, std::size_t total, std::vector<std::size_t>& out) {
    if (runs.size() <= 1) {
        out.clear();
        if (!runs.empty()) out.assign(runs[0].first, runs[0].last);
        return;
    }
    out.resize(2 * total);
    std::size_t* buffers[2] = {out.data(), out.data() + total};
    std::size_t into = 0;
    std::size_t n = runs.size();
    while (n > 1) {
        std::size_t* to = buffers[into];
        std::size_t merged = 0;
        for (std::size_t k = 0; k < n; k += 2) {
            std::size_t* const begin = to;
            to = k + 1 < n ? merge_two(runs[k], runs[k + 1], to) : std::copy(runs[k].first, runs[k].last, to);
            runs[merged++] = {begin, to};
        }
        n = merged;
        into = 1 - into;
    }
    // The last level wrote into buffers[1 - into].
    if (into == 0) std::copy(buffers[1], buffers[1] + total, buffers[0]);
    out.resize(total);
}

}  // namespace

CellList CellList::build(std::span<const Vec3> positions, const PbcCell& cell, double cutoff) {
    static std::atomic<std::uint64_t> next_id{1};
    CellList list;
    list.id_ = next_id.fetch_add(1, std::memory_order_relaxed);
    std::array<std::size_t, 3> counts{};
    std::array<double, 3> extent{};
    if (cell.kind == CellKind::None) {
        Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                std::numeric_limits<double>::infinity()};
        Vec3 hi = -lo;
        for (const Vec3& p : positions)
            for (std::size_t k = 0; k < 3; ++k) {
                if (p[k] < lo[k]) lo[k] = p[k];
                if (p[k] > hi[k]) hi[k] = p[k];
            }
        list.origin = lo;
        for (std::size_t k = 0; k < 3; ++k) extent[k] = hi[k] - lo[k];
    } else {
        list.periodic_ = true;
        list.inverse_ = cell.inverse;
        for (std::size_t k = 0; k < 3; ++k) extent[k] = face_distance(cell.matrix, cell.inverse, k);
    }
    for (std::size_t k = 0; k < 3; ++k) counts[k] = grid_count(extent[k], cutoff);
    cap_grid(counts);
    list.nx = counts[0], list.ny = counts[1], list.nz = counts[2];
    for (std::size_t k = 0; k < 3; ++k) list.edge[k] = extent[k] / static_cast<double>(counts[k]);

    // Counting sort into the cells keeps each cell's atoms in index order.
    const std::size_t n_cells = list.nx * list.ny * list.nz;
    std::vector<std::size_t> cell_of(positions.size());
    list.start_.assign(n_cells + 1, 0);
    for (std::size_t a = 0; a < positions.size(); ++a) {
        const auto c = list.coordinates(positions[a]);
        cell_of[a] = (static_cast<std::size_t>(c[0]) * list.ny + static_cast<std::size_t>(c[1])) * list.nz +
                     static_cast<std::size_t>(c[2]);
        ++list.start_[cell_of[a] + 1];
    }
    for (std::size_t k = 0; k < n_cells; ++k) list.start_[k + 1] += list.start_[k];
    list.atoms_.resize(positions.size());
    std::vector<std::size_t> cursor(list.start_.begin(), list.start_.end() - 1);
    for (std::size_t a = 0; a < positions.size(); ++a) list.atoms_[cursor[cell_of[a]]++] = a;
    return list;
}

// The grid coordinates of a position, each within [0, count).
std::array<long long, 3> CellList::coordinates(const Vec3& position) const {
    const std::array<std::size_t, 3> counts{nx, ny, nz};
    std::array<long long, 3> c{};
    if (periodic_) {
        const Vec3 f = position * inverse_;
        for (std::size_t k = 0; k < 3; ++k) {
            const double scaled = fold_fraction(f[k]) * static_cast<double>(counts[k]);
            c[k] = std::min(saturating_cast<long long>(scaled), static_cast<long long>(counts[k]) - 1);
        }
    } else {
        for (std::size_t k = 0; k < 3; ++k) {
            const auto index = saturating_cast<std::size_t>((position[k] - origin[k]) / edge[k]);
            c[k] = static_cast<long long>(std::min(index, counts[k] - 1));
        }
    }
    return c;
}

std::span<const std::size_t> CellList::cell(std::size_t index) const {
    return {atoms_.data() + start_[index], start_[index + 1] - start_[index]};
}

CellList::CellSet CellList::candidate_cells(const Vec3& position) const { return cells_around(center(position)); }

std::span<const std::size_t> CellList::neighbors_above(const Vec3& position, std::size_t atom,
                                                       AboveCache& cache) const {
    const auto c = center(position);
    if (cache.slots_.empty()) cache.slots_.resize(AboveCache::kSlots);
    // Unsigned arithmetic: a center outside the grid (non-periodic cells) still picks some slot.
    const std::uint64_t index = (static_cast<std::uint64_t>(c[0]) * ny + static_cast<std::uint64_t>(c[1])) * nz +
                                static_cast<std::uint64_t>(c[2]);
    AboveCache::Slot& slot = cache.slots_[index % AboveCache::kSlots];
    // A slot holds the candidates above slot.above around the same grid cell; the ones above a
    // later atom are their suffix.
    if (slot.list_id != id_ || slot.center != c || atom < slot.above) {
        cache.held_ -= slot.candidates.size();
        collect(c, atom, slot.candidates);
        cache.held_ += slot.candidates.size();
        slot.list_id = id_;
        slot.center = c;
        slot.above = atom;
        if (cache.held_ > AboveCache::kBudget) {
            for (AboveCache::Slot& other : cache.slots_)
                if (&other != &slot) other = AboveCache::Slot{};
            cache.held_ = slot.candidates.size();
        }
    }
    const auto first = std::upper_bound(slot.candidates.begin(), slot.candidates.end(), atom);
    return {first, slot.candidates.end()};
}

// The grid cell whose neighborhood holds the candidates around `position`.
std::array<long long, 3> CellList::center(const Vec3& position) const {
    if (periodic_) return coordinates(position);
    // Truncation toward zero into a signed 32-bit range, so that a position outside the bounding
    // box still names a (possibly distant) grid cell.
    std::array<long long, 3> c{};
    for (std::size_t k = 0; k < 3; ++k) c[k] = saturating_cast<std::int32_t>((position[k] - origin[k]) / edge[k]);
    return c;
}

CellList::CellSet CellList::cells_around(const std::array<long long, 3>& around) const {
    const std::array<long long, 3> counts{static_cast<long long>(nx), static_cast<long long>(ny),
                                          static_cast<long long>(nz)};
    // With fewer than three cells on an axis the folded offsets coincide: keeping each index once
    // per axis makes every cell of the product below distinct.
    std::array<std::array<long long, 3>, 3> axis{};
    std::array<std::size_t, 3> n_axis{};
    for (std::size_t k = 0; k < 3; ++k)
        for (long long d = -1; d <= 1; ++d) {
            long long c = around[k] + d;
            if (c < 0)
                c += counts[k];
            else if (c >= counts[k])
                c -= counts[k];
            if (c < 0 || c >= counts[k]) continue;
            long long* const seen = axis[k].data() + n_axis[k];
            if (std::find(axis[k].data(), seen, c) == seen) axis[k][n_axis[k]++] = c;
        }
    CellSet set;
    for (std::size_t a = 0; a < n_axis[0]; ++a)
        for (std::size_t b = 0; b < n_axis[1]; ++b)
            for (std::size_t c = 0; c < n_axis[2]; ++c)
                set.cells[set.size++] =
                    static_cast<std::size_t>((axis[0][a] * counts[1] + axis[1][b]) * counts[2] + axis[2][c]);
    return set;
}

void CellList::collect(const std::array<long long, 3>& around, std::size_t above, std::vector<std::size_t>& out) const {
    // An atom sits in exactly one grid cell and the cells are distinct, so the runs are disjoint.
    std::array<Run, 27> runs;
    std::size_t n_runs = 0, total = 0;
    const CellSet set = cells_around(around);
    for (const std::size_t index : set) {
        const auto members = cell(index);
        // Members are ascending: the run starts at the first one above `above`.
        const std::size_t* first = std::upper_bound(members.data(), members.data() + members.size(), above);
        const std::size_t* last = members.data() + members.size();
        if (first == last) continue;
        runs[n_runs++] = {first, last};
        total += static_cast<std::size_t>(last - first);
    }
    merge_runs(std::span(runs.data(), n_runs), total, out);
}

}  // namespace kuvo::ostrel
