#include "ostrel/forcefield/sequential/compute_serial.h"

#include <vector>

#include "ostrel/forcefield/interactions.h"

namespace kuvo::ostrel {

EnergyBreakdown compute_serial(UffSystem& system, double cutoff, const BondGraph& graph) {
    const std::size_t n = system.atoms.size();
    const EvaluationInput in{system, graph.neighbors, graph.near};
    std::vector<Vec3> forces(n);
    EnergyBreakdown e;
    for (std::size_t k = 0; k < system.bonds.size(); ++k) e.bond += bond_interaction(in, k, forces);
    for (std::size_t c = 0; c < n; ++c) e.angle += angle_interactions(in, c, forces);
    for (std::size_t k = 0; k < system.bonds.size(); ++k) e.torsion += torsion_interactions(in, k, forces);
    for (std::size_t c = 0; c < n; ++c) e.torsion += planarity_interaction(in, c, forces);

    std::vector<Vec3> positions(n);
    for (std::size_t a = 0; a < n; ++a) positions[a] = system.atoms[a].position;
    if (n > 0) {
        const CellList cells = CellList::build(positions, system.cell, cutoff);
        CellList::AboveCache candidates;
        for (std::size_t i = 0; i < n; ++i) {
            const NonbondedEnergy pair = nonbonded_interactions(in, cells, positions, i, cutoff, forces, candidates);
            e.vdw += pair.vdw;
            e.electrostatic += pair.electrostatic;
        }
    }
    e.total = e.bond + e.angle + e.torsion + e.vdw + e.electrostatic;
    for (std::size_t a = 0; a < n; ++a) system.atoms[a].force = forces[a];
    return e;
}

}  // namespace kuvo::ostrel
