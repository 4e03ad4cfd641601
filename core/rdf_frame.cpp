#include "core/rdf_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/rdf_internal.h"
#include "platform/numbers.h"

namespace kuvo {
namespace {

// Each step of the image search strictly shortens the vector, so it ends by itself; this only
// guards against rounding that could make two images trade places forever.
constexpr int kMaxImageSteps = 1000;
constexpr int kMaxReductionSteps = 10000;

}  // namespace

// The lattice vectors that bound the Voronoi cell of the origin, one of each +/- pair: with an
// obtuse superbase b0..b3 (b0 + b1 + b2 + b3 = 0, every b_i . b_j <= 0) they are the sums of one
// or of two superbase vectors. A vector lies in that cell, and is thus the shortest of its
// images, when no one of them brings it closer to the origin.
ImageSearch::ImageSearch(const Mat3& cell) {
    Vec3 b[4] = {cell[0], cell[1], cell[2], -(cell[0] + cell[1] + cell[2])};
    // Reduce: flipping b_i and adding it to the other two removes a positive b_i . b_j and
    // lowers the sum of squared lengths by 2 b_i . b_j.
    for (int step = 0; step < kMaxReductionSteps; ++step) {
        int pi = -1, pj = -1;
        for (int i = 0; i < 4 && pi < 0; ++i)
            for (int j = i + 1; j < 4; ++j)
                if (dot(b[i], b[j]) > 1e-12 * norm(b[i]) * norm(b[j])) {
                    pi = i, pj = j;
                    break;
                }
        if (pi < 0) break;
        for (int k = 0; k < 4; ++k)
            if (k != pi && k != pj) b[k] += b[pi];
        b[pi] = -b[pi];
    }
    const Vec3 relevant[7] = {b[0], b[1], b[2], b[3], b[0] + b[1], b[0] + b[2], b[0] + b[3]};
    for (int k = 0; k < 7; ++k) vectors_[k] = relevant[k], squares_[k] = norm2(relevant[k]);
}

Vec3 ImageSearch::shortest(Vec3 x) const {
    for (int step = 0; step < kMaxImageSteps; ++step) {
        bool moved = false;
        for (int k = 0; k < 7; ++k) {
            const double twice = 2.0 * dot(x, vectors_[k]);
            if (twice > squares_[k])
                x -= vectors_[k], moved = true;
            else if (-twice > squares_[k])
                x += vectors_[k], moved = true;
        }
        if (!moved) break;
    }
    return x;
}

namespace {

// True when rounding each fractional difference can miss the shortest image of a pair closer
// than r_max. A shorter image d* = (s + n) C with n_k != 0 has |s_k + n_k| >= 1 - |s_k| >= 1/2
// after rounding, while |s_k + n_k| = |d* . column k of C^-1| <= |d*| h_k (h_k the column's
// length, the reciprocal of the cell's width across axis k). So rounding is exact when
// r_max h_k <= 1/2 on every axis, and in any cell whose vectors are the coordinate axes.
bool rounding_can_miss(const Mat3& cell, const double h[3], double r_max) {
    if (cell[0].y == 0 && cell[0].z == 0 && cell[1].x == 0 && cell[1].z == 0 && cell[2].x == 0 && cell[2].y == 0)
        return false;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(h[k])) return false;  // a singular cell: nothing is counted anyway
    return r_max * std::max({h[0], h[1], h[2]}) > 0.5;
}

void add_distance(std::span<std::uint64_t> histogram, double distance, double dr) {
    const auto bin = saturating_cast<std::size_t>(std::floor(distance / dr));
    if (bin < histogram.size()) ++histogram[bin];
}

// The least square whose root is not below r_max, so that d2 < it exactly when sqrt(d2) < r_max
// (the root rounds monotonically). 0 for an r_max that no distance is below.
double least_square_reaching(double r_max) {
    if (!(r_max > 0)) return 0.0;
    double square = r_max * r_max;
    while (square > 0 && std::sqrt(square) >= r_max) square = std::nextafter(square, 0.0);
    while (std::sqrt(square) < r_max) square = std::nextafter(square, std::numeric_limits<double>::infinity());
    return square;
}

// Items in the order of their cells, each cell's items in list order (a counting sort); `fill`
// is scratch.
void order_by_cell(std::span<const RdfGrid::Place> places, std::size_t cells, std::vector<std::size_t>& fill,
                   std::vector<std::size_t>& order) {
    fill.assign(cells + 1, 0);
    for (const RdfGrid::Place& p : places) ++fill[p.cell + 1];
    for (std::size_t c = 0; c < cells; ++c) fill[c + 1] += fill[c];
    order.resize(places.size());
    for (std::size_t k = 0; k < places.size(); ++k) order[fill[places[k].cell]++] = k;
}

// Whether an A atom can meet itself among the B slots it is measured against: an atom in both
// lists, or, when one list is measured against itself from each slot on, an atom listed twice.
bool may_meet_itself(std::span<const std::size_t> group_a, std::span<const std::size_t> group_b, bool symmetric,
                     std::vector<bool>& seen) {
    std::size_t largest = 0;
    for (const std::size_t i : group_a) largest = std::max(largest, i);
    for (const std::size_t j : group_b) largest = std::max(largest, j);
    seen.assign(largest + 1, false);
    for (const std::size_t i : group_a) {
        if (symmetric && seen[i]) return true;
        seen[i] = true;
    }
    if (symmetric) return false;
    for (const std::size_t j : group_b)
        if (seen[j]) return true;
    return false;
}

bool near_origin(const std::vector<std::array<double, 3>>& whole) {
    for (const auto& u : whole)
        for (const double c : u)
            if (!(std::abs(c) < rdf_kernel::kMaxCellsFromOrigin)) return false;
    return true;
}

bool all_zero(const std::vector<std::array<double, 3>>& whole) {
    for (const auto& u : whole)
        if (u[0] != 0 || u[1] != 0 || u[2] != 0) return false;
    return true;
}

// Whether every edge holds at least one cell of width r_max.
bool whole_cells(const Mat3& cell, double r_max) {
    for (int k = 0; k < 3; ++k)
        if (saturating_cast<std::size_t>(std::floor(cell[k][k] / r_max)) == 0) return false;
    return true;
}

rdf_kernel::ImagedAtom atom(const double* positions, std::size_t i) {
    rdf_kernel::ImagedAtom a;
    a.x = positions[3 * i], a.y = positions[3 * i + 1], a.z = positions[3 * i + 2], a.index = i;
    return a;
}

}  // namespace

