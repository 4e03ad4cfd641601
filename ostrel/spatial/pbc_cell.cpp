/*
 * Builds the three cell kinds and wraps positions into the cell: orthorhombic cells per Cartesian
 * axis by the edge lengths, and triclinic cells through fractional coordinates and back.
 */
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
    cell.matrix = m;
    cell.inverse = kuvo::inverse(m);
    return cell;
}

Vec3 PbcCell::wrap(const Vec3& p) const {
    switch (kind) {
        case CellKind::None: return p;
        case CellKind::Orthorhombic: {
            Vec3 out;
            for (std::size_t k = 0; k < 3; ++k) {
                // fmod keeps the sign of p, so a negative remainder is moved up by the edge. For
                // example, p = -1 with an edge of 10 gives a remainder of -1, which becomes 9.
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
    // Reached only for a kind value outside the enumeration.
    return p;
}

}  // namespace kuvo::ostrel
