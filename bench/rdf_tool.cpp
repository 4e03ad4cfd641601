// Times g(r) of one trajectory file for bench/compare_rdf.py: the load, and the selection plus
// calculate_rdf (best of REPEATS runs). Prints "load_seconds kernel_seconds atoms frames" on the first line,
// then one "r g" line per bin. Usage: bench_rdf_tool FILE QUERY R_MAX N_BINS REPEATS. With
// BENCH_RDF_KERNEL=portable or avx2 the pair kernel is that variant instead of the widest.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/rdf.h"
#include "core/rdf_kernel.h"
#include "core/rdf_kernel_internal.h"
#include "core/selection.h"
#include "core/trajectory.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_rdf_tool FILE QUERY R_MAX N_BINS REPEATS\n");
        return 2;
    }
    const double r_max = std::strtod(argv[3], nullptr);
    const std::size_t n_bins = std::stoul(argv[4]);
    const int repeats = std::stoi(argv[5]);

    if (const char* kernel = std::getenv("BENCH_RDF_KERNEL")) {
        const std::string name = kernel;
        if (!kuvo::rdf_kernel::use_variant(name == "portable" ? kuvo::rdf_kernel::Variant::Portable
                                                              : kuvo::rdf_kernel::Variant::Avx2)) {
            std::fprintf(stderr, "this processor does not run the %s kernel\n", kernel);
            return 1;
        }
    }
    auto start = std::chrono::steady_clock::now();
    const auto trajectory = kuvo::load_trajectory(argv[1]);
    if (!trajectory) {
        std::fprintf(stderr, "%s\n", trajectory.error().message().c_str());
        return 1;
    }
    const double load = seconds_since(start);

    double kernel = 1e300;
    kuvo::RdfResult rdf;
    for (int k = 0; k < repeats; ++k) {
        start = std::chrono::steady_clock::now();
        const auto pair = kuvo::select_pair(trajectory->atoms, argv[2]);
        if (!pair) {
            std::fprintf(stderr, "%s\n", pair.error().message().c_str());
            return 1;
        }
        auto result =
            kuvo::calculate_rdf(trajectory->positions, trajectory->cells, pair->group_a, pair->group_b, r_max, n_bins);
        if (!result) {
            std::fprintf(stderr, "%s\n", result.error().message().c_str());
            return 1;
        }
        kernel = std::min(kernel, seconds_since(start));
        rdf = std::move(*result);
    }
    std::printf("%.6f %.6f %zu %zu\n", load, kernel, trajectory->positions.dim(1), trajectory->positions.dim(0));
    for (std::size_t i = 0; i < rdf.r.size(); ++i) std::printf("%.17g %.17g\n", rdf.r[i], rdf.g[i]);
}