FramePairs::FramePairs(FrameStore& store, const double* positions, const Mat3& cell,
                       std::span<const std::size_t> group_a, std::span<const std::size_t> group_b, double r_max,
                       double dr, std::size_t n_bins, bool cell_list, PlanCache* plans)
    : store_(store), r_max_(r_max), dr_(dr) {
    job_.dr = dr;
    job_.inverse_dr = 1.0 / dr;
    job_.n_bins = n_bins;
    double reach[3];
    const bool orthorhombic = cell_list && rdf_uses_cell_list(cell, r_max) && whole_cells(cell, r_max);
    if (orthorhombic) {
        job_.formula = rdf_kernel::Formula::Orthorhombic;
        for (int k = 0; k < 3; ++k) {
            job_.edge[k] = cell[k][k];
            job_.inverse_edge[k] = to_fraction_[k][k] = 1.0 / cell[k][k];
            reach[k] = r_max / cell[k][k];
        }
        job_.count_below = r_max * r_max;
    } else {
        job_.formula = rdf_kernel::Formula::Fractional;
        const Mat3 inv = inverse(cell);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                job_.cell[r][c] = cell[r][c], job_.inverse[r][c] = to_fraction_[r][c] = inv[r][c];
        for (int k = 0; k < 3; ++k) {
            h_[k] = std::sqrt(inv[0][k] * inv[0][k] + inv[1][k] * inv[1][k] + inv[2][k] * inv[2][k]);
            reach[k] = r_max * h_[k];
        }
        if (rounding_can_miss(cell, h_, r_max)) search_.emplace(cell);
        job_.count_below = least_square_reaching(r_max);
    }
    const bool same_lists = std::equal(group_a.begin(), group_a.end(), group_b.begin(), group_b.end());
    fractions(positions, group_b, store_.whole_b, store_.rest_b);
    if (!same_lists) fractions(positions, group_a, store_.whole_a, store_.rest_a);
    const auto& whole_a = same_lists ? store_.whole_b : store_.whole_a;
    const bool use_kernel = !search_ && r_max > 0 && std::isfinite(r_max) && dr > 0 && std::isfinite(job_.inverse_dr) &&
                            r_max * job_.inverse_dr < rdf_kernel::kMaxBinsInReach &&
                            std::isfinite(reach[0] + reach[1] + reach[2]) && near_origin(whole_a) &&
                            near_origin(store_.whole_b);
    symmetric_ = use_kernel && same_lists;
    if (use_kernel) {
        const double* edges = orthorhombic ? job_.edge : nullptr;
        grid_ = plans ? plans->plan(reach, edges, r_max, group_a.size(), group_b.size(), symmetric_)
                      : RdfGrid::plan(reach, edges, r_max, group_a.size(), group_b.size(), symmetric_);
    }
    if (grid_) {
        wrapped_ = all_zero(whole_a) && all_zero(store_.whole_b);
        fill_grid(positions, group_a, group_b);
    } else {
        fill_lists(positions, group_a, group_b);
    }
    point_job();
    if (use_kernel) {
        rdf_kernel::Shape shape{job_.formula, rdf_kernel::Mode::Round, lower_triangular(),
                                may_meet_itself(group_a, group_b, symmetric_, store_.seen)};
        if (grid_) shape.mode = wrapped_ ? rdf_kernel::Mode::ImageWrapped : rdf_kernel::Mode::Image;
        kernel_ = rdf_kernel::count_ranges(shape);
    }
}

