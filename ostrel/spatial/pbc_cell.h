// The engine's own periodic cell. Positions are row vectors in Angstrom: fractional = position x
// inverse, position = fractional x matrix, and row k of `matrix` is lattice vector k.
#pragma once

#include <cmath>

#include "platform/numbers.h"
#include "platform/vec3.h"

namespace kuvo::ostrel {

enum class CellKind { None, Orthorhombic, Triclinic };

struct PbcCell {
    CellKind kind = CellKind::None;
    Vec3 lengths;  // Orthorhombic: the edges along x, y and z
    Mat3 matrix{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
    Mat3 inverse{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};

    // No periodicity; identity matrices.
    static PbcCell none();
    static PbcCell orthorhombic(const Vec3& lengths);
    // From a matrix whose rows are the lattice vectors. A singular matrix is not detected: its
    // inverse holds infinities or NaN, and so will every wrapped or minimum-image vector.
    static PbcCell triclinic(const Mat3& rows);

    // `p` brought into the cell. Each fractional coordinate ends in [0, 1]; one that lands on
    // exactly 1.0 after adding 1 to a tiny negative remainder stays 1.0.
    Vec3 wrap(const Vec3& p) const;
    // a - b reduced to its minimum image; points from b to a. Triclinic cells round the
    // fractional difference half away from zero.
    Vec3 min_image(const Vec3& a, const Vec3& b) const;
};

// Inline: the non-bonded loops call it for every candidate pair.
inline Vec3 PbcCell::min_image(const Vec3& a, const Vec3& b) const {
    Vec3 d = a - b;
    switch (kind) {
        case CellKind::None: return d;
        case CellKind::Orthorhombic:
            for (std::size_t k = 0; k < 3; ++k) {
                const double half = 0.5 * lengths[k];
                if (d[k] > half)
                    d[k] -= lengths[k];
                else if (d[k] < -half)
                    d[k] += lengths[k];
            }
            return d;
        case CellKind::Triclinic: {
            Vec3 f = d * inverse;
            for (std::size_t k = 0; k < 3; ++k) f[k] -= round_half_away(f[k]);
            return f * matrix;
        }
    }
    return d;
}

}  // namespace kuvo::ostrel
