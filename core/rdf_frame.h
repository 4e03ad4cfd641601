// One frame's pairs for the g(r) histogram: which B atoms each A atom is measured against, at which
// image, and by which variant of the pair kernel. Private to the RDF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/rdf_grid.h"
#include "core/rdf_kernel.h"
#include "platform/vec3.h"

namespace kuvo {

// The lattice vectors that bound the Voronoi cell of the origin, for finding the shortest image
// where rounding the fractional difference can miss it.
class ImageSearch {
public:
    explicit ImageSearch(const Mat3& cell);
    Vec3 shortest(Vec3 x) const;

private:
    Vec3 vectors_[7];
    double squares_[7] = {};
};

// The memory one frame's pairs live in, kept for the next frame so that a worker going through
// frames allocates only while the frames grow.
struct FrameStore {
    std::vector<std::array<double, 3>> whole_a, rest_a, whole_b, rest_b;  // fractional coordinates
    std::vector<RdfGrid::Place> place_a, place_b;
    std::vector<std::size_t> cell_a, order_a, order_b;
    std::vector<double> sorted[3];  // B atoms in cell order
    std::vector<std::size_t> sorted_index;
    std::vector<std::array<double, 3>> sorted_whole;
    std::vector<double> bx, by, bz, image[3];  // B slots
    std::vector<std::size_t> b_index;
    std::vector<rdf_kernel::ImagedAtom> a;  // A atoms in cell order
    std::vector<RdfGrid::Place> a_place;
    std::vector<std::size_t> a_slot;  // when one list is measured against itself: its own slot
    std::vector<bool> seen;
};

// Everything one frame's pairs need, built once per frame and then read by every share of A.
// Usually the B atoms go into an RdfGrid, the A atoms into the same cell order, and the kernel
// measures each A atom against the ranges of B slots around its cell, each slot at the image the
// grid gives it. When A and B are the same list each unordered pair is measured once and counted
// twice (both orders give the same bits). Where no grid fixes the images (r_max near half the
// cell) every pair is measured, the kernel rounding each image; where even that is not exact
// (huge coordinates or bins, a cell whose rounded image can miss the shortest) every pair is
// measured by the formula itself.
class FramePairs {
public:
    // `cell_list`: measure by the cell-list formula where rdf_uses_cell_list allows it; `plans`,
    // when given, remembers the grid between frames of one cell.
    FramePairs(FrameStore& store, const double* positions, const Mat3& cell, std::span<const std::size_t> group_a,
               std::span<const std::size_t> group_b, double r_max, double dr, std::size_t n_bins, bool cell_list,
               PlanCache* plans);

    // Adds the pairs of A atoms [a_begin, a_end) (in this frame's order) to a histogram of
    // n_bins + 1 counters, the last of which takes what counts nowhere.
    void count(std::size_t a_begin, std::size_t a_end, std::span<std::uint64_t> histogram) const;

private:
    void fractions(const double* positions, std::span<const std::size_t> group,
                   std::vector<std::array<double, 3>>& whole, std::vector<std::array<double, 3>>& rest) const;
    void fill_lists(const double* positions, std::span<const std::size_t> group_a,
                    std::span<const std::size_t> group_b);
    void fill_grid(const double* positions, std::span<const std::size_t> group_a, std::span<const std::size_t> group_b);
    void point_job();
    bool lower_triangular() const;
    void count_pair_with_search(const rdf_kernel::ImagedAtom& a, std::size_t s,
                                std::span<std::uint64_t> histogram) const;

    FrameStore& store_;
    double r_max_, dr_;
    double to_fraction_[3][3] = {};
    double h_[3] = {};
    std::optional<ImageSearch> search_;  // set when rounding can miss the shortest image
    rdf_kernel::PairJob job_;
    rdf_kernel::CountRanges kernel_ = nullptr;  // null: every pair by the formula itself
    bool symmetric_ = false;                    // A and B are the same list
    bool wrapped_ = false;                      // every fractional coordinate in [0, 1)
    std::optional<RdfGrid> grid_;
};

}  // namespace kuvo
