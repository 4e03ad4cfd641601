#include "core/msd.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "core/builder/system.h"
#include "core/trajectory.h"
#include "platform/interrupt.h"
#include "platform/memory.h"
#include "platform/pool.h"
#include "platform/vec3.h"

namespace kuvo {
namespace {

// Lags computed together: each origin's row is read once for all of them, and the rows of the
// next origin are mostly the ones just read. Atoms go in chunks small enough that the block's rows
// of one chunk stay in the first-level cache.
constexpr std::size_t kLagBlock = 8;
constexpr std::size_t kAtomChunk = 128;

struct AxisSums {
    double x = 0.0, y = 0.0, z = 0.0;
};

// Adds the squared differences of atoms [begin, end) between `base` and each of the P lagged rows.
// Every sum is its own chain in atom order; the P lags only interleave independent chains.
template <std::size_t P>
void add_squares(const double* base, const double* const* lagged, std::size_t begin, std::size_t end, AxisSums* sums) {
    double sx[P], sy[P], sz[P];
    for (std::size_t p = 0; p < P; ++p) sx[p] = sums[p].x, sy[p] = sums[p].y, sz[p] = sums[p].z;
    for (std::size_t j = 3 * begin; j < 3 * end; j += 3) {
        const double bx = base[j], by = base[j + 1], bz = base[j + 2];
        for (std::size_t p = 0; p < P; ++p) {
            const double dx = lagged[p][j] - bx, dy = lagged[p][j + 1] - by, dz = lagged[p][j + 2] - bz;
            sx[p] += dx * dx;
            sy[p] += dy * dy;
            sz[p] += dz * dz;
        }
    }
    for (std::size_t p = 0; p < P; ++p) sums[p] = {sx[p], sy[p], sz[p]};
}

void add_squares_group(const double* base, const double* const* lagged, std::size_t count, std::size_t begin,
                       std::size_t end, AxisSums* sums) {
    std::size_t p = 0;
    for (; p + 4 <= count; p += 4) add_squares<4>(base, lagged + p, begin, end, sums + p);
    switch (count - p) {
        case 3: add_squares<3>(base, lagged + p, begin, end, sums + p); break;
        case 2: add_squares<2>(base, lagged + p, begin, end, sums + p); break;
        case 1: add_squares<1>(base, lagged + p, begin, end, sums + p); break;
        default: break;
    }
}

// The sums of lags first_lag .. first_lag + count - 1 (count <= kLagBlock, all lags >= 1 and below
// the frame count). Per lag the additions run origin by origin and atom by atom, as one lag alone
// would make them.
void sum_lag_block(const MsdContext& context, std::size_t first_lag, std::size_t count, AxisSums* sums) {
    const std::size_t width = 3 * context.atoms;
    const double* u = context.unwrapped.data();
    const std::size_t shared_origins = context.frames - (first_lag + count - 1);
    std::array<const double*, kLagBlock> lagged{};
    for (std::size_t i = 0; i < shared_origins; ++i) {
        const double* base = u + i * width;
        for (std::size_t p = 0; p < count; ++p) lagged[p] = u + (i + first_lag + p) * width;
        for (std::size_t begin = 0; begin < context.atoms; begin += kAtomChunk)
            add_squares_group(base, lagged.data(), count, begin, std::min(begin + kAtomChunk, context.atoms), sums);
    }
    // The shorter lags of the block have origins beyond the shared ones; they come last, in order.
    for (std::size_t p = 0; p + 1 < count; ++p) {
        const std::size_t lag = first_lag + p;
        for (std::size_t i = shared_origins; i < context.frames - lag; ++i) {
            const double* row = u + (i + lag) * width;
            add_squares<1>(u + i * width, &row, 0, context.atoms, sums + p);
        }
    }
}

MsdRecord lag_record(const MsdContext& context, std::size_t lag, const AxisSums& sums) {
    const double time = static_cast<double>(lag) * context.dt;
    const std::size_t count = context.atoms * (context.frames - lag);
    if (lag == 0 || count == 0) return {time, 0.0, 0.0, 0.0};
    const double w = 1.0 / static_cast<double>(count);
    return {time, sums.x * w, sums.y * w, sums.z * w};
}

void check_context(const MsdContext& context, std::size_t first_lag, std::size_t count) {
    if (context.unwrapped.size() != context.frames * 3 * context.atoms)
        panic("MSD context of " + std::to_string(context.unwrapped.size()) + " numbers for " +
              std::to_string(context.frames) + " frames of " + std::to_string(context.atoms) + " atoms");
    if (count > 0 && first_lag + count > context.frames)
        panic("MSD lag " + std::to_string(first_lag + count - 1) + " of " + std::to_string(context.frames) + " frames");
}

// The whole-cell count m that brings d - m * length within [-length / 2, length / 2], and 0 when d
// is within already. Closed form, so that a huge step costs no more than a small one; the estimate
// is corrected by one where rounding put it off the boundary. A non-finite d or estimate moves
// nothing.
double shift_count(double d, double length) {
    const double half = length / 2;
    if (d > half) {
        double m = std::ceil(d / length - 0.5);
        if (!std::isfinite(m)) return 0.0;
        if (d - m * length > half) m += 1;
        if (m > 1 && d - (m - 1) * length <= half) m -= 1;
        return m;
    }
    if (d < -half) {
        double m = std::ceil(-d / length - 0.5);
        if (!std::isfinite(m)) return 0.0;
        if (d + m * length < -half) m += 1;
        if (m > 1 && d + (m - 1) * length >= -half) m -= 1;
        return -m;
    }
    return 0.0;
}

bool is_diagonal(const Mat3& cell) {
    return cell[0][1] == 0.0 && cell[0][2] == 0.0 && cell[1][0] == 0.0 && cell[1][2] == 0.0 && cell[2][0] == 0.0 &&
           cell[2][1] == 0.0;
}

}  // namespace

MsdRecord msd_at_lag(const MsdContext& context, std::size_t lag) {
    check_context(context, lag, 1);
    AxisSums sums;
    if (lag > 0) sum_lag_block(context, lag, 1, &sums);
    return lag_record(context, lag, sums);
}

void collect_msd_lags(const MsdContext& context, std::size_t first_lag, std::span<MsdRecord> out) {
    check_context(context, first_lag, out.size());
    std::size_t slot = 0;
    if (first_lag == 0 && !out.empty()) out[slot++] = lag_record(context, 0, {});
    while (slot < out.size()) {
        const std::size_t lag = first_lag + slot, count = std::min(kLagBlock, out.size() - slot);
        std::array<AxisSums, kLagBlock> sums{};
        if (context.atoms > 0) sum_lag_block(context, lag, count, sums.data());
        for (std::size_t p = 0; p < count; ++p) out[slot + p] = lag_record(context, lag + p, sums[p]);
        slot += count;
    }
}

Result<std::vector<double>> unwrap_selection(const F64Array& positions, const F64Array& cells,
                                             std::span<const std::size_t> selection) {
    const std::size_t frames = positions.ndim() == 0 ? 0 : positions.dim(0);
    if (frames == 0) return std::vector<double>{};
    if (positions.ndim() != 3 || positions.dim(2) != 3) panic("MSD positions are not frames x atoms x 3");
    if (frames > 1 && (cells.ndim() != 3 || cells.dim(0) < frames - 1 || cells.dim(1) != 3 || cells.dim(2) != 3))
        panic("MSD needs a 3 x 3 cell for every frame but the last");
    const std::size_t atoms = positions.dim(1), n = selection.size();
    for (const std::size_t index : selection)
        if (index >= atoms)
            panic("MSD selection index " + std::to_string(index) + " of " + std::to_string(atoms) + " atoms");

    std::size_t numbers = 0;
    if (__builtin_mul_overflow(frames, 3 * static_cast<std::uint64_t>(n), &numbers) ||
        !bytes_within_memory(numbers, sizeof(double)))
        return Error(ErrorKind::Value,
                     fmt::format("Not enough memory for the MSD of {} atoms over {} frames", n, frames));
    for (std::size_t t = 0; t + 1 < frames; ++t)
        if (auto ok = check_cell_invertible(frame_cell(cells, t)); !ok) return ok.error();

    std::vector<double> u(numbers);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t c = 0; c < 3; ++c) u[3 * k + c] = positions(0, selection[k], c);
    for (std::size_t t = 1; t < frames; ++t) {
        if (interrupted()) return interrupted_error();
        const Mat3 cell = frame_cell(cells, t - 1);
        const double* previous = u.data() + (t - 1) * 3 * n;
        double* row = u.data() + t * 3 * n;
        if (is_diagonal(cell)) {
            // Shifting by multiples of the absolute length keeps a mirrored axis on the same lattice.
            const Vec3 lengths{std::abs(cell[0][0]), std::abs(cell[1][1]), std::abs(cell[2][2])};
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t c = 0; c < 3; ++c) {
                    const double x = positions(t, selection[k], c);
                    const double m = shift_count(x - previous[3 * k + c], lengths[c]);
                    row[3 * k + c] = m == 0.0 ? x : x - m * lengths[c];
                }
            continue;
        }
        const Mat3 inv = inverse(cell);
        for (std::size_t k = 0; k < n; ++k) {
            const Vec3 x{positions(t, selection[k], 0), positions(t, selection[k], 1), positions(t, selection[k], 2)};
            const Vec3 f = (x - Vec3{previous[3 * k], previous[3 * k + 1], previous[3 * k + 2]}) * inv;
            const Vec3 m{shift_count(f.x, 1.0), shift_count(f.y, 1.0), shift_count(f.z, 1.0)};
            const Vec3 unwrapped = m == Vec3{} ? x : x - m * cell;
            row[3 * k] = unwrapped.x, row[3 * k + 1] = unwrapped.y, row[3 * k + 2] = unwrapped.z;
        }
    }
    return u;
}

