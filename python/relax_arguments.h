// The arguments every relax method takes (System, Molecule, Builder), turned into the engine's
// settings in one place so that their defaults cannot drift apart.
#pragma once

#include <cstdint>
#include <optional>

#include "core/builder/relax.h"

namespace kuvo::python {

// The signature every relax method shows, its defaults those relax_params fills in.
inline constexpr const char* kRelaxSignature =
    "($self, steps=None, threshold=None, verbose=True, num_threads=0, cutoff=6.0, history_size=10)";

// steps and threshold default to 1000 and 1.0; the relax adapters refuse an unusable cutoff.
inline RelaxParams relax_params(std::optional<std::uint64_t> steps, std::optional<double> threshold, bool verbose,
                                std::uint64_t num_threads, double cutoff, std::uint64_t history_size) {
    return RelaxParams{.steps = steps.value_or(1000),
                       .threshold = threshold.value_or(1.0),
                       .num_threads = num_threads,
                       .cutoff = cutoff,
                       .history_size = history_size,
                       .verbose = verbose};
}

}  // namespace kuvo::python
