// The radial distribution function g(r) between two atom groups over the frames of a trajectory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/array.h"
#include "platform/result.h"
#include "platform/vec3.h"

namespace kuvo {

struct RdfResult {
    std::vector<double> r;  // bin centers, Angstrom
    std::vector<double> g;  // one value per bin

    bool operator==(const RdfResult&) const = default;
};

// More bins than anyone resolves; each worker holds one histogram of this many counters.
inline constexpr std::size_t kMaxRdfBins = std::size_t{1} << 22;

// g(r) over all frames: each ordered pair (i of A, j of B, i != j) closer than r_max in the minimum
// image counts once per frame; the counts are normalised by the ideal-gas count of each shell at
// the mean cell volume, with n_A x n_B pairs per frame (so one group of n atoms tends to (n-1)/n).
// The caller makes sure that `cells` has a cell for every frame and every index is below the
// atom count (a violation panics). Errors, kind Value, before any frame is histogrammed: more
// than kMaxRdfBins bins, and a frame's cell whose determinant is not finite or of magnitude below
// 1e-9. Ctrl-C stops it between frames (interrupted_error). tests/cpp/core/rdf_test.cpp pins the
// messages.
Result<RdfResult> calculate_rdf(const F64Array& positions, const F64Array& cells, std::span<const std::size_t> group_a,
                                std::span<const std::size_t> group_b, double r_max, std::size_t n_bins);

}  // namespace kuvo
