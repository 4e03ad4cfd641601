// Relaxing the model records with the UFF engine: convert atoms and bonds, relax, copy the
// positions back. The conversions themselves are in relax_internal.h.
#pragma once

#include <cstdint>

#include "core/builder/system.h"
#include "core/builder/types.h"
#include "platform/result.h"

namespace kuvo {

// What callers pass to relax a System or a Template. The adapters add a 0.2 Angstrom step limit.
// These defaults are the only statement of them: the command's and the Python methods' settings
// start from a default-constructed RelaxParams.
struct RelaxParams {
    std::uint64_t steps = 1000;       // step budget
    double threshold = 1.0;           // force threshold, kcal/mol/Angstrom
    std::uint64_t num_threads = 0;    // 0 = the engine's choice
    double cutoff = 6.0;              // non-bonded cutoff, Angstrom
    std::uint64_t history_size = 10;  // convergence window length
    bool verbose = true;              // log the engine's report
    // Without verbose, still warn about bonds the relaxation left abnormally long.
    bool warn_abnormal_bonds = true;
};

// The quiet relaxation every built template gets (the SMILES pipeline, the polymer builder and
// placement).
inline constexpr RelaxParams kFixedRelaxParams{
    .steps = 500, .threshold = 0.1, .verbose = false, .warn_abnormal_bonds = false};

// Every relaxation refuses, changing nothing (kind Value), a cutoff that is not finite and positive
// and a bond that names a position outside the atom list, and copies no position back when the
// relaxation ends with one that is not finite. Ctrl-C (platform/interrupt.h) stops it after the
// step in progress with the interrupted error, every position left as it was before the call.
// tests/cpp/core/builder/relax_test.cpp pins the messages.

// Relaxes the system in place; positions come back wrapped into the cell, every other field
// unchanged. Also refuses, changing nothing, a cell without a usable inverse. A system without
// atoms is left alone and nothing is logged.
Result<void> relax(System& system, const RelaxParams& params);

// Relaxes a molecule body in place without periodicity, so it keeps its frame of coordinates.
Result<void> relax(Template& body, const RelaxParams& params);

// relax(body, kFixedRelaxParams).
Result<void> relax_fixed(Template& body);

}  // namespace kuvo
