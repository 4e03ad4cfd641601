// Boxes of waters for the engine's tests and benchmarks.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "ostrel/ostrel.h"

namespace kuvo::testing_support {

// `count` waters (O-H 0.9572 Angstrom, H-O-H 104.52 degrees, charges -0.834 and +0.417), each
// turned at random, on the first sites of a per_axis^3 grid in fractional coordinates of the cell
// `rows`, each moved by up to `jitter` Angstrom along every axis. Molecules near a face straddle it.
inline ostrel::UffSystem water_box(std::size_t count, std::size_t per_axis, const Mat3& rows, double jitter,
                                   std::uint64_t seed) {
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> shake(-jitter, jitter);
    const double half_angle = 104.52 / 2 * kRadiansPerDegree;
    const auto axis = static_cast<double>(per_axis);
    std::vector<ostrel::UffAtom> atoms;
    std::vector<ostrel::UffBond> bonds;
    for (std::size_t w = 0; w < count; ++w) {
        const Vec3 site{static_cast<double>(w % per_axis) / axis, static_cast<double>(w / per_axis % per_axis) / axis,
                        static_cast<double>(w / per_axis / per_axis) / axis};
        const Vec3 o = site * rows + Vec3{shake(engine), shake(engine), shake(engine)};
        Vec3 u{gauss(engine), gauss(engine), gauss(engine)};
        u = u / norm(u);
        Vec3 v = cross(u, Vec3{gauss(engine), gauss(engine), gauss(engine)});
        v = v / norm(v);
        const std::size_t first = atoms.size();
        atoms.emplace_back(8, o);
        atoms.back().charge = -0.834;
        for (const double sign : {1.0, -1.0}) {
            atoms.emplace_back(1, o + (u * std::cos(half_angle) + v * (sign * std::sin(half_angle))) * 0.9572);
            atoms.back().charge = 0.417;
        }
        bonds.push_back({first, first + 1, 1.0f});
        bonds.push_back({first, first + 2, 1.0f});
    }
    return ostrel::UffSystem::create(ostrel::PbcCell::triclinic(rows), std::move(atoms), std::move(bonds));
}

}  // namespace kuvo::testing_support
