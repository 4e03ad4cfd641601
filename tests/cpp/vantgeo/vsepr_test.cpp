#include "vantgeo/vsepr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/result.h"

namespace kuvo::vantgeo {
namespace {

struct Center {
    const char* what;
    const char* element;
    std::vector<const char*> partners;
    std::vector<double> orders;
    std::uint64_t steric;
    GeometryClass cls;
};

TEST(StericNumber, CountsBondsAndLonePairs) {
    const double huge = 1e300;  // beyond the float range: an infinite order, no lone pairs
    const Center cases[] = {
        {"methane C", "C", {"H", "H", "H", "H"}, {1, 1, 1, 1}, 4, GeometryClass::Tetrahedral},
        {"water O", "O", {"H", "H"}, {1, 1}, 4, GeometryClass::Tetrahedral},
        {"ammonia N", "N", {"H", "H", "H"}, {1, 1, 1}, 4, GeometryClass::Tetrahedral},
        {"carbonyl C", "C", {"O", "H", "H"}, {2, 1, 1}, 3, GeometryClass::Trigonal},
        {"CO2 C", "C", {"O", "O"}, {2, 2}, 2, GeometryClass::Linear},
        {"aromatic C", "C", {"C", "C", "H"}, {1.5, 1.5, 1}, 3, GeometryClass::Trigonal},
        {"pyridine N", "n", {"C", "C"}, {1.5, 1.5}, 3, GeometryClass::Trigonal},
        {"dummy with one bond", "R", {"C"}, {1}, 5, GeometryClass::TrigonalBipyramidal},
        {"sulfur hexafluoride", "S", {"F", "F", "F", "F", "F", "F"}, {1, 1, 1, 1, 1, 1}, 6, GeometryClass::Octahedral},
        {"lone bromide", "Br", {}, {}, 4, GeometryClass::Tetrahedral},  // min(35 - 18, 8) electrons
        {"xenon", "Xe", {"F", "F"}, {1, 1}, 5, GeometryClass::TrigonalBipyramidal},
        {"dummy, no bonds", "R", {}, {}, 4, GeometryClass::Tetrahedral},
        // Eight electrons, seven bonds: half a lone pair rounds away from zero to one.
        {"iodine, seven bonds",
         "I",
         {"F", "F", "F", "F", "F", "F", "F"},
         {1, 1, 1, 1, 1, 1, 1},
         8,
         GeometryClass::SevenPlus},
        {"order beyond float", "R", {"C"}, {huge}, 1, GeometryClass::Linear},
        {"NaN order", "C", {"C"}, {std::nan("")}, 1, GeometryClass::Linear},
        {"negative infinite order",
         "C",
         {"C"},
         {-huge},
         std::numeric_limits<std::uint64_t>::max(),
         GeometryClass::SevenPlus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Atom> atoms{Atom{.element = c.element}};
        std::vector<Bond> bonds;
        for (std::size_t k = 0; k < c.partners.size(); ++k) {
            atoms.push_back(Atom{.element = c.partners[k]});
            // Alternate the end that names the center: both count.
            bonds.push_back(k % 2 ? Bond{k + 1, 0, c.orders[k]} : Bond{0, k + 1, c.orders[k]});
        }
        EXPECT_EQ(steric_number(0, atoms, bonds), c.steric);
        EXPECT_EQ(geometry_classes(atoms, bonds, 0, atoms.size())[0], c.cls);
    }
}

TEST(StericNumber, BondsToMissingAtomsCountAndClassesMatchPerRange) {
    // Water whose second hydrogen is missing from the list still has two bonds at oxygen.
    const std::vector<Atom> atoms{Atom{.element = "H"}, Atom{.element = "O"}, Atom{.element = "H"}};
    const std::vector<Bond> bonds{{1, 0, 1.0}, {1, 7, 1.0}, {2, 2, 1.0}};
    EXPECT_EQ(steric_number(1, atoms, bonds), 4u);
    // A bond from an atom to itself counts once.
    EXPECT_EQ(steric_number(2, atoms, bonds), 1u);
    const auto all = geometry_classes(atoms, bonds, 0, 3);
    const auto tail = geometry_classes(atoms, bonds, 1, 3);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0], all[1]);
    EXPECT_EQ(tail[1], all[2]);
    EXPECT_EQ(all[1], GeometryClass::Tetrahedral);
    EXPECT_TRUE(geometry_classes(atoms, bonds, 2, 2).empty());

    // An atom outside the list is a caller's bug, not an out-of-bounds read.
    EXPECT_THROW(steric_number(3, atoms, bonds), Panic);
    EXPECT_THROW(geometry_classes(atoms, bonds, 2, 4), Panic);
}

TEST(OrderF32, RoundsLikeAFloatWithoutOverflow) {
    EXPECT_EQ(order_f32(1.4999999999), 1.5f);
    EXPECT_EQ(order_f32(2.0), 2.0f);
    EXPECT_EQ(order_f32(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(order_f32(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(order_f32(3.4028235e38), std::numeric_limits<float>::max());
    EXPECT_TRUE(std::isnan(order_f32(std::nan(""))));
}

}  // namespace
}  // namespace kuvo::vantgeo
