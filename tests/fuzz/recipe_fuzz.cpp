// Recipe texts of any bytes: parsing returns a recipe or an error, within bounded time and memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/builder/recipe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto recipe = kuvo::parse_recipe(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!recipe && recipe.error().message().empty()) __builtin_trap();
    return 0;
}
