// Loads a trajectory, selects a pair query and prints g(r) as "r g" lines, so the Python tests can
// compare it with other programs. Usage: rdf_probe FILE QUERY R_MAX N_BINS. Errors go to stderr
// with status 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/rdf.h"
#include "core/selection.h"
#include "core/trajectory.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: rdf_probe FILE QUERY R_MAX N_BINS\n");
        return 2;
    }
    const auto trajectory = kuvo::load_trajectory(argv[1]);
    if (!trajectory) {
        std::fprintf(stderr, "%s\n", trajectory.error().message().c_str());
        return 1;
    }
    const auto pair = kuvo::select_pair(trajectory->atoms, argv[2]);
    if (!pair) {
        std::fprintf(stderr, "%s\n", pair.error().message().c_str());
        return 1;
    }
    const auto rdf = kuvo::calculate_rdf(trajectory->positions, trajectory->cells, pair->group_a, pair->group_b,
                                         std::strtod(argv[3], nullptr), std::stoul(argv[4]));
    if (!rdf) {
        std::fprintf(stderr, "%s\n", rdf.error().message().c_str());
        return 1;
    }
    for (std::size_t i = 0; i < rdf->r.size(); ++i) std::printf("%.17g %.17g\n", rdf->r[i], rdf->g[i]);
}
