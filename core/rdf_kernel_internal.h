// The seam that forces one variant of the pair kernel, for the kernel's tests and for the benchmark
// that compares the variants; the RDF itself always runs the widest the processor offers.
#pragma once

#include "core/rdf_kernel.h"

namespace kuvo::rdf_kernel {

// Makes count_ranges return `variant` from now on when the processor runs it; false (and nothing
// changed) when it does not.
bool use_variant(Variant variant);

}  // namespace kuvo::rdf_kernel
