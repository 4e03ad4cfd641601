#include "core/builder/charges.h"

#include <vector>

#include "core/builder/elements.h"
#include "pelacharge/pelacharge.h"

namespace kuvo {

namespace {

Result<void> assign(std::vector<Atom>& atoms, const std::vector<Bond>& bonds) {
    std::vector<pelacharge::ChargeAtom> input(atoms.size());
    double total_formal = 0.0;
    for (std::size_t a = 0; a < atoms.size(); ++a) {
        input[a] = {atomic_number(atoms[a].element), static_cast<double>(atoms[a].formal_charge)};
        total_formal += input[a].formal_charge;
    }
    std::vector<pelacharge::ChargeBond> edges(bonds.size());
    for (std::size_t b = 0; b < bonds.size(); ++b) edges[b] = {bonds[b].i, bonds[b].j};

    // The solver refuses a bond outside the atom list with the records' own message; it also
    // comes first for an empty list, where any bond is outside it.
    const auto q = pelacharge::compute_gasteiger_charges({.max_iter = 6, .damping = 0.5}, input, edges);
    if (!q) return q.error();
    if (atoms.empty()) return {};
    double total = 0.0;
    for (const double value : *q) total += value;
    // Transfers conserve charge only up to rounding; the shift puts the sum back on the formal total.
    const double shift = (total_formal - total) / static_cast<double>(atoms.size());
    for (std::size_t a = 0; a < atoms.size(); ++a) atoms[a].charge = (*q)[a] + shift;
    return {};
}

}  // namespace

Result<void> assign_partial_charges(Template& molecule) { return assign(molecule.atoms, molecule.bonds); }

Result<void> assign_partial_charges(System& system) { return assign(system.atoms, system.bonds); }

}  // namespace kuvo
