// What the g(r) computation is made of, for the RDF's own files and its tests; every other
// caller goes through calculate_rdf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/rdf.h"
#include "platform/array.h"
#include "platform/vec3.h"

namespace kuvo {

// Above this many cells a frame's cell list is made coarser (cells may be larger than r_max).
inline constexpr std::size_t kMaxRdfCells = std::size_t{1} << 21;

// What every frame's histogram reads: positions (frames x atoms x 3) and cells (frames x 3 x 3,
// rows are lattice vectors) in Angstrom, the groups (indices below the atom count, repeats
// counted as often as they occur), the largest distance and the bin width.
struct RdfContext {
    const F64Array& positions;
    const F64Array& cells;
    std::span<const std::size_t> group_a;
    std::span<const std::size_t> group_b;
    double r_max = 0.0;
    std::size_t n_bins = 0;
    double dr = 0.0;
};

// True when a frame with this cell is binned with a cell list: r_max > 0, every off-diagonal entry
// below 1e-6 in magnitude, and r_max not above the shortest diagonal edge.
bool rdf_uses_cell_list(const Mat3& cell, double r_max);

// The histogram of frame f, by the path rdf_uses_cell_list chooses; the A atoms are shared out
// over the worker pool.
std::vector<std::uint64_t> rdf_frame_histogram(const RdfContext& context, std::size_t f);

// Adds the counts of one frame by all pairs through the inverse cell, each pair at its shortest
// image (searched for where rounding the fractional difference can miss it); `frame_positions` holds
// atoms x 3 numbers.
void rdf_frame_histogram_direct(std::span<std::uint64_t> histogram, const double* frame_positions, const Mat3& cell,
                                std::span<const std::size_t> group_a, std::span<const std::size_t> group_b,
                                double r_max, double dr);

// Adds the counts of one frame by a cell list; the cell must pass rdf_uses_cell_list. Falls back to
// the direct path when an edge holds no whole cell.
void rdf_frame_histogram_cells(std::span<std::uint64_t> histogram, const double* frame_positions, const Mat3& cell,
                               std::span<const std::size_t> group_a, std::span<const std::size_t> group_b, double r_max,
                               double dr);

// The element-wise sum of every frame's histogram, frames and A atoms on the worker pool. Ctrl-C
// stops it between frames, with a partial sum (interrupt_seen() then says so).
std::vector<std::uint64_t> sum_rdf_histograms(const RdfContext& context);

}  // namespace kuvo
