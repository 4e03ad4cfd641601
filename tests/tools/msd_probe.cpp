// Loads a trajectory file with kuvo and prints the MSD of every `stride`-th atom (indices 0, stride,
// 2 stride, ...) for every lag, one "lag time total x y z" line each, so the Python tests can
// compare it with other programs. Errors go to stderr with status 1.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/msd.h"
#include "core/trajectory.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: msd_probe FILE [STRIDE [MAX_LAG]]\n");
        return 2;
    }
    const std::size_t stride = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const std::size_t max_lag = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
    const auto trajectory = kuvo::load_trajectory(argv[1]);
    if (!trajectory) {
        std::fprintf(stderr, "%s\n", trajectory.error().message().c_str());
        return 1;
    }
    std::vector<std::size_t> selection;
    for (std::size_t i = 0; i < trajectory->positions.dim(1); i += stride == 0 ? 1 : stride) selection.push_back(i);
    const auto msd = kuvo::calculate_msd(trajectory->positions, trajectory->cells, selection, max_lag, 1.0);
    if (!msd) {
        std::fprintf(stderr, "%s\n", msd.error().message().c_str());
        return 1;
    }
    for (std::size_t l = 0; l < msd->time.size(); ++l)
        std::printf("%zu %.17g %.17g %.17g %.17g %.17g\n", l, msd->time[l], msd->total[l], msd->x[l], msd->y[l],
                    msd->z[l]);
}
