// The optimiser's report: banner and header, step rows, summary and abnormal bonds, each line one
// event of the log with target "ostrel::optimizer" (INFO, the bond warnings WARN).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/forcefield/types.h"
#include "ostrel/optimizer/relax_options.h"

namespace kuvo::ostrel {

inline constexpr std::string_view kLogTarget = "ostrel::optimizer";

// An energy with four decimals: fixed point, or "1.2346e10" form from a magnitude of 1e10 on.
std::string energy_text(double energy);

// The closest pair by minimum-image distance, atoms 0-based; with fewer than two atoms the
// largest finite double and atoms 0 and 0. Ties go to the first pair in (i, j) order.
struct ClosestPair {
    double distance;
    std::size_t i, j;
};
ClosestPair closest_pair(const UffSystem& system, double cutoff);

// Bonds longer than 1.3 times their natural length (both atoms with table rows).
struct AbnormalBond {
    std::size_t i, j;
    double length, rest_length;
};
std::vector<AbnormalBond> abnormal_bonds(const UffSystem& system);

void log_header(const RelaxOptions& options, const UffSystem& system);
// The summary's warning lines for `bonds` (WARN events); nothing when there are none.
void log_abnormal_bonds(const std::vector<AbnormalBond>& bonds);
void log_step_row(std::uint64_t step, double fmax, double frms, double total, std::string_view status);
// Evaluates the system once more (overwriting its forces) for the final energy.
void log_summary(const RelaxOptions& options, UffSystem& system, RelaxStatus status, std::chrono::nanoseconds elapsed,
                 std::uint64_t last_step, const std::deque<double>& fmax, const std::deque<double>& frms);

}  // namespace kuvo::ostrel
