// Steric numbers, geometry classes and the ideal bond angle of each class.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "core/builder/types.h"

namespace kuvo::vantgeo {

enum class GeometryClass : std::uint8_t {
    Linear = 0,
    Trigonal = 1,
    Tetrahedral = 2,
    TrigonalBipyramidal = 3,
    Octahedral = 4,
    SevenPlus = 5,
};

// Radians, indexed by GeometryClass. The tetrahedral angle is 109.4712 degrees converted, not
// arccos(-1/3); the two differ in the eighth digit.
inline constexpr std::array<double, 6> VSEPR_IDEAL_ANGLES = {
    std::numbers::pi,       2.0 * std::numbers::pi / 3.0, 1.9106328761092164,
    std::numbers::pi / 2.0, std::numbers::pi / 2.0,       2.0 * std::numbers::pi / 5.0,
};

// A bond order as every VSEPR test and sum sees it: rounded to a 32-bit float (orders beyond the
// float range become infinite rather than undefined).
float order_f32(double order);

// Bonds touching `index` (each once, also when the other end is outside the list) plus lone
// pairs: round(max(valence electrons - sum of orders, 0) / 2), halves away from zero. Unknown
// elements ("R", "X") count 8 valence electrons. Requires index < atoms.size().
std::uint64_t steric_number(std::size_t index, std::span<const Atom> atoms, std::span<const Bond> bonds);

GeometryClass geometry_class(std::uint64_t steric_number);

// One class per atom index in [first, end); requires first <= end <= atoms.size().
std::vector<GeometryClass> geometry_classes(std::span<const Atom> atoms, std::span<const Bond> bonds, std::size_t first,
                                            std::size_t end);

}  // namespace kuvo::vantgeo
