// What one energy term gives back.
#pragma once

#include <array>

#include "platform/vec3.h"

namespace kuvo::ostrel {

// Energy in kcal/mol and one force (kcal/mol/Angstrom) per atom of the term, in the term's own
// atom order; unused entries stay zero. Terms that cannot be evaluated return no result at all.
struct TermResult {
    double energy = 0.0;
    std::array<Vec3, 4> forces{};
};

}  // namespace kuvo::ostrel