Result<MsdResult> calculate_msd(const F64Array& positions, const F64Array& cells,
                                std::span<const std::size_t> selection, std::size_t max_lag, double dt) {
    const std::size_t frames = positions.ndim() == 0 ? 0 : positions.dim(0);
    if (frames == 0) return Error(ErrorKind::Value, "Trajectory has no frames");
    auto unwrapped = unwrap_selection(positions, cells, selection);
    if (!unwrapped) return unwrapped.error();
    const MsdContext context{*unwrapped, frames, selection.size(), dt};

    const std::size_t last_lag = max_lag == 0 || max_lag > frames - 1 ? frames - 1 : max_lag;
    std::vector<MsdRecord> records(last_lag + 1);
    const std::size_t blocks = (last_lag + kLagBlock - 1) / kLagBlock;
    records[0] = msd_at_lag(context, 0);
    // Block by block, so that Ctrl-C is looked for at least once per block of lags.
    pool::parallel_for(blocks, [&](std::size_t begin, std::size_t end) {
        for (std::size_t block = begin; block < end && !interrupted(); ++block) {
            const std::size_t first = 1 + block * kLagBlock, stop = std::min(first + kLagBlock, last_lag + 1);
            collect_msd_lags(context, first, std::span(records).subspan(first, stop - first));
        }
    });
    if (interrupt_seen()) return interrupted_error();

    MsdResult result;
    for (auto* list : {&result.time, &result.total, &result.x, &result.y, &result.z}) list->reserve(records.size());
    for (const MsdRecord& r : records) {
        result.time.push_back(r.time);
        result.x.push_back(r.x);
        result.y.push_back(r.y);
        result.z.push_back(r.z);
        result.total.push_back(r.x + r.y + r.z);
    }
    return result;
}

}  // namespace kuvo