void FramePairs::count(std::size_t a_begin, std::size_t a_end, std::span<std::uint64_t> histogram) const {
    if (!(r_max_ > 0)) return;  // no distance is below it
    const auto& a = store_.a;
    if (!kernel_) {
        for (std::size_t k = a_begin; k < a_end; ++k)
            for (std::size_t s = 0; s < store_.b_index.size(); ++s)
                if (search_)
                    count_pair_with_search(a[k], s, histogram.first(job_.n_bins));
                else
                    rdf_kernel::count_pair_exactly(job_, a[k], s, histogram.data(), 1);
        return;
    }
    const std::uint64_t weight = symmetric_ ? 2 : 1;
    // With one list, A atom k is B slot k (without a grid) or a_slot[k] (with one), and meets
    // only the slots after it in its own cell, and the cells of one half around.
    std::vector<rdf_kernel::Range> own, ranges;
    if (!grid_) {
        const rdf_kernel::Range all{0, store_.b_index.size()};
        if (symmetric_)
            for (std::size_t k = a_begin; k < a_end; ++k) own.push_back({k + 1, all.end});
        kernel_(job_, &a[a_begin], a_end - a_begin, symmetric_ ? own.data() : nullptr, &all, symmetric_ ? 0 : 1,
                histogram.data(), weight);
        return;
    }
    for (std::size_t k = a_begin; k < a_end;) {
        const RdfGrid::Place& place = store_.a_place[k];
        std::size_t end = k + 1;
        while (end < a_end && store_.a_place[end].cell == place.cell) ++end;
        ranges.clear();
        grid_->ranges_around(place, symmetric_, ranges);
        own.clear();
        if (symmetric_)
            for (std::size_t i = k; i < end; ++i) own.push_back({store_.a_slot[i] + 1, grid_->own(place).end});
        kernel_(job_, &a[k], end - k, symmetric_ ? own.data() : nullptr, ranges.data(), ranges.size(), histogram.data(),
                weight);
        k = end;
    }
}

// Fractional coordinates split into the whole part (the floor) and the rest in [0, 1].
void FramePairs::fractions(const double* positions, std::span<const std::size_t> group,
                           std::vector<std::array<double, 3>>& whole, std::vector<std::array<double, 3>>& rest) const {
    whole.resize(group.size());
    rest.resize(group.size());
    const auto& m = to_fraction_;
    for (std::size_t k = 0; k < group.size(); ++k) {
        const double* p = positions + 3 * group[k];
        for (int c = 0; c < 3; ++c) {
            const double u = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c];
            whole[k][c] = std::floor(u);
            rest[k][c] = std::clamp(u - whole[k][c], 0.0, 1.0);
        }
    }
}

// Both lists in list order, every A atom against every B atom.
void FramePairs::fill_lists(const double* positions, std::span<const std::size_t> group_a,
                            std::span<const std::size_t> group_b) {
    FrameStore& s = store_;
    s.bx.resize(group_b.size()), s.by.resize(group_b.size()), s.bz.resize(group_b.size());
    s.b_index.assign(group_b.begin(), group_b.end());
    for (std::size_t k = 0; k < group_b.size(); ++k) {
        const double* p = positions + 3 * group_b[k];
        s.bx[k] = p[0], s.by[k] = p[1], s.bz[k] = p[2];
    }
    s.a.resize(group_a.size());
    for (std::size_t k = 0; k < group_a.size(); ++k) s.a[k] = atom(positions, group_a[k]);
}

