#include "core/trajectory.h"

#include <filesystem>
#include <system_error>

#include "parsers/frame_stack.h"
#include "parsers/gromacs.h"
#include "parsers/lammps.h"
#include "platform/text.h"

namespace kuvo {
namespace {

bool has_gro_suffix(const std::string& path) {
    const std::string lower = to_lower(path);
    return lower.size() >= 4 && lower.ends_with(".gro");
}

std::uint64_t file_size(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The readers stream the file and the stack keeps only positions and cells, so the trajectory is
// held once, as the arrays.
Result<Trajectory> load_gro(const std::string& path) {
    auto reader = GroReader::open(path);
    if (!reader) return reader.error();
    Trajectory trajectory;
    trajectory.atoms = reader->topology();
    // Every frame must carry a position for each atom of the topology.
    FrameStack stack(trajectory.atoms.size());
    while (const auto frame = reader->next_frame()) {
        if (auto added = stack.append(frame->positions, frame->cell); !added) return added.error();
        if (stack.n_frames() == 1) stack.reserve_for_file(file_size(path), reader->bytes_read());
    }
    if (stack.n_frames() == 0) return Error(ErrorKind::Parse, "No frames found in GRO file");
    auto arrays = std::move(stack).finish();
    trajectory.positions = std::move(arrays.positions);
    trajectory.cells = std::move(arrays.cells);
    return trajectory;
}

Result<Trajectory> load_lammps(const std::string& path) {
    auto reader = DumpReader::open(path);
    if (!reader) return reader.error();
    auto first = reader->next_frame();
    if (!first) return first.error();
    if (!*first) return Error(ErrorKind::Parse, "No frames found in LAMMPS dump");
    Trajectory trajectory;
    trajectory.atoms = dump_topology(**first);
    FrameStack stack((*first)->positions.size());
    if (auto added = stack.append((*first)->positions, dump_cell(**first)); !added) return added.error();
    stack.reserve_for_file(file_size(path), reader->bytes_read());
    for (;;) {
        const auto frame = reader->next_frame();
        if (!frame) return frame.error();
        if (!*frame) break;
        if (auto added = stack.append((*frame)->positions, dump_cell(**frame)); !added) return added.error();
    }
    auto arrays = std::move(stack).finish();
    trajectory.positions = std::move(arrays.positions);
    trajectory.cells = std::move(arrays.cells);
    return trajectory;
}

}  // namespace

Result<Trajectory> load_trajectory(const std::string& path) {
    return has_gro_suffix(path) ? load_gro(path) : load_lammps(path);
}

}  // namespace kuvo
