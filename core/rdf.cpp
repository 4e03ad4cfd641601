#include "core/rdf.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <tbb/enumerable_thread_specific.h>

#include "core/builder/system.h"
#include "core/rdf_frame.h"
#include "core/rdf_internal.h"
#include "core/trajectory.h"
#include "platform/interrupt.h"
#include "platform/pool.h"

namespace kuvo {
namespace {

// 4 pi / 3, the volume of the unit sphere.
constexpr double kSphereFactor = 4.1887902047863905;

// Frame stores for the workers, one to each frame while it is built and counted.
class StorePool {
public:
    std::unique_ptr<FrameStore> take() {
        const std::lock_guard lock(mutex_);
        if (free_.empty()) return std::make_unique<FrameStore>();
        std::unique_ptr<FrameStore> store = std::move(free_.back());
        free_.pop_back();
        return store;
    }
    void give(std::unique_ptr<FrameStore> store) {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(store));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<FrameStore>> free_;
};

using Histograms = tbb::enumerable_thread_specific<std::vector<std::uint64_t>>;

// Shares the A atoms of one frame out over the pool; each worker adds into its own histogram.
void count_frame(const RdfContext& context, std::size_t f, Histograms& histograms, PlanCache* plans,
                 StorePool& stores) {
    std::unique_ptr<FrameStore> store = stores.take();
    {
        const double* positions = context.positions.data() + f * context.positions.dim(1) * 3;
        const FramePairs pairs(*store, positions, frame_cell(context.cells, f), context.group_a, context.group_b,
                               context.r_max, context.dr, context.n_bins, true, plans);
        pool::parallel_for(context.group_a.size(),
                           [&](std::size_t begin, std::size_t end) { pairs.count(begin, end, histograms.local()); });
    }
    stores.give(std::move(store));
}

// A worker's histogram: n_bins counters and one for lanes that count nowhere.
Histograms worker_histograms(std::size_t n_bins) {
    return Histograms([n_bins] { return std::vector<std::uint64_t>(n_bins + 1, 0); });
}

// Integer counts: the order in which the workers' histograms are added cannot change the sum.
std::vector<std::uint64_t> combine(Histograms& histograms, std::size_t n_bins) {
    std::vector<std::uint64_t> total(n_bins, 0);
    for (const auto& h : histograms)
        for (std::size_t b = 0; b < n_bins; ++b) total[b] += h[b];
    return total;
}

// Adds every pair of one frame, on this thread, to a histogram of the caller's.
void add_counts(const FramePairs& pairs, std::size_t n_a, std::span<std::uint64_t> histogram) {
    std::vector<std::uint64_t> counts(histogram.size() + 1, 0);
    pairs.count(0, n_a, counts);
    for (std::size_t b = 0; b < histogram.size(); ++b) histogram[b] += counts[b];
}

void check_preconditions(const F64Array& positions, const F64Array& cells, std::span<const std::size_t> group_a,
                         std::span<const std::size_t> group_b) {
    if (positions.ndim() != 3 || positions.dim(2) != 3) panic("RDF positions are not frames x atoms x 3");
    if (cells.ndim() != 3 || cells.dim(1) != 3 || cells.dim(2) != 3 || cells.dim(0) < positions.dim(0))
        panic("RDF cells are not frames x 3 x 3 for every frame");
    const std::size_t n_atoms = positions.dim(1);
    for (const auto group : {group_a, group_b})
        for (const std::size_t i : group)
            if (i >= n_atoms) panic(fmt::format("RDF atom index {} not below the atom count {}", i, n_atoms));
}

}  // namespace

bool rdf_uses_cell_list(const Mat3& cell, double r_max) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r != c && !(std::abs(cell[r][c]) < 1e-6)) return false;
    return r_max > 0 && r_max <= std::min({cell[0].x, cell[1].y, cell[2].z});
}

void rdf_frame_histogram_direct(std::span<std::uint64_t> histogram, const double* frame_positions, const Mat3& cell,
                                std::span<const std::size_t> group_a, std::span<const std::size_t> group_b,
                                double r_max, double dr) {
    FrameStore store;
    const FramePairs pairs(store, frame_positions, cell, group_a, group_b, r_max, dr, histogram.size(), false, nullptr);
    add_counts(pairs, group_a.size(), histogram);
}

void rdf_frame_histogram_cells(std::span<std::uint64_t> histogram, const double* frame_positions, const Mat3& cell,
                               std::span<const std::size_t> group_a, std::span<const std::size_t> group_b, double r_max,
                               double dr) {
    FrameStore store;
    const FramePairs pairs(store, frame_positions, cell, group_a, group_b, r_max, dr, histogram.size(), true, nullptr);
    add_counts(pairs, group_a.size(), histogram);
}

std::vector<std::uint64_t> rdf_frame_histogram(const RdfContext& context, std::size_t f) {
    Histograms histograms = worker_histograms(context.n_bins);
    StorePool stores;
    count_frame(context, f, histograms, nullptr, stores);
    return combine(histograms, context.n_bins);
}

std::vector<std::uint64_t> sum_rdf_histograms(const RdfContext& context) {
    Histograms histograms = worker_histograms(context.n_bins);
    PlanCache plans;
    StorePool stores;
    // Frames run in parallel and each frame's A atoms again, so that a single frame also uses
    // every worker; a worker waiting on one frame's shares picks up other frames meanwhile.
    pool::parallel_for(context.positions.dim(0), [&](std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end && !interrupted(); ++f) count_frame(context, f, histograms, &plans, stores);
    });
    return combine(histograms, context.n_bins);
}

Result<RdfResult> calculate_rdf(const F64Array& positions, const F64Array& cells, std::span<const std::size_t> group_a,
                                std::span<const std::size_t> group_b, double r_max, std::size_t n_bins) {
    check_preconditions(positions, cells, group_a, group_b);
    if (n_bins > kMaxRdfBins)
        return Error(ErrorKind::Value, fmt::format("Too many RDF bins: {} (at most {})", n_bins, kMaxRdfBins));
    const std::size_t n_frames = positions.dim(0);
    double volume_sum = 0.0;
    for (std::size_t f = 0; f < n_frames; ++f) {
        const Mat3 cell = frame_cell(cells, f);
        if (auto ok = check_cell_invertible(cell); !ok) return ok.error();
        volume_sum += std::abs(determinant(cell));
    }

    RdfResult result;
    if (n_bins == 0) return result;
    const double dr = r_max / static_cast<double>(n_bins);
    const RdfContext context{positions, cells, group_a, group_b, r_max, n_bins, dr};
    const std::vector<std::uint64_t> counts = sum_rdf_histograms(context);
    if (interrupt_seen()) return interrupted_error();

    const double volume = volume_sum / static_cast<double>(n_frames);  // NaN without frames: g stays 0
    const double n_a = static_cast<double>(group_a.size()), n_b = static_cast<double>(group_b.size());
    result.r.resize(n_bins);
    result.g.resize(n_bins);
    for (std::size_t i = 0; i < n_bins; ++i) {
        const double r_lo = static_cast<double>(i) * dr, r_hi = static_cast<double>(i + 1) * dr;
        const double shell = (r_hi * r_hi * r_hi - r_lo * r_lo * r_lo) * kSphereFactor;
        const double ideal = shell * (n_b / volume) * n_a * static_cast<double>(n_frames);
        result.g[i] = ideal > 0 ? static_cast<double>(counts[i]) / ideal : 0.0;
        result.r[i] = r_lo + 0.5 * dr;
    }
    return result;
}

}  // namespace kuvo
