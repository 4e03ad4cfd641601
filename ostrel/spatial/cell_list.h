// A uniform grid over the atoms for the non-bonded neighbor search of one evaluation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ostrel/spatial/pbc_cell.h"
#include "platform/vec3.h"

namespace kuvo::ostrel {

// Non-periodic cells are gridded over the bounding box of the positions. Periodic cells are
// gridded in fractional coordinates, with as many grid cells along each lattice vector as whole
// cutoffs fit between the cell's opposite faces: two atoms closer than the cutoff, by any image,
// then always sit in the same or adjacent grid cells, however tilted the cell. For a box with
// orthogonal axes this is the plain Cartesian grid.
//
// Grid counts are capped (kMaxCells in all) by merging cells: larger cells give the same pairs,
// so a tiny cutoff or a huge extent costs time, never the machine's memory.
class CellList {
public:
    static constexpr std::size_t kMaxCells = std::size_t{1} << 20;

    // `cutoff` in Angstrom. A None cell needs at least one position.
    static CellList build(std::span<const Vec3> positions, const PbcCell& cell, double cutoff);

    // The distinct grid cells (at most 27) whose atoms are the candidates around `position`: the
    // cells at offsets -1, 0 and +1 along each axis from the position's own, each offset folded
    // once into range and dropped when still outside.
    struct CellSet {
        std::array<std::size_t, 27> cells{};
        std::size_t size = 0;
        const std::size_t* begin() const { return cells.data(); }
        const std::size_t* end() const { return cells.data() + size; }
    };
    CellSet candidate_cells(const Vec3& position) const;

    // Scratch for asking neighbors_above atom by atom in ascending index order. It remembers the
    // candidates merged for recently visited grid cells (one slot per cell, by cell index modulo
    // kSlots), so that later atoms of those cells take a suffix instead of merging 27 cells again.
    // It holds about kBudget indices at most; past that it lets go of all but the newest slot.
    class AboveCache {
    public:
        static constexpr std::size_t kSlots = 64;
        static constexpr std::size_t kBudget = std::size_t{1} << 17;

    private:
        friend class CellList;
        struct Slot {
            std::uint64_t list_id = 0;  // the CellList that filled it; 0 for none
            std::array<long long, 3> center{};
            std::size_t above = 0;  // the candidates are those above this atom
            std::vector<std::size_t> candidates;
        };
        std::vector<Slot> slots_;
        std::size_t held_ = 0;  // candidates held over all slots
    };
    // The atoms of candidate_cells(position) above index `atom`, ascending and without repeats:
    // what a loop visiting each pair once from its lower index needs. They include atoms beyond
    // the cutoff, so callers test the distance. Valid until the next call with `cache`; any order
    // of calls gives the right answer, ascending atoms in the same grid cell are the cheap case.
    std::span<const std::size_t> neighbors_above(const Vec3& position, std::size_t atom, AboveCache& cache) const;

    // The atoms of grid cell (ix, iy, iz), at index (ix * ny + iy) * nz + iz, in index order.
    std::span<const std::size_t> cell(std::size_t index) const;
    std::size_t cell_count() const { return nx * ny * nz; }
    // Every atom, grid cell after grid cell: cell k's atoms are by_cell()[cell_offset(k) ..
    // cell_offset(k + 1)), which is cell(k).
    std::span<const std::size_t> by_cell() const { return atoms_; }
    std::size_t cell_offset(std::size_t index) const { return start_[index]; }
    std::span<const std::size_t> cell_offsets() const { return start_; }

    std::size_t nx = 1, ny = 1, nz = 1;
    Vec3 origin;  // lower corner of the gridded box (zero for periodic cells)
    // Grid-cell edge per axis in Angstrom; for periodic cells the spacing between the grid's
    // planes along each lattice direction.
    Vec3 edge;

private:
    std::array<long long, 3> coordinates(const Vec3& position) const;
    std::array<long long, 3> center(const Vec3& position) const;
    CellSet cells_around(const std::array<long long, 3>& around) const;
    void collect(const std::array<long long, 3>& around, std::size_t above, std::vector<std::size_t>& out) const;

    std::uint64_t id_ = 0;  // distinct for every built list, so that an AboveCache never outlives its list
    bool periodic_ = false;
    Mat3 inverse_{};
    std::vector<std::size_t> start_;  // cell k holds atoms_[start_[k] .. start_[k + 1])
    std::vector<std::size_t> atoms_;
};

}  // namespace kuvo::ostrel
