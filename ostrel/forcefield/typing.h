// The UFF atom typing that runs when a system is made (UffSystem::create, UffSystem::assign_types)
// and the element symbols it builds labels from.
#pragma once

#include <cstdint>
#include <string_view>

#include "ostrel/forcefield/parameters.h"
#include "ostrel/forcefield/types.h"

namespace kuvo::ostrel {

// "H", "He", ..., "Lr" for 1 to 103; "X" for 0 and anything above 103.
std::string_view element_symbol(std::uint64_t element);

}  // namespace kuvo::ostrel
