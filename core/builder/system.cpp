#include "core/builder/system.h"

#include <cmath>

namespace kuvo {
namespace {

// Cofactor C[r][c] of a 3 x 3 matrix.
double cofactor(const Mat3& m, int r, int c) {
    const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
    // Cyclic index order makes the sign come out right without a (-1)^(r+c) factor.
    return m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
}

}  // namespace

double determinant(const Mat3& m) {
    return m[2][0] * cofactor(m, 2, 0) + m[2][1] * cofactor(m, 2, 1) + m[2][2] * cofactor(m, 2, 2);
}

Mat3 inverse_cell(const Mat3& m) {
    const double reciprocal = 1.0 / determinant(m);
    Mat3 inv{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inv[r][c] = cofactor(m, c, r) * reciprocal;
    return inv;
}

Result<void> check_cell_invertible(const Mat3& cell) {
    const double det = determinant(cell);
    if (!std::isfinite(det) || std::abs(det) < 1e-9) return Error("Cell matrix is singular");
    return {};
}

System::System(const Mat3& cell) : cell_(cell), inv_cell_(inverse_cell(cell)) {}

void System::set_cell(const Mat3& cell) {
    cell_ = cell;
    inv_cell_ = inverse_cell(cell);
}

}  // namespace kuvo
