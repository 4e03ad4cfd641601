// The arguments every relax method takes (System, Molecule, Builder), turned into the engine's
// settings in one place. Their defaults are RelaxParams' own: relax_params fills in those the
// signature leaves None, and the checks below hold the signature's literals to the others.
#pragma once

#include <cstdint>
#include <optional>

#include "core/builder/relax.h"
#include "python/signature_defaults.h"

namespace kuvo::python {

// The signature every relax method shows.
inline constexpr const char* kRelaxSignature =
    "($self, steps=None, threshold=None, verbose=True, num_threads=0, cutoff=6.0, history_size=10)";

static_assert(signature_default(kRelaxSignature, "steps") == "None" &&
              signature_default(kRelaxSignature, "threshold") == "None");
static_assert(spells(signature_default(kRelaxSignature, "verbose"), RelaxParams{}.verbose));
static_assert(spells(signature_default(kRelaxSignature, "num_threads"), RelaxParams{}.num_threads));
static_assert(spells(signature_default(kRelaxSignature, "cutoff"), RelaxParams{}.cutoff));
static_assert(spells(signature_default(kRelaxSignature, "history_size"), RelaxParams{}.history_size));

// The relax adapters refuse an unusable cutoff.
inline RelaxParams relax_params(std::optional<std::uint64_t> steps, std::optional<double> threshold, bool verbose,
                                std::uint64_t num_threads, double cutoff, std::uint64_t history_size) {
    RelaxParams params;
    params.steps = steps.value_or(params.steps);
    params.threshold = threshold.value_or(params.threshold);
    params.num_threads = num_threads;
    params.cutoff = cutoff;
    params.history_size = history_size;
    params.verbose = verbose;
    return params;
}

}  // namespace kuvo::python
