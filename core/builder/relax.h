// The adapters between the model records and the relaxation engine: convert atoms and bonds,
// relax, copy the positions back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/builder/system.h"
#include "core/builder/types.h"
#include "ostrel/ostrel.h"
#include "platform/result.h"

namespace kuvo {

// What callers pass to relax a System. The adapters add a 0.2 Angstrom step limit.
struct RelaxParams {
    std::uint64_t steps = 1000;  // step budget
    double threshold = 1.0;  // force threshold, kcal/mol/Angstrom
    std::uint64_t num_threads = 0;  // 0 = the engine's choice
    double cutoff = 6.0;  // non-bonded cutoff, Angstrom
    std::uint64_t history_size = 10;  // convergence window length
    bool verbose = true;  // log the engine's report
};

// Atomic number from the element table by the upper-cased symbol (0 when unknown, as for the
// attachment dummy "R"), position, and the partial charge; the formal charge is not used.
ostrel::UffAtom to_uff_atom(const Atom& atom);

struct UffInput {
    std::vector<ostrel::UffAtom> atoms;
    std::vector<ostrel::UffBond> bonds;  // indices unchanged, order narrowed to 32 bits
};
UffInput to_uff_input(const std::vector<Atom>& atoms, const std::vector<Bond>& bonds);

// The system's atoms and bonds, typed, in a periodic cell built from its cell rows.
ostrel::UffSystem to_uff_system(const System& system);

// Relaxes the system in place; positions come back wrapped into the cell, every other field
// unchanged. Fails with "Cell matrix is singular" (changing nothing) when the cell has no usable
// inverse, and with "Bond atom index out of range: ..." when a bond names a position outside the
// atom list. A system without atoms is left alone and nothing is logged. When the relaxation ends
// with a position that is not finite, no position is copied back.
Result<void> relax(System& system, const RelaxParams& params);

// Relaxes a molecule body in place without periodicity, so it keeps its frame of coordinates.
// Absent steps and threshold mean 1000 and 1.0. As for a system, non-finite results are not
// copied back.
void relax(Template& body, std::optional<std::uint64_t> steps, std::optional<double> threshold, bool verbose,
           std::uint64_t num_threads, double cutoff, std::uint64_t history_size);

// The quiet relaxation every built template gets (the SMILES pipeline, the polymer builder and
// placement): 500 steps, threshold 0.1, the engine's thread choice, cutoff 6.0, history 10.
void relax_fixed(Template& body);

}  // namespace kuvo
