// Candidate close pairs from a uniform grid of cubic cells. Only occupied cells are stored, so
// memory grows with the number of atoms whatever the spread of the coordinates: one atom a
// million Angstrom away adds one cell, not a grid spanning the gap.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/vec3.h"

namespace kuvo::vantgeo {

class OccupiedCellGrid {
public:
    // Cells are `edge` Angstrom wide and counted per axis from the smallest coordinate of the
    // finite atoms: cell = integer part of (coordinate - min) / edge. Atoms with a non-finite
    // coordinate are left out; no distance to them is below any cutoff.
    OccupiedCellGrid(std::span<const Vec3> positions, double edge);

    std::size_t cell_count() const { return cells_.size(); }

    // Calls visit(a, b) with a < b once for every pair of atoms in the same or in adjacent cells
    // (indices differing by at most 1 on each axis), so every pair closer than `edge` is visited.
    // Order: cells ascending by (x, y, z), then neighbor cells by offset (dx, dy, dz) ascending,
    // then atoms ascending within each cell.
    template <class Visit>
    void for_each_pair(Visit&& visit) const;

private:
    struct CellIndex {
        std::int64_t x = 0, y = 0, z = 0;
        auto operator<=>(const CellIndex&) const = default;
    };

    std::vector<CellIndex> cells_;     // occupied cells, ascending
    std::vector<std::size_t> starts_;  // cells_.size() + 1 offsets into atoms_
    std::vector<std::size_t> atoms_;   // grouped by cell, ascending within a cell
};

template <class Visit>
void OccupiedCellGrid::for_each_pair(Visit&& visit) const {
    // Shifting every key by the same offset keeps their order, so for each of the nine column
    // offsets (dx, dy) the first candidate cell only moves forward as the home cell does: nine
    // cursors replace a search per cell.
    std::size_t cursor[9] = {};
    for (std::size_t c = 0; c < cells_.size(); ++c) {
        const CellIndex& home = cells_[c];
        std::size_t column = 0;
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy, ++column) {
                // The three cells (dx, dy, -1..1) are consecutive in the sorted list when present.
                const CellIndex low{home.x + dx, home.y + dy, home.z - 1};
                std::size_t& first = cursor[column];
                while (first < cells_.size() && cells_[first] < low) ++first;
                for (std::size_t other = first; other < cells_.size() && cells_[other].x == low.x &&
                                                cells_[other].y == low.y && cells_[other].z <= home.z + 1;
                     ++other) {
                    for (std::size_t p = starts_[c]; p < starts_[c + 1]; ++p) {
                        for (std::size_t q = starts_[other]; q < starts_[other + 1]; ++q) {
                            if (atoms_[p] < atoms_[q]) visit(atoms_[p], atoms_[q]);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace kuvo::vantgeo
