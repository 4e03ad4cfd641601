/*
 * Writes the optimiser's log. log_header runs before the loop, log_step_row runs for reported
 * steps, and log_summary runs at the end. log_summary re-evaluates the system, finds the closest
 * pair and the stretched bonds, and ends with their warnings. closest_pair uses a cell list at the
 * cutoff when that can give the answer, and otherwise falls back to a full minimum-image scan over
 * all pairs. abnormal_bonds compares each bond's minimum-image length with its rest length from
 * the parameters. Every line goes through info or warn to the single log target.
 */
#include "ostrel/optimizer/report.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ostrel/forcefield/bond_stretch.h"
#include "ostrel/forcefield/energy.h"
#include "ostrel/forcefield/pair_terms.h"
#include "ostrel/spatial/cell_list.h"
#include "platform/format.h"
#include "platform/log.h"

namespace kuvo::ostrel {
namespace {

constexpr std::string_view kTitle = " ostrel v1.0.7 ";
constexpr std::string_view kBanner = "ostrel - UFF relaxation with FIRE";

void info(std::string message) { log::info(kLogTarget, std::move(message)); }
void warn(std::string message) { log::warn(kLogTarget, std::move(message)); }

std::string dashes() { return std::string(80, '-'); }

ClosestPair scan_all_pairs(const UffSystem& system) {
    // Starts at the largest double so that any finite distance replaces it; with fewer than two
    // atoms it is returned unchanged, naming atoms 0 and 0.
    ClosestPair best{std::numeric_limits<double>::max(), 0, 0};
    const auto& atoms = system.atoms;
    for (std::size_t i = 0; i < atoms.size(); ++i)
        for (std::size_t j = i + 1; j < atoms.size(); ++j) {
            const double r = norm(system.cell.min_image(atoms[i].position, atoms[j].position));
            // Strict < keeps the earliest pair on ties.
            if (r < best.distance) best = {r, i, j};
        }
    return best;
}

}  // namespace

std::string energy_text(double energy) {
    // Example: -2.5e12 prints in scientific form; NaN fails the >= test and is printed as fixed.
    return std::abs(energy) >= 1e10 ? format_scientific(energy, 4) : format_fixed(energy, 4);
}

ClosestPair closest_pair(const UffSystem& system, double cutoff) {
    const auto& atoms = system.atoms;
    // A zero, negative, NaN or infinite cutoff cannot size a grid, so these cases take the full
    // scan.
    if (atoms.size() < 2 || !(cutoff > 0) || !std::isfinite(cutoff)) return scan_all_pairs(system);
    // Every pair closer than the cutoff is among the cell list's candidates, visited in the same
    // (i, j) order as the full scan; only when no such pair exists is the full scan needed.
    std::vector<Vec3> positions(atoms.size());
    // The positions are copied out of the atom records because CellList::build takes a span of
    // positions.
    for (std::size_t a = 0; a < atoms.size(); ++a) positions[a] = atoms[a].position;
    const CellList cells = CellList::build(positions, system.cell, cutoff);
    ClosestPair best{std::numeric_limits<double>::max(), 0, 0};
    // The cache is shared across all i, so the candidates around one grid cell are merged once and
    // reused as suffixes for later atoms in that cell.
    CellList::AboveCache candidates;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        // Only j > i are returned, so each pair is measured once.
        for (const std::size_t j : cells.neighbors_above(positions[i], i, candidates)) {
            const double r = norm(system.cell.min_image(positions[i], positions[j]));
            if (r < best.distance) best = {r, i, j};
        }
    }
    // A best distance at or beyond the cutoff may miss farther pairs that were never candidates,
    // so the full scan decides. Example: with cutoff 6 and no pair within 6 Angstrom, the whole
    // system is scanned.
    return best.distance < cutoff ? best : scan_all_pairs(system);
}

std::vector<AbnormalBond> abnormal_bonds(const UffSystem& system) {
    std::vector<AbnormalBond> out;
    for (const UffBond& bond : system.bonds) {
        const UffAtom& a = system.atoms[bond.i];
        const UffAtom& b = system.atoms[bond.j];
        // An atom without a parameter row has no rest length, so its bonds are skipped.
        if (a.params == nullptr || b.params == nullptr) continue;
        const double r = norm(system.cell.min_image(a.position, b.position));
        const double r0 = bond_rest_length(*a.params, *b.params, bond.order);
        // Example: a rest length of 1.5 Angstrom flags any length above 1.95 Angstrom.
        if (r > 1.3 * r0) out.push_back({bond.i, bond.j, r, r0});
    }
    return out;
}

