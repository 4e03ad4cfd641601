#include "vantgeo/occupied_cell_grid.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/numbers.h"

namespace kuvo::vantgeo {

namespace {

bool is_finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

OccupiedCellGrid::OccupiedCellGrid(std::span<const Vec3> positions, double edge) {
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    for (const auto& p : positions) {
        if (!is_finite(p)) continue;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    }
    // Capping a cell index keeps index +- 1 from overflowing. The cap is monotone and moves two
    // indices no further apart, so atoms in adjacent cells stay in adjacent (or the same) cells;
    // atoms beyond it share cells and are only tested, never missed.
    constexpr std::int64_t kMaxIndex = std::int64_t{1} << 62;
    const auto index = [&](double coordinate, double min) {
        return std::min(saturating_cast<std::int64_t>((coordinate - min) / edge), kMaxIndex);
    };
    std::vector<std::pair<CellIndex, std::size_t>> keyed;
    keyed.reserve(positions.size());
    for (std::size_t a = 0; a < positions.size(); ++a) {
        const Vec3& p = positions[a];
        if (!is_finite(p)) continue;
        keyed.push_back({{index(p.x, lo.x), index(p.y, lo.y), index(p.z, lo.z)}, a});
    }
    std::sort(keyed.begin(), keyed.end());

    atoms_.reserve(keyed.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        if (k == 0 || keyed[k].first != keyed[k - 1].first) {
            cells_.push_back(keyed[k].first);
            starts_.push_back(k);
        }
        atoms_.push_back(keyed[k].second);
    }
    starts_.push_back(keyed.size());
}

}  // namespace kuvo::vantgeo
