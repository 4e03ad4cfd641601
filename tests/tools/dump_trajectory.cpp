// Loads a trajectory file with kuvo and prints its arrays as text lines, so the Python tests can
// compare them with other readers: "shape F N", one "atom element res_name index type" line per
// atom, F x N "pos x y z" lines and F x 3 "cell x y z" lines. Errors go to stderr with status 1.
#include <cstdio>

#include "core/trajectory.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dump_trajectory FILE\n");
        return 2;
    }
    const auto trajectory = kuvo::load_trajectory(argv[1]);
    if (!trajectory) {
        std::fprintf(stderr, "%s\n", trajectory.error().message().c_str());
        return 1;
    }
    const auto& positions = trajectory->positions;
    const auto& cells = trajectory->cells;
    std::printf("shape %zu %zu\n", positions.dim(0), positions.dim(1));
    for (const auto& atom : trajectory->atoms)
        std::printf("atom %s %s %llu %llu\n", atom.element.c_str(), atom.res_name.c_str(),
                    static_cast<unsigned long long>(atom.index), static_cast<unsigned long long>(atom.type_id));
    for (std::size_t f = 0; f < positions.dim(0); ++f)
        for (std::size_t i = 0; i < positions.dim(1); ++i)
            std::printf("pos %.17g %.17g %.17g\n", positions(f, i, 0), positions(f, i, 1), positions(f, i, 2));
    for (std::size_t f = 0; f < cells.dim(0); ++f)
        for (std::size_t r = 0; r < 3; ++r)
            std::printf("cell %.17g %.17g %.17g\n", cells(f, r, 0), cells(f, r, 1), cells(f, r, 2));
}
