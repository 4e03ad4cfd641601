// Which B atoms an A atom must be measured against, and at which image: a grid of cells over
// fractional coordinates, widened on every side by copies of the cells across the boundary. Each
// copy of an atom knows by how many cell lengths it was moved; with r_max below half the cell's
// width, of all copies of a pair only the one at the image the formula rounds to can count.
// Private to the RDF.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/rdf_kernel.h"

namespace kuvo {

class RdfGrid {
public:
    // Cells of the widened grid: the run of sorted items they copy and the lengths these were
    // moved per axis.
    struct Copy {
        std::size_t first = 0, count = 0;
        int move[3] = {};
    };

    // A cell: its number and its place per axis.
    struct Place {
        std::size_t cell = 0;
        long at[3] = {};
    };

    // The grid that should cost least for n_a A atoms against n_b B atoms (`symmetric`: the same
    // list, each pair measured once), or nothing when no grid fixes the images (r_max not below
    // half the cell's width). Partners are at most reach[k] apart in fractional coordinate
    // k (r_max over the cell's width across that axis); `edges`, given for an orthogonal cell, are
    // its edge lengths and let the cells out whose nearest corners are farther apart than r_max.
    static std::optional<RdfGrid> plan(const double reach[3], const double* edges, double r_max, std::size_t n_a,
                                       std::size_t n_b, bool symmetric);

    std::size_t cells() const { return n_[0] * n_[1] * n_[2]; }

    // The cell of fractional coordinates w, each in [0, 1].
    Place place(const std::array<double, 3>& w) const;

    // Sorts items by cell, each cell's items in list order, into `order`; the widened grid then
    // holds copies() of their runs.
    void sort(std::span<const Place> place_of_item, std::vector<std::size_t>& order);

    // The widened grid's cells in slot order, once sorted, as runs.
    const std::vector<Copy>& copies() const { return copies_; }

    // The slots of a cell itself.
    rdf_kernel::Range own(const Place& place) const;

    // Appends the slot ranges of the cells around a cell where partners can lie; with `half` only
    // those of one half of the offsets, without the cell itself, so that of two cells each sees
    // the other in only one direction.
    void ranges_around(const Place& place, bool half, std::vector<rdf_kernel::Range>& out) const;

private:
    // The cells at offsets (dx, dy, -reach_z..reach_z) from an atom's cell.
    struct Column {
        long dx = 0, dy = 0, reach_z = 0;
    };

    RdfGrid(const std::size_t n[3], const double reach[3], const double* edges, double r_max);
    std::size_t widened(const long at[3], long dx, long dy, long dz) const;

    std::size_t n_[3] = {1, 1, 1};
    long margin_[3] = {};  // copied cells on each side
    std::size_t wide_[3] = {1, 1, 1};
    std::vector<Column> columns_;
    std::size_t visited_ = 0;  // cells visited from each cell
    bool fixes_images_ = false;
    std::vector<std::size_t> sorted_start_;  // per cell, and the end
    std::vector<Copy> copies_;
    std::vector<std::size_t> start_;  // per widened cell, and the end
};

// The last plan made, for frames that share their cell.
class PlanCache {
public:
    std::optional<RdfGrid> plan(const double reach[3], const double* edges, double r_max, std::size_t n_a,
                                std::size_t n_b, bool symmetric);

private:
    struct Inputs {
        std::array<double, 3> reach{}, edges{};
        bool orthogonal = false;
        double r_max = 0.0;
        std::size_t n_a = 0, n_b = 0;
        bool symmetric = false;
        bool operator==(const Inputs&) const = default;
    };

    std::mutex mutex_;
    std::optional<Inputs> inputs_;
    std::optional<RdfGrid> grid_;
};

}  // namespace kuvo
