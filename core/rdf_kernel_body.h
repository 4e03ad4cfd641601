// The pair kernel's loop, written once over an operations type V: each source that includes this
// file defines V for one instruction set and is compiled for that set. Everything here has
// internal linkage and calls nothing from the standard library, so that no function compiled for
// a wider set can stand in for a baseline one when the program is linked.
#pragma once

#include "core/rdf_kernel.h"

namespace kuvo::rdf_kernel {
namespace {

// How close to a half-integer (image) or an integer (bin) a lane may come before it goes to the
// exact formula: far above the few units in the last place by which a product and the quotient
// it stands for can differ within the bounds of rdf_kernel.h.
constexpr double kNearTie = 1e-6;
// Squared distances gathered before they are binned.
constexpr std::size_t kBatch = 512;

// Bins the squared distances found[0, n) (each below count_below and not 0), kLanes at a time.
// Lanes that count nothing go to the last counter, so that every lane adds without a branch.
template <class V>
void bin_squares(const PairJob& job, const double* found, std::size_t n, std::uint64_t* histogram,
                 std::uint64_t weight) {
    using D = typename V::D;
    using M = typename V::M;
    constexpr int kLanes = V::kLanes;
    const D inverse_dr = V::set1(job.inverse_dr), n_bins = V::set1(static_cast<double>(job.n_bins));
    const D low = V::set1(kNearTie), high = V::set1(1.0 - kNearTie);
    alignas(64) int bins[kLanes];
    for (std::size_t k = 0; k < n; k += kLanes) {
        const std::size_t left = n - k;
        const M valid = left >= kLanes ? V::all() : V::first(static_cast<int>(left));
        const D d2 = V::load(found + k, valid, left >= kLanes);
        const D f = V::mul(V::sqrt(d2), inverse_dr);
        const D whole = V::floor(f);
        const D rest = V::sub(f, whole);
        const M edge = V::and_(V::or_(V::lt(rest, low), V::gt(rest, high)), valid);
        const M counts = V::and_(V::and_(valid, V::lt(whole, n_bins)), V::not_(edge));
        V::store_bins(bins, V::select(counts, whole, n_bins));
        for (int lane = 0; lane < kLanes; ++lane) histogram[bins[lane]] += weight;
        for (unsigned lanes = V::bits(edge); lanes != 0; lanes &= lanes - 1)
            count_square_exactly(job, found[k + static_cast<std::size_t>(__builtin_ctz(lanes))], histogram, weight);
    }
}

// kLanes B slots: their coordinates and, in the image modes, their images.
template <class V, Mode kMode>
struct BLanes {
    using D = typename V::D;
    using M = typename V::M;

    BLanes(const PairJob& job, std::size_t s, M valid, bool full)
        : x(V::load(job.x + s, valid, full)), y(V::load(job.y + s, valid, full)), z(V::load(job.z + s, valid, full)) {
        if constexpr (kMode != Mode::Round) {
            gx = V::load(job.image[0] + s, valid, full);
            gy = V::load(job.image[1] + s, valid, full);
            gz = V::load(job.image[2] + s, valid, full);
        }
    }

    D x, y, z, gx, gy, gz;
};

// An A atom in every lane.
template <class V>
struct ALanes {
    using D = typename V::D;

    explicit ALanes(const ImagedAtom& a)
        : x(V::set1(a.x)),
          y(V::set1(a.y)),
          z(V::set1(a.z)),
          kx(V::set1(a.k[0])),
          ky(V::set1(a.k[1])),
          kz(V::set1(a.k[2])) {}

    D x, y, z, kx, ky, kz;
};

// The squared separation of an A atom from kLanes B slots, and the lanes whose image rounding
// may differ from the formula's.
template <class V, Formula kFormula, Mode kMode, bool kLower>
class Separation {
public:
    using D = typename V::D;
    using M = typename V::M;