void log_header(const RelaxOptions& options, const UffSystem& system) {
    bool charged = false;
    // Charges count as active if any atom's magnitude exceeds kChargeFloor.
    for (const UffAtom& atom : system.atoms) charged = charged || std::abs(atom.charge) > kChargeFloor;
    // The requested count, as the evaluation reads it (0 for the pool's default), not the
    // clamped number of threads the pool ends up with.
    const std::uint64_t threads = plan_evaluation(options.num_threads, system.atoms.size()).workers;
    info(fmt::format("\n{:=^80}", kTitle));
    info(fmt::format("{:<10} {:<10} | {:<10} {:<10}", "Atoms:", system.atoms.size(), "Bonds:", system.bonds.size()));
    info(fmt::format("{:<10} {:<10.1} | {:<10} {:<10.4} kcal/mol/Å", "Cutoff:", F64{options.cutoff},
                     "Threshold:", F64{options.threshold}));
    info(fmt::format("{:<10} {:<10} | {:<10} {:<10}", "Threads:", threads,
                     "Charges:", charged ? "Active (Wolf)" : "Inactive"));
    info(fmt::format("{:<10} {:<10} | {:<10} {:<10}", "Max Iter:", options.max_steps, "", ""));
    info(dashes());
    info(fmt::format("{:<6} | {:<14} | {:<14} | {:<16} | {:<10}", "", "Fmax", "FRMS", "Total E", ""));
    info(fmt::format("{:<6} | {:<14} | {:<14} | {:<16} | {:<10}", "Iter", "(kcal/mol/Å)", "(kcal/mol/Å)", "(kcal/mol)",
                     "Status"));
    info(dashes());
}

void log_abnormal_bonds(const std::vector<AbnormalBond>& bonds) {
    if (bonds.empty()) return;
    warn(fmt::format("!!! ABNORMAL BONDS DETECTED ({} total) !!!", bonds.size()));
    // Only the first three bonds are listed one by one; the rest are counted in one line after the
    // loop.
    for (std::size_t k = 0; k < bonds.size() && k < 3; ++k) {
        const AbnormalBond& b = bonds[k];
        // Atoms print 1-based. Dev is the excess over the rest length in percent; example: 2.1
        // against 1.5 gives 40.0%.
        warn(fmt::format("  Bond {}-{} : Length {:.4} Å (Equiv: {:.4} Å, Dev: {:.1}%)", b.i + 1, b.j + 1, F64{b.length},
                         F64{b.rest_length}, F64{(b.length / b.rest_length - 1) * 100}));
    }
    if (bonds.size() > 3) warn(fmt::format("  ... and {} more abnormal bonds.", bonds.size() - 3));
}

void log_step_row(std::uint64_t step, double fmax, double frms, double total, std::string_view status) {
    info(fmt::format("{:>6} | {:>14.4} | {:>14.4} | {:>16} | {:<10}", step, F64{fmax}, F64{frms}, energy_text(total),
                     status));
}

void log_summary(const RelaxOptions& options, UffSystem& system, RelaxStatus status, std::chrono::nanoseconds elapsed,
                 std::uint64_t last_step, const std::deque<double>& fmax, const std::deque<double>& frms) {
    // The printed Fmax and FRMS come from the windows' last entries, not from this final
    // evaluation.
    const EnergyBreakdown final_energy = compute_energy_forces(system, options.num_threads, options.cutoff);
    const ClosestPair closest = closest_pair(system, options.cutoff);
    const auto bad_bonds = abnormal_bonds(system);
    // last_step is 0-based, so one is added to get the number of steps that the per-step average
    // divides by.
    const std::uint64_t steps_run = last_step + 1;

    info(dashes());
    info("=== Optimization Finished ===");
    info(fmt::format("Reason: {:<20}", status_text(status)));
    info(fmt::format("Total Time: {:<10} (Avg: {} / step)", format_duration(elapsed, 3),
                     format_duration(elapsed / static_cast<std::int64_t>(steps_run), 3)));
    info(fmt::format("Final Energy: {:<15} kcal/mol", energy_text(final_energy.total)));
    // An empty window prints 0.
    info(fmt::format("Final Fmax:   {:<15.4} kcal/mol/Å", F64{fmax.empty() ? 0.0 : fmax.back()}));
    info(fmt::format("Final FRMS:   {:<15.4} kcal/mol/Å", F64{frms.empty() ? 0.0 : frms.back()}));
    info(
        fmt::format("Min Distance: {:<15.4} Å (Atoms {} and {})", F64{closest.distance}, closest.i + 1, closest.j + 1));
    log_abnormal_bonds(bad_bonds);
    info(fmt::format("{:>80}", kBanner));
    info(dashes() + "\n");
}

}  // namespace kuvo::ostrel
