#include "core/builder/recipe.h"

#include <gtest/gtest.h>

namespace kuvo {
namespace {

TEST(RecipeRecords, DisplayNamesAreCapitalisedWords) {
    EXPECT_EQ(display_name(ComponentRole::Polymer), "Polymer");
    EXPECT_EQ(display_name(ComponentRole::Molecule), "Molecule");
    EXPECT_EQ(display_name(ComponentRole::Ion), "Ion");
    EXPECT_EQ(display_name(Tacticity::Isotactic), "Isotactic");
    EXPECT_EQ(display_name(Tacticity::Syndiotactic), "Syndiotactic");
    EXPECT_EQ(display_name(Tacticity::Atactic), "Atactic");
}

}  // namespace
}  // namespace kuvo
