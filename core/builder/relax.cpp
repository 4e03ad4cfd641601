#include "core/builder/relax.h"
#include "core/builder/relax_internal.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

#include "core/builder/elements.h"
#include "platform/interrupt.h"

namespace kuvo {
namespace {

constexpr double kMaxDisplacement = 0.2;

// The engine reads its cancel flag once per step; the progress call after each evaluation is where
// the calling thread asks whether Ctrl-C was pressed.
ostrel::RelaxOptions options_for(const RelaxParams& params, std::shared_ptr<std::atomic<bool>> cancel) {
    ostrel::RelaxOptions options;
    options.cancel = cancel;
    options.progress = [cancel = std::move(cancel)](std::uint64_t, double, double) {
        if (interrupted()) cancel->store(true);
    };
    options.max_steps = params.steps;
    options.threshold = params.threshold;
    options.num_threads = params.num_threads;
    options.cutoff = params.cutoff;
    options.history_size = params.history_size;
    options.max_displacement = kMaxDisplacement;
    options.verbose = params.verbose;
    options.warn_abnormal_bonds = params.warn_abnormal_bonds;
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

// The engine grids space by the cutoff: a zero, negative or non-finite one has no meaningful grid.
Result<void> check_cutoff(double cutoff) {
    if (cutoff > 0 && std::isfinite(cutoff)) return {};
    return Error(ErrorKind::Value, "Cutoff must be finite and positive");
}

// Relaxes `uff` and copies its positions into `atoms` unless Ctrl-C stopped it.
Result<void> optimize_into(const RelaxParams& params, ostrel::UffSystem& uff, std::vector<Atom>& atoms) {
    if (interrupted()) return interrupted_error();
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    ostrel::optimize(options_for(params, cancel), uff);
    if (cancel->load() || interrupted()) return interrupted_error();
    copy_positions_back(uff, atoms);
    return {};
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
    // The engine treats a bond outside the atom list as a broken invariant; atoms and bonds may
    // come from user data, so refuse it here as an ordinary error, also when there are no atoms.
    if (auto cutoff = check_cutoff(params.cutoff); !cutoff) return cutoff;
    if (auto bonds = check_bond_indices(system.bonds, system.atoms.size()); !bonds) return bonds;
    if (system.atoms.empty()) return {};
    if (auto invertible = check_cell_invertible(system.cell()); !invertible) return invertible;
    ostrel::UffSystem uff = to_uff_system(system);
    return optimize_into(params, uff, system.atoms);
}

Result<void> relax(Template& body, const RelaxParams& params) {
    if (auto cutoff = check_cutoff(params.cutoff); !cutoff) return cutoff;
    if (auto bonds = check_bond_indices(body.bonds, body.atoms.size()); !bonds) return bonds;
    UffInput input = to_uff_input(body.atoms, body.bonds);
    ostrel::UffSystem uff =
        ostrel::UffSystem::create(ostrel::PbcCell::none(), std::move(input.atoms), std::move(input.bonds));
    return optimize_into(params, uff, body.atoms);
}

Result<void> relax_fixed(Template& body) { return relax(body, kFixedRelaxParams); }

}  // namespace kuvo