    explicit Separation(const PairJob& job) {
        for (int k = 0; k < 3; ++k) edge_[k] = V::set1(job.edge[k]), inverse_edge_[k] = V::set1(job.inverse_edge[k]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                cell_[r][c] = V::set1(job.cell[r][c]), inverse_[r][c] = V::set1(job.inverse[r][c]);
        near_half_ = V::set1(kFormula == Formula::Orthorhombic ? 0.5 - kNearTie : 0.5);
    }

    D squared(const ALanes<V>& a, const BLanes<V, kMode>& b, M& unsure) const {
        if constexpr (kFormula == Formula::Orthorhombic) {
            D dx = V::sub(a.x, b.x), dy = V::sub(a.y, b.y), dz = V::sub(a.z, b.z);
            if constexpr (kMode == Mode::Round) {
                const D tx = V::mul(dx, inverse_edge_[0]), ty = V::mul(dy, inverse_edge_[1]);
                const D tz = V::mul(dz, inverse_edge_[2]);
                const D nx = V::round(tx), ny = V::round(ty), nz = V::round(tz);
                const D off = V::max(V::max(V::abs(V::sub(tx, nx)), V::abs(V::sub(ty, ny))), V::abs(V::sub(tz, nz)));
                unsure = V::gt(off, near_half_);
                dx = V::sub(dx, V::mul(nx, edge_[0])), dy = V::sub(dy, V::mul(ny, edge_[1]));
                dz = V::sub(dz, V::mul(nz, edge_[2]));
            } else if constexpr (kMode == Mode::Image) {
                dx = V::sub(dx, V::mul(V::add(a.kx, b.gx), edge_[0]));
                dy = V::sub(dy, V::mul(V::add(a.ky, b.gy), edge_[1]));
                dz = V::sub(dz, V::mul(V::add(a.kz, b.gz), edge_[2]));
            } else {
                dx = V::sub(dx, b.gx), dy = V::sub(dy, b.gy), dz = V::sub(dz, b.gz);
            }
            return V::add(V::add(V::mul(dx, dx), V::mul(dy, dy)), V::mul(dz, dz));
        } else {
            const D dx = V::sub(b.x, a.x), dy = V::sub(b.y, a.y), dz = V::sub(b.z, a.z);
            const auto& i = inverse_;
            // Terms with a zero factor add nothing but the sign of a zero, which no square sees.
            D fx = V::add(V::add(V::mul(dx, i[0][0]), V::mul(dy, i[1][0])), V::mul(dz, i[2][0]));
            D fy, fz;
            if constexpr (kLower) {
                fy = V::add(V::mul(dy, i[1][1]), V::mul(dz, i[2][1]));
                fz = V::mul(dz, i[2][2]);
            } else {
                fy = V::add(V::add(V::mul(dx, i[0][1]), V::mul(dy, i[1][1])), V::mul(dz, i[2][1]));
                fz = V::add(V::add(V::mul(dx, i[0][2]), V::mul(dy, i[1][2])), V::mul(dz, i[2][2]));
            }
            if constexpr (kMode == Mode::Round) {
                fx = V::sub(fx, V::round(fx)), fy = V::sub(fy, V::round(fy)), fz = V::sub(fz, V::round(fz));
                // A tie, which the formula rounds away from zero.
                unsure = V::eq(V::max(V::max(V::abs(fx), V::abs(fy)), V::abs(fz)), near_half_);
            } else if constexpr (kMode == Mode::Image) {
                // The formula subtracts its rounded image -(k + g).
                fx = V::add(fx, V::add(a.kx, b.gx));
                fy = V::add(fy, V::add(a.ky, b.gy));
                fz = V::add(fz, V::add(a.kz, b.gz));
            } else {
                fx = V::add(fx, b.gx), fy = V::add(fy, b.gy), fz = V::add(fz, b.gz);
            }
            const auto& c = cell_;
            const D ex = V::add(V::add(V::mul(fx, c[0][0]), V::mul(fy, c[1][0])), V::mul(fz, c[2][0]));
            D ey, ez;
            if constexpr (kLower) {
                ey = V::add(V::mul(fy, c[1][1]), V::mul(fz, c[2][1]));
                ez = V::mul(fz, c[2][2]);
            } else {
                ey = V::add(V::add(V::mul(fx, c[0][1]), V::mul(fy, c[1][1])), V::mul(fz, c[2][1]));
                ez = V::add(V::add(V::mul(fx, c[0][2]), V::mul(fy, c[1][2])), V::mul(fz, c[2][2]));
            }
            return V::add(V::add(V::mul(ex, ex), V::mul(ey, ey)), V::mul(ez, ez));
        }
    }

private:
    D edge_[3], inverse_edge_[3];
    D cell_[3][3], inverse_[3][3];
    D near_half_;
};

// Measures up to two A atoms against B slots, gathering the squares that count for binning.
template <class V, Formula kFormula, Mode kMode, bool kLower, bool kSelf>
class Measure {
public:
    using D = typename V::D;
    using M = typename V::M;
    static constexpr int kLanes = V::kLanes;

    Measure(const PairJob& job, std::uint64_t* histogram, std::uint64_t weight)
        : job_(job),
          separation_(job),
          below_(V::set1(job.count_below)),
          zero_(V::set1(0.0)),
          histogram_(histogram),
          weight_(weight) {}

