/*
 * Relaxes a system with FIRE. Before the loop, optimize builds the bond graph once and wraps the
 * positions. Each step then evaluates energies and forces, pushes Fmax, FRMS and the per-atom
 * energy change into the windows, tests convergence and reports. Only when the step has not
 * converged does it call fire_step, which moves the atoms using those freshly computed forces.
 * FireState carries the velocities, dt, alpha and the count of positive-power steps from one step
 * to the next.
 */
#include "ostrel/optimizer/fire.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>

#include "ostrel/forcefield/energy.h"
#include "ostrel/optimizer/convergence.h"
#include "ostrel/optimizer/report.h"

namespace kuvo::ostrel {
namespace {

// The starting timestep, the ceiling that dt growth is capped at, and the alpha restored after a
// step with non-positive power; optimize passes the last two to fire_step.
constexpr double kDtStart = 0.01;
constexpr double kDtMax = 0.05;
constexpr double kAlphaStart = 0.15;

}  // namespace

void fire_step(const RelaxOptions& options, UffSystem& system, FireState& state, double dt_max, double alpha_start) {
    auto& atoms = system.atoms;
    auto& v = state.velocities;
    double power = 0.0;
    // P = sum of F·v, using the velocities left by the previous step; its sign below decides
    // between accelerating and stopping.
    for (std::size_t a = 0; a < atoms.size(); ++a) power += dot(atoms[a].force, v[a]);

    for (std::size_t a = 0; a < atoms.size(); ++a) {
        const double f_len = norm(atoms[a].force);
        // v = (1 - alpha) v + alpha |v| F/|F| turns v towards the force while roughly keeping its
        // length. Atoms with almost no force keep their velocity, so there is no division by about
        // zero.
        if (f_len > 1e-9) v[a] = v[a] * (1 - state.alpha) + atoms[a].force * (state.alpha * norm(v[a]) / f_len);
    }

    if (power > 0) {
        ++state.n_pos;
        if (state.n_pos > 5) {
            const double grown = state.dt * 1.05;
            // std::min would pass a NaN through, so a NaN dt is reset to dt_max. Example: dt 0.049
            // grows to 0.05145 and is capped at 0.05.
            state.dt = std::isnan(grown) ? dt_max : std::min(grown, dt_max);
            state.alpha *= 0.99;
        }
    } else {
        // A NaN power also lands here, because NaN > 0 is false.
        state.dt *= 0.5;
        state.n_pos = 0;
        state.alpha = alpha_start;
        std::fill(v.begin(), v.end(), Vec3{});
    }

    for (std::size_t a = 0; a < atoms.size(); ++a) {
        // The velocity is updated first, and the move is taken from the new velocity.
        v[a] += atoms[a].force * state.dt;
        Vec3 delta = v[a] * state.dt;
        const double length = norm(delta);
        if (length > options.max_displacement) {
            delta *= options.max_displacement / length;
            // The velocity is rescaled to match the clamped move. Example: max_displacement 0.2
            // and a move of length 0.5 scale both by 0.4.
            v[a] = delta / state.dt;
        }
        atoms[a].position = system.cell.wrap(atoms[a].position + delta);
    }
}

void optimize(const RelaxOptions& options, UffSystem& system) {
    const std::size_t n = system.atoms.size();
    if (n == 0) return;
    const BondGraph graph(n, system.bonds);
    for (UffAtom& atom : system.atoms) atom.position = system.cell.wrap(atom.position);
    FireState state{std::vector<Vec3>(n), kDtStart, 0, kAlphaStart};
    std::deque<double> fmax_window, frms_window, change_window;
    const auto start = std::chrono::steady_clock::now();
    if (options.verbose) log_header(options, system);

    RelaxStatus status = RelaxStatus::MaxIterations;
    // The default when every step runs without converging; the max_steps 0 case avoids unsigned
    // wraparound.
    std::uint64_t last_step = options.max_steps == 0 ? 0 : options.max_steps - 1;
    double previous_total = 0.0;
    for (std::uint64_t step = 0; step < options.max_steps; ++step) {
        if (options.cancel && options.cancel->load()) {
            status = RelaxStatus::Cancelled;
            last_step = step;
            break;
        }
        const EnergyBreakdown energy = compute_energy_forces(system, options.num_threads, options.cutoff, graph);
        double largest_sq = 0.0, sum_sq = 0.0;
        for (const UffAtom& atom : system.atoms) {
            const double f_sq = norm2(atom.force);
            if (f_sq > largest_sq) largest_sq = f_sq;  // NaN entries never compare greater
            sum_sq += f_sq;
        }
        const double fmax = std::sqrt(largest_sq);
        // The RMS is taken over all 3n force components. Example: two atoms with |F|^2 of 3 and 9
        // give sqrt(12/6), about 1.41.
        const double frms = std::sqrt(sum_sq / (3.0 * static_cast<double>(n)));
        push_window(fmax_window, fmax, options.history_size);
        push_window(frms_window, frms, options.history_size);
        // Step 0 has no previous total, so the change window starts one step behind the force
        // windows.
        if (step > 0)
            push_window(change_window, std::abs(energy.total - previous_total) / static_cast<double>(n),
                        options.history_size);
        previous_total = energy.total;

        const auto converged = check_convergence(options, fmax_window, frms_window, change_window);
        if (options.verbose && (converged || step % 10 == 0))
            log_step_row(step, fmax, frms, energy.total, converged ? status_text(*converged) : "");
        if (options.progress) options.progress(step, fmax, energy.total);
        // The loop breaks before fire_step, so the final positions are the ones whose forces
        // passed the test.
        if (converged) {
            status = *converged;
            last_step = step;
            break;
        }
        fire_step(options, system, state, kDtMax, kAlphaStart);
    }
    if (options.verbose) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        log_summary(options, system, status, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed), last_step,
                    fmax_window, frms_window);
    } else if (options.warn_abnormal_bonds && status != RelaxStatus::Cancelled &&
               !(options.cancel && options.cancel->load())) {
        log_abnormal_bonds(abnormal_bonds(system));
    }
}

}  // namespace kuvo::ostrel
