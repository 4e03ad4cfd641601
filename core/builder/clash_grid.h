// The clash index of placement: clash atoms binned on a periodic grid of the box, so that a trial
// position is compared only with the atoms of its own and the neighboring bins instead of every
// atom placed so far.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/builder/placement.h"
#include "platform/vec3.h"

namespace kuvo {

// Answers exactly as the scan over every added atom would: each candidate pair is judged by the
// same minimum-image expression, and the bins only leave out pairs that cannot be within the clash
// distance. Bins are at least 2.55 Angstrom (plus a millionth of the edge) wide along each axis,
// so atoms closer than 2.5 Angstrom under the minimum image lie in the same or adjacent bins even
// after rounding; an axis with three bins or fewer is searched whole.
class ClashGrid final : public ClashIndex {
public:
    // `cell` must be diagonal with finite positive edges and a finite inverse `inv_cell`.
    // `expected_atoms` caps the number of bins near twice that many, so a huge, sparse box costs
    // memory in proportion to its atoms; wider bins give the same answers.
    ClashGrid(const Mat3& cell, const Mat3& inv_cell, std::uint64_t expected_atoms);

    void add(const Vec3& pos) override;
    bool clashes(const Vec3& trial) const override;

    // Bins along a, b and c.
    const std::array<std::uint64_t, 3>& bins() const { return n_bins_; }

private:
    std::uint64_t bin_of(const Vec3& fractional) const;
    bool clashes_in(std::uint64_t bin, const Vec3& trial) const;

    Mat3 cell_;
    Mat3 inv_cell_;
    std::array<std::uint64_t, 3> n_bins_{1, 1, 1};
    std::vector<std::vector<Vec3>> members_;
};

}  // namespace kuvo
