#include "ostrel/forcefield/interactions.h"

#include "ostrel/forcefield/angle_bend.h"
#include "ostrel/forcefield/bond_stretch.h"
#include "ostrel/forcefield/electrostatics.h"
#include "ostrel/forcefield/pair_terms.h"
#include "ostrel/forcefield/planarity.h"
#include "ostrel/forcefield/torsion.h"
#include "ostrel/forcefield/van_der_waals.h"

namespace kuvo::ostrel {
double bond_interaction(const EvaluationInput& in, std::size_t k, std::span<Vec3> forces) {
    const UffBond& bond = in.system.bonds[k];
    const auto& atoms = in.system.atoms;
    const Vec3 d = in.system.cell.min_image(atoms[bond.i].position, atoms[bond.j].position);
    const auto term = bond_stretch(atoms[bond.i].params, atoms[bond.j].params, bond.order, d);
    if (!term) return 0.0;
    forces[bond.i] += term->forces[0];
    forces[bond.j] += term->forces[1];
    return term->energy;
}

double angle_interactions(const EvaluationInput& in, std::size_t c, std::span<Vec3> forces) {
    const auto list = in.neighbors[c];
    const auto& atoms = in.system.atoms;
    const PbcCell& cell = in.system.cell;
    double energy = 0.0;
    for (std::size_t s = 0; s < list.size(); ++s)
        for (std::size_t t = s + 1; t < list.size(); ++t) {
            const std::size_t a = list[s], b = list[t];
            const auto term = angle_bend(atoms[a].params, atoms[c].params, atoms[b].params,
                                         cell.min_image(atoms[a].position, atoms[c].position),
                                         cell.min_image(atoms[b].position, atoms[c].position));
            if (!term) continue;
            forces[a] += term->forces[0];
            forces[c] += term->forces[1];
            forces[b] += term->forces[2];
            energy += term->energy;
        }
    return energy;
}

double torsion_interactions(const EvaluationInput& in, std::size_t k, std::span<Vec3> forces) {
    const UffBond& bond = in.system.bonds[k];
    const std::size_t b = bond.i, c = bond.j;
    const auto& atoms = in.system.atoms;
    const PbcCell& cell = in.system.cell;
    // The bond's barrier is shared among the torsions the loop below visits.
    const std::size_t count = torsions_about_bond(b, c, in.neighbors[b], in.neighbors[c]);
    double energy = 0.0;
    for (const std::size_t a : in.neighbors[b]) {
        if (a == c) continue;
        for (const std::size_t d : in.neighbors[c]) {
            if (d == b || d == a) continue;
            const auto term = torsion_term(cell.min_image(atoms[b].position, atoms[a].position),
                                           cell.min_image(atoms[c].position, atoms[b].position),
                                           cell.min_image(atoms[d].position, atoms[c].position), atoms[b].params,
                                           atoms[c].params, bond.order, count);
            if (!term) continue;
            forces[a] += term->forces[0];
            forces[b] += term->forces[1];
            forces[c] += term->forces[2];
            forces[d] += term->forces[3];
            energy += term->energy;
        }
    }
    return energy;
}

double planarity_interaction(const EvaluationInput& in, std::size_t c, std::span<Vec3> forces) {
    const auto list = in.neighbors[c];
    const auto& atoms = in.system.atoms;
    if (list.size() != 3 || !is_planar_center(atoms[c].label)) return 0.0;
    const PbcCell& cell = in.system.cell;
    const Vec3& q1 = atoms[list[0]].position;
    const auto term = planarity_term(cell.min_image(q1, atoms[c].position), cell.min_image(atoms[list[1]].position, q1),
                                     cell.min_image(atoms[list[2]].position, q1));
    if (!term) return 0.0;
    forces[c] += term->forces[0];
    for (std::size_t k = 0; k < 3; ++k) forces[list[k]] += term->forces[k + 1];
    return term->energy;
}

namespace {

// One pair of atoms (i, j) closer than the cutoff, d = p_i - p_j (minimum image), with their
// parameter rows, charges and force entries: nothing when directly bonded; otherwise the scaled
// van der Waals term, then the electrostatic one.
struct PairEnd {
    std::size_t atom;
    const UffParams* params;
    double charge;
    Vec3& force;
};

// Inlined into both pair loops, so that the two ends never go through memory.
[[gnu::always_inline]] inline void pair_terms(const EvaluationInput& in, const PairEnd& i, const PairEnd& j,
                                              const Vec3& d, double cutoff, double cutoff_sq, NonbondedEnergy& energy) {
    const PairScale pair = in.near.scale(i.atom, j.atom);
    if (pair.excluded) return;
    if (const auto vdw = vdw_pair(d, i.params, j.params, cutoff_sq, pair.scale)) {
        i.force += vdw->forces[0];
        j.force += vdw->forces[1];
        energy.vdw += vdw->energy;
    }
    if (const auto coulomb = coulomb_dsf(d, i.charge, j.charge, cutoff, kElectrostaticFactor)) {
        i.force += coulomb->forces[0];
        j.force += coulomb->forces[1];
        energy.electrostatic += coulomb->energy;
    }
}

}  // namespace

AtomsByCell AtomsByCell::copy(const UffSystem& system, const CellList& cells) {
    const auto order = cells.by_cell();
    AtomsByCell out;
    out.position.resize(order.size());
    out.params.resize(order.size());
    out.charge.resize(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const UffAtom& atom = system.atoms[order[k]];
        out.position[k] = atom.position;
        out.params[k] = atom.params;
        out.charge[k] = atom.charge;
    }
    return out;
}

NonbondedEnergy nonbonded_interactions(const EvaluationInput& in, const CellList& cells, const AtomsByCell& by_cell,
                                       std::size_t k, double cutoff, std::span<Vec3> forces,
                                       const CellList::CellSet& candidate_cells) {
    const PbcCell& cell = in.system.cell;
    const auto order = cells.by_cell();
    const double cutoff_sq = cutoff * cutoff;
    const std::size_t i = order[k];
    const Vec3 p = by_cell.position[k];
    NonbondedEnergy energy;
    for (const std::size_t index : candidate_cells) {
        // A cell's atoms ascend, so those above i are its last ones.
        const std::size_t first = cells.cell_offset(index);
        for (std::size_t m = cells.cell_offset(index + 1); m-- > first && order[m] > i;) {
            const Vec3 d = cell.min_image(p, by_cell.position[m]);
            if (norm2(d) < cutoff_sq)
                pair_terms(in, {i, by_cell.params[k], by_cell.charge[k], forces[k]},
                           {order[m], by_cell.params[m], by_cell.charge[m], forces[m]}, d, cutoff, cutoff_sq, energy);
        }
    }
    return energy;
}

}  // namespace kuvo::ostrel
