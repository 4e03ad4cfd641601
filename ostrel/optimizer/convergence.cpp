/*
 * Holds the rolling windows of Fmax, FRMS and per-atom energy change, and decides from their means
 * whether a relaxation has finished. The tests run in a fixed order: Fmax alone, then the combined
 * Fmax and FRMS band, then the energy stall.
 */
#include "ostrel/optimizer/convergence.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kuvo::ostrel {

std::string_view status_text(RelaxStatus status) {
    switch (status) {
        case RelaxStatus::FmaxConverged: return "Fmax-Conv";
        case RelaxStatus::FrmsConverged: return "FRMS-Conv";
        case RelaxStatus::EnergyStalled: return "E-Stalled";
        case RelaxStatus::MaxIterations: return "Max-Iter";
        case RelaxStatus::Cancelled: return "Cancelled";
    }
    // Reached only for a value outside the listed enumerators, which gets an empty label.
    return "";
}

void push_window(std::deque<double>& window, double value, std::uint64_t history_size) {
    // The empty check avoids pop_front on an empty deque when history_size is 0, since 0 >= 0
    // holds; after that the window keeps one value.
    if (!window.empty() && window.size() >= history_size) window.pop_front();
    window.push_back(value);
}

std::optional<RelaxStatus> check_convergence(const RelaxOptions& options, const std::deque<double>& fmax,
                                             const std::deque<double>& frms, const std::deque<double>& energy_change) {
    // With history_size 0 this passes at once, but the means then divide by zero: a positive sum
    // gives infinity and a zero sum gives NaN, and neither passes a finite threshold.
    if (fmax.size() < options.history_size) return std::nullopt;
    // Fmax passes over NaN force entries, but FRMS sums them all: a NaN anywhere means the
    // forces are unusable, and a run with unusable forces has not converged.
    auto is_nan = [](double v) { return std::isnan(v); };
    if (std::any_of(fmax.begin(), fmax.end(), is_nan) || std::any_of(frms.begin(), frms.end(), is_nan))
        return std::nullopt;
    const auto h = static_cast<double>(options.history_size);
    const double mean_fmax = std::accumulate(fmax.begin(), fmax.end(), 0.0) / h;
    const double mean_frms = std::accumulate(frms.begin(), frms.end(), 0.0) / h;
    if (mean_fmax < options.threshold) return RelaxStatus::FmaxConverged;
    // Example: threshold 0.05 with mean Fmax 0.08 and mean FRMS 0.02 passes here, since 0.08 < 0.1
    // and 0.02 < 0.025.
    if (mean_fmax < 2 * options.threshold && mean_frms < 0.5 * options.threshold) return RelaxStatus::FrmsConverged;
    if (!energy_change.empty()) {
        const double mean_change = std::accumulate(energy_change.begin(), energy_change.end(), 0.0) /
                                   static_cast<double>(energy_change.size());
        // Divides by the window's own size, because this window starts one step later and can hold
        // fewer entries than history_size.
        if (mean_change < 1e-7) return RelaxStatus::EnergyStalled;
    }
    return std::nullopt;
}

}  // namespace kuvo::ostrel
