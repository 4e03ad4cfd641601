#include "core/rdf_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/rdf_internal.h"
#include "platform/numbers.h"

namespace kuvo {
namespace {

// Added to every reach in fractional coordinates: a position can round into the next cell, and
// the fractional difference of a pair differs from that of its cells by rounding too.
constexpr double kFractionSlack = 1e-7;
// How far below half the cell r_max must stay for the images to be told apart through rounding.
constexpr double kImageSlack = 1e-6;
// What starting a range, copying an atom into the widened grid and keeping an empty cell cost, in
// pairs measured.
constexpr double kRangeCost = 8.0;
constexpr double kCopyCost = 2.0;
constexpr double kCellCost = 0.5;
// Cells as narrow as reach / kMaxSubdivision are tried.
constexpr int kMaxSubdivision = 4;
// At most this many copies of each B atom on average, which bounds a frame's memory; grids of a
// few cells per axis copy most cells several times over.
constexpr double kMaxCopies = 8.0;

bool fits(const std::size_t n[3], std::size_t limit) {
    std::size_t total = 0;
    return !__builtin_mul_overflow(n[0], n[1], &total) && !__builtin_mul_overflow(total, n[2], &total) &&
           total <= limit;
}

}  // namespace

RdfGrid::RdfGrid(const std::size_t n[3], const double reach[3], const double* edges, double r_max) {
    fixes_images_ = true;
    for (int k = 0; k < 3; ++k) {
        n_[k] = n[k];
        const double cells = static_cast<double>(n[k]);
        // The farthest offset m whose cells can hold partners: (m - 1) / n <= reach.
        const double farthest = std::floor(cells * (reach[k] + kFractionSlack)) + 1.0;
        // Below half the cell's width across every axis, a pair has at most one image closer
        // than r_max (any two are a lattice vector apart, at least that width long), and that
        // is the one the formula rounds to: of a pair's copies in the stencil, exactly that one
        // can count.
        if (!(reach[k] < 0.5 - kImageSlack) || farthest > cells) fixes_images_ = false;
        margin_[k] = static_cast<long>(std::min(farthest, cells));
        wide_[k] = n[k] + 2 * static_cast<std::size_t>(margin_[k]);
    }
    if (!fixes_images_) return;
    // Whether the cells at these offsets can hold partners: by fractional coordinate on every
    // axis, and in an orthogonal cell by the distance of their nearest corners as well.
    const auto near_enough = [&](long dx, long dy, long dz) {
        const long offset[3] = {dx, dy, dz};
        double nearest = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double gap = static_cast<double>(std::max(std::abs(offset[k]) - 1, 0L)) / static_cast<double>(n_[k]);
            if (gap > reach[k] + kFractionSlack) return false;
            if (edges) {
                const double length = std::max(gap - kFractionSlack, 0.0) * edges[k];
                nearest += length * length;
            }
        }
        return nearest <= r_max * r_max * (1.0 + 1e-9);
    };
    for (long dx = -margin_[0]; dx <= margin_[0]; ++dx)
        for (long dy = -margin_[1]; dy <= margin_[1]; ++dy) {
            if (!near_enough(dx, dy, 0)) continue;
            long reach_z = 0;
            while (reach_z < margin_[2] && near_enough(dx, dy, reach_z + 1)) ++reach_z;
            columns_.push_back(Column{dx, dy, reach_z});
            visited_ += static_cast<std::size_t>(2 * reach_z + 1);
        }
}

std::optional<RdfGrid> RdfGrid::plan(const double reach[3], const double* edges, double r_max, std::size_t n_a,
                                     std::size_t n_b, bool symmetric) {
    const std::size_t limit = std::min(kMaxRdfCells, 4 * n_b + 64);
    std::optional<RdfGrid> best;
    double best_cost = std::numeric_limits<double>::infinity();
    for (int q_xy = 1; q_xy <= kMaxSubdivision; ++q_xy)
        for (int q_z = 1; q_z <= kMaxSubdivision; ++q_z) {
            std::size_t n[3];
            for (int k = 0; k < 3; ++k) {
                const double cells = std::floor((k == 2 ? q_z : q_xy) / reach[k]);
                n[k] = std::max<std::size_t>(1, saturating_cast<std::size_t>(cells));
            }
            if (!fits(n, limit)) {
                if (q_xy > 1 || q_z > 1) continue;
                // Fewer, larger cells hold the same pairs; a grid much finer than the atoms only costs.
                while (!fits(n, limit)) {
                    std::size_t& largest = *std::max_element(n, n + 3);
                    largest = (largest + 1) / 2;
                }
            }
            RdfGrid grid(n, reach, edges, r_max);
            if (!grid.fixes_images_) continue;
            // Each A atom measures the B atoms of the cells around it (half of them for one list),
            // a range per column; each frame copies the B atoms into the widened grid.
            const double share = symmetric ? 0.5 : 1.0;
            const double cells = static_cast<double>(grid.cells());
            double widened = 1.0;
            for (int k = 0; k < 3; ++k) widened *= static_cast<double>(grid.wide_[k]) / static_cast<double>(n[k]);
            if (widened > kMaxCopies) continue;
            const double per_atom = share * (static_cast<double>(n_b) * static_cast<double>(grid.visited_) / cells +
                                             kRangeCost * static_cast<double>(grid.columns_.size()));
            const double cost = static_cast<double>(n_a) * per_atom +
                                (kCopyCost * static_cast<double>(n_b) + kCellCost * cells) * widened;
            if (cost < best_cost) best = std::move(grid), best_cost = cost;
        }
    return best;
}

