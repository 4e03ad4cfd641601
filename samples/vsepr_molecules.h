// Small molecules for the VSEPR tests and benchmarks, with the start positions the SMILES
// pipeline gives them: heavy atom i at x = 1.5 i with y and z drawn from [-0.3, 0.3), the k-th
// hydrogen of a parent at the parent plus (0, Y[k mod 4], Z[k mod 4]) plus a draw from [-0.1, 0.1)
// on each axis.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "core/builder/types.h"
#include "platform/rng.h"

namespace kuvo::vantgeo::molecules {

inline Template with_start_positions(const std::vector<const char*>& heavy, const std::vector<Bond>& heavy_bonds,
                                     const std::vector<int>& hydrogens) {
    Template t;
    for (std::size_t i = 0; i < heavy.size(); ++i) {
        const double y = rng::uniform(-0.3, 0.3);
        const double z = rng::uniform(-0.3, 0.3);
        t.atoms.push_back(Atom{.res_name = "MOL", .element = heavy[i], .pos = {1.5 * static_cast<double>(i), y, z}});
    }
    t.bonds = heavy_bonds;
    const double offset_y[4] = {1.1, -1.1, 0.0, 0.0};
    const double offset_z[4] = {0.0, 0.0, 1.1, -1.1};
    for (std::size_t parent = 0; parent < heavy.size(); ++parent) {
        for (int k = 0; k < hydrogens[parent]; ++k) {
            const double dx = rng::uniform(-0.1, 0.1);
            const double dy = rng::uniform(-0.1, 0.1);
            const double dz = rng::uniform(-0.1, 0.1);
            const Vec3 pos = t.atoms[parent].pos + Vec3{dx, offset_y[k % 4] + dy, offset_z[k % 4] + dz};
            t.atoms.push_back(Atom{.res_name = "MOL", .element = "H", .pos = pos});
            t.bonds.push_back({parent, t.atoms.size() - 1, 1.0});
        }
    }
    return t;
}

inline Template methane() { return with_start_positions({"C"}, {}, {4}); }

inline Template benzene() {
    std::vector<Bond> ring;
    for (std::uint64_t k = 0; k < 6; ++k) ring.push_back({k, (k + 1) % 6, 1.5});
    // The closing bond (0, 5) comes last, as a SMILES ring closure gives it.
    ring.back() = {0, 5, 1.5};
    return with_start_positions({"C", "C", "C", "C", "C", "C"}, ring, {1, 1, 1, 1, 1, 1});
}

// Benzene from a hexagon (carbons 1.4 Angstrom, hydrogens 2.5 Angstrom from the center) with
// every coordinate moved by a draw from [-noise, noise).
inline Template benzene_near_hexagon(double noise) {
    Template t = benzene();
    for (std::size_t k = 0; k < 12; ++k) {
        const double angle = std::numbers::pi / 3.0 * static_cast<double>(k % 6);
        const double radius = k < 6 ? 1.4 : 2.5;
        const Vec3 shake{rng::uniform(-noise, noise), rng::uniform(-noise, noise), rng::uniform(-noise, noise)};
        t.atoms[k].pos = Vec3{radius * std::cos(angle), radius * std::sin(angle), 0.0} + shake;
    }
    return t;
}

inline double angle_deg(const Template& t, std::size_t a, std::size_t center, std::size_t b) {
    const Vec3 u = t.atoms[a].pos - t.atoms[center].pos;
    const Vec3 v = t.atoms[b].pos - t.atoms[center].pos;
    return angle_between(u, v);
}

}  // namespace kuvo::vantgeo::molecules
