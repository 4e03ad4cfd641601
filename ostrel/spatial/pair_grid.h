// The grid behind the non-bonded pair loop of large periodic systems: cells half a cutoff across,
// atoms stored cell after cell, and neighboring cells reached through fixed image shifts instead of
// a minimum image per candidate.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "ostrel/spatial/pbc_cell.h"
#include "platform/vec3.h"

namespace kuvo::ostrel {

// A periodic cell is gridded in fractional coordinates, with as many grid cells along each lattice
// vector as half cutoffs fit between the cell's opposite faces. Two atoms closer than the cutoff
// then sit at most two grid cells apart along each axis, however tilted the cell.
//
// The grid serves only cells whose faces are all at least two cutoffs apart (four grid cells or
// more per axis). There, a pair within the cutoff has exactly one image within it, and that image
// is the minimum image: shifting a neighboring cell's atoms by the lattice vectors its folding
// crossed yields the same pairs, and the same displacements up to rounding, as a minimum image
// per candidate. Smaller or non-periodic cells go through CellList.
class PairGrid {
public:
    static constexpr std::size_t kMaxCells = std::size_t{1} << 20;

    static bool serves(const PbcCell& cell, double cutoff);
    // Requires serves(cell, cutoff).
    static PairGrid build(std::span<const Vec3> positions, const PbcCell& cell, double cutoff);

    // A run of slots whose atoms, moved by `shift`, face the atoms of one grid cell. `self` marks
    // the run that starts with that grid cell itself, whose partners of slot s start at s + 1.
    struct Run {
        std::size_t first = 0, last = 0;
        Vec3 shift;
        bool self = false;
    };
    // Each pair of atoms closer than the cutoff is met exactly once: from the grid cell of one of
    // them, in one of the runs of that cell (half of the 5 x 5 x 5 cells around it, folded, in at
    // most 38 runs). Returns the number of runs written.
    std::size_t runs(std::size_t x, std::size_t y, std::size_t z, std::array<Run, 38>& out) const;

    std::array<std::size_t, 3> counts{};
    // Slot s holds atom atom[s] at position[s], its image inside the cell. Grid cell (x, y, z),
    // at index (x * ny + y) * nz + z, holds slots start[index] .. start[index + 1], in atom order.
    std::vector<std::size_t> atom;
    std::vector<Vec3> position;
    std::vector<std::size_t> start;

    std::size_t cell_index(std::size_t x, std::size_t y, std::size_t z) const {
        return (x * counts[1] + y) * counts[2] + z;
    }

private:
    Mat3 lattice_{};
};

}  // namespace kuvo::ostrel