// B into the grid with the image of each slot, A in the grid's cell order.
void FramePairs::fill_grid(const double* positions, std::span<const std::size_t> group_a,
                           std::span<const std::size_t> group_b) {
    FrameStore& s = store_;
    s.place_b.resize(group_b.size());
    for (std::size_t k = 0; k < group_b.size(); ++k) s.place_b[k] = grid_->place(s.rest_b[k]);
    grid_->sort(s.place_b, s.order_b);
    const std::vector<RdfGrid::Copy>& copies = grid_->copies();
    std::size_t n_slots = 0;
    for (const RdfGrid::Copy& copy : copies) n_slots += copy.count;
    s.bx.resize(n_slots), s.by.resize(n_slots), s.bz.resize(n_slots), s.b_index.resize(n_slots);
    for (auto& image : s.image) image.resize(n_slots);
    // The image relative to an A atom's whole part k is k plus the move less the B atom's own
    // whole part (times the edge where every whole part is 0 and the edges are the axes).
    const bool shift = wrapped_ && job_.formula == rdf_kernel::Formula::Orthorhombic;
    // The sorted B atoms side by side first; each widened cell then copies a run of them.
    const std::size_t n_b = group_b.size();
    for (auto& axis : s.sorted) axis.resize(n_b);
    s.sorted_index.resize(n_b);
    s.sorted_whole.resize(n_b);
    for (std::size_t r = 0; r < n_b; ++r) {
        const std::size_t item = s.order_b[r], j = group_b[item];
        for (int axis = 0; axis < 3; ++axis) s.sorted[axis][r] = positions[3 * j + axis];
        s.sorted_index[r] = j;
        s.sorted_whole[r] = s.whole_b[item];
    }
    std::size_t slot = 0;
    double* const b_axes[3] = {s.bx.data(), s.by.data(), s.bz.data()};
    for (const RdfGrid::Copy& copy : copies) {
        for (int axis = 0; axis < 3; ++axis)
            for (std::size_t r = 0; r < copy.count; ++r) b_axes[axis][slot + r] = s.sorted[axis][copy.first + r];
        for (std::size_t r = 0; r < copy.count; ++r) s.b_index[slot + r] = s.sorted_index[copy.first + r];
        for (int axis = 0; axis < 3; ++axis) {
            double* image = s.image[axis].data() + slot;
            if (wrapped_) {
                std::fill_n(image, copy.count, shift ? copy.move[axis] * job_.edge[axis] : copy.move[axis]);
                continue;
            }
            for (std::size_t r = 0; r < copy.count; ++r)
                image[r] = copy.move[axis] - s.sorted_whole[copy.first + r][axis];
        }
        slot += copy.count;
    }

    const auto& whole_a = symmetric_ ? s.whole_b : s.whole_a;
    s.a.resize(group_a.size());
    s.a_place.resize(group_a.size());
    const auto set_a = [&](std::size_t k, std::size_t item, const RdfGrid::Place& place) {
        s.a[k] = atom(positions, group_a[item]);
        for (int axis = 0; axis < 3; ++axis) s.a[k].k[axis] = whole_a[item][axis];
        s.a_place[k] = place;
    };
    if (symmetric_) {
        // The A atoms are B's own slots, in cell order.
        s.a_slot.resize(group_a.size());
        for (std::size_t k = 0; k < s.order_b.size(); ++k) {
            const RdfGrid::Place& place = s.place_b[s.order_b[k]];
            set_a(k, s.order_b[k], place);
            const bool first_of_cell = k == 0 || s.a_place[k - 1].cell != place.cell;
            s.a_slot[k] = first_of_cell ? grid_->own(place).begin : s.a_slot[k - 1] + 1;
        }
        return;
    }
    s.place_a.resize(group_a.size());
    for (std::size_t k = 0; k < group_a.size(); ++k) s.place_a[k] = grid_->place(s.rest_a[k]);
    order_by_cell(s.place_a, grid_->cells(), s.cell_a, s.order_a);
    for (std::size_t k = 0; k < s.order_a.size(); ++k) set_a(k, s.order_a[k], s.place_a[s.order_a[k]]);
}

void FramePairs::point_job() {
    job_.x = store_.bx.data(), job_.y = store_.by.data(), job_.z = store_.bz.data();
    job_.index = store_.b_index.data();
    for (int axis = 0; axis < 3; ++axis) job_.image[axis] = store_.image[axis].data();
}

bool FramePairs::lower_triangular() const {
    const auto& c = job_.cell;
    const auto& i = job_.inverse;
    return c[0][1] == 0 && c[0][2] == 0 && c[1][2] == 0 && i[0][1] == 0 && i[0][2] == 0 && i[1][2] == 0;
}

// The direct path where rounding can miss: only an image shorter than both the rounded one and
// r_max matters. The margin absorbs rounding in s.
void FramePairs::count_pair_with_search(const rdf_kernel::ImagedAtom& a, std::size_t s,
                                        std::span<std::uint64_t> histogram) const {
    double f[3], e[3];
    rdf_kernel::fractional_image(job_, store_.bx[s] - a.x, store_.by[s] - a.y, store_.bz[s] - a.z, f, e);
    double distance = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    const double reach = std::min(distance, r_max_) * (1.0 + 1e-9) + 1e-12;
    if (reach * h_[0] >= 1.0 - std::abs(f[0]) || reach * h_[1] >= 1.0 - std::abs(f[1]) ||
        reach * h_[2] >= 1.0 - std::abs(f[2]))
        distance = norm(search_->shortest(Vec3{e[0], e[1], e[2]}));
    if (distance < r_max_ && store_.b_index[s] != a.index) add_distance(histogram, distance, dr_);
}

}  // namespace kuvo
