#include "core/builder/optimize_template.h"

#include "core/builder/charges.h"
#include "core/builder/relax.h"
#include "core/builder/tangles.h"
#include "vantgeo/vantgeo.h"

namespace kuvo {

Result<void> optimize_template(Template& body) {
    if (auto ok = vantgeo::optimize_geometry({.max_iter = 1500, .step = 0.15}, body.atoms, body.bonds); !ok) return ok;
    // The start geometry's springs can fold a cage over its own bridgehead hydrogen, which the
    // relaxation then squeezes into it for good; an end caught inside or across is turned out first.
    if (const auto rings = small_rings(body.atoms.size(), body.bonds); !rings.empty()) {
        std::vector<Vec3> positions(body.atoms.size());
        for (std::size_t k = 0; k < positions.size(); ++k) positions[k] = body.atoms[k].pos;
        if (turn_out_ends(positions, body.bonds, find_tangles(positions, body.bonds, rings)) > 0)
            for (std::size_t k = 0; k < positions.size(); ++k) body.atoms[k].pos = positions[k];
    }
    if (auto ok = assign_partial_charges(body); !ok) return ok;
    return relax_fixed(body);
}

}  // namespace kuvo
