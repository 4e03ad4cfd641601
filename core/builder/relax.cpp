#include "core/builder/relax.h"

#include <cmath>

#include "core/builder/elements.h"

namespace kuvo {
namespace {

constexpr double kMaxDisplacement = 0.2;

ostrel::RelaxOptions options_for(std::uint64_t steps, double threshold, std::uint64_t num_threads, double cutoff,
                                 std::uint64_t history_size, bool verbose) {
    ostrel::RelaxOptions options;
    options.max_steps = steps;
    options.threshold = threshold;
    options.num_threads = num_threads;
    options.cutoff = cutoff;
    options.history_size = history_size;
    options.max_displacement = kMaxDisplacement;
    options.verbose = verbose;
    return options;
}

// All or nothing: a relaxation that blew up leaves the caller's geometry as it was rather than
// handing back NaN or infinite coordinates.
void copy_positions_back(const ostrel::UffSystem& relaxed, std::vector<Atom>& atoms) {
    for (const ostrel::UffAtom& atom : relaxed.atoms)
        for (std::size_t k = 0; k < 3; ++k)
            if (!std::isfinite(atom.position[k])) return;
    for (std::size_t a = 0; a < atoms.size(); ++a) atoms[a].pos = relaxed.atoms[a].position;
}

}  // namespace

ostrel::UffAtom to_uff_atom(const Atom& atom) {
    ostrel::UffAtom out(atomic_number(atom.element), atom.pos);
    out.charge = atom.charge;
    return out;
}

UffInput to_uff_input(const std::vector<Atom>& atoms, const std::vector<Bond>& bonds) {
    UffInput input;
    input.atoms.reserve(atoms.size());
    for (const Atom& atom : atoms) input.atoms.push_back(to_uff_atom(atom));
    input.bonds.reserve(bonds.size());
    for (const Bond& bond : bonds) input.bonds.push_back({bond.i, bond.j, static_cast<float>(bond.order)});
    return input;
}

ostrel::UffSystem to_uff_system(const System& system) {
    UffInput input = to_uff_input(system.atoms, system.bonds);
    return ostrel::UffSystem::create(ostrel::PbcCell::triclinic(system.cell()), std::move(input.atoms),
                                     std::move(input.bonds));
}

Result<void> relax(System& system, const RelaxParams& params) {
    if (system.atoms.empty()) return {};
    if (auto invertible = check_cell_invertible(system.cell()); !invertible) return invertible;
    // The engine treats a bond outside the atom list as a broken invariant; a System may come
    // from user data, so refuse it here as an ordinary error.
    if (auto bonds = check_bond_indices(system.bonds, system.atoms.size()); !bonds) return bonds;
    ostrel::UffSystem uff = to_uff_system(system);
    ostrel::optimize(options_for(params.steps, params.threshold, params.num_threads, params.cutoff,
                                 params.history_size, params.verbose),
                     uff);
    copy_positions_back(uff, system.atoms);
    return {};
}

void relax(Template& body, std::optional<std::uint64_t> steps, std::optional<double> threshold, bool verbose,
           std::uint64_t num_threads, double cutoff, std::uint64_t history_size) {
    UffInput input = to_uff_input(body.atoms, body.bonds);
    ostrel::UffSystem uff =
        ostrel::UffSystem::create(ostrel::PbcCell::none(), std::move(input.atoms), std::move(input.bonds));
    ostrel::optimize(options_for(steps.value_or(1000), threshold.value_or(1.0), num_threads, cutoff, history_size,
                                 verbose),
                     uff);
    copy_positions_back(uff, body.atoms);
}

void relax_fixed(Template& body) { relax(body, 500, 0.1, false, 0, 6.0, 10); }

}  // namespace kuvo
