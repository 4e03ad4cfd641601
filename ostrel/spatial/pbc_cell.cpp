#include "ostrel/spatial/pbc_cell.h"

#include <cmath>

namespace kuvo::ostrel {

PbcCell PbcCell::none() { return PbcCell{}; }

PbcCell PbcCell::orthorhombic(const Vec3& lengths) {
    PbcCell cell;
    cell.kind = CellKind::Orthorhombic;
    cell.lengths = lengths;
    cell.matrix = {Vec3{lengths.x, 0, 0}, Vec3{0, lengths.y, 0}, Vec3{0, 0, lengths.z}};
    cell.inverse = {Vec3{1 / lengths.x, 0, 0}, Vec3{0, 1 / lengths.y, 0}, Vec3{0, 0, 1 / lengths.z}};
    return cell;
}

PbcCell PbcCell::triclinic(const Mat3& m) {
    PbcCell cell;
    cell.kind = CellKind::Triclinic;
    cell.vectors = m;
    cell.matrix = m;
    // Cofactors with cyclic indices carry their own sign.
    auto cofactor = [&m](int r, int c) {
        const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
        return m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
    };
    const double det = m[0][0] * cofactor(0, 0) + m[0][1] * cofactor(0, 1) + m[0][2] * cofactor(0, 2);
    const double reciprocal = 1.0 / det;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) cell.inverse[r][c] = cofactor(c, r) * reciprocal;
    return cell;
}

Vec3 PbcCell::wrap(const Vec3& p) const {
    switch (kind) {
        case CellKind::None:
            return p;
        case CellKind::Orthorhombic: {
            Vec3 out;
            for (std::size_t k = 0; k < 3; ++k) {
                const double x = std::fmod(p[k], lengths[k]);
                out[k] = x < 0 ? x + std::abs(lengths[k]) : x;
            }
            return out;
        }
        case CellKind::Triclinic: {
            Vec3 f = p * inverse;
            for (std::size_t k = 0; k < 3; ++k) {
                const double x = std::fmod(f[k], 1.0);
                f[k] = x < 0 ? x + 1.0 : x;
            }
            return f * matrix;
        }
    }
    return p;
}

}  // namespace kuvo::ostrel
