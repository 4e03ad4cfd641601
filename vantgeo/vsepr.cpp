/*
 * Classifies atoms for VSEPR as bond count plus lone pairs, the lone pairs estimated from valence
 * electrons minus the summed bond orders. steric_number handles one atom and geometry_classes a
 * range in a single bond pass. Both go through order_f32 and steric_number_of, so they agree.
 */
#include "vantgeo/vsepr.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/builder/elements.h"
#include "platform/numbers.h"
#include "platform/result.h"

namespace kuvo::vantgeo {

namespace {

// Period 2 gives z - 2 (carbon 6 -> 4, oxygen 8 -> 6) and period 3 gives z - 10. Period 4 is
// capped at 8, so iron 26 -> 8. Zero and anything above 36 also give 8.
std::uint64_t valence_electrons(std::uint64_t z) {
    if (z == 1 || z == 2) return z;
    if (z >= 3 && z <= 10) return z - 2;
    if (z >= 11 && z <= 18) return z - 10;
    if (z >= 19 && z <= 36) return std::min<std::uint64_t>(z - 18, 8);
    return 8;
}

// Water oxygen: 6 - 2 = 4 leaves 2 lone pairs, steric 4 (tetrahedral). A carbon with one double
// and two single bonds: 4 - 4 = 0, steric 3 (trigonal).
std::uint64_t steric_number_of(std::uint64_t z, std::uint64_t bond_count, double order_sum) {
    const double v = static_cast<double>(valence_electrons(z));
    // std::max keeps a NaN sum as NaN, which the saturating cast turns into no lone pairs.
    const auto lone_pairs = saturating_cast<std::uint64_t>(std::round(std::max(v - order_sum, 0.0) * 0.5));
    // Capping the lone pairs at the remaining room keeps the sum from wrapping.
    const auto room = std::numeric_limits<std::uint64_t>::max() - bond_count;
    return bond_count + std::min(lone_pairs, room);
}

}  // namespace

float order_f32(double order) {
    constexpr double kMax = std::numeric_limits<float>::max();
    const double magnitude = std::fabs(order);
    if (magnitude > kMax) {
        // Round to nearest: from half a unit in the last place above FLT_MAX on, infinity.
        const double overflow = kMax + std::ldexp(1.0, std::numeric_limits<float>::max_exponent - 25);
        const float clamped =
            magnitude >= overflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
        return std::signbit(order) ? -clamped : clamped;
    }
    return static_cast<float>(order);
}

std::uint64_t steric_number(std::size_t index, std::span<const Atom> atoms, std::span<const Bond> bonds) {
    if (index >= atoms.size()) panic("steric_number: atom index outside the atom list");
    std::uint64_t count = 0;
    double order_sum = 0.0;
    for (const auto& bond : bonds) {
        // A bond with both ends at index still counts once.
        if (bond.i == index || bond.j == index) {
            ++count;
            order_sum += order_f32(bond.order);
        }
    }
    return steric_number_of(atomic_number(atoms[index].element), count, order_sum);
}

GeometryClass geometry_class(std::uint64_t steric) {
    // Zero, one and two domains all count as linear.
    if (steric < 3) return GeometryClass::Linear;
    if (steric == 3) return GeometryClass::Trigonal;
    if (steric == 4) return GeometryClass::Tetrahedral;
    if (steric == 5) return GeometryClass::TrigonalBipyramidal;
    if (steric == 6) return GeometryClass::Octahedral;
    return GeometryClass::SevenPlus;
}

std::vector<GeometryClass> geometry_classes(std::span<const Atom> atoms, std::span<const Bond> bonds, std::size_t first,
                                            std::size_t end) {
    if (first > end || end > atoms.size()) panic("geometry_classes: atom range outside the atom list");
    // One pass over the bonds instead of one per atom; each atom still sums its orders in
    // bond-list order, so the sums equal those of steric_number.
    const std::size_t count = end - first;
    std::vector<std::uint64_t> bond_count(count, 0);
    std::vector<double> order_sum(count, 0.0);
    for (const auto& bond : bonds) {
        const double order = order_f32(bond.order);
        if (bond.i >= first && bond.i < end) {
            ++bond_count[bond.i - first];
            order_sum[bond.i - first] += order;
        }
        // Skipping j == i makes a self-bond count once, as in steric_number.
        if (bond.j != bond.i && bond.j >= first && bond.j < end) {
            ++bond_count[bond.j - first];
            order_sum[bond.j - first] += order;
        }
    }
    std::vector<GeometryClass> classes(count);
    for (std::size_t k = 0; k < count; ++k)
        classes[k] =
            geometry_class(steric_number_of(atomic_number(atoms[first + k].element), bond_count[k], order_sum[k]));
    return classes;
}

}  // namespace kuvo::vantgeo
