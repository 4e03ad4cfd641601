// The convergence windows and the three tests on them.
#pragma once

#include <deque>
#include <optional>

#include "ostrel/optimizer/relax_options.h"

namespace kuvo::ostrel {

// A first-in-first-out window of the newest `history_size` values; with history_size 0 it keeps
// just the newest one. It grows as values arrive rather than reserving history_size up front.
void push_window(std::deque<double>& window, double value, std::uint64_t history_size);

// Not converged until the Fmax window holds history_size entries. Then, on the window means:
// Fmax below the threshold: "Fmax-Conv"; Fmax below twice and FRMS below half the threshold:
// "FRMS-Conv"; a non-empty energy-change window (kcal/mol per atom per step) below 1e-7:
// "E-Stalled". The force means divide by history_size, so history_size 0 never converges on
// forces. A NaN in either force window never counts as converged, by any test.
std::optional<RelaxStatus> check_convergence(const RelaxOptions& options, const std::deque<double>& fmax,
                                             const std::deque<double>& frms, const std::deque<double>& energy_change);

}  // namespace kuvo::ostrel
