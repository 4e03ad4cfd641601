// The periodic system: atoms, bonds and a cell whose inverse is kept in step with it.
#pragma once

#include <vector>

#include "core/builder/types.h"
#include "platform/result.h"
#include "platform/vec3.h"

namespace kuvo {

// cell() holds one lattice vector per row (a, b, c) in Angstrom; positions are row vectors, so
// fractional = pos * inv_cell() and pos = fractional * cell(). The cell is private so that no
// caller can change it without the inverse following.
class System {
public:
    // Stores the cell unchanged and computes its inverse (adjugate times the reciprocal of the
    // determinant, expanded along the third row). A singular cell gives non-finite inverse
    // entries; operations that need the inverse check cell_is_invertible() first.
    explicit System(const Mat3& cell);

    const Mat3& cell() const { return cell_; }
    const Mat3& inv_cell() const { return inv_cell_; }
    void set_cell(const Mat3& cell);

    std::vector<Atom> atoms;
    std::vector<Bond> bonds;

    bool operator==(const System&) const = default;

private:
    Mat3 cell_;
    Mat3 inv_cell_;
};

Mat3 inverse_cell(const Mat3& cell);
double determinant(const Mat3& cell);

// Every operation that needs the inverse cell calls this first and changes nothing on failure:
// "Cell matrix is singular" when the determinant is not finite or its magnitude is below 1e-9.
Result<void> check_cell_invertible(const Mat3& cell);

}  // namespace kuvo
