// The FIRE optimiser (fast inertial relaxation engine: Bitzek et al., Phys. Rev. Lett. 97, 170201
// (2006)) with the engine's convergence tests and report.
#pragma once

#include <cstdint>
#include <vector>

#include "ostrel/forcefield/types.h"
#include "ostrel/optimizer/relax_options.h"

namespace kuvo::ostrel {

// The loop state that one FIRE step reads and updates. Forces act as accelerations (no masses).
struct FireState {
    std::vector<Vec3> velocities;  // one per atom, starting at zero
    double dt = 0.01;
    std::uint64_t n_pos = 0;  // consecutive steps with positive power
    double alpha = 0.15;
};

// One update from the atoms' current forces: mix the velocities towards the forces; after more
// than five consecutive steps with positive power grow dt by 5 % (at most dt_max) and shrink
// alpha by 1 %; on a step with power <= 0 (or NaN) halve dt, reset alpha to alpha_start and stop
// every atom. Then move each atom by at most max_displacement and wrap it into the cell.
void fire_step(const RelaxOptions& options, UffSystem& system, FireState& state, double dt_max, double alpha_start);

// Relaxes the system in place until a convergence test passes, max_steps are spent or the cancel
// flag is set; positions end wrapped into the cell. Returns nothing: the outcome shows only in the
// report, written through the log (target "ostrel::optimizer") when verbose; otherwise only its
// abnormal-bond warnings, and only with warn_abnormal_bonds. A system without atoms is left alone
// and nothing is logged.
void optimize(const RelaxOptions& options, UffSystem& system);

}  // namespace kuvo::ostrel
