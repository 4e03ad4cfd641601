// Mean squared displacement of selected atoms over a trajectory, for every time lag.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/array.h"
#include "platform/result.h"

namespace kuvo {

// One entry per lag 0, 1, ..., in lag order. Displacements in Angstrom squared; `time` is the lag
// times the time per frame.
struct MsdResult {
    std::vector<double> time;
    std::vector<double> total;  // x + y + z, added in that order
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;

    bool operator==(const MsdResult&) const = default;
};

struct MsdRecord {
    double time = 0.0, x = 0.0, y = 0.0, z = 0.0;
    bool operator==(const MsdRecord&) const = default;
};

// The unwrapped coordinates of the selection: `frames` rows of 3 x `atoms` numbers (x, y, z of each
// selected atom in selection order), and the time per frame.
struct MsdContext {
    std::span<const double> unwrapped;
    std::size_t frames = 0;
    std::size_t atoms = 0;
    double dt = 0.0;
};

// Averages the squared displacement over every time origin and atom. Each axis sum runs over the
// origins in order and, within one origin, over the atoms in order, so a lag's record has the same
// bits however the lags are spread over workers. Lag 0, and an empty selection, give zeros.
MsdRecord msd_at_lag(const MsdContext& context, std::size_t lag);
// Writes the records of lags first_lag, first_lag + 1, ... into `out`, one slot per lag; equal to
// msd_at_lag for each, computed together so that neighboring lags share the rows they read.
void collect_msd_lags(const MsdContext& context, std::size_t first_lag, std::span<MsdRecord> out);

// The selection's paths made continuous across the periodic boundaries, as `frames` x 3n numbers.
// Frame t is unwrapped against frame t - 1 in the fractional coordinates of frame t - 1's cell: a
// component farther than half a cell vector from the previous position moves by as many whole cell
// vectors as bring it within half (exactly half does not move). For a diagonal cell this is the
// same as comparing each axis with half the box length. Fails (kind Value, as
// check_cell_invertible) when the cell of any frame but the last cannot be inverted.
// Requires `cells` to hold a cell for every frame but the last and every index to be below the
// atom count; a violation is a caller bug and panics.
Result<std::vector<double>> unwrap_selection(const F64Array& positions, const F64Array& cells,
                                             std::span<const std::size_t> selection);

// The MSD of `selection` (repeats count as often as they occur) for lags 0 to `max_lag`; 0, or a
// value beyond the last frame, means every lag. The lags are computed on the worker pool with the
// same result for any worker count. Fails, kind Value, for an empty trajectory, for a cell as
// unwrap_selection does, and when the unwrapped coordinates cannot fit in the memory bound;
// tests/cpp/core/msd_test.cpp pins the messages.
// Ctrl-C stops it between frames of the unwrapping and between blocks of lags (interrupted_error).
Result<MsdResult> calculate_msd(const F64Array& positions, const F64Array& cells,
                                std::span<const std::size_t> selection, std::size_t max_lag, double dt);

}  // namespace kuvo