    // kAtoms atoms (1 or 2) against the slots of the ranges.
    template <int kAtoms>
    void ranges(const ImagedAtom* atoms, const Range* ranges, std::size_t n_ranges) {
        const ALanes<V> a0(atoms[0]), a1(atoms[kAtoms - 1]);
        for (std::size_t r = 0; r < n_ranges; ++r) {
            const std::size_t end = ranges[r].end;
            for (std::size_t s = ranges[r].begin; s < end; s += kLanes) {
                const bool full = end - s >= kLanes;
                const M valid = full ? V::all() : V::first(static_cast<int>(end - s));
                const BLanes<V, kMode> b(job_, s, valid, full);
                lanes(atoms[0], a0, b, s, valid);
                if constexpr (kAtoms == 2) lanes(atoms[1], a1, b, s, valid);
                if (n_found_ >= kBatch) flush();
            }
        }
    }

    // Bins what is still gathered.
    void flush() {
        bin_squares<V>(job_, found_, n_found_, histogram_, weight_);
        n_found_ = 0;
    }

private:
    void lanes(const ImagedAtom& atom, const ALanes<V>& a, const BLanes<V, kMode>& b, std::size_t s, M valid) {
        M unsure = V::none();
        const D d2 = separation_.squared(a, b, unsure);
        if constexpr (kSelf || kMode == Mode::Round) {
            // A separation of 0 may be an atom with itself, which only the exact formula tells.
            if constexpr (kSelf) unsure = V::or_(unsure, V::eq(d2, zero_));
            unsure = V::and_(unsure, valid);
            const M hit = V::and_(V::and_(V::lt(d2, below_), valid), V::not_(unsure));
            n_found_ += V::compress_store(found_ + n_found_, d2, hit);
            for (unsigned lanes = V::bits(unsure); lanes != 0; lanes &= lanes - 1)
                count_pair_exactly(job_, atom, s + static_cast<std::size_t>(__builtin_ctz(lanes)), histogram_, weight_);
        } else {
            n_found_ += V::compress_store(found_ + n_found_, d2, V::and_(V::lt(d2, below_), valid));
        }
    }

    const PairJob& job_;
    const Separation<V, kFormula, kMode, kLower> separation_;
    const D below_, zero_;
    std::uint64_t* histogram_;
    std::uint64_t weight_;
    double found_[kBatch + 2 * kLanes];
    std::size_t n_found_ = 0;
};

template <class V, Formula kFormula, Mode kMode, bool kLower, bool kSelf>
void count_ranges_with(const PairJob& job, const ImagedAtom* atoms, std::size_t n_atoms, const Range* own,
                       const Range* ranges, std::size_t n_ranges, std::uint64_t* histogram, std::uint64_t weight) {
    Measure<V, kFormula, kMode, kLower, kSelf> measure(job, histogram, weight);
    std::size_t k = 0;
    for (; k + 2 <= n_atoms; k += 2) measure.template ranges<2>(atoms + k, ranges, n_ranges);
    if (k < n_atoms) measure.template ranges<1>(atoms + k, ranges, n_ranges);
    if (own)
        for (k = 0; k < n_atoms; ++k) measure.template ranges<1>(atoms + k, own + k, 1);
    measure.flush();
}

template <class V, Formula kFormula, bool kLower, bool kSelf>
CountRanges count_ranges_in_mode(Mode mode) {
    switch (mode) {
        case Mode::Round: return &count_ranges_with<V, kFormula, Mode::Round, kLower, kSelf>;
        case Mode::Image: return &count_ranges_with<V, kFormula, Mode::Image, kLower, kSelf>;
        default: return &count_ranges_with<V, kFormula, Mode::ImageWrapped, kLower, kSelf>;
    }
}

template <class V, bool kSelf>
CountRanges count_ranges_for_formula(Shape shape) {
    if (shape.formula == Formula::Orthorhombic)
        return count_ranges_in_mode<V, Formula::Orthorhombic, false, kSelf>(shape.mode);
    return shape.lower ? count_ranges_in_mode<V, Formula::Fractional, true, kSelf>(shape.mode)
                       : count_ranges_in_mode<V, Formula::Fractional, false, kSelf>(shape.mode);
}

template <class V>
CountRanges count_ranges_for(Shape shape) {
    return shape.self ? count_ranges_for_formula<V, true>(shape) : count_ranges_for_formula<V, false>(shape);
}

}  // namespace
}  // namespace kuvo::rdf_kernel