RdfGrid::Place RdfGrid::place(const std::array<double, 3>& w) const {
    Place p;
    for (int k = 0; k < 3; ++k)
        p.at[k] = static_cast<long>(std::min(static_cast<std::size_t>(w[k] * static_cast<double>(n_[k])), n_[k] - 1));
    p.cell =
        static_cast<std::size_t>((p.at[0] * static_cast<long>(n_[1]) + p.at[1]) * static_cast<long>(n_[2]) + p.at[2]);
    return p;
}

std::size_t RdfGrid::widened(const long at[3], long dx, long dy, long dz) const {
    const long x = at[0] + margin_[0] + dx, y = at[1] + margin_[1] + dy, z = at[2] + margin_[2] + dz;
    return static_cast<std::size_t>((x * static_cast<long>(wide_[1]) + y) * static_cast<long>(wide_[2]) + z);
}

void RdfGrid::sort(std::span<const Place> place_of_item, std::vector<std::size_t>& order) {
    sorted_start_.assign(cells() + 1, 0);
    for (const Place& place : place_of_item) ++sorted_start_[place.cell + 1];
    for (std::size_t c = 0; c < cells(); ++c) sorted_start_[c + 1] += sorted_start_[c];
    std::vector<std::size_t> fill(sorted_start_.begin(), sorted_start_.end() - 1);
    order.resize(place_of_item.size());
    for (std::size_t k = 0; k < place_of_item.size(); ++k) order[fill[place_of_item[k].cell]++] = k;

    // Per axis and widened place: the cell it copies and by how many lengths.
    std::vector<long> source[3], move[3];
    for (int k = 0; k < 3; ++k)
        for (long w = 0; w < static_cast<long>(wide_[k]); ++w) {
            const long n = static_cast<long>(n_[k]), at = w - margin_[k];
            move[k].push_back(at < 0 ? -1 : at >= n ? 1 : 0);
            source[k].push_back(at - move[k].back() * n);
        }
    copies_.clear();
    start_.assign(1, 0);
    for (std::size_t x = 0; x < wide_[0]; ++x)
        for (std::size_t y = 0; y < wide_[1]; ++y)
            for (std::size_t z = 0; z < wide_[2]; ++z) {
                const auto cell = static_cast<std::size_t>(
                    (source[0][x] * static_cast<long>(n_[1]) + source[1][y]) * static_cast<long>(n_[2]) + source[2][z]);
                const Copy copy{
                    sorted_start_[cell],
                    sorted_start_[cell + 1] - sorted_start_[cell],
                    {static_cast<int>(move[0][x]), static_cast<int>(move[1][y]), static_cast<int>(move[2][z])}};
                start_.push_back(start_.back() + copy.count);
                // Cells next to each other in both grids with the same move make one run.
                Copy* last = copies_.empty() ? nullptr : &copies_.back();
                if (last && last->first + last->count == copy.first && last->move[0] == copy.move[0] &&
                    last->move[1] == copy.move[1] && last->move[2] == copy.move[2])
                    last->count += copy.count;
                else
                    copies_.push_back(copy);
            }
}

rdf_kernel::Range RdfGrid::own(const Place& place) const {
    const std::size_t w = widened(place.at, 0, 0, 0);
    return {start_[w], start_[w + 1]};
}

void RdfGrid::ranges_around(const Place& place, bool half, std::vector<rdf_kernel::Range>& out) const {
    const std::size_t center = widened(place.at, 0, 0, 0);
    const long row = static_cast<long>(wide_[2]), plane = static_cast<long>(wide_[1] * wide_[2]);
    for (const Column& column : columns_) {
        long z_first = -column.reach_z;
        if (half) {
            if (column.dx < 0 || (column.dx == 0 && column.dy < 0)) continue;
            if (column.dx == 0 && column.dy == 0) z_first = 1;
        }
        if (z_first > column.reach_z) continue;
        const long base = static_cast<long>(center) + column.dx * plane + column.dy * row;
        const rdf_kernel::Range range{start_[static_cast<std::size_t>(base + z_first)],
                                      start_[static_cast<std::size_t>(base + column.reach_z + 1)]};
        if (range.begin == range.end) continue;
        if (!out.empty() && out.back().end == range.begin)
            out.back().end = range.end;
        else
            out.push_back(range);
    }
}

std::optional<RdfGrid> PlanCache::plan(const double reach[3], const double* edges, double r_max, std::size_t n_a,
                                       std::size_t n_b, bool symmetric) {
    Inputs inputs{{reach[0], reach[1], reach[2]}, {}, edges != nullptr, r_max, n_a, n_b, symmetric};
    if (edges) inputs.edges = {edges[0], edges[1], edges[2]};
    {
        const std::lock_guard lock(mutex_);
        if (inputs_ == inputs) return grid_;
    }
    std::optional<RdfGrid> grid = RdfGrid::plan(reach, edges, r_max, n_a, n_b, symmetric);
    const std::lock_guard lock(mutex_);
    inputs_ = inputs, grid_ = grid;
    return grid;
}

}  // namespace kuvo
