// The optimiser's settings and the outcomes it reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace kuvo::ostrel {

// Every caller sets every field; the engine has no defaults of its own.
struct RelaxOptions {
    std::uint64_t max_steps = 0;
    double threshold = 0.0;          // force threshold, kcal/mol/Angstrom
    std::uint64_t num_threads = 0;   // passed to every evaluation; 0 = the engine's choice, 1 = serial
    double cutoff = 0.0;             // non-bonded cutoff, Angstrom
    std::uint64_t history_size = 0;  // length of the convergence windows
    double max_displacement = 0.0;   // largest move of one atom in one step, Angstrom
    // Called on the calling thread once per evaluated step with (step, Fmax, total energy).
    std::function<void(std::uint64_t, double, double)> progress;
    // Read once per step, before the evaluation; when set, the loop stops.
    std::shared_ptr<const std::atomic<bool>> cancel;
    bool verbose = false;
    // When not verbose, still write the report's abnormal-bond warnings at the end (not after a
    // cancel): a relaxation that leaves bonds torn must not pass in silence.
    bool warn_abnormal_bonds = false;
};

enum class RelaxStatus { FmaxConverged, FrmsConverged, EnergyStalled, MaxIterations, Cancelled };

// "Fmax-Conv", "FRMS-Conv", "E-Stalled", "Max-Iter", "Cancelled".
std::string_view status_text(RelaxStatus status);

}  // namespace kuvo::ostrel
