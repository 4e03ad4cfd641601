// The analysis entries of kuvo_probe.abi3.so: a trajectory file as kuvo's reader loads it, and the
// MSD with its three components, which the module's own faces do not hand out.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/msd.h"
#include "core/trajectory.h"
#include "python/errors.h"
#include "python/module.h"
#include "tests/tools/kuvo_probe.h"

namespace kuvo::python::probe {
namespace {

// (element, res_name, index, type_id)
using AtomRow = std::tuple<std::string, std::string, std::uint64_t, std::uint64_t>;

Trajectory load(const std::filesystem::path& path) { return value_or_raise(load_trajectory(path.string())); }

// (positions frames x atoms x [x, y, z], cells frames x 3 lattice rows, first-frame atoms).
std::tuple<std::vector<std::vector<Vec3>>, std::vector<std::array<Vec3, 3>>, std::vector<AtomRow>> read_trajectory(
    std::filesystem::path path) {
    const Trajectory trajectory = load(path);
    const auto& positions = trajectory.positions;
    const auto& cells = trajectory.cells;
    std::vector<std::vector<Vec3>> frames(positions.dim(0));
    for (std::size_t f = 0; f < positions.dim(0); ++f)
        for (std::size_t i = 0; i < positions.dim(1); ++i)
            frames[f].push_back({positions(f, i, 0), positions(f, i, 1), positions(f, i, 2)});
    std::vector<std::array<Vec3, 3>> frame_cells(cells.dim(0));
    for (std::size_t f = 0; f < cells.dim(0); ++f)
        for (std::size_t r = 0; r < 3; ++r) frame_cells[f][r] = {cells(f, r, 0), cells(f, r, 1), cells(f, r, 2)};
    std::vector<AtomRow> atoms;
    for (const auto& atom : trajectory.atoms) atoms.emplace_back(atom.element, atom.res_name, atom.index, atom.type_id);
    return {frames, frame_cells, atoms};
}

// The MSD of every `stride`-th atom (0, stride, 2 stride, ...; 0 reads as 1) for every lag up to
// max_lag (0: all), dt 1: one (lag, time, total, x, y, z) row per lag.
std::vector<std::array<double, 6>> trajectory_msd(std::filesystem::path path, std::uint64_t stride,
                                                  std::uint64_t max_lag) {
    const Trajectory trajectory = load(path);
    std::vector<std::size_t> selection;
    for (std::size_t i = 0; i < trajectory.positions.dim(1); i += stride == 0 ? 1 : stride) selection.push_back(i);
    const MsdResult msd =
        value_or_raise(calculate_msd(trajectory.positions, trajectory.cells, selection, max_lag, 1.0));
    std::vector<std::array<double, 6>> rows;
    for (std::size_t l = 0; l < msd.time.size(); ++l)
        rows.push_back({static_cast<double>(l), msd.time[l], msd.total[l], msd.x[l], msd.y[l], msd.z[l]});
    return rows;
}

}  // namespace

void add_analysis_entries(PyObject* module) {
    add_plain(module, function<&read_trajectory>("read_trajectory", "(path)"));
    add_plain(module, function<&trajectory_msd>("trajectory_msd", "(path, stride=1, max_lag=0)"));
}

}  // namespace kuvo::python::probe
